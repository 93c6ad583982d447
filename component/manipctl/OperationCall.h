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
//
// One line is not a component operation: "wait [SECONDS]" polls getState
// until the moving bit is clear, at most SECONDS (default 60).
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
  bool timedOut = false; // a wait that ended while the arm still moved
};

// Bits of the state word of getState.
constexpr unsigned long kStateServoOn = 0x01;
constexpr unsigned long kStateMoving = 0x02;
constexpr unsigned long kStateAlarm = 0x04;
constexpr unsigned long kStateQueueFull = 0x08;

// "3 (servo on, moving)"; "0 (no bit set)"; unknown bits as hex.
std::string stateText(unsigned long state);

// Longest wait without SECONDS, and the interval of its getState calls.
constexpr double kDefaultWaitSeconds = 60.0;
constexpr double kWaitPollSeconds = 0.02;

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

// Every line name: the operations and "wait".
std::vector<std::string> operationNames();

// The names among `candidates` that differ from `word` only in case or by
// one or two letters, closest first (at most three).
std::vector<std::string> closeNames(const std::string& word, const std::vector<std::string>& candidates);

// True for a component type whose values this tool knows (CorvenaRTC_6Axes ...).
bool knownModel(const std::string& typeName);

// Checks the value counts of a line against the model of component type
// `typeName`: throws UsageError saying how many the model needs when a list
// holds fewer; returns a note (empty when none) when it holds more than the
// component uses. Nothing is checked for an unknown type.
std::string checkCounts(const std::string& line, const std::string& typeName);

// The operations the model of `typeName` offers, with their arguments and
// value counts, then those it answers as not offered.
std::string modelOperations(const std::string& typeName);

// Number of operations known (both interfaces).
int operationCount();

}  // namespace corvena::opcall
