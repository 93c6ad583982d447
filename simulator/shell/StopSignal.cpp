/*
 * The handler only sets a flag that stopRequested polls, since little else is allowed inside a
 * signal handler; nothing clears it again.
 */
#include "shell/StopSignal.h"

#include <csignal>

namespace corvena {

namespace {
volatile std::sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }
}  // namespace

void installStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

bool stopRequested() { return gStop != 0; }

}  // namespace corvena
