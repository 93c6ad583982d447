// The components' texts (RETURN_ID comments, alarm descriptions, the
// manufacturer) travel as Shift_JIS byte strings (code page 932); these
// convert them to and from UTF-8 with the C library's iconv.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <string>

namespace corvena::client {

namespace detail {

// A byte that cannot be converted becomes '?', so the result is always usable.
inline std::string convertText(const char* to, const char* from, const std::string& in) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return in;
  }
  std::string out;
  char buf[256];
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, sizeof buf - dstLeft);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or incomplete sequence: one byte replaced, then on.
      out.push_back('?');
      ++src;
      --srcLeft;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf;
  size_t dstLeft = sizeof buf;
  ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, sizeof buf - dstLeft);
  ::iconv_close(cd);
  return out;
}

}  // namespace detail

// Shift_JIS (CP932) bytes as UTF-8, e.g. a RETURN_ID comment for printing.
inline std::string toUtf8(const std::string& shiftJis) { return detail::convertText("UTF-8", "CP932", shiftJis); }

// UTF-8 as Shift_JIS (CP932) bytes, the form the components send.
inline std::string toShiftJis(const std::string& utf8) { return detail::convertText("CP932", "UTF-8", utf8); }

}  // namespace corvena::client
