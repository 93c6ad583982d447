// Runs one JointPrinter in a manager of its own; the arguments are the
// manager's (-f rtc.conf, -o key:value ...).
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "JointPrinter.h"

// The factory must be registered first, since createComponent looks the component up by name.
// Without a component the process aborts rather than run an empty manager.
static void MyModuleInit(RTC::Manager* manager) {
  JointPrinterInit(manager);
  if (manager->createComponent("JointPrinter") == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

int main(int argc, char** argv) {
  // Looks for help before the manager exists, so asking for it starts nothing.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::cout << "Usage: JointPrinterComp [-f rtc.conf] [-o key:value]...\n"
                   "Runs the component JointPrinter0: connect its in port joints to a manipulator's\n"
                   "jointPosition and activate both; it prints every joint position it receives.\n";
      return 0;
    }
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  // Must come before activateManager, which calls this function.
  manager->setModuleInitProc(MyModuleInit);
  if (!manager->activateManager()) {
    std::cerr << "JointPrinterComp: the manager could not be activated" << std::endl;
    return 1;
  }
  // Blocks until the manager shuts down.
  manager->runManager();
  return 0;
}
