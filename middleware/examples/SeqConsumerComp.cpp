// Standalone program running one SeqConsumer in its own manager.
#include "SeqConsumer.h"
#include "StandaloneMain.h"

// Leaves all the work to runStandalone and returns its result as the exit status. SeqConsumerInit
// registers the factory under the same type name that is passed here, so the two must be changed
// together.
int main(int argc, char** argv) {
  return example::runStandalone(argc, argv, "SeqConsumer", SeqConsumerInit,
                                "Runs one SeqConsumer component in a manager of its own. Its data in port\n"
                                "SeqConsumer0.in (RTC::TimedDoubleSeq) prints every value it receives on\n"
                                "standard output: '<instance>: <sec>.<nsec> [v1, v2, ...]'.\n"
                                "Connect it to an out port as a tool does (push or pull, corba_cdr), then\n"
                                "activate it. See middleware/README.md.\n");
}
