// manipctl's time limits against stopped processes (SIGSTOP): a component
// or naming service that does not answer costs the limit, then exit 4
// naming it and the limit; a move gets the move limit; the suggestion for a
// missing component is a typo of it, not another model's component.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

using Clock = std::chrono::steady_clock;

struct ToolRun {
  int status;
  std::string out;  // standard output and error, in the order written
  double seconds;
};

ToolRun runManipctl(const std::string& folder, const std::vector<std::string>& args) {
  const std::string log = folder + "/manipctl.log";
  std::filesystem::remove(log);
  const auto start = Clock::now();
  Process p(binDir() + "/manipctl", args, folder, Logs::merged(log), {}, {"DISPLAY"});
  waitFor([&] { return !p.running(); }, 120);
  const int status = p.stop();
  return {status, p.out(), std::chrono::duration<double>(Clock::now() - start).count()};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Continues a stopped process however the test ends.
struct Stopped {
  explicit Stopped(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
  ~Stopped() { kill(pid, SIGCONT); }
  pid_t pid;
};

}  // namespace

// A stopped component: found in the naming service but silent, it costs
// the call limit; exit 4 names it and the limit.
TEST(ManipctlLimits, AStoppedComponentCostsTheLimitAndExits4) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.standIn();
  const std::string dir = s.root().root();
  const std::string ns = s.nameserver();
  ASSERT_EQ(runManipctl(dir, {"-n", ns, "--call-timeout", "1", "CorvenaRTC_6Axes0", "servoON"}).status, 0);
  Stopped frozen(s.componentPid());
  const ToolRun r = runManipctl(dir, {"-n", ns, "--call-timeout", "1", "CorvenaRTC_6Axes0", "getState"});
  EXPECT_EQ(r.status, 4) << r.out;
  EXPECT_LT(r.seconds, 1 + 2.5);
  EXPECT_TRUE(
      has(r.out, "manipctl: " + s.path() +
                     " did not answer within 1 s (stopped or too busy?); --call-timeout SECONDS sets the limit"))
      << r.out;
}

// Stopped while manipctl waits for a live arm: the getState of the wait
// ends at the call limit, naming the component's path and port.
TEST(ManipctlLimits, StoppedDuringAWaitTheNextCallEndsAtItsLimit) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {},
            {"IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live"});
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const std::string dir = s.root().root();
  const Target t = s.target();
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(10))->id, 0);  // about 15 s
  JointPos far;
  far.length(6);
  const double goal[] = {170, 0, 90, 0, 0, 0};
  for (CORBA::ULong i = 0; i < 6; ++i) far[i] = goal[i];
  ASSERT_EQ(RETURN_ID_var(t.middle->movePTPJointAbs(far))->id, 0);
  const std::string log = dir + "/wait.log";
  Process p(binDir() + "/manipctl", {"-n", s.nameserver(), "--call-timeout", "1", s.path(), "wait", "30"}, dir,
            Logs::merged(log), {}, {"DISPLAY"});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // found, connected, polling
  ASSERT_TRUE(p.running()) << p.out();
  Stopped frozen(s.componentPid());
  const auto stopped = Clock::now();
  ASSERT_TRUE(waitFor([&] { return !p.running(); }, 30));
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - stopped).count(), 1 + 2.0);
  EXPECT_EQ(p.stop(), 4) << p.out();
  EXPECT_TRUE(has(p.out(), "wait: " + s.path() +
                               " (port ManipulatorCommonInterface_Common) did not answer within 1 s (the limit of "
                               "calls that do not move the arm); --call-timeout SECONDS sets it"))
      << p.out();
}

