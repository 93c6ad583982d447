// manipctl as a program: a component process found in a private naming
// service, a stand-in simulator beside it; exit codes and messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

// Runs the built programs as child processes and judges them by exit status and printed text. The
// manipctl tests start a private naming service, most with a component session and a simulator,
// pass its address on the command line and search the merged output. Two live tests depend on
// timing: a wait of 0 s must still catch the arm moving. The demo tests run the script once and
// cut its output into sections by heading. This object is registered before the tests run and
// gives them their shared ORB.
const OrbEnvironment& orbs = addOrbEnvironment();

struct ToolRun {
  int status;
  std::string out;  // standard output and error, in the order written
};

// The log is removed first, so a text left by an earlier run in the same folder cannot satisfy a
// check. Output and errors share one log because the tests look for results and complaints alike.
// DISPLAY is unset for the child.
ToolRun runManipctl(const std::string& folder, const std::vector<std::string>& args) {
  const std::string log = folder + "/manipctl.log";
  std::filesystem::remove(log);
  Process p(binDir() + "/manipctl", args, folder, Logs::merged(log), {}, {"DISPLAY"});
  waitFor([&] { return !p.running(); }, 120);
  const int status = p.stop();
  return {status, p.out()};
}

// The name is fixed, so a second call in the same folder replaces the first program. The temporary
// stream closes at the end of its statement, so the text is on disk before a tool reads it.
std::string writeProgram(const std::string& folder, const std::string& text) {
  const std::string path = folder + "/program.txt";
  std::ofstream(path) << text;
  return path;
}

// With sendsNothing false the message count is not checked at all; it does not demand that a
// message was sent.
struct Case {
  const char* name;
  std::vector<std::string> args;  // after "-n NAMESERVER" (or with it placed where NS stands)
  int status;
  std::vector<std::string> texts;   // each in the output
  std::vector<std::string> absent;  // none of these in the output
  bool sendsNothing;                // the simulator receives no message
};

}  // namespace

