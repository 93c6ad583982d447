/*
 * Measures and converts decimal text that lies between two pointers and need not end in a NUL. A
 * caller first gets a length from scanDecimal, then passes that same span to decimalValue, which
 * tries plain integer arithmetic, then from_chars, then strtod. A length of 0 means no number, and
 * such a span is not for decimalValue.
 */
#include "DecimalScan.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace corvena::detail {

std::size_t scanDecimal(const char* p, const char* end) {
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  std::size_t digits = 0;
  while (q < end && isDigit(*q)) ++q, ++digits;
  if (q < end && *q == '.') {
    const char* f = q + 1;
    std::size_t fraction = 0;
    while (f < end && isDigit(*f)) ++f, ++fraction;
    // A point needs a digit on at least one side: 5. and .5 are taken whole, a lone point gives 0.
    if (digits + fraction > 0) {
      q = f;
      digits += fraction;
    }
  }
  if (digits == 0) return 0;
  if (q < end && (*q == 'e' || *q == 'E')) {
    const char* e = q + 1;
    if (e < end && (*e == '+' || *e == '-')) ++e;
    // An exponent without digits stays outside the span: 1e+ gives length 1.
    if (e < end && isDigit(*e)) {
      while (e < end && isDigit(*e)) ++e;
      q = e;
    }
  }
  return static_cast<std::size_t>(q - p);
}

namespace {
locale_t cLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

double decimalValue(const char* p, std::size_t length) {
  const char* end = p + length;
  // from_chars refuses a leading plus sign, so it is stepped over here.
  const char* q = p + (length > 0 && *p == '+' ? 1 : 0);
  // Plain integers of up to 15 digits are exact in a double: the usual wire case.
  {
    const char* d = q;
    bool negative = false;
    if (d < end && *d == '-') negative = true, ++d;
    if (end - d <= 15) {
      long long v = 0;
      const char* i = d;
      while (i < end && isDigit(*i)) v = v * 10 + (*i++ - '0');
      // The sign is applied after the conversion to double, so -0 gives a negative zero.
      if (i == end && i > d) return negative ? -static_cast<double>(v) : static_cast<double>(v);
    }
  }
  double value = 0;
  const auto result = std::from_chars(q, end, value, std::chars_format::general);
  if (result.ec == std::errc() && result.ptr == end) return value;
  // Out of range: let strtod give the infinity or the underflowed value.
  char small[64];
  std::string large;
  const char* text;
  // strtod needs a NUL after the number, which the span may lack, so the text is copied first.
  if (length < sizeof small) {
    for (std::size_t i = 0; i < length; ++i) small[i] = p[i];
    small[length] = '\0';
    text = small;
  } else {
    large.assign(p, length);
    text = large.c_str();
  }
  locale_t loc = cLocale();
  if (loc == static_cast<locale_t>(0))
    return std::strtod(text, nullptr);  // digits and '.' only: same in every locale we ship
  return strtod_l(text, nullptr, loc);
}

std::size_t scanInteger(const char* p, const char* end) {
  const char* q = p;
  if (q < end && (*q == '+' || *q == '-')) ++q;
  const char* digits = q;
  while (q < end && isDigit(*q)) ++q;
  if (q == digits) return 0;
  return static_cast<std::size_t>(q - p);
}

}  // namespace corvena::detail
