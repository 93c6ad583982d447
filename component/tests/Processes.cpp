/*
 * Runs helper programs as child processes with an environment, working directory and log of their
 * own. The constructor prepares the argument and environment arrays, forks, and lets the child
 * replace itself with the program. The parent keeps the process id, and running() and stop()
 * collect the exit status through waitpid into one shared field. A port picked by freePort() is
 * passed to omniNames, which runs as such a child.
 */
#include "Processes.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvena::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& workDir,
                           const std::string& logFile, const std::map<std::string, std::string>& env)
    : logFile_(logFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  // The child of a threaded process may only make async-signal-safe calls:
  // everything it needs is prepared here.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string key = entry.substr(0, entry.find('='));
    // An entry in env replaces the inherited one, and DISPLAY reaches the child only when env
    // names it.
    if (key != "DISPLAY" && !env.count(key)) {
      envStrings.push_back(entry);
    }
  }
  for (const auto& [k, v] : env) {
    envStrings.push_back(k + "=" + v);
  }
  std::vector<char*> envp;
  // Pointers are taken only once envStrings is complete: a later push_back could move the strings
  // and leave them dangling.
  for (std::string& e : envStrings) {
    envp.push_back(&e[0]);
  }
  envp.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  if (pid_ == 0) {
    setpgid(0, 0);
    // Opened before chdir, so a relative logFile is resolved in the caller's directory, where
    // log() looks for it too.
    const int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) {
      dup2(devnull, 0);
      close(devnull);
    }
    if (chdir(workDir.c_str()) != 0) {
      _exit(126);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::running() {
  // Once reaped, the number may belong to another process, so it is not waited for again.
  if (reaped_) {
    return false;
  }
  const pid_t r = waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    return false;
  }
  return true;
}

int ChildProcess::stop() {
  if (!reaped_ && pid_ > 0) {
    kill(pid_, SIGTERM);
    // Up to 500 polls of 10 ms give the program about five seconds to act on TERM.
    for (int i = 0; i < 500 && running(); ++i) {
      usleep(10000);
    }
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
  }
  return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::string ChildProcess::log() const {
  std::ifstream in(logFile_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname reads the choice back.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("no free port");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// port_ is declared before process_, so it is already set when the arguments are built from it.
NamingService::NamingService(const std::string& dir)
    : port_(freePort()),
      process_({"/usr/bin/omniNames", "-start", std::to_string(port_), "-always", "-datadir", dir, "-ORBendPoint",
                "giop:tcp:127.0.0.1:" + std::to_string(port_)},
               dir, dir + "/omniNames.log") {}

std::string binDir() {
  const char* dir = std::getenv("CORVENA_BIN_DIR");
  return dir && *dir ? dir : CORVENA_TEST_BIN_DIR;
}

}  // namespace corvena::testing