// One component, many command lines: options anywhere, counts checked before
// calling, suggestions, file errors with line numbers, --operations, wait.
TEST(Manipctl, CommandLines) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.standIn();
  const std::string dir = s.root().root();
  const std::string ns = s.nameserver();
  const std::string badFile = writeProgram(dir, "servoON\n\n# comment\nservoOn\nmovePTPJointAbs 1,x\n");
  const std::string shortFile = dir + "/short.txt";
  std::ofstream(shortFile) << "servoON\nmovePTPJointAbs 1,2,3   # five short\ngetState\n";

  // The cases share one component and run in this order, so a servo or speed setting made by one
  // is still there for the next. In the first, moveGripper 101 is refused with -3, -k lets
  // setSpeedJoint run, and the status stays 1. The full path case swaps the final "0.rtc" for
  // "9.rtc" and expects the real path without its ".rtc" as the suggestion.
  const Case cases[] = {
      {"option after the component and between operations",
       {"CorvenaRTC_6Axes0", "moveGripper", "101", "-k", "--", "setSpeedJoint", "50", "-n", ns},
       1,
       {"moveGripper: -3 ", "setSpeedJoint: 0 "},
       {},
       false},
      {"a negative number is an argument, not an option",
       {"-n", ns, "CorvenaRTC_6Axes0", "movePTPJointRel", "-1,-2,-3,-4,-5,-6"},
       0,
       {"movePTPJointRel: 0 "},
       {"unknown option"},
       false},
      {"too few joint values, said before calling",
       {"-n", ns, "CorvenaRTC_6Axes0", "servoON", "--", "movePTPJointAbs", "1,2"},
       2,
       {"manipctl: movePTPJointAbs 1,2: movePTPJointAbs needs 6 joint values for CorvenaRTC_6Axes, got 2"},
       {"servoON: 0", "BAD_PARAM"},
       true},
      {"too many joint values: a note, and the call",
       {"-n", ns, "CorvenaRTC_6Axes0", "setHome", "1,2,3,4,5,6,7"},
       0,
       {"setHome: CorvenaRTC_6Axes uses the first 6 of the 7 joint values", "setHome: 0 "},
       {},
       false},
      {"a count error in a file names its line",
       {"-n", ns, "CorvenaRTC_6Axes0", "-f", shortFile},
       2,
       {shortFile + ":2: movePTPJointAbs needs 6 joint values for CorvenaRTC_6Axes, got 3"},
       {"servoON: 0"},
       true},
      {"every bad line of a file, with its number",
       {"CorvenaRTC_6Axes0", "-f", badFile, "-n", ns},
       2,
       {badFile + ":4: unknown operation 'servoOn' (did you mean servoON", badFile + ":5: 'x' is not a number"},
       {":1:", "servoON: 0"},
       true},
      {"an operation name in the wrong case",
       {"-n", ns, "CorvenaRTC_6Axes0", "getstate"},
       2,
       {"unknown operation 'getstate' (did you mean getState?)"},
       {},
       true},
      {"a component name in the wrong case",
       {"-n", ns, "corvenaRTC_6axes0", "getState"},
       3,
       {"no component named corvenaRTC_6axes0", "(did you mean CorvenaRTC_6Axes0?)"},
       {},
       true},
      {"a component name one letter off",
       {"-n", ns, "CorvenaRTC_6Axes1.rtc", "getState"},
       3,
       {"(did you mean CorvenaRTC_6Axes0?)"},
       {},
       true},
      {"a full path one letter off",
       {"-n", ns, s.path().substr(0, s.path().size() - 5) + "9.rtc", "getState"},
       3,
       {"no component bound as ", "(did you mean " + s.path().substr(0, s.path().size() - 4) + "?)"},
       {},
       true},
      {"an unknown option",
       {"-n", ns, "CorvenaRTC_6Axes0", "--keepgoing", "getState"},
       2,
       {"unknown option --keepgoing (did you mean --keep-going?)"},
       {},
       true},
      {"the operations of the component's model",
       {"CorvenaRTC_6Axes0", "--operations", "-n", ns},
       0,
       {"CorvenaRTC_6Axes (RV-3SD, 6 axes) offers:", "  movePTPJointAbs <joints:list of 6>",
        "Every operation is offered."},
       {},
       true},
      {"wait and the state word",
       {"-n", ns, "CorvenaRTC_6Axes0", "servoON", "--", "wait", "5", "--", "getState"},
       0,
       {"wait: 0 no longer moving after ", "getState: 0 ", "  state = "},
       {},
       false},
  };
  for (const Case& c : cases) {
    // Clearing before each run ties the count below to this case alone, without messages left from
    // an earlier one.
    sim->clearMessages();
    const ToolRun r = runManipctl(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out;
    for (const std::string& t : c.texts) {
      EXPECT_NE(r.out.find(t), std::string::npos) << c.name << ": no '" << t << "' in\n" << r.out;
    }
    for (const std::string& t : c.absent) {
      EXPECT_EQ(r.out.find(t), std::string::npos) << c.name << ": '" << t << "' in\n" << r.out;
    }
    if (c.sendsNothing) {
      EXPECT_EQ(sim->messageCount(), 0u) << c.name;
    }
  }
}

// The same empty service gives two results: listing it succeeds with status 0, while asking it for
// a component fails with 3 and must not suggest a name.
TEST(Manipctl, AnEmptyNamingServiceIsSaidSo) {
  NameService names(orbs.orb());
  testsupport::TempDir dir;
  ToolRun r = runManipctl(dir.path(), {"--list", "-n", names.address()});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("no components are registered in the naming service at " + names.address()), std::string::npos)
      << r.out;
  r = runManipctl(dir.path(), {"-n", names.address(), "CorvenaRTC_6Axes0", "getState"});
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find("(no component is registered there)"), std::string::npos) << r.out;
}

