// The real window under a private X server (Xvfb): title, arrow keys, Escape.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>

namespace corvena {
namespace {

using testing::Child;
using testing::Picture;
using testing::Simulator;
namespace fs = std::filesystem;

constexpr const char* kXvfb = "/usr/bin/Xvfb";

// Runs a shell command with DISPLAY set; returns its standard output.
std::string run(const std::string& display, const std::string& command) {
  const std::string full = "DISPLAY=" + display + " " + command + " 2>&1";
  std::string out;
  if (FILE* p = popen(full.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window tests skipped";
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed: window tests skipped";
    dir_ = testing::makeTempDir("viewx");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Xvfb picks a free display number itself and writes it to the pipe.
    const std::string fd = std::to_string(fds[1]);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::close(fds[0]);
      const int out = ::open((dir_ / "xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      execl(kXvfb, kXvfb, "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (number.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0) {
      char c[16];
      const ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start: " << testing::readFile(dir_ / "xvfb.log");
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      for (int i = 0; i < 500 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) testing::pause(10);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  std::string display_;
  pid_t pid_ = -1;
  fs::path dir_;
};

TEST_F(XvfbWindow, TitleArrowKeysAndEscape) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  ASSERT_TRUE(sim.start({}, {{"DISPLAY", display_}}, {"WAYLAND_DISPLAY"}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();

  // The window carries the model's title.
  const std::string ids = run(display_, "xdotool search --name '^RV-3SD ver1.0$'");
  ASSERT_FALSE(ids.empty());
  const std::string id = ids.substr(0, ids.find('\n'));
  ASSERT_NE(id.find_first_of("0123456789"), std::string::npos) << ids;
  EXPECT_NE(run(display_, "xprop -id " + id + " WM_NAME").find("\"RV-3SD ver1.0\""), std::string::npos);

  // A held arrow key turns the camera from frame to frame.
  const Picture before = sim.send({106});
  run(display_, "xdotool windowfocus " + id);
  run(display_, "xdotool keydown Left");
  Picture turned;
  const bool moved = sim.sendUntil([&](const Picture& p) { return p.differing(before, 0, 150, 640, 400) > 5000; },
                                   &turned);
  run(display_, "xdotool keyup Left");
  EXPECT_TRUE(moved) << "the picture did not turn while Left was held\n" << sim.output();
  EXPECT_EQ(turned.differing(before, 0, 0, 150, 80), 0) << "the read-outs stay where they are";

  // Escape ends the program normally.
  run(display_, "xdotool key Escape");
  EXPECT_EQ(sim.child().wait(), 0) << sim.output();
}

TEST_F(XvfbWindow, ClosingTheWindowEndsTheProgramLikeEscape) {
#ifndef CORVENA_CLOSE_WINDOW
  GTEST_SKIP() << "built without Xlib: no window-closing helper";
#else
  Simulator sim("CorvenaGUI_4Axes", "HS_4535G");
  ASSERT_TRUE(sim.start({}, {{"DISPLAY", display_}}, {"WAYLAND_DISPLAY"}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  const std::string ids = run(display_, "xdotool search --name '^HS-4535G ver1.0$'");
  ASSERT_FALSE(ids.empty());
  const std::string id = ids.substr(0, ids.find('\n'));
  run(display_, std::string(CORVENA_CLOSE_WINDOW) + " " + id);
  EXPECT_EQ(sim.child().wait(), 0) << sim.output();
#endif
}

}  // namespace
}  // namespace corvena