// Reached while it runs, stopped during a call: the line ends at its
// limit, with the component's path and the port of the operation.
TEST(ManipctlLimits, ALineEndsAtItsLimitNamingPathPortAndLimit) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const std::string dir = s.root().root();
  const std::string ns = s.nameserver();
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    const char* port;
    const char* limitText;
    double limit;
  };
  // Joint 1 across 170 degrees at 100 %: about 1.5 s paced; the motion
  // outlasts the move limit given.
  const Case cases[] = {
      {"a move past its own limit",
       {"servoON", "--", "setSpeedJoint", "100", "--", "movePTPJointAbs", "170,0,90,0,0,0"},
       "ManipulatorCommonInterface_Middle",
       "did not answer within 0.5 s (the limit of a move, which may last as long as its motion); "
       "--move-timeout SECONDS sets it",
       0.5},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-n", ns, "--move-timeout", "0.5", s.path()};
    args.insert(args.end(), c.lines.begin(), c.lines.end());
    const ToolRun r = runManipctl(dir, args);
    EXPECT_EQ(r.status, 4) << c.name << "\n" << r.out;
    EXPECT_TRUE(has(r.out, "movePTPJointAbs: " + s.path() + " (port " + c.port + ") " + c.limitText)) << c.name << "\n"
                                                                                                      << r.out;
    EXPECT_LT(r.seconds, 10.0) << c.name;
  }
  // The default move limit follows the arm's longest motion: this one is waited for.
  const ToolRun back = runManipctl(dir, {"-n", ns, s.path(), "movePTPJointAbs", "0,0,90,0,0,0"});
  EXPECT_EQ(back.status, 0) << back.out;
}

// A stopped naming service: exit 4 at the call limit, naming it.
TEST(ManipctlLimits, AStoppedNamingServiceCostsTheLimit) {
  testsupport::TempDir data("corvena-names");
  const int port = testsupport::freePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Process names("/usr/bin/omniNames",
                {"-start", std::to_string(port), "-always", "-datadir", data.path(), "-errlog", data.file("errlog"),
                 "-ORBendPoint", "giop:tcp:" + address},
                data.path(), data.file("omniNames"));
  ASSERT_TRUE(waitFor(
      [&] {
        return has(runManipctl(data.path(), {"-n", address, "--list"}).out, "no components");
      },
      30));
  Stopped frozen(names.pid());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", address, "--call-timeout", "1", "--list"},
        {"-n", address, "--call-timeout", "1", "CorvenaRTC_6Axes0", "getState"}}) {
    const ToolRun r = runManipctl(data.path(), args);
    EXPECT_EQ(r.status, 4) << r.out;
    EXPECT_TRUE(has(r.out, "the naming service at " + address + " did not answer within 1 s")) << r.out;
    EXPECT_LT(r.seconds, 3.5);
  }
}

// A missing component: suggested are names one typo away of the same model,
// not the component of another model whose type differs by a letter.
TEST(ManipctlLimits, SuggestionsDifferByATypoNotByTheModel) {
  Session s(orbs.orb(), model4Axes());
  const std::string dir = s.root().root();
  const std::string ns = s.nameserver();
  struct Case {
    const char* name;
    const char* wanted;
    const char* suggestion;  // "" for none
  };
  const Case cases[] = {
      {"another model's component", "CorvenaRTC_6Axes0", ""},
      {"another instance of the same model", "CorvenaRTC_4Axes1", "(did you mean CorvenaRTC_4Axes0?)"},
      {"a typo in the type", "CorvenaRTC_4Axis0", "(did you mean CorvenaRTC_4Axes0?)"},
  };
  for (const Case& c : cases) {
    const ToolRun r = runManipctl(dir, {"-n", ns, c.wanted, "getState"});
    EXPECT_EQ(r.status, 3) << c.name << "\n" << r.out;
    if (*c.suggestion) {
      EXPECT_TRUE(has(r.out, c.suggestion)) << c.name << "\n" << r.out;
    } else {
      EXPECT_FALSE(has(r.out, "did you mean")) << c.name << "\n" << r.out;
      EXPECT_TRUE(has(r.out, "(--list shows what is registered)")) << c.name << "\n" << r.out;
    }
  }
}

// --help says which limit applies to which call, and the bad values of both options.
TEST(ManipctlLimits, HelpSaysWhichLimitAppliesAndBadValuesAreUsageErrors) {
  testsupport::TempDir dir;
  const ToolRun help = runManipctl(dir.path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* text : {"--call-timeout SECONDS", "--move-timeout SECONDS", "(default 10)",
                           "longest motion the component's arm makes", "6Axes 310 s"}) {
    EXPECT_TRUE(has(help.out, text)) << text << "\n" << help.out;
  }
  for (const char* bad : {"0", "-1", "x", "1e9", ""}) {
    for (const char* option : {"--call-timeout", "--move-timeout"}) {
      const ToolRun r = runManipctl(dir.path(), {option, bad, "CorvenaRTC_6Axes0", "getState"});
      EXPECT_EQ(r.status, 2) << option << " " << bad << "\n" << r.out;
      EXPECT_TRUE(has(r.out, std::string(option) + " takes a number of seconds above 0")) << r.out;
    }
  }
}
