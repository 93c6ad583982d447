/*
 * Looks up, edits and converts name/value lists by scanning them from the front and comparing
 * names exactly. Values are stored as CORBA strings, and the readers extract that same type, so an
 * entry of another type reads as "" or is left out of a map. No list is locked here; only the UUID
 * generator has a mutex.
 */
#include "NVUtil.h"

#include <cstdio>
#include <cstdint>
#include <mutex>
#include <random>

namespace RTC {
namespace detail {
// Does not look for an existing entry. With a duplicate name findString() returns the first value,
// while toMap() keeps the last.
void appendString(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  CORBA::ULong n = nv.length();
  nv.length(n + 1);
  nv[n].name = CORBA::string_dup(name.c_str());
  nv[n].value <<= value.c_str();
}

void setString(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name == static_cast<const char*>(nv[i].name)) {
      nv[i].value <<= value.c_str();
      return;
    }
  }
  appendString(nv, name, value);
}

std::string findString(const SDOPackage::NVList& nv, const std::string& name) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name == static_cast<const char*>(nv[i].name)) {
      const char* s = nullptr;
      // The list keeps ownership of the extracted text, so it is copied into the result.
      if (nv[i].value >>= s) {
        return s != nullptr ? s : "";
      }
      return std::string();
    }
  }
  return std::string();
}

bool has(const SDOPackage::NVList& nv, const std::string& name) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name == static_cast<const char*>(nv[i].name)) {
      return true;
    }
  }
  return false;
}

// Compacts in place: removing "a" from a, b, a, c moves b to slot 0 and c to slot 1, then cuts the
// length to 2.
void remove(SDOPackage::NVList& nv, const std::string& name) {
  CORBA::ULong out = 0;
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name != static_cast<const char*>(nv[i].name)) {
      if (out != i) {
        nv[out] = nv[i];
      }
      ++out;
    }
  }
  nv.length(out);
}

std::map<std::string, std::string> toMap(const SDOPackage::NVList& nv) {
  std::map<std::string, std::string> m;
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    const char* s = nullptr;
    if (nv[i].value >>= s) {
      m[static_cast<const char*>(nv[i].name)] = s != nullptr ? s : "";
    }
  }
  return m;
}

SDOPackage::NVList fromProperties(const coil::Properties& prop) {
  SDOPackage::NVList nv;
  for (const std::string& k : prop.propertyNames()) {
    appendString(nv, k, prop.getProperty(k));
  }
  return nv;
}

std::string newUUID() {
  static std::random_device rd;
  static std::mt19937_64 gen(((std::uint64_t)rd() << 32) ^ rd());
  static std::mutex m;
  std::uint64_t a;
  std::uint64_t b;
  {
    // The generator is shared by all threads and changes with each draw.
    std::lock_guard<std::mutex> lock(m);
    a = gen();
    b = gen();
  }
  // Bits 12 to 15 of a print as the first digit of the third group, hence 4 there.
  a = (a & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;  // version 4
  b = (b & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;  // variant 1
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xffff),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xffffffffffffULL));
  return buf;
}
}  // namespace detail
}  // namespace RTC
