// A program of manipulator operations: one "operation args..." line each
// (or "wait [SECONDS]"), blank lines and '#' comments allowed. The whole text is checked before
// anything runs; then the lines run in order, each result printed.
// No I/O of its own: the caller supplies the text, the output stream and the
// way one line is called.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "OperationCall.h"
#include "ProgramLines.h"

namespace tessmark {

using corvena::opcall::ProgramLine;

// The interfaces a line's operation is called on.
using corvena::opcall::Interface;

struct CheckedProgram {
  std::vector<ProgramLine> lines;   // the operation lines, in order
  std::vector<std::string> errors;  // "line N: why", one per bad line
  bool needsCommon = false;
  bool needsMiddle = false;
  // For each line, the interface its operation belongs to.
  std::vector<Interface> interfaces;

  bool ok() const { return errors.empty(); }
};

// Checks every line of a program text without calling anything.
CheckedProgram checkProgram(const std::string& text);

// The interface a line's operation is called on (UsageError for a bad line).
Interface interfaceOf(const std::string& line);

// "on"/"off" and their usual spellings (yes/no, true/false, 1/0), any case;
// nothing for anything else.
std::optional<bool> parseSwitch(const std::string& value);

struct StepResult {
  bool ok = false;
  std::string text;  // what to print, ending with a line end
};

// The time limits of a run and the parameters that set them.
using corvena::opcall::CallLimits;

// Calls one line on the two references within the limits: a failure is a
// result whose id is not 0, a wait that timed out with the arm still moving,
// a call past its limit, or another exception of the call (described in the
// text).
StepResult callLine(ManipulatorCommonInterface_Common_ptr common, ManipulatorCommonInterface_Middle_ptr middle,
                    const std::string& line, const CallLimits& limits = {});

// A parameter in seconds: a number above 0, at most a day; nothing for anything else.
std::optional<double> parseSeconds(const std::string& value);

struct RunReport {
  int total = 0;  // operation lines in the program
  int run = 0;    // lines called
  int succeeded = 0;
  int failed = 0;
  int stoppedAtLine = 0;    // line number of the failure that stopped the run, 0 if none
  int cancelledAtLine = 0;  // first line not run because of a cancellation, 0 if none
  std::vector<int> failedLines;

  bool stoppedByError() const { return stoppedAtLine != 0; }
};

// Runs the lines in order, printing "line N: <result>" for each. Stops after
// the first failure when stopOnError is set. `cancelled` is asked before
// every line.
RunReport runProgram(const std::vector<ProgramLine>& lines, const std::function<StepResult(const ProgramLine&)>& step,
                     bool stopOnError, const std::function<bool()>& cancelled, std::ostream& out);

// The final line of a run (no line end), prefixed with `who`.
std::string summaryLine(const std::string& who, const RunReport& report);

}  // namespace tessmark
