// The main of a program that runs one component in a manager of its own:
// --help, the component type registered and one component of it created
// when the manager is activated, then the manager run until it shuts down.
// Uses only the RTC::Manager calls that OpenRTM-aist has too.
#pragma once

#include <rtm/Manager.h>

namespace corvena::launch {

struct OneComponent {
  const char* program = "";                   // names the program in messages
  const char* type = "";                      // the component type created
  void (*init)(RTC::Manager*) = nullptr;      // registers the type's factory
  void (*usage)(const char* argv0) = nullptr; // prints the --help text
  bool dashHIsHelp = true;                    // "-h" asks for help too; else it goes to the manager
  // Called with the component once it is created (may be null).
  void (*created)(RTC::RTObject_impl*) = nullptr;
  // When the component cannot be created, "Component create failed." goes to
  // standard error and the process aborts, or ends with status 1 when set.
  bool exitOnCreateFailure = false;
};

// The program's exit status: 0 after --help or once the manager shut down;
// 1 when the manager could not be activated ("<program>: the manager could
// not be activated" on standard error). Every argument goes to the manager.
int runOneComponent(int argc, char** argv, const OneComponent& what);

}  // namespace corvena::launch
