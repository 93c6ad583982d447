// The main of a standalone program that runs one component of an example
// module in a manager of its own.
#ifndef EXAMPLE_STANDALONEMAIN_H
#define EXAMPLE_STANDALONEMAIN_H

#include <iostream>
#include <string>

#include "OneComponent.h"

namespace example {
inline std::string& aboutText() {
  static std::string text;
  return text;
}

inline void printUsage(const char* argv0) {
  std::cout << "Usage: " << argv0 << " [manager options: -f FILE, -o KEY:VALUE, -p PORT]\n" << aboutText();
}

// Registers the component type with init, creates one of it and runs the
// manager until it shuts down; --help prints the options, then about.
inline int runStandalone(int argc, char** argv, const char* type, RTC::ModuleInitProc init, const char* about) {
  static const std::string program = std::string(type) + "Comp";
  aboutText() = about;
  corvena::launch::OneComponent what;
  what.program = program.c_str();
  what.type = type;
  what.init = init;
  what.usage = printUsage;
  return corvena::launch::runOneComponent(argc, argv, what);
}
}  // namespace example

#endif
