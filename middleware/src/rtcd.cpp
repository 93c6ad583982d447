// rtcd: the manager daemon. Loads component modules and creates components
// as its configuration and options say, and runs until SIGINT or SIGTERM.
#include <rtm/Manager.h>

#include <cstring>
#include <iostream>

namespace {
// Apart from -h and --help, the options listed are not read in this program: main hands the
// arguments to Manager::init. The text therefore has to be kept in step with what init accepts.
void usage(const char* prog) {
  std::cout << "Usage: " << prog
            << " [options]\n"
               "Runs an RT-component manager that hosts components loaded from modules.\n"
               "\n"
               "Options:\n"
               "  -f FILE        configuration file (default: $RTC_MANAGER_CONFIG, ./rtc.conf, /etc/rtc.conf)\n"
               "  -o KEY:VALUE   set a configuration key (repeatable; overrides the file)\n"
               "  -i             do not fail when the -f file is missing\n"
               "  -p PORT        listen on PORT (corba.endpoints :PORT)\n"
               "  -a             run without a manager servant\n"
               "  -d             run as master manager\n"
               "  -h, --help     show this help\n"
               "\n"
               "Useful keys: corba.nameservers, corba.endpoints, naming.formats,\n"
               "manager.modules.load_path, manager.modules.preload (file.so or file.so(InitFunc)),\n"
               "manager.components.precreate, manager.components.preconnect,\n"
               "manager.components.preactivation, exec_cxt.periodic.rate.\n";
}
}  // namespace

int main(int argc, char** argv) {
  // All arguments are searched for a help option before the manager exists, so asking for help
  // starts nothing, wherever it stands on the line.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    }
  }
  // A daemon keeps running when it has no component.
  RTC::Manager::setDefaultProperty("manager.shutdown_on_nortcs", "NO");
  // Both defaults are set before init, which receives the command line.
  RTC::Manager::setDefaultProperty("manager.shutdown_auto", "NO");
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  if (!manager->activateManager()) {
    std::cerr << argv[0] << ": the manager could not be activated" << std::endl;
    return 1;
  }
  // Leaving main ends the process, so this call has to last for as long as the daemon is to run.
  manager->runManager(false);
  return 0;
}
