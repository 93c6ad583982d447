#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "ComponentModule.h"

namespace corvena::component {

namespace {
void (*entryPoint)(RTC::Manager*) = nullptr;
const char* componentType = nullptr;

void moduleInit(RTC::Manager* manager) {
  entryPoint(manager);
  if (!manager->createComponent(componentType)) {
    std::cerr << "Component create failed." << std::endl;
    std::exit(1);
  }
}

void usage(const char* program) {
  std::cout << "Usage: " << program << " [-f FILE] [-o key:value]... [-i] [-a] [-p PORT] [-d]\n"
            << "Runs one " << componentType << " component in its own RT-middleware manager.\n"
            << "  -f FILE        configuration file (default ./rtc.conf when present)\n"
            << "  -o key:value   sets one configuration value, e.g. -o corba.nameservers:localhost:2809\n"
            << "  -i             no configuration file is needed\n"
            << "  -a             no manager servant\n"
            << "  -p PORT        CORBA endpoint port\n"
            << "  -d             master manager\n"
            << "The simulator of the model must run from a folder two levels below the one\n"
            << "this program runs two levels below (they meet at ../../Info.dat).\n";
}
}  // namespace

int runStandalone(int argc, char** argv, void (*init)(RTC::Manager*), const char* typeName) {
  entryPoint = init;
  componentType = typeName;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(argv[0]);
      return 0;
    }
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager()) {
    std::cerr << typeName << "Comp: the manager could not be activated" << std::endl;
    return 1;
  }
  manager->runManager(false);
  return 0;
}

}  // namespace corvena::component
