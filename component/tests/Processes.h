// Programs the end-to-end tests start: each is stopped (TERM, then KILL)
// and reaped when its object goes away.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace corvena::testing {

class ChildProcess {
 public:
  // Starts `argv` in `workDir` with extra environment entries; standard
  // output and error go to `logFile`.
  ChildProcess(const std::vector<std::string>& argv, const std::string& workDir, const std::string& logFile,
               const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends TERM and waits for the end; returns the exit status (-1 if killed).
  int stop();
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string logFile_;
};

// A TCP port nobody listens on right now.
int freePort();

// omniNames on a private port with its data in `dir`.
class NamingService {
 public:
  explicit NamingService(const std::string& dir);
  int port() const { return port_; }
  std::string address() const { return "localhost:" + std::to_string(port_); }

 private:
  int port_;
  ChildProcess process_;
};

// Directory of the built programs and modules.
std::string binDir();

// Waits (polling) until `done` returns true or `seconds` have passed.
template <typename F>
bool waitFor(F done, double seconds);

}  // namespace corvena::testing

#include <chrono>
#include <thread>

template <typename F>
bool corvena::testing::waitFor(F done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}