// The component's process killed: its name stays bound.
TEST(Manipctl, AStaleEntryIsRegisteredButNotAnswering) {
  Session s(orbs.orb(), model6Axes());
  const std::string dir = s.root().root();
  // SIGKILL leaves the process no chance to remove its name from the naming service, which is what
  // makes the entry stale.
  ASSERT_EQ(kill(s.componentPid(), SIGKILL), 0);
  // The kernel closes its sockets as it dies; until then the entry may still answer.
  ASSERT_TRUE(waitFor([&] {
    return runManipctl(dir, {"-n", s.nameserver(), "--list"}).out.find("not answering") != std::string::npos;
  }));
  ToolRun r = runManipctl(dir, {"-n", s.nameserver(), "CorvenaRTC_6Axes0", "getState"});
  // The status is 3 and not 4: a dead process is known to be gone, whereas a silent one would run
  // into the time limit.
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_NE(r.out.find(s.path() + " is registered but not answering (process gone?)"), std::string::npos) << r.out;
  r = runManipctl(dir, {"-n", s.nameserver(), "--list"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(s.path() + "  (registered but not answering: process gone?)"), std::string::npos) << r.out;
}

TEST(Manipctl, OperationsOfAModelNeedNoNamingService) {
  testsupport::TempDir dir;
  // The three types cover a model that refuses some operations, one whose text has
  // moveCircularCartesianAbs alone on its line with no arguments after it, and one that offers
  // everything.
  const struct {
    const char* type;
    const char* text;
  } cases[] = {
      {"CorvenaRTC_2Axes", "Not offered (answered -1"},
      {"CorvenaRTC_1Axis", "  moveCircularCartesianAbs\n"},
      {"CorvenaRTC_4Axes", "Every operation is offered."},
  };
  for (const auto& c : cases) {
    // An unreachable naming service: the type name alone answers.
    const ToolRun r = runManipctl(dir.path(), {"-n", "127.0.0.1:1", "--operations", c.type});
    EXPECT_EQ(r.status, 0) << c.type << "\n" << r.out;
    EXPECT_NE(r.out.find(c.text), std::string::npos) << c.type << "\n" << r.out;
  }
}

// A live component and the real paced simulator: the move returns at once,
// a wait of 0 s sees the arm still moving (exit 5), a long one sees it stop.
TEST(Manipctl, WaitOnALiveMove) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {},
            {"IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live"});
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const std::string dir = s.root().root();
  // The component outlives each run of the tool, so the servo state and the speed set here still
  // hold for the move in the next run.
  ToolRun r = runManipctl(dir, {"-n", s.nameserver(), "CorvenaRTC_6Axes0", "servoON", "--", "setSpeedJoint", "10"});
  ASSERT_EQ(r.status, 0) << r.out;
  // At 10 % the move takes seconds of paced frames: far longer than the
  // moment between its return and the first wait.
  r = runManipctl(
      dir, {"-n", s.nameserver(), "CorvenaRTC_6Axes0", "-k", "movePTPJointAbs", "60,20,60,0,45,0", "--", "wait", "0",
            "--", "getState", "--", "wait", "120", "--", "getState", "--", "getFeedbackPosJoint"});
  // The wait of 0 s is the first line to fail and sets the status; the later lines succeed but do
  // not reset it. Without -k the run would have ended there.
  EXPECT_EQ(r.status, 5) << r.out;
  // The texts must appear in this order. State 3 is servo on (1) plus moving (2), and 1 is what
  // remains after the stop. Each state line is expected right after its wait, ahead of the next
  // getState answer.
  const std::string expected[] = {
      "movePTPJointAbs: 0 ", "wait: timed out: still moving after ", "  state = 3 (servo on, moving)\n",
      "getState: 0 ",        "wait: 0 no longer moving after ",      "  state = 1 (servo on)\n",
      "  position = [",
  };
  std::size_t at = 0;
  for (const std::string& e : expected) {
    const std::size_t found = r.out.find(e, at);
    ASSERT_NE(found, std::string::npos) << "no '" << e << "' after offset " << at << " in\n" << r.out;
    // Moving past the match keeps a repeated text from being found twice. After the last one, at
    // stands just behind the "[" where the joint values begin.
    at = found + e.size();
  }
  // The goal reached, within the wire's resolution.
  std::istringstream values(r.out.substr(at, r.out.find(']', at) - at));
  const double goal[] = {60, 20, 60, 0, 45, 0};
  for (double g : goal) {
    double v = 0;
    char comma = 0;
    ASSERT_TRUE(values >> v) << r.out;
    // Skips the separator. After the sixth value this read fails at the end of the text, which
    // does no harm because the loop is over.
    values >> comma;
    EXPECT_NEAR(v, g, 0.01) << r.out;
  }
}

