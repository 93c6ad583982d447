/*
 * Turns results into text; matrixText and limitText print their values through num, so numbers
 * look alike in both.
 */
#include "ResultText.h"

#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <sstream>

namespace corvena::opcall {

std::string num(double v) {
  // Tries 6 digits first, so 0.1 prints as "0.1", and adds digits until strtod gives v back. NaN
  // equals nothing, itself included, so it needs its own test.
  for (int prec = 6; prec <= 17; ++prec) {
    std::ostringstream o;
    o << std::setprecision(prec) << v;
    if (std::strtod(o.str().c_str(), nullptr) == v || std::isnan(v)) {
      return o.str();
    }
  }
  return std::to_string(v);
}

std::string matrixText(const HgMatrix m, const std::string& indent) {
  std::string out;
  for (int r = 0; r < 3; ++r) {
    out += indent + "[";
    for (int c = 0; c < 4; ++c) {
      out += (c ? ", " : "") + num(m[r][c]);
    }
    out += "]\n";
  }
  return out;
}

std::string limitText(const LimitValue& l) { return num(l.upper) + ":" + num(l.lower); }

const char* alarmTypeName(AlarmType t) {
  switch (t) {
    case FAULT:
      return "FAULT";
    case WARNING:
      return "WARNING";
    case UNKNOWN:
      return "UNKNOWN";
    default:
      return "?";
  }
}

}  // namespace corvena::opcall
