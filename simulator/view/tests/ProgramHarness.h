// Runs the simulator programs as real processes for picture tests: a private
// working tree (tmp/a/b, so ../../Info.dat stays inside), a private channel
// directory and snapshots. Processes and folders come from the shared test
// support, which stops and removes them.
#pragma once

#include "RenderHarness.h"
#include "corvena/testsupport/Support.h"
#include "link/Channel.h"
#include "link/CommandMessage.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvena::testing {

namespace ts = corvena::testsupport;

constexpr const char* kTestFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A simulator program started in <tmp>/a/b with a private channel directory.
class Simulator {
 public:
  Simulator(std::string program, std::string className)
      : program_(std::move(program)), class_(std::move(className)), root_("viewprog") {
    keepOnRequest(root_);
    work_ = root_.dir("a/b");
    runtime_ = root_.dir("run");
    snapshots_ = root_.dir("shots");
    setenv("CORVENA_RUNTIME_DIR", runtime_.c_str(), 1);  // for deliver() in this process
  }

  const std::string& work() const { return work_; }
  const std::string& root() const { return root_.path(); }
  // The running program; only after start() succeeded.
  ts::Process& process() { return *process_; }

  bool start(const std::vector<std::string>& options, ts::Process::Env env = {},
             const std::vector<std::string>& unset = {}) {
    std::vector<std::string> args(options);
    args.push_back("--snapshot");
    args.push_back(snapshots_ + "/s_%d.png");
    env["CORVENA_RUNTIME_DIR"] = runtime_;
    env["CORVENA_FONT"] = kTestFont;
    process_.reset();
    try {
      process_ = std::make_unique<ts::Process>(ts::programPath(program_), args, work_,
                                               ts::Logs::merged(root_.file("output.txt")), env, unset);
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
      return false;
    }
    return true;
  }

  std::string output() const { return ts::readFile(root_.file("output.txt")); }

  // Waits until the first frame has been saved (the program is up and drawing).
  bool waitFirstFrame() {
    const std::string first = snapshots_ + "/s_first.png";
    return ts::waitFor([&] { return ts::fileExists(first) || !process_->running(); }) && ts::fileExists(first);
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
  bool sendUntil(Pred pred, Picture* last = nullptr, double seconds = 60.0) {
    return ts::waitFor(
        [&] {
          Picture p = send({106});
          const bool ok = pred(p);
          if (last) *last = p;
          return ok;
        },
        seconds);
  }

  Picture load(const std::string& name) const {
    Picture p;
    std::string error;
    EXPECT_TRUE(p.load(snapshots_ + "/" + name, &error)) << error << "\n" << output();
    return p;
  }

 private:
  std::string program_, class_;
  ts::TempDir root_;
  std::string work_, runtime_, snapshots_;
  std::unique_ptr<ts::Process> process_;
  int commands_ = 0;
};

}  // namespace corvena::testing
