// Every operation of the two manipulator service interfaces: its name, the
// interface it belongs to, its parameters, its out parameters and the call.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Arguments.h"
#include "Interfaces.h"

namespace corvena::opcall {

// What an operation call gives back: the RETURN_ID and the printed outputs.
struct Called {
  RETURN_ID_var result;
  std::string outputs;
};

using Call =
    std::function<Called(ManipulatorCommonInterface_Common_ptr, ManipulatorCommonInterface_Middle_ptr, const Args&)>;

struct Operation {
  const char* name;
  Interface interface;
  std::vector<Param> params;
  const char* outputs;  // names of the out parameters, for the help texts
  Call call;            // needs the reference of `interface` (UsageError for a nil one)
};

// In the order of the help text: the Common operations, then the Middle ones.
const std::vector<Operation>& operations();

// The operation called `name`; nullptr for none.
const Operation* findOperation(const std::string& name);

// The interface a line starting with `name` is called on: that of the
// operation, the Common one for "wait" (it calls getState); nothing for an
// unknown name.
std::optional<Interface> interfaceOf(const std::string& name);

// Every line name: the operations and "wait".
std::vector<std::string> operationNames();

// Number of operations known (both interfaces).
int operationCount();

}  // namespace corvena::opcall
