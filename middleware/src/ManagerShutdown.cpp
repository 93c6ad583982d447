// The end of the manager: runManager() waiting for it (and ending an empty
// manager that may end itself), shutdown() from any thread or a stop signal,
// and doShutdown(), which deletes every component and shuts the ORB down.
#include <rtm/Manager.h>

#include "ConnectorKeys.h"
#include "ManagerState.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace RTC {
namespace {
int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
  if (g_signalPipe[1] >= 0) {
    char c = 's';
    ssize_t r = ::write(g_signalPipe[1], &c, 1);
    (void)r;
  }
}
}  // namespace

void detail::watchStopSignals(ManagerState& st) {
  if (::pipe(g_signalPipe) == 0) {
    ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    std::string prog = st.prog;
    st.signalWatcher = std::thread([prog] {
      int signals = 0;
      char c = 0;
      while (true) {
        ssize_t r = ::read(g_signalPipe[0], &c, 1);
        if (r < 0 && errno == EINTR) {
          continue;
        }
        if (r <= 0 || c == 'q') {
          return;
        }
        if (++signals > 1) {
          // A second signal while the shutdown waits (for a call that
          // does not end, say): leave at once.
          std::cerr << prog << ": second signal during shutdown; exiting without clean-up" << std::endl;
          ::_exit(1);
        }
        Manager::terminate();
      }
    });
    st.signalWatcher.detach();
  }
}

void Manager::runManager(bool no_block) {
  detail::ManagerState& st = *state_;
  if (no_block) {
    return;
  }
  std::unique_lock<std::mutex> lock(st.runMutex);
  if (st.shutdownStarted) {
    st.runCond.wait(lock, [&] { return st.shutdownDone; });
    return;
  }
  st.runnerWaiting = true;
  while (!st.shutdownRequested) {
    st.runCond.wait_for(lock, std::chrono::milliseconds(500));
    if (st.shutdownRequested) {
      break;
    }
    // An empty manager that may end itself does so after a while.
    if (detail::isYes(st.config.getProperty("manager.shutdown_auto"))) {
      lock.unlock();
      bool empty;
      {
        std::lock_guard<std::recursive_mutex> l(st.mutex);
        empty = st.components.empty();
      }
      auto now = std::chrono::steady_clock::now();
      double duration = detail::toDouble(st.config.getProperty("manager.auto_shutdown_duration"), 10.0);
      lock.lock();
      if (!empty) {
        st.lastComponentSeen = now;
      } else if (std::chrono::duration<double>(now - st.lastComponentSeen).count() >= duration) {
        st.shutdownRequested = true;
      }
    }
  }
  st.runnerWaiting = false;
  st.shutdownStarted = true;
  lock.unlock();
  doShutdown();
}

void Manager::terminate() {
  Manager* m = detail::processManager();
  if (m != nullptr) {
    m->shutdown();
  }
}

void Manager::shutdown() {
  detail::ManagerState& st = *state_;
  std::unique_lock<std::mutex> lock(st.runMutex);
  if (st.shutdownRequested) {
    return;
  }
  st.shutdownRequested = true;
  st.runCond.notify_all();
  if (st.runnerWaiting) {
    return;  // the thread in runManager() does the work
  }
  st.shutdownStarted = true;
  // Never shut the ORB down on one of its own threads.
  st.shutdownThread = std::thread([this] { doShutdown(); });
  st.shutdownThread.detach();
}

void Manager::join() {
  detail::ManagerState& st = *state_;
  std::unique_lock<std::mutex> lock(st.runMutex);
  st.runCond.wait(lock, [&] { return st.shutdownDone; });
}

void Manager::doShutdown() {
  detail::ManagerState& st = *state_;
  {
    std::lock_guard<std::mutex> lock(st.runMutex);
    st.shutdownRequested = true;
    st.runCond.notify_all();
  }
  if (st.naming_retry.joinable()) {
    st.naming_retry.join();
  }
  if (st.cleanup.joinable()) {
    st.cleanup.join();  // ends once its queue is empty and shutdown is requested
  }
  std::vector<RTObject_impl*> comps = getComponents();
  for (auto it = comps.rbegin(); it != comps.rend(); ++it) {
    removeComponent(*it, false);
  }
  if (st.naming) {
    st.naming->unbindAll();
  }
  try {
    st.orb->shutdown(true);
    st.orb->destroy();
  } catch (const CORBA::Exception&) {
  }
  if (g_signalPipe[1] >= 0) {
    char c = 'q';
    ssize_t r = ::write(g_signalPipe[1], &c, 1);
    (void)r;
  }
  std::lock_guard<std::mutex> lock(st.runMutex);
  st.shutdownDone = true;
  st.runCond.notify_all();
}
}  // namespace RTC
