// Runs the simulator programs as real processes for picture tests: a private
// working tree (tmp/a/b, so ../../Info.dat stays inside), a private channel
// directory, snapshots, and clean-up of every process started.
#pragma once

#include "RenderHarness.h"
#include "link/Channel.h"
#include "link/CommandMessage.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef CORVENA_BIN_DIR
#define CORVENA_BIN_DIR "."
#endif

namespace corvena::testing {

namespace fs = std::filesystem;

constexpr const char* kTestFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

inline void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

inline fs::path makeTempDir(const char* prefix) {
  std::string tmpl = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

// One child process with its own environment; killed on destruction.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { kill(); }

  bool start(const std::vector<std::string>& argv, const fs::path& cwd, const std::map<std::string, std::string>& env,
             const std::vector<std::string>& unset, const fs::path& output) {
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const std::string& u : unset) unsetenv(u.c_str());
      for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
        ::close(fd);
      }
      std::vector<char*> args;
      for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    return true;
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = status;
      pid_ = -1;
      return false;
    }
    return r == 0;
  }

  // Waits for the end (guard `limitMs` against hangs); -1000 when it did not end.
  int wait(int limitMs = 60000) {
    for (int waited = 0; running(); waited += 10) {
      if (waited >= limitMs) return -1000;
      pause(10);
    }
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return -WTERMSIG(status_);
    return -999;
  }

  void terminate() {
    if (running()) ::kill(pid_, SIGTERM);
  }

  void kill() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait(10000) == -1000 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
};

inline std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A simulator program started in <tmp>/a/b with a private channel directory.
class Simulator {
 public:
  Simulator(std::string program, std::string className) : program_(std::move(program)), class_(std::move(className)) {
    root_ = makeTempDir("viewprog");
    work_ = root_ / "a" / "b";
    fs::create_directories(work_);
    runtime_ = root_ / "run";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    snapshots_ = root_ / "shots";
    fs::create_directory(snapshots_);
    setenv("CORVENA_RUNTIME_DIR", runtime_.c_str(), 1);  // for deliver() in this process
  }
  ~Simulator() {
    child_.kill();
    std::error_code ec;
    if (!std::getenv("VIEW_TEST_KEEP")) fs::remove_all(root_, ec);
  }

  const fs::path& work() const { return work_; }
  const fs::path& root() const { return root_; }
  Child& child() { return child_; }

  bool start(const std::vector<std::string>& options, std::map<std::string, std::string> env = {},
             const std::vector<std::string>& unset = {}) {
    std::vector<std::string> argv{std::string(CORVENA_BIN_DIR) + "/" + program_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--snapshot");
    argv.push_back((snapshots_ / "s_%d.png").string());
    env["CORVENA_RUNTIME_DIR"] = runtime_.string();
    env["CORVENA_FONT"] = kTestFont;
    return child_.start(argv, work_, env, unset, root_ / "output.txt");
  }

  std::string output() const { return readFile(root_ / "output.txt"); }

  // Waits until the first frame has been saved (the program is up and drawing).
  bool waitFirstFrame(int limitMs = 60000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      if (fs::exists(snapshots_ / "s_first.png")) return true;
      if (!child_.running()) return false;
      pause(20);
    }
    return false;
  }

  Picture first() const { return load("s_first.png"); }

  // Sends one command (wire values) and returns the picture shown when it was answered.
  Picture send(std::vector<int> wire) {
    CommandValues v{};
    for (std::size_t i = 0; i < wire.size() && i < v.size(); ++i) v[i] = wire[i];
    std::int32_t answer = -1;
    const Delivery d = deliver(class_, encodeCommand(v), &answer);
    EXPECT_EQ(d, Delivery::delivered) << program_ << " " << output();
    return load("s_" + std::to_string(commands_++) + ".png");
  }

  // Sends a query until `pred` holds for the picture (guard against hangs, not a time limit).
  template <class Pred>
  bool sendUntil(Pred pred, Picture* last = nullptr, int limitMs = 30000) {
    for (int waited = 0; waited < limitMs; waited += 50) {
      Picture p = send({106});
      const bool ok = pred(p);
      if (last) *last = p;
      if (ok) return true;
      pause(50);
    }
    return false;
  }

  Picture load(const std::string& name) const {
    Picture p;
    std::string error;
    EXPECT_TRUE(p.load((snapshots_ / name).string(), &error)) << error << "\n" << output();
    return p;
  }

 private:
  std::string program_, class_;
  fs::path root_, work_, runtime_, snapshots_;
  Child child_;
  int commands_ = 0;
};

}  // namespace corvena::testing
