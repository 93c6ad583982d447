// One manipulator operation written as a line of text: "operation args...".
// Parses the line, calls the operation on the two service references and
// renders the result readably (comments decoded from Shift_JIS to UTF-8).
//
// Argument syntax (no blanks inside one argument):
//   number      10.5   -3   1e2
//   ratio       0 ... 4294967295 (the component refuses values above 100)
//   list        10,20,30,0,0,0   or [10,20,30]   ([] is the empty list)
//   limit       upper:lower                      e.g. 170:-170
//   limits      170:-170,135:-90,...             ([] is the empty list)
//   matrix      twelve values, row by row: r00,r01,r02,x,r10,r11,r12,y,r20,r21,r22,z
//               or three values x,y,z (identity rotation)
//   pose        a matrix, optionally followed by /elbow/structFlag
//   speed       translation,rotation
// A '#' starts a comment that runs to the end of the line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::opcall {

// A line that names no operation or whose arguments do not parse.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OperationResult {
  std::string operation;
  int id = 0;            // RETURN_ID.id
  std::string comment;   // RETURN_ID.comment in UTF-8
  std::string text;      // the printed result, ending with a line end
};

// Splits a line into words, dropping a '#' comment. Empty for a blank line.
std::vector<std::string> splitWords(const std::string& line);

// Checks a line without calling anything (throws UsageError).
void checkLine(const std::string& line);

// Calls the operation of `line` (throws UsageError for a bad line; CORBA
// exceptions of the call reach the caller).
OperationResult callOperation(ManipulatorCommonInterface_Common_ptr common,
                              ManipulatorCommonInterface_Middle_ptr middle, const std::string& line);

// The non-blank lines of a program text, with their line numbers.
struct ProgramLine {
  int number = 0;
  std::string text;
};
std::vector<ProgramLine> programLines(const std::string& program);

// Every operation with its arguments, one per line, and the argument syntax.
std::string operationHelp();

// Number of operations known (both interfaces).
int operationCount();

}  // namespace corvena::opcall
