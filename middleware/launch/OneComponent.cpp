/*
 * Runs a whole program around one component: the command line is screened here, and what remains
 * goes to runManagerUntilShutdown with createOne as the module procedure. That procedure receives
 * only the manager, so the description and the chosen name reach it through two file-level
 * variables, set before the manager starts. A help request or a bad name ends the run before a
 * manager exists.
 */
#include "OneComponent.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "ManagerLaunch.h"

namespace corvena::launch {

namespace {

// The manager calls its module procedure without context.
const OneComponent* running = nullptr;
std::string instanceName;  // from --instance-name; "" for the manager's own

// How this program picks another instance name: the manager names it when
// another live component holds the name asked for.
constexpr const char* kRenameKey = "manager.components.instance_name_option";

void createOne(RTC::Manager* manager) {
  // The factory must be registered before createComponent below asks for the type.
  running->init(manager);
  std::string request = running->type;
  if (!instanceName.empty()) {
    // Type "Arm" with name "Left" requests "Arm?instance_name=Left".
    request += "?instance_name=" + instanceName;
  }
  // Set before createComponent, because the name is settled during that call.
  if (running->instanceNameOption) {
    manager->getConfig().setProperty(kRenameKey, "--instance-name NAME");
  }
  RTC::RTObject_impl* component = manager->createComponent(request.c_str());
  if (component == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    if (running->exitOnCreateFailure) {
      std::exit(1);
    }
    std::abort();
  }
  if (running->created != nullptr) {
    running->created(component);
  }
}

// Runs before the instance name is checked, so help is printed even beside an invalid name.
bool asksForHelp(int argc, char** argv, bool dashH) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || (dashH && std::strcmp(argv[i], "-h") == 0)) {
      return true;
    }
  }
  return false;
}

// Takes --instance-name out of args; false (with a line on stderr) when its
// value is missing or bad.
bool takeInstanceName(std::vector<char*>& args, const char* program) {
  static const std::string option = "--instance-name";
  // There is no increment here: after an erase the next argument sits at index i. A repeated
  // option is therefore taken out too, and the last value wins.
  for (std::size_t i = 1; i < args.size();) {
    const std::string a = args[i];
    std::size_t taken = 0;
    std::string value;
    if (a == option) {
      if (i + 1 >= args.size()) {
        std::cerr << program << ": " << option << " needs a name" << std::endl;
        return false;
      }
      value = args[i + 1];
      taken = 2;
    } else if (a.compare(0, option.size() + 1, option + "=") == 0) {
      value = a.substr(option.size() + 1);
      taken = 1;
    } else {
      // The manager's options with a value: the value is theirs.
      i += (a == "-f" || a == "-o" || a == "-p") ? 2 : 1;
      continue;
    }
    if (!validInstanceName(value)) {
      std::cerr << program << ": " << option << " '" << value
                << "': an instance name is 1 to 64 letters, digits, '_' or '-', not starting with '-'" << std::endl;
      return false;
    }
    instanceName = value;
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + taken));
  }
  return true;
}

}  // namespace

const char* const kInstanceNameHelp =
    "  --instance-name NAME\n"
    "                 the component's instance name (default: its type name and 0): its\n"
    "                 name in the naming service and in its port names; the manager's\n"
    "                 <category>.NAME.* settings apply to it\n";

bool validInstanceName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '-') {
    return false;
  }
  for (char c : name) {
    // The cast keeps bytes above 127 from reaching isalnum as negative values, which is undefined.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') {
      return false;
    }
  }
  return true;
}

int runOneComponent(int argc, char** argv, const OneComponent& what) {
  if (asksForHelp(argc, argv, what.dashHIsHelp)) {
    what.usage(argv[0]);
    return 0;
  }
  // Only the address is kept, so the description must outlive the manager's run.
  running = &what;
  std::vector<char*> args(argv, argv + argc);
  if (what.instanceNameOption && !takeInstanceName(args, what.program)) {
    return 2;
  }
  // Keeps the argv convention of a closing null pointer, which the count passed below leaves out.
  args.push_back(nullptr);
  if (!runManagerUntilShutdown(static_cast<int>(args.size()) - 1, args.data(), createOne)) {
    std::cerr << what.program << ": the manager could not be activated" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace corvena::launch
