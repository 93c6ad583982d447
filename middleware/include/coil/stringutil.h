// Conversions from configuration text to values, as bound configuration
// parameters use them. Every conversion reads the whole text (blanks around
// it allowed) in the classic "C" locale and leaves the value untouched when
// the text does not fit.
#ifndef COIL_STRINGUTIL_H
#define COIL_STRINGUTIL_H

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace coil {
// The text without leading and trailing blanks.
inline std::string eraseBothEndsBlank(const std::string& str) {
  std::string::size_type b = 0;
  std::string::size_type e = str.size();
  while (b < e && std::isspace(static_cast<unsigned char>(str[b]))) {
    ++b;
  }
  while (e > b && std::isspace(static_cast<unsigned char>(str[e - 1]))) {
    --e;
  }
  return str.substr(b, e - b);
}

// Splits at every delimiter; each item loses its surrounding blanks.
inline std::vector<std::string> split(const std::string& input, const std::string& delimiter,
                                      bool ignore_empty = false) {
  std::vector<std::string> out;
  if (input.empty()) {
    return out;
  }
  std::string::size_type start = 0;
  while (true) {
    std::string::size_type pos = delimiter.empty() ? std::string::npos : input.find(delimiter, start);
    std::string item = eraseBothEndsBlank(input.substr(start, pos == std::string::npos ? pos : pos - start));
    if (!(ignore_empty && item.empty())) {
      out.push_back(item);
    }
    if (pos == std::string::npos) {
      break;
    }
    start = pos + delimiter.size();
  }
  return out;
}

namespace detail {
template <typename T>
bool integerFrom(T& val, const std::string& text) {
  if (text.empty()) {
    return false;
  }
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  if (std::is_signed<T>::value) {
    long long v = std::strtoll(s, &end, 0);
    if (errno != 0 || *end != '\0' || v < static_cast<long long>(std::numeric_limits<T>::min()) ||
        v > static_cast<long long>(std::numeric_limits<T>::max())) {
      return false;
    }
    val = static_cast<T>(v);
  } else {
    if (text[0] == '-') {
      return false;
    }
    unsigned long long v = std::strtoull(s, &end, 0);
    if (errno != 0 || *end != '\0' || v > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
      return false;
    }
    val = static_cast<T>(v);
  }
  return true;
}

template <typename T>
bool streamFrom(T& val, const std::string& text) {
  if (text.empty()) {
    return false;
  }
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  T v;
  in >> v;
  if (in.fail()) {
    return false;
  }
  in >> std::ws;
  if (!in.eof()) {
    return false;
  }
  val = v;
  return true;
}

template <typename T>
typename std::enable_if<std::is_integral<T>::value, bool>::type convert(T& val, const std::string& text) {
  return integerFrom(val, text);
}

template <typename T>
typename std::enable_if<!std::is_integral<T>::value, bool>::type convert(T& val, const std::string& text) {
  return streamFrom(val, text);
}
}  // namespace detail

// Numbers and any type with a stream extractor. Integers take decimal,
// 0x hexadecimal and 0 octal forms and must fit the type; an unsigned type
// takes no sign.
template <typename To>
bool stringTo(To& val, const char* str) {
  if (str == nullptr) {
    return false;
  }
  return detail::convert(val, eraseBothEndsBlank(str));
}

// The text as it is.
inline bool stringTo(std::string& val, const char* str) {
  if (str == nullptr) {
    return false;
  }
  val = str;
  return true;
}

// true / false, 1 / 0, yes / no, on / off (any case).
inline bool stringTo(bool& val, const char* str) {
  if (str == nullptr) {
    return false;
  }
  std::string t = eraseBothEndsBlank(str);
  for (char& c : t) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (t == "true" || t == "1" || t == "yes" || t == "on") {
    val = true;
    return true;
  }
  if (t == "false" || t == "0" || t == "no" || t == "off") {
    val = false;
    return true;
  }
  return false;
}

// Comma separated items, each converted as its own type ("" is the empty
// list).
template <typename To>
bool stringTo(std::vector<To>& val, const char* str) {
  if (str == nullptr) {
    return false;
  }
  std::vector<To> out;
  std::string text = eraseBothEndsBlank(str);
  for (const std::string& item : split(text, ",")) {
    To v = To();
    if (!stringTo(v, item.c_str())) {
      return false;
    }
    out.push_back(v);
  }
  val.swap(out);
  return true;
}

template <typename T>
std::string otos(T n) {
  std::ostringstream out;
  out.imbue(std::locale::classic());
  out << n;
  return out.str();
}
}  // namespace coil

#endif
