// The real window under a private X server (Xvfb): the name in the title, and
// Escape ending the program while a live motion runs.
#include "ProcessSupport.h"
#include "TestSupport.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/Live.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace corvena {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kXdotool = "/usr/bin/xdotool";

TEST(LiveWindow, NamedTitleAndEscapeDuringALiveMotion) {
  if (access(kXvfb, X_OK) != 0 || access(kXdotool, X_OK) != 0)
    GTEST_SKIP() << "Xvfb or xdotool is not installed: window test skipped";
  Sandbox box;
  int tools = 0;
  // Each call takes a fresh number, so two xdotool runs never write to the same log files.
  auto tool = [&](const char* path, const std::vector<std::string>& args, const Process::Env& env) {
    const std::string n = std::to_string(tools++);
    return Process(path, args, box.cwd(), Logs{box.root() / ("tool-out-" + n), box.root() / ("tool-err-" + n)}, env);
  };
  // With -displayfd 1 the server picks a free display itself and writes its number and a newline
  // to standard output, so no display number is fixed here.
  Process xvfb = tool(kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, {});
  // The wait also ends when the server exits; the newline check below then fails and prints its
  // error output.
  ASSERT_TRUE(testsupport::waitFor([&] { return xvfb.out().find('\n') != std::string::npos || !xvfb.running(); }));
  const std::string number = xvfb.out();
  ASSERT_NE(number.find('\n'), std::string::npos) << xvfb.err();
  const std::string display = ":" + number.substr(0, number.find('\n'));
  auto xdotool = [&](const std::vector<std::string>& args) {
    Process p = tool(kXdotool, args, {{"DISPLAY", display}});
    EXPECT_EQ(p.wait(), 0) << p.err();
    return p.out();
  };

  // WAYLAND_DISPLAY is removed so that the window can't open on a Wayland desktop instead of the
  // private X server.
  Process sim = box.start("CorvenaGUI_6Axes", {"--name", "cell"}, {{"DISPLAY", display}}, {"WAYLAND_DISPLAY"});
  LiveClient live;
  int version = 0;
  // Opening is retried until the channel exists. A simulator that dies ends the wait early, and
  // the next assertion shows why.
  ASSERT_TRUE(testsupport::waitFor(
      [&] { return !sim.running() || live.open(channelAddress("RV_3SD.cell"), &version) == Delivery::delivered; }));
  ASSERT_TRUE(sim.running()) << sim.err();
  LiveAnswer a;
  ASSERT_EQ(live.send(test::cmd(code::servoON), a), Delivery::delivered);
  ASSERT_EQ(live.send(test::cmd(code::setSpeedJoint, {1}), a), Delivery::delivered);  // 1 %: many seconds
  ASSERT_EQ(live.send(test::cmd(code::movePTPJointAbs, {90, 0, 90, 0, 90, 0}), a), Delivery::delivered);
  ASSERT_EQ(a.outcome, Outcome::done);

  const std::string ids = xdotool({"search", "--name", "^RV-3SD ver1.0 .cell.$"});
  ASSERT_FALSE(ids.empty()) << "no window titled with the name";
  const std::string id = ids.substr(0, ids.find('\n'));
  // Asked just before the key press: had the motion already ended, Escape would only be tested on
  // an idle arm.
  ASSERT_EQ(live.send(test::cmd(code::getState), a), Delivery::delivered);
  ASSERT_NE(a.status.state & state::moving, 0u);
  // xdotool sends the key to the focused window, so focus has to be set first.
  xdotool({"windowfocus", id});
  xdotool({"key", "Escape"});
  EXPECT_EQ(sim.wait(), 0) << sim.err();
  xvfb.stop();
}

}  // namespace
}  // namespace corvena