namespace {

// scripts/demo run against this build (with `display`, else without one); its output.
ToolRun runDemo(const std::vector<std::string>& args, const std::string& display = "") {
  testsupport::TempDir dir("corvena-demo-test");
  const std::string build = std::filesystem::path(binDir()).parent_path().string();
  // The script is pointed at the build that holds the tested programs, and TMPDIR puts its
  // temporary files in a folder that goes away with dir.
  Process::Env env{{"CORVENA_BUILD_DIR", build}, {"TMPDIR", dir.path()}};
  // Removed so that settings of the session running the tests cannot reach the script; without a
  // display given, DISPLAY goes too.
  std::vector<std::string> unset{"CORVENA_RUNTIME_DIR", "WAYLAND_DISPLAY"};
  if (display.empty()) {
    unset.push_back("DISPLAY");
  } else {
    env["DISPLAY"] = display;
  }
  Process p(std::string(CORVENA_SOURCE_DIR) + "/scripts/demo", args, dir.path(), Logs::merged(dir.file("demo.log")),
            env, unset);
  waitFor([&] { return !p.running(); }, 240);
  const int status = p.stop();
  return {status, p.out()};
}

// The lines of `text` from the first one starting with `from` up to the next "== " heading.
std::string sectionOf(const std::string& text, const std::string& from) {
  // A missing heading gives an empty text, on which a check that something is absent would pass,
  // so callers also need a check that something is present.
  const std::size_t start = text.find("== " + from);
  if (start == std::string::npos) {
    return "";
  }
  const std::size_t end = text.find("\n== ", start + 3);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The "position = [...]" lines of a text, in order.
std::vector<std::string> positions(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = text.find("position = ["); at != std::string::npos; at = text.find("position = [", at + 1)) {
    out.push_back(text.substr(at, text.find('\n', at) - at));
  }
  return out;
}

}  // namespace

