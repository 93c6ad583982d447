// The main of a standalone program that runs one component of an example
// module in a manager of its own.
#ifndef EXAMPLE_STANDALONEMAIN_H
#define EXAMPLE_STANDALONEMAIN_H

#include <rtm/Manager.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace example
{
  struct Standalone
  {
    const char* type = "";
    RTC::ModuleInitProc init = nullptr;
  };

  inline Standalone& standalone()
  {
    static Standalone s;
    return s;
  }

  inline void createOne(RTC::Manager* manager)
  {
    standalone().init(manager);
    RTC::RTObject_impl* comp = manager->createComponent(standalone().type);
    if (comp == nullptr) {
      std::cerr << "Component create failed." << std::endl;
      std::abort();
    }
  }

  // Registers the component type with init, creates one of it and runs the
  // manager until it shuts down; --help prints the options, then about.
  inline int runStandalone(int argc, char** argv, const char* type, RTC::ModuleInitProc init,
                           const char* about)
  {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
        std::cout << "Usage: " << argv[0] << " [manager options: -f FILE, -o KEY:VALUE, -p PORT]\n" << about;
        return 0;
      }
    }
    standalone().type = type;
    standalone().init = init;
    RTC::Manager* manager = RTC::Manager::init(argc, argv);
    manager->setModuleInitProc(createOne);
    manager->activateManager();
    manager->runManager(false);
    return 0;
  }
}

#endif
