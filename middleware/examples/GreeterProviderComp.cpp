// Standalone program running one GreeterProvider in its own manager.
#include "GreeterProvider.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
  void MyModuleInit(RTC::Manager* manager)
  {
    GreeterProviderInit(manager);
    RTC::RTObject_impl* comp = manager->createComponent("GreeterProvider");
    if (comp == nullptr) {
      std::cerr << "Component create failed." << std::endl;
      std::abort();
    }
  }
}

int main(int argc, char** argv)
{
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "Usage: " << argv[0] << " [manager options: -f FILE, -o KEY:VALUE, -p PORT]\n"
                   "Runs one GreeterProvider component in a manager of its own.\n";
      return 0;
    }
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
