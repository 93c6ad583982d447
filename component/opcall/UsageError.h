// The error of an operation line that names no operation or whose arguments
// do not parse: the caller reports it as a usage error.
#pragma once

#include <stdexcept>

namespace corvena::opcall {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace corvena::opcall
