// One manipulator operation written as a line of text: "operation args..."
// (argument grammar in Arguments.h), or "wait [SECONDS]" (WaitLoop.h).
// Parses the line, calls the operation on the two service references and
// renders the result readably (comments decoded from Shift_JIS to UTF-8).
#pragma once

#include <string>
#include <vector>

#include "CallLimits.h"
#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"
#include "OperationTable.h"
#include "UsageError.h"

namespace corvena::opcall {

struct OperationResult {
  std::string operation;
  int id = 0;             // RETURN_ID.id
  std::string comment;    // RETURN_ID.comment in UTF-8
  std::string text;       // the printed result, ending with a line end
  bool timedOut = false;  // a wait that ended while the arm still moved
};

// The operation that the words of a line name, with its arguments parsed
// into `args` (throws UsageError). Not for a wait line.
const Operation& parseLine(const std::vector<std::string>& words, Args& args);

// Checks a line without calling anything (throws UsageError).
void checkLine(const std::string& line);

// Calls the operation of `line` (throws UsageError for a bad line or a nil
// reference of the interface it needs; CORBA exceptions of the call reach
// the caller, a call past its limit as the ORB's TIMEOUT). With `limits`,
// the references are given the limit of the line first.
OperationResult callOperation(ManipulatorCommonInterface_Common_ptr common,
                              ManipulatorCommonInterface_Middle_ptr middle, const std::string& line,
                              const CallLimits* limits = nullptr);

}  // namespace corvena::opcall
