// TessmarkRTCComp: runs the operation-command component TessmarkRTC in a
// stand-alone RT-middleware manager. Every argument goes to the manager.
#include <rtm/Manager.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "OperationCall.h"
#include "TessmarkRTCInit.h"

namespace {

// Called by the manager while it is being activated. TessmarkRTCInit has to run first, because
// createComponent can only find a type by name once it is registered; if creation fails, the
// process aborts instead of serving a manager without its component.
void moduleInit(RTC::Manager* manager) {
  TessmarkRTCInit(manager);
  RTC::RTObject_impl* component = manager->createComponent("TessmarkRTC");
  if (component == nullptr) {
    std::cerr << "Component create failed." << std::endl;
    std::abort();
  }
}

// The list of program lines comes from operationHelp, so this text holds only the manager options
// and component parameters, which must be kept in step by hand.
void usage(const char* program) {
  std::cout
      << "Usage: " << program << " [manager options]\n"
      << "Runs the operation-command component TessmarkRTC in its own RT-middleware manager\n"
      << "until the manager is shut down (Ctrl-C). Every argument goes to the manager:\n"
      << "  -f FILE        configuration file (default ./rtc.conf)\n"
      << "  -o key:value   one configuration value, e.g. -o corba.nameservers:localhost:2809\n"
      << "  -i             no configuration file is needed\n"
      << "  -a             no manager servant\n"
      << "  -p PORT        CORBA endpoint port\n"
      << "  -d             master manager\n"
      << "Component parameters (conf.default.<name>, or in the manager's configuration\n"
      << "OperationCommand.TessmarkRTC.conf.default.<name>):\n"
      << "  program_file   program run on activation, one operation per line (program.txt)\n"
      << "  stop_on_error  on: stop at the first failed operation; off: go on (on)\n"
      << "Connect its ports ManipulatorCommonInterface_Common and ManipulatorCommonInterface_Middle\n"
      << "to a manipulator component, then activate it.\n"
      << "\nProgram lines ('#' starts a comment, blank lines are skipped):\n"
      << corvena::opcall::operationHelp();
}

}  // namespace

int main(int argc, char** argv) {
  // "--help" is no manager option (the manager would ignore it).
  for (int i = 1; i < argc; ++i) {
    // Only the exact word --help is caught, at any position; -h goes on to the manager like the
    // other arguments.
    if (std::strcmp(argv[i], "--help") == 0) {
      usage(argv[0]);
      return 0;
    }
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  // Has to be set before activation, the step that calls moduleInit.
  manager->setModuleInitProc(moduleInit);
  manager->activateManager();
  // False means don't run in the background: the call blocks, and main returns only after the
  // manager has shut down.
  manager->runManager(false);
  return 0;
}
