// The main of a program that runs one component in a manager of its own:
// --help, the component type registered and one component of it created
// when the manager is activated, then the manager run until it shuts down.
// Uses only the RTC::Manager calls that OpenRTM-aist has too.
#pragma once

#include <rtm/Manager.h>

#include <string>

namespace corvena::launch {

struct OneComponent {
  const char* program = "";                    // names the program in messages
  const char* type = "";                       // the component type created
  void (*init)(RTC::Manager*) = nullptr;       // registers the type's factory
  void (*usage)(const char* argv0) = nullptr;  // prints the --help text
  bool dashHIsHelp = true;                     // "-h" asks for help too; else it goes to the manager
  // Called with the component once it is created (may be null).
  void (*created)(RTC::RTObject_impl*) = nullptr;
  // When the component cannot be created, "Component create failed." goes to
  // standard error and the process aborts, or ends with status 1 when set.
  bool exitOnCreateFailure = false;
  // The program takes "--instance-name NAME" (also "--instance-name=NAME"):
  // the component is created as "<type>?instance_name=NAME", the way
  // OpenRTM-aist names an instance, instead of "<type>0".
  bool instanceNameOption = false;
};

// The option's help line, for the usage texts of programs that take it.
extern const char* const kInstanceNameHelp;

// True for a name an instance may have: 1 to 64 letters, digits, '_' or
// '-', not starting with '-' (it becomes part of naming paths and port names).
bool validInstanceName(const std::string& name);

// The program's exit status: 0 after --help or once the manager shut down;
// 1 when the manager could not be activated ("<program>: the manager could
// not be activated" on standard error); 2 for a missing or bad
// --instance-name. Every other argument goes to the manager.
int runOneComponent(int argc, char** argv, const OneComponent& what);

}  // namespace corvena::launch
