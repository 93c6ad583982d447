// Decimal number scanning shared by the message and status-file readers.
#pragma once

#include <cstddef>

namespace corvena::detail {

// C-locale white space.
inline bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest decimal floating-point number at [p, end): optional
// sign, digits with an optional fraction (at least one digit in all), and an
// optional exponent that counts only when it has digits. 0 when none.
std::size_t scanDecimal(const char* p, const char* end);

// Value of a span accepted by scanDecimal (C locale, correctly rounded;
// overflow gives an infinity, underflow a zero or subnormal).
double decimalValue(const char* p, std::size_t length);

// Length of an optionally signed run of decimal digits at [p, end). 0 when none.
std::size_t scanInteger(const char* p, const char* end);

}  // namespace corvena::detail
