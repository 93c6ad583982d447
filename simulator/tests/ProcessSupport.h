// Child processes in a throw-away folder tree, for the end-to-end tests and benchmarks.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace corvena {

namespace fs = std::filesystem;

inline std::string programPath(const std::string& name) { return std::string(CORVENA_BIN_DIR) + "/" + name; }

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary folder tree: <root>/a/b is the working directory, so that
// ../../Info.dat is <root>/Info.dat; <root>/rt is the channel directory.
class Sandbox {
 public:
  Sandbox() {
    char tmpl[] = "/tmp/corvena-simtest-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "a" / "b");
    fs::create_directory(root_ / "rt");
    fs::permissions(root_ / "rt", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("CORVENA_RUNTIME_DIR", (root_ / "rt").c_str(), 1);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path cwd() const { return root_ / "a" / "b"; }
  fs::path statusFile() const { return root_ / "Info.dat"; }

 private:
  fs::path root_;
};

// A child process with its stdout and stderr in files of the sandbox.
class Process {
 public:
  Process(const Sandbox& box, const std::string& program, std::vector<std::string> args,
          std::map<std::string, std::string> env = {}, std::vector<std::string> unset = {})
      : out_(box.root() / ("out-" + std::to_string(counter_))), err_(box.root() / ("err-" + std::to_string(counter_))) {
    ++counter_;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e, key = kv.substr(0, kv.find('='));
      bool drop = env.count(key) > 0;
      for (const auto& u : unset) drop = drop || key == u;
      if (!drop) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    args.insert(args.begin(), programPath(program));
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(box.cwd().c_str()) != 0) ::_exit(126);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& s : envStrings) envp.push_back(s.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Process() { stop(); }

  // Waits for the end of the process; its exit code (128 + n for signal n).
  int wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  bool running() {
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  int stop(int sig = SIGTERM) {
    if (pid_ > 0) ::kill(pid_, sig);
    return wait();
  }
  pid_t pid() const { return pid_; }
  std::string err() const { return readFile(err_); }
  std::string out() const { return readFile(out_); }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_, err_;
};

}  // namespace corvena
