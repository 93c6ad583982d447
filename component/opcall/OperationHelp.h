// The help text of the operation lines: every operation with its arguments
// and out parameters, the wait line and the argument syntax.
#pragma once

#include <string>

#include "OperationTable.h"

namespace corvena::opcall {

// Every operation with its arguments, one per line, and the argument syntax.
std::string operationHelp();

// "  name <param:kind[ of N]>...", then the out parameters from column 44
// (no line end); `count` is the number of values a list takes, "" for none.
std::string usageLine(const Operation& op, const std::string& count);

}  // namespace corvena::opcall