TEST(Demo, HeadlessSessionEndsWell) {
  const ToolRun r = runDemo({"--headless"});
  EXPECT_EQ(r.status, 0) << r.out;
  for (const char* text : {"== servo on\n", "movePTPJointAbs: 0 ", "moveCircularCartesianAbs: 0 ", "servoOFF: 0 ",
                           "== done; stopping everything"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text << " not in\n" << r.out;
  }
  EXPECT_EQ(r.out.find("window stays up"), std::string::npos) << "headless: no lingering";
}

TEST(Demo, LiveSessionShowsFeedbackPauseStopAndRefusals) {
  const ToolRun r = runDemo({"--headless", "--live"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The long move returned at once and was seen moving.
  const std::string moving = sectionOf(r.out, "a long move");
  EXPECT_NE(moving.find("state = 3 (servo on, moving)"), std::string::npos) << moving;
  EXPECT_EQ(positions(moving).size(), 4u) << moving;
  EXPECT_NE(sectionOf(r.out, "wait for its end").find("position = [90, "), std::string::npos) << r.out;
  // Paused: the same pose twice, then the goal after resume.
  const auto paused = positions(sectionOf(r.out, "pause and resume"));
  // Must stop the test on a wrong count, because the lines below index the vector. The first two
  // poses are compared as printed text, so a paused arm has to give the same digits twice.
  ASSERT_EQ(paused.size(), 3u) << r.out;
  EXPECT_EQ(paused[0], paused[1]);
  EXPECT_NE(paused[1], paused[2]);
  EXPECT_NE(sectionOf(r.out, "pause and resume").find("wait: 0 no longer moving"), std::string::npos) << r.out;
  // Stopped: no longer moving.
  const std::string stopped = sectionOf(r.out, "stop during a move");
  EXPECT_NE(stopped.find("stop: 0 "), std::string::npos) << stopped;
  // "moving)" is the end of a state line with the moving bit set. The check above it shows that
  // the section was found at all.
  EXPECT_EQ(stopped.find("moving)"), std::string::npos) << stopped;
  // Refusals with their codes and texts.
  const std::string refused = sectionOf(r.out, "refused moves");
  EXPECT_NE(refused.find("movePTPJointAbs: -3 "), std::string::npos) << refused;
  EXPECT_NE(refused.find("movePTPJointAbs: -4 "), std::string::npos) << refused;
  EXPECT_NE(refused.find("code 1 FAULT"), std::string::npos) << refused;
}

// The operation-command component runs a program with wait lines against a
// live component: a long wait sees the move end, a wait of 0 s during the
// next move fails its line and stops the program.
TEST(ProgramFile, WaitLinesInTheOperationCommandComponent) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {},
            {"IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live"});
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const std::string dir = s.root().root() + "/launcher";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/program.txt") << "servoON\n"
                                         "setSpeedJoint 20\n"
                                         "movePTPJointAbs 60,20,60,0,45,0\n"
                                         "wait 120   # until the arm stops\n"
                                         "getFeedbackPosJoint\n"
                                         "movePTPJointAbs 0,0,90,0,90,0\n"
                                         "wait 0\n"
                                         "getState\n";
  // OpenRTM reads rtc.conf from the working directory, so this file leads the launcher to the
  // private naming service.
  std::ofstream(dir + "/rtc.conf") << "corba.nameservers: " << s.nameserver() << "\ncorba.endpoints: 127.0.0.1\n";
  Process launcher(binDir() + "/TessmarkRTCComp", {}, dir, Logs::split(dir + "/launcher"), {}, {"DISPLAY"});
  RTC::RTObject_var rtc = s.waitForComponent("TessmarkRTC0", launcher);
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << launcher.err();
  // Both ports are connected before the component is activated, so that its program finds the arm
  // when it starts.
  for (const char* port : {"ManipulatorCommonInterface_Common", "ManipulatorCommonInterface_Middle"}) {
    RTC::PortService_var mine = testsupport::findPort(rtc.in(), port);
    RTC::PortService_var theirs = testsupport::findPort(s.rtc(), port);
    ASSERT_EQ(testsupport::connectPorts(mine.in(), theirs.in()), RTC::RTC_OK) << port;
  }
  ASSERT_EQ(testsupport::activate(rtc.in()), RTC::RTC_OK) << launcher.err();
  const std::string summary =
      "TessmarkRTC0: program stopped at line 7: 6 of 8 operations succeeded, 1 failed, 1 not run";
  EXPECT_TRUE(waitFor([&] { return launcher.out().find(summary) != std::string::npos; }, 120))
      << launcher.out() << launcher.err();
  const std::string out = launcher.out();
  EXPECT_NE(out.find("line 3: movePTPJointAbs: 0 "), std::string::npos) << out;
  EXPECT_NE(out.find("line 4: wait: 0 no longer moving after "), std::string::npos) << out;
  EXPECT_NE(out.find("line 7: wait: timed out: still moving after "), std::string::npos) << out;
  EXPECT_EQ(out.find("line 8:"), std::string::npos) << out;
  // Line 5 read the goal of line 3.
  const std::size_t at = out.find("position = [", out.find("line 5: getFeedbackPosJoint: 0 "));
  ASSERT_NE(at, std::string::npos) << out;
  // 12 is the length of "position = [", so the stream begins at the first value.
  std::istringstream values(out.substr(at + 12, out.find(']', at) - at - 12));
  for (double g : {60.0, 20.0, 60.0, 0.0, 45.0, 0.0}) {
    double v = 0;
    char comma = 0;
    ASSERT_TRUE(values >> v) << out;
    values >> comma;
    EXPECT_NEAR(v, g, 0.01) << out;
  }
  launcher.stop(SIGINT);
}

// With a display: slow speeds, a pause after each step, the window kept up
// at the end (stdin is no terminal here, so for the given seconds).
TEST(Demo, WindowedSessionIsPacedAndLingers) {
  constexpr const char* kXvfb = "/usr/bin/Xvfb";
  if (access(kXvfb, X_OK) != 0) {
    GTEST_SKIP() << "Xvfb is not installed: windowed demo test skipped";
  }
  testsupport::TempDir dir("corvena-xvfb");
  // With -displayfd 1 the server picks a free display itself and writes its number to standard
  // output, so no fixed number can clash with a running one. -noreset keeps it from resetting when
  // its last client leaves.
  Process xvfb(kXvfb, {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"}, dir.path(),
               Logs::split(dir.file("xvfb")));
  // The newline shows that the number is complete; the second condition ends the wait early if the
  // server exits.
  ASSERT_TRUE(waitFor([&] { return xvfb.out().find('\n') != std::string::npos || !xvfb.running(); }));
  const std::string number = xvfb.out();
  ASSERT_NE(number.find('\n'), std::string::npos) << xvfb.err();
  const std::string display = ":" + number.substr(0, number.find('\n'));
  const ToolRun r = runDemo({"--linger", "1"}, display);
  EXPECT_EQ(r.status, 0) << r.out;
  std::size_t at = 0;
  for (const std::string& text :
       {"six-axis simulator (window on " + display + ")", std::string("servo on; slow speeds for the window"),
        std::string("setSpeedCartesian: 0 "), std::string("moveCircularCartesianAbs: 0 "),
        std::string("== the window stays up for 1 s"), std::string("== done")}) {
    const std::size_t found = r.out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "no '" << text << "' after offset " << at << " in\n" << r.out;
    at = found;
  }
}
