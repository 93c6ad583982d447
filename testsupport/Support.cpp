/*
 * Runs child programs for tests and supplies the waiting, file, port and /proc helpers around
 * them. A Process prepares its arguments and environment, forks, redirects the streams to log
 * files and executes the program. From then on running() is the usual place where the child's end
 * is noticed and its status stored; wait(), signal() and the destructor all go through it.
 * waitFor() is the polling loop under the timed waits.
 */
#include "corvena/testsupport/Support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

#ifndef CORVENA_TEST_BIN_DIR
#error CORVENA_TEST_BIN_DIR must be defined
#endif

namespace corvena::testsupport {

// The condition is tested before the clock, so it runs at least once even with zero seconds, and
// once more after the last sleep. A slow condition can overrun the deadline, since it is not
// interrupted.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing first flushes the buffer, so a write that fails only at that point is still seen by
  // the check below.
  out.close();
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A last line without a newline counts too: "a\nb\na" holds "a" twice. A carriage return stays
// part of the line and prevents a match.
int countLines(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    n += l == line ? 1 : 0;
  }
  return n;
}

int countLinesWith(const std::string& text, const std::string& needle) {
  int n = 0;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    // A line counts once, however often the needle occurs in it.
    n += l.find(needle) != std::string::npos ? 1 : 0;
  }
  return n;
}

std::string hostName() {
  // The last byte stays zero, so the text is terminated even if a long name is cut.
  char h[256] = {0};
  ::gethostname(h, sizeof h - 1);
  return h;
}

std::string binDir() {
  const char* dir = std::getenv("CORVENA_BIN_DIR");
  // An empty variable counts as unset.
  return dir != nullptr && *dir != '\0' ? dir : CORVENA_TEST_BIN_DIR;
}

std::string programPath(const std::string& name) { return binDir() + "/" + name; }

long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The program name in parentheses may hold spaces and ')': fields count from the last one.
  const auto close = line.rfind(')');
  // The text after ") " starts at field 3, hence the loop's first index; fields 14 and 15 are the
  // user and system ticks. The size check keeps substr() from throwing on a cut line.
  if (close == std::string::npos || close + 2 > line.size()) return 0;
  std::istringstream f(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long residentKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "VmRSS:") {
      return in >> value ? value : 0;
    }
    // Drops the rest of the line so that the next word read is again a key.
    in.ignore(1 << 16, '\n');
  }
  return 0;
}

// Binding to port 0 lets the kernel choose, and getsockname() reads the choice back. The socket is
// closed before returning, so the port is not reserved and callers must be ready to find it taken.
int freePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) {
      ::close(s);
    }
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

TempDir::TempDir(const std::string& prefix) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  // mkdtemp() replaces the X characters in place, so tmpl holds the real folder name afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) {
    throw std::runtime_error("cannot make a temp folder " + tmpl);
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  if (keep_) {
    return;
  }
  std::error_code ec;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::dir(const std::string& sub) const {
  // Private like the temp folder itself (a runtime directory must be 0700).
  std::string p = path_;
  std::istringstream in(sub);
  std::string part;
  // Creates one level at a time and skips empty parts: "a//b/" makes "a", then "a/b". Existing
  // levels are accepted, so repeated calls work.
  while (std::getline(in, part, '/')) {
    if (part.empty()) {
      continue;
    }
    p += "/" + part;
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
      throw std::runtime_error("cannot make " + p + ": " + std::strerror(errno));
    }
  }
  return p;
}

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                 const std::string& logBase, const Env& env, const std::vector<std::string>& unset)
    : Process(program, args, workDir, Logs::split(logBase), env, unset) {}

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                 const Logs& logs, const Env& env, const std::vector<std::string>& unset)
    : logs_(logs) {
  // Everything the child needs is prepared here: after fork a threaded
  // process may only make async-signal-safe calls.
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) {
    // argv points into the strings of words, which must not be changed or resized from here on;
    // envp relies on vars in the same way.
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  const std::set<std::string> dropped(unset.begin(), unset.end());
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Inherited entries that env replaces are left out so no name appears twice. A name in both
    // env and unset is still set, because env is added afterwards.
    if (env.count(key) == 0 && dropped.count(key) == 0) {
      vars.push_back(entry);
    }
  }
  for (const auto& [key, value] : env) {
    vars.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) {
    envp.push_back(v.data());
  }
  envp.push_back(nullptr);
  const bool merged = logs_.outPath == logs_.errPath;
  const char* outPath = logs_.outPath.c_str();
  const char* errPath = logs_.errPath.c_str();
  const char* dir = workDir.c_str();
  const std::string failure = "cannot run " + program + "\n";
  const pid_t parent = ::getpid();

  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("cannot start " + program + ": fork failed");
  }
  if (pid_ == 0) {
    // Never outlive the test process, even when it is killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl() took effect, no death signal would come; a changed parent
    // id reveals that case.
    if (::getppid() != parent) {
      ::_exit(125);
    }
    // Apart from the terminal's signals: the test decides when it ends.
    ::setpgid(0, 0);
    // Merged streams share one open file, and appending keeps what earlier programs wrote;
    // separate logs start empty.
    const int out = ::open(outPath, O_WRONLY | O_CREAT | (merged ? O_APPEND : O_TRUNC), 0600);
    const int err = merged ? out : ::open(errPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) {
      ::_exit(126);
    }
    // The logs are already open, so relative log paths refer to the test's folder, while a
    // relative program path is looked up from workDir.
    if (::chdir(dir) != 0) {
      ::_exit(126);
    }
    // An abnormal end is expected in some tests: no core files.
    struct rlimit none {
      0, 0
    };
    ::setrlimit(RLIMIT_CORE, &none);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve() failed. The message lands in the error log and the exit code is
    // 127; 126 means the setup before it failed.
    const ssize_t w = ::write(2, failure.data(), failure.size());
    (void)w;
    ::_exit(127);
  }
}

Process::~Process() {
  if (running()) {
    stop(SIGTERM, 10.0);
  }
}

// Reaps the child as soon as it has ended and records its status once: exit 3 gives 3, death by
// signal 9 gives 137. After that reaped_ stops further use of the pid, which the kernel may give
// to another process.
bool Process::running() {
  if (reaped_ || pid_ <= 0) {
    return false;
  }
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    reaped_ = true;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

void Process::signal(int sig) {
  if (running()) {
    ::kill(pid_, sig);
  }
}

int Process::wait(double seconds) {
  if (!waitFor([this] { return !running(); }, seconds)) {
    return -1;
  }
  return status_;
}

// For a child that has already ended no signal is sent and the stored status comes back at once.
// Otherwise the grace period runs first, and running() is asked again because the child may end
// just after the timeout.
int Process::stop(int sig, double grace) {
  signal(sig);
  if (wait(grace) < 0 && running()) {
    ::kill(pid_, SIGKILL);
    int st = 0;
    // A blocking wait is fine here, since SIGKILL cannot be caught or ignored.
    if (::waitpid(pid_, &st, 0) == pid_) {
      reaped_ = true;
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
  return status_;
}

}  // namespace corvena::testsupport
