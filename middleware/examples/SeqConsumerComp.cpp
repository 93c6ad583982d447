// Standalone program running one SeqConsumer in its own manager.
#include "SeqConsumer.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace
{
  void MyModuleInit(RTC::Manager* manager)
  {
    SeqConsumerInit(manager);
    RTC::RTObject_impl* comp = manager->createComponent("SeqConsumer");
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
                   "Runs one SeqConsumer component in a manager of its own. Its data in port\n"
                   "SeqConsumer0.in (RTC::TimedDoubleSeq) prints every value it receives on\n"
                   "standard output: '<instance>: <sec>.<nsec> [v1, v2, ...]'.\n"
                   "Connect it to an out port as a tool does (push or pull, corba_cdr), then\n"
                   "activate it. See middleware/README.md.\n";
      return 0;
    }
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(MyModuleInit);
  manager->activateManager();
  manager->runManager(false);
  return 0;
}
