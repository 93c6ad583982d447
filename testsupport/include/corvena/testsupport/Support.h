// Helpers of the process tests and benchmarks: files, temp folders, child
// programs and free ports. No ORB here (see Rtc.h).
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvena::testsupport {

// Polls `done` every 20 ms until it holds or the (generous) deadline passes.
bool waitFor(const std::function<bool()>& done, double seconds = 60.0);

// The whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
// Replaces the file's content; throws when it cannot be written.
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
// How many lines of `text` are exactly `line`.
int countLines(const std::string& text, const std::string& line);
// How many lines of `text` contain `needle`.
int countLinesWith(const std::string& text, const std::string& needle);

std::string hostName();
// The build's folder of programs and modules; CORVENA_BIN_DIR in the
// environment overrides it.
std::string binDir();
// binDir()/name.
std::string programPath(const std::string& name);

// A TCP port on the loopback interface nobody listens on right now.
int freePort();

// Clock ticks (user + system, sysconf(_SC_CLK_TCK) a second) the process
// `pid` has used so far, all its threads; 0 when it cannot be read.
long cpuTicks(pid_t pid);
// The resident memory of the process `pid` (VmRSS) in KiB; 0 when it cannot be read.
long residentKiB(pid_t pid);

// A fresh folder below $TMPDIR (or /tmp), removed with all it holds.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "corvena-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path()/name (nothing is created).
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Creates path()/sub with its parents and returns it.
  std::string dir(const std::string& sub) const;
  // Leaves the folder and its content in place when the object goes away
  // (to look at after a failed test).
  void keep() { keep_ = true; }

 private:
  std::string path_;
  bool keep_ = false;
};

// Where a child's standard output and error go.
struct Logs {
  // base.out and base.err.
  static Logs split(const std::string& base) { return {base + ".out", base + ".err"}; }
  // Both streams, in the order written, appended to one file (which
  // programs started one after another may share).
  static Logs merged(const std::string& file) { return {file, file}; }
  std::string outPath;
  std::string errPath;
};

// A child program started in `workDir` with the test's environment plus
// `env` and without the `unset` variables; standard input is /dev/null.
// It dies with the test process (even a killed one) and is stopped (TERM,
// then KILL) and reaped when the object goes away. Start it from the thread
// that keeps running: the kernel ties the child to that thread.
class Process {
 public:
  using Env = std::map<std::string, std::string>;

  // Output in logBase.out, errors in logBase.err.
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
          const std::string& logBase, const Env& env = {}, const std::vector<std::string>& unset = {});
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
          const Logs& logs, const Env& env = {}, const std::vector<std::string>& unset = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Sends `sig` while the program runs.
  void signal(int sig);
  // The exit code (128 + n for signal n); -1 when still running after `seconds`.
  int wait(double seconds = 60.0);
  // Sends `sig`, waits up to `grace` seconds, then KILL; the status as wait().
  int stop(int sig = SIGTERM, double grace = 30.0);

  // The logs (with merged logs both hold everything).
  std::string out() const { return readFile(logs_.outPath); }
  std::string err() const { return readFile(logs_.errPath); }
  const Logs& logs() const { return logs_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  Logs logs_;
};

}  // namespace corvena::testsupport
