/*
 * Turns one CDR-encoded sample of an RTC timed type into a time stamp and readable text.
 * decodeSample looks up the type from its id, then passes one Reader through the helpers, which
 * take the fields strictly in the order they were encoded, since padding depends on the position
 * reached. A read beyond the data throws out_of_range, and decodeSample turns that into false and
 * an error text. A type it does not know still gives its time stamp, with the remaining bytes in
 * hex.
 */
#include "Cdr.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace rtctl {

namespace {

enum class Kind { Short, UShort, Long, ULong, Float, Double, Char, Boolean, Octet, String, Unknown };

struct TypeInfo {
  Kind kind = Kind::Unknown;
  bool sequence = false;
};

// "IDL:RTC/TimedDoubleSeq:1.0" loses its prefix and suffix, then "Seq", and is found as a sequence
// of Double. Ids of another form, or with a base not in the table, come back as Unknown.
TypeInfo typeOf(const std::string& typeId) {
  static const struct {
    const char* name;
    Kind kind;
  } table[] = {{"State", Kind::Short},     {"Short", Kind::Short}, {"UShort", Kind::UShort}, {"Long", Kind::Long},
               {"ULong", Kind::ULong},     {"Float", Kind::Float}, {"Double", Kind::Double}, {"Char", Kind::Char},
               {"Boolean", Kind::Boolean}, {"Octet", Kind::Octet}, {"String", Kind::String}};
  const std::string prefix = "IDL:RTC/Timed";
  const std::string suffix = ":1.0";
  TypeInfo info;
  // The length test comes first, so the prefix and suffix cannot overlap and at least one
  // character is left between them.
  if (typeId.size() <= prefix.size() + suffix.size() || typeId.compare(0, prefix.size(), prefix) != 0 ||
      typeId.compare(typeId.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return info;
  }
  std::string base = typeId.substr(prefix.size(), typeId.size() - prefix.size() - suffix.size());
  if (base.size() > 3 && base.compare(base.size() - 3, 3, "Seq") == 0) {
    info.sequence = true;
    base.resize(base.size() - 3);
  }
  for (const auto& row : table) {
    if (base == row.name) {
      info.kind = row.kind;
      return info;
    }
  }
  // An unknown base that ended in "Seq" has already set the flag, so it is taken back.
  info.sequence = false;
  return info;
}

// Reads from a buffer it does not own, which must outlive it. pos_ never goes past size_, as each
// advance is checked by need() first.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size, bool big) : data_(data), size_(size), big_(big) {}

  void align(std::size_t n) {
    // CDR aligns a value to its own size, counted from the start of the data: at position 5 a
    // 4-byte value skips 3 bytes, at position 8 none.
    const std::size_t pad = (n - pos_ % n) % n;
    need(pad);
    pos_ += pad;
  }
  std::uint64_t unsignedOf(std::size_t n) {
    align(n);
    need(n);
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // The most significant byte is taken first, from the front for big-endian and from the back
      // for little-endian data: 01 02 read as little-endian gives 0x0201.
      const std::uint64_t byte = data_[pos_ + (big_ ? i : n - 1 - i)];
      v = (v << 8) | byte;
    }
    pos_ += n;
    return v;
  }
  std::uint8_t octet() {
    need(1);
    return data_[pos_++];
  }
  std::string bytes(std::size_t n) {
    need(n);
    std::string s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::size_t left() const { return size_ - pos_; }
  std::size_t pos() const { return pos_; }

 private:
  void need(std::size_t n) const {
    // Compared with what is left instead of adding to pos_, so a huge n cannot overflow the sum.
    if (n > size_ - pos_) {
      throw std::out_of_range("the data ends early");
    }
  }
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool big_;
};

// Finds the shortest text that reads back as the same value, so 0.1 prints as "0.1" and not with
// all 17 digits. At the full 9 digits for a float or 17 for a double the round trip holds. NaN
// equals nothing, so its loop runs to the end and leaves the last text.
std::string number(double v, int digits) {
  char buf[64];
  for (int p = digits == 17 ? 15 : 6; p <= digits; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    if (digits == 17 ? std::strtod(buf, nullptr) == v : std::strtof(buf, nullptr) == static_cast<float>(v)) {
      break;
    }
  }
  return buf;
}

// Control characters escaped, so a value cannot drive the terminal; quoted
// (with " and \ escaped) inside sequences.
std::string escaped(const std::string& s, bool quote) {
  std::string q = quote ? "\"" : "";
  // Read as unsigned, so the bytes of UTF-8 text from 0x80 up pass unchanged and are not taken for
  // control characters.
  for (unsigned char c : s) {
    if (quote && (c == '"' || c == '\\')) {
      q += '\\';
      q += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      q += buf;
    } else {
      q += static_cast<char>(c);
    }
  }
  return quote ? q + "\"" : q;
}

std::string charText(unsigned char c) {
  if (c >= 0x20 && c < 0x7f && c != '\'' && c != '\\') {
    return std::string("'") + static_cast<char>(c) + "'";
  }
  char buf[12];
  std::snprintf(buf, sizeof buf, "'\\x%02x'", c);
  return buf;
}

std::string readString(Reader& r) {
  // The length counts the terminating zero: "abc" has 4 and an empty string 1. A length of 0 is
  // therefore malformed, and refusing it also keeps back() off an empty string.
  const std::uint64_t len = r.unsignedOf(4);
  if (len == 0 || len > r.left()) {
    throw std::out_of_range("bad string length");
  }
  std::string s = r.bytes(static_cast<std::size_t>(len));
  if (s.back() != '\0') {
    throw std::out_of_range("string without its terminating zero");
  }
  s.pop_back();
  return s;
}

std::string readOne(Reader& r, Kind kind, bool inSequence) {
  switch (kind) {
    case Kind::Short:
      // The narrowing cast brings back the sign: 0xFFFF becomes -1.
      return std::to_string(static_cast<std::int16_t>(r.unsignedOf(2)));
    case Kind::UShort:
      return std::to_string(static_cast<std::uint16_t>(r.unsignedOf(2)));
    case Kind::Long:
      return std::to_string(static_cast<std::int32_t>(r.unsignedOf(4)));
    case Kind::ULong:
      return std::to_string(static_cast<std::uint32_t>(r.unsignedOf(4)));
    case Kind::Float: {
      const std::uint32_t bits = static_cast<std::uint32_t>(r.unsignedOf(4));
      float f;
      std::memcpy(&f, &bits, 4);
      return number(f, 9);
    }
    case Kind::Double: {
      const std::uint64_t bits = r.unsignedOf(8);
      double d;
      std::memcpy(&d, &bits, 8);
      return number(d, 17);
    }
    case Kind::Char:
      return charText(r.octet());
    case Kind::Boolean:
      return r.octet() ? "true" : "false";
    case Kind::Octet:
      return std::to_string(r.octet());
    case Kind::String: {
      const std::string s = readString(r);
      return escaped(s, inSequence);
    }
    case Kind::Unknown:
      break;
  }
  return "";
}

std::string hex(Reader& r) {
  std::string out;
  char buf[4];
  // Taken before the loop, because left() shrinks with each octet read.
  const std::size_t n = r.left();
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", r.octet());
    out += buf;
  }
  return std::to_string(n) + " bytes: " + out;
}

}  // namespace

