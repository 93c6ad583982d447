// What the fromCdr fuzz targets share: one input is a type selector byte
// (its low bits pick the type of the family, its top bit the byte order)
// and the serialized bytes. Whatever decodes must have fitted its layout,
// hold no more items than bytes, and encode to bytes that decode to the
// same value again.
#pragma once

#include <rtm/DataTypeUtil.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace cdrfuzz {
// Wide characters need the ORB's code sets.
inline void initOrb() {
  static CORBA::ORB_var orb = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
}

template <class D, class = void>
struct HasLength : std::false_type {};
template <class D>
struct HasLength<D, std::void_t<decltype(std::declval<const D&>().length())>> : std::true_type {};

// Items of a value's data: a sequence's elements, a string's characters.
template <class T>
std::size_t itemsIn(const T& v) {
  using D = decltype(v.data);
  if constexpr (HasLength<D>::value) {
    return v.data.length();
  } else if constexpr (std::is_same_v<D, CORBA::String_member>) {
    return std::strlen(v.data.in());
  } else if constexpr (std::is_same_v<D, CORBA::WString_member>) {
    std::size_t n = 0;
    while (v.data.in()[n] != 0) {
      ++n;
    }
    return n;
  } else {
    return 1;
  }
}

template <class T>
void check(const std::string& bytes, bool big) {
  const bool fits = RTC::detail::cdrFits(RTC::detail::cdrLayout<T>(), bytes.data(), bytes.size(), big);
  T v;
  if (!RTC::detail::fromCdr(bytes, big, v)) {
    return;
  }
  if (!fits || itemsIn(v) > bytes.size()) {
    std::abort();
  }
  std::string once;
  RTC::detail::toCdr(v, big, once);
  // Wide strings gain a byte order mark; nothing else grows.
  if (once.size() > 2 * bytes.size() + 16 ||
      !RTC::detail::cdrFits(RTC::detail::cdrLayout<T>(), once.data(), once.size(), big)) {
    std::abort();
  }
  T back;
  if (!RTC::detail::fromCdr(once, big, back)) {
    std::abort();
  }
  std::string twice;
  RTC::detail::toCdr(back, big, twice);
  if (twice != once) {
    std::abort();
  }
}

using Checker = void (*)(const std::string&, bool);

inline int run(const Checker* types, std::size_t count, const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  initOrb();
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  types[(data[0] & 0x7f) % count](bytes, (data[0] & 0x80) != 0);
  return 0;
}

// Starting inputs of the plain driver: one encoded value per type in both
// byte orders.
template <class T>
void addSeed(std::vector<std::string>& seeds, std::size_t index, const T& value) {
  initOrb();
  for (bool big : {false, true}) {
    std::string bytes;
    RTC::detail::toCdr(value, big, bytes);
    seeds.push_back(std::string(1, static_cast<char>(index | (big ? 0x80 : 0))) + bytes);
  }
}
}  // namespace cdrfuzz

// Seeds of a target, used by the plain driver (a build without libFuzzer).
std::vector<std::string> corvenaFuzzSeeds();
