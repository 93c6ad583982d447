#include "OneComponent.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ManagerLaunch.h"

namespace corvena::launch {

namespace {

// The manager calls its module procedure without context.
const OneComponent* running = nullptr;

void createOne(RTC::Manager* manager) {
  running->init(manager);
  RTC::RTObject_impl* component = manager->createComponent(running->type);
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

bool asksForHelp(int argc, char** argv, bool dashH) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || (dashH && std::strcmp(argv[i], "-h") == 0)) {
      return true;
    }
  }
  return false;
}

}  // namespace

int runOneComponent(int argc, char** argv, const OneComponent& what) {
  if (asksForHelp(argc, argv, what.dashHIsHelp)) {
    what.usage(argv[0]);
    return 0;
  }
  running = &what;
  if (!runManagerUntilShutdown(argc, argv, createOne)) {
    std::cerr << what.program << ": the manager could not be activated" << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace corvena::launch
