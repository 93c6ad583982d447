// The real window under a private X server (Xvfb): title, arrow keys, Escape.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace corvena {
namespace {

using testing::Picture;
using testing::Simulator;
namespace ts = corvena::testsupport;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";

// Starts a private X server for each test and keeps its display name in display_. The simulator
// and the helper programs get that name as DISPLAY, so they all meet on the same server.
class XvfbWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can rely
    // on display_.
    if (access(kXvfb, X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed (package xvfb): window tests skipped";
    if (access(kXdotool, X_OK) != 0) GTEST_SKIP() << "xdotool is not installed: window tests skipped";
    dir_ = std::make_unique<ts::TempDir>("viewx");
    testing::keepOnRequest(*dir_);
    // Xvfb picks a free display number itself and writes it to its output.
    xvfb_ = std::make_unique<ts::Process>(
        kXvfb,
        std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        dir_->path(), dir_->file("xvfb"));
    // Waits for the line end, because the digits alone could be an incomplete number. A server
    // that exits also ends the wait, and the check below then reports its errors.
    ASSERT_TRUE(ts::waitFor([&] { return xvfb_->out().find('\n') != std::string::npos || !xvfb_->running(); }));
    const std::string number = xvfb_->out();
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not start: " << xvfb_->err();
    // The output "99" and a line end becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
  }

  // Runs a program with DISPLAY set; returns its output and errors.
  std::string run(const std::string& program, const std::vector<std::string>& args) {
    // A new log name for each run, run0.txt, run1.txt and so on, keeps earlier output.
    const std::string log = dir_->file("run" + std::to_string(runs_++) + ".txt");
    ts::Process p(program, args, dir_->path(), ts::Logs::merged(log), {{"DISPLAY", display_}});
    // Accepts a failing exit code as long as the program ended; callers judge by the output.
    EXPECT_GE(p.wait(), 0) << program << " did not end";
    return p.out();
  }
  std::string xdotool(const std::vector<std::string>& args) { return run(kXdotool, args); }

  std::unique_ptr<ts::TempDir> dir_;
  std::unique_ptr<ts::Process> xvfb_;  // stopped before the folder goes
  std::string display_;
  int runs_ = 0;
};

TEST_F(XvfbWindow, TitleArrowKeysAndEscape) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  ASSERT_TRUE(sim.start({}, {{"DISPLAY", display_}}, {"WAYLAND_DISPLAY"}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();

  // The window carries the model's title.
  const std::string ids = xdotool({"search", "--name", "^RV-3SD ver1.0$"});
  ASSERT_FALSE(ids.empty());
  const std::string id = ids.substr(0, ids.find('\n'));
  ASSERT_NE(id.find_first_of("0123456789"), std::string::npos) << ids;
  EXPECT_NE(run("/usr/bin/xprop", {"-id", id, "WM_NAME"}).find("\"RV-3SD ver1.0\""), std::string::npos);

  // A held arrow key turns the camera from frame to frame.
  const Picture before = sim.send({106});
  // No window manager runs on this server to give the window the focus, and xdotool sends its keys
  // to the focused window.
  xdotool({"windowfocus", id});
  xdotool({"keydown", "Left"});
  Picture turned;
  // Looks at rows 150 to 399 and so leaves out the read-outs at the top, whose changing text could
  // pass for a turned camera.
  const bool moved =
      sim.sendUntil([&](const Picture& p) { return p.differing(before, 0, 150, 640, 400) > 5000; }, &turned);
  // Released whether or not the picture turned, so Left is no longer down when Escape is sent.
  xdotool({"keyup", "Left"});
  EXPECT_TRUE(moved) << "the picture did not turn while Left was held\n" << sim.output();
  EXPECT_EQ(turned.differing(before, 0, 0, 150, 80), 0) << "the read-outs stay where they are";

  // Escape ends the program normally.
  xdotool({"key", "Escape"});
  EXPECT_EQ(sim.process().wait(), 0) << sim.output();
}

TEST_F(XvfbWindow, ClosingTheWindowEndsTheProgramLikeEscape) {
#ifndef CORVENA_CLOSE_WINDOW
  GTEST_SKIP() << "built without Xlib: no window-closing helper";
#else
  Simulator sim("CorvenaGUI_4Axes", "HS_4535G");
  ASSERT_TRUE(sim.start({}, {{"DISPLAY", display_}}, {"WAYLAND_DISPLAY"}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  const std::string ids = xdotool({"search", "--name", "^HS-4535G ver1.0$"});
  ASSERT_FALSE(ids.empty());
  const std::string id = ids.substr(0, ids.find('\n'));
  // The helper only posts the close request and returns; the wait below covers the program's own
  // shutdown.
  run(CORVENA_CLOSE_WINDOW, {id});
  EXPECT_EQ(sim.process().wait(), 0) << sim.output();
#endif
}

}  // namespace
}  // namespace corvena
