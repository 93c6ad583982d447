#include "ManagerLaunch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace corvena::launch {

namespace {

// Waits for SIGINT or SIGTERM (blocked in every thread), then ends the
// manager, so that runManager() returns. A second signal ends the process
// at once.
void watchSignals(sigset_t stop, RTC::Manager* manager) {
  int sig = 0;
  if (sigwait(&stop, &sig) != 0) {
    return;
  }
  std::thread([stop] {
    int again = 0;
    if (sigwait(&stop, &again) == 0) {
      static const char text[] = "second signal during shutdown; exiting without clean-up\n";
      ssize_t r = ::write(2, text, sizeof text - 1);
      (void)r;
      _exit(1);
    }
  }).detach();
  // What the manager's own SIGINT handling does: every component exits
  // (its names are unbound), then the ORB ends.
  manager->terminate();
}
}  // namespace

bool runManagerUntilShutdown(int argc, char** argv, void (*moduleInit)(RTC::Manager*)) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  if (kOnOpenRtm) {
    // Before the manager starts its threads, so that they all inherit it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  }
  RTC::Manager* manager = RTC::Manager::init(argc, argv);
  manager->setModuleInitProc(moduleInit);
  if (!manager->activateManager()) {
    return false;
  }
  if (kOnOpenRtm) {
    std::thread(watchSignals, stop, manager).detach();
  }
  manager->runManager(false);
  return true;
}

}  // namespace corvena::launch
