/*
 * Turns a fixed-size set of command values into blank-separated decimal integers and reads such
 * text back. Encoding sends each value through toWireInteger; parsing takes the text up to its NUL
 * and hands each token to scanDecimal and decimalValue. The string from encodeCommand doesn't
 * count its NUL in the size, so a sender has to add it, because parseCommand refuses data without
 * one.
 */
#include "link/CommandMessage.h"

#include <cmath>
#include <cstring>

#include "DecimalScan.h"

namespace corvena {

std::int32_t toWireInteger(double value) {
  const double t = std::trunc(value);
  if (!(t >= -2147483648.0 && t <= 2147483647.0)) return INT32_MIN;  // NaN fails too
  return static_cast<std::int32_t>(t);
}

std::string encodeCommand(const CommandValues& values) {
  char text[kCommandValueCount * 12];  // 11 characters at most per number, and a blank
  char* out = text;
  for (int k = 0; k < kCommandValueCount; ++k) {
    // Digits by hand: no allocation per number, no locale.
    std::int64_t v = toWireInteger(values[static_cast<std::size_t>(k)]);
    // v is 64 bits wide so that INT32_MIN can be negated: -2147483648 becomes 2147483648, whose
    // ten digits just fill the array below.
    if (v < 0) {
      *out++ = '-';
      v = -v;
    }
    char digits[10];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (n > 0) *out++ = digits[--n];
    if (k + 1 < kCommandValueCount) *out++ = ' ';
  }
  return std::string(text, static_cast<std::size_t>(out - text));
}

bool parseCommand(const char* data, std::size_t size, CommandValues& values) {
  if (data == nullptr) return false;
  const std::size_t limit = size < kReceiveBufferSize ? size : kReceiveBufferSize;
  const void* nul = std::memchr(data, '\0', limit);
  if (nul == nullptr) return false;
  const char* p = data;
  const char* end = static_cast<const char*>(nul);

  CommandValues parsed{};
  for (int k = 0; k < kCommandValueCount; ++k) {
    while (p < end && *p == ' ') ++p;
    if (p == end) break;  // missing positions stay 0
    const char* tokenEnd = p;
    while (tokenEnd < end && *tokenEnd != ' ') ++tokenEnd;
    const char* q = p;
    while (q < tokenEnd && detail::isCSpace(*q)) ++q;
    const std::size_t n = detail::scanDecimal(q, tokenEnd);
    // Only the leading number of a token counts: 12abc gives 12 and abc gives 0, without failing
    // the parse.
    parsed[static_cast<std::size_t>(k)] = n == 0 ? 0.0 : detail::decimalValue(q, n);
    p = tokenEnd;
  }
  values = parsed;
  return true;
}

}  // namespace corvena
