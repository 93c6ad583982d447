// Standalone program running one GreeterProvider in its own manager.
#include "GreeterProvider.h"
#include "StandaloneMain.h"

int main(int argc, char** argv) {
  return example::runStandalone(argc, argv, "GreeterProvider", GreeterProviderInit,
                                "Runs one GreeterProvider component in a manager of its own.\n");
}