bool knownDataType(const std::string& typeId) { return typeOf(typeId).kind != Kind::Unknown; }

bool decodeSample(const std::string& typeId, const std::uint8_t* data, std::size_t size, bool bigEndian, Sample& out,
                  std::string& error) {
  const TypeInfo info = typeOf(typeId);
  Reader r(data, size, bigEndian);
  try {
    out.sec = static_cast<std::uint32_t>(r.unsignedOf(4));
    out.nsec = static_cast<std::uint32_t>(r.unsignedOf(4));
    // With the layout unknown, all that remains is shown as hex, so nothing can be left over and
    // this counts as success.
    if (info.kind == Kind::Unknown) {
      out.value = hex(r);
      return true;
    }
    if (!info.sequence) {
      out.value = readOne(r, info.kind, false);
    } else {
      const std::uint64_t n = r.unsignedOf(4);
      // Every element takes at least one byte: a longer count is garbage.
      if (n > r.left()) {
        throw std::out_of_range("sequence length " + std::to_string(n) + " beyond the data");
      }
      std::string text = "[";
      for (std::uint64_t i = 0; i < n; ++i) {
        text += (i ? ", " : "") + readOne(r, info.kind, true);
      }
      out.value = text + "]";
    }
    // Bytes left over mean that the data does not fit the type. The call fails although out is
    // already filled, so callers must go by the return value.
    if (r.left() != 0) {
      error = std::to_string(r.left()) + " bytes left over after the value";
      return false;
    }
    return true;
  } catch (const std::out_of_range& e) {
    error = std::string(e.what()) + " (" + std::to_string(size) + " bytes for " + typeId + ")";
    return false;
  }
}

std::string formatSample(const Sample& s) {
  char buf[40];
  // The nanoseconds are padded to nine digits so that they read as a decimal fraction: 12 s and
  // 5000000 ns give "[12.005000000] ".
  std::snprintf(buf, sizeof buf, "[%u.%09u] ", s.sec, s.nsec);
  return buf + s.value;
}

}  // namespace rtctl
