// The argument grammar of an operation line (no blanks inside one argument):
//   number      10.5   -3   1e2
//   ratio       0 ... 4294967295 (the component refuses values above 100)
//   list        10,20,30,0,0,0   or [10,20,30]   ([] is the empty list)
//   limit       upper:lower                      e.g. 170:-170
//   limits      170:-170,135:-90,...             ([] is the empty list)
//   matrix      twelve values, row by row: r00,r01,r02,x,r10,r11,r12,y,r20,r21,r22,z
//               or three values x,y,z (identity rotation)
//   pose        a matrix, optionally followed by /elbow/structFlag
//   speed       translation,rotation
#pragma once

#include <string>
#include <vector>

#include "UsageError.h"

namespace corvena::opcall {

enum class Kind { number, ratio, list, limit, limits, matrix, pose, speed };

// "number", "ratio", ... as the help texts name the kinds.
const char* kindName(Kind k);

// One parameter of an operation: its name in the help texts and its kind.
struct Param {
  const char* name;
  Kind kind;
};

// Parsed arguments, by position: each argument has one entry in both.
struct Args {
  std::vector<double> numbers;             // number, ratio
  std::vector<std::vector<double>> lists;  // list, matrix (12), pose (14), speed (2), limit (2), limits (2n)
};

// The whole word as one number (strtod's syntax, no overflow); `what` names
// the value in the error.
double parseNumber(const std::string& word, const std::string& what);

// Parses `word` as parameter `p` and appends it to `args` (throws UsageError).
void parseArg(const Param& p, const std::string& word, Args& args);

// The help text of the argument kinds, one line end after each line.
std::string argumentHelp();

}  // namespace corvena::opcall
