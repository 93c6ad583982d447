// rtctl against processes that stop answering (SIGSTOP): every call ends
// within the call time limit, with exit status 4 saying who did not answer;
// ls marks such an entry and lists the rest.
#include <gtest/gtest.h>

#include <chrono>

#include "RtctlFixtures.h"

using namespace rtctltest;

namespace {

using Clock = std::chrono::steady_clock;

// This has to agree with the "1" that limited() passes and with the "within 1 s" texts expected
// below.
constexpr double kLimit = 1.0;
// Room for starting rtctl and for the calls that are answered, on a loaded machine.
constexpr double kSlack = 3.0;

// The option goes in front of the command word, so {"ls", "-l"} becomes --call-timeout 1 ls -l.
std::vector<std::string> limited(std::vector<std::string> args) {
  args.insert(args.begin(), {"--call-timeout", "1"});
  return args;
}

struct SilentCase {
  const char* what;
  std::vector<std::string> args;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.what; }

// The fixture joins the running arm system with a parameter, so each command line meets a system
// of its own.
class RtctlFrozenArm : public RtctlArmSystem, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(RtctlFrozenArm, EndsWithinTheLimitSayingWhichComponentDidNotAnswer) {
  // The component is stopped before the clock is read, so the time measured is that of the rtctl
  // run alone.
  Frozen frozen(arm_->pid());
  const auto start = Clock::now();
  const Result r = rtctl(limited(GetParam().args));
  const double took = secondsSince(start);
  EXPECT_EQ(r.code, 4) << r;
  // The cases give the short name, yet the message must hold the full path of the component.
  EXPECT_TRUE(contains(r.err, armPath() + " did not answer within 1 s")) << r;
  // The message must also name the option that sets the limit.
  EXPECT_TRUE(contains(r.err, "--call-timeout")) << r;
  EXPECT_LT(took, kLimit + kSlack) << r;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlFrozenArm,
    ::testing::Values(SilentCase{"cat", {"cat", "CorvenaRTC_6Axes0"}},
                      SilentCase{"cat of a port", {"cat", "CorvenaRTC_6Axes0:ManipulatorCommonInterface_Middle"}},
                      SilentCase{"conf", {"conf", "CorvenaRTC_6Axes0", "sets"}},
                      SilentCase{"activate", {"activate", "CorvenaRTC_6Axes0"}},
                      SilentCase{"connect",
                                 {"connect", "TessmarkRTC0:ManipulatorCommonInterface_Common",
                                  "CorvenaRTC_6Axes0:ManipulatorCommonInterface_Common"}},
                      SilentCase{"print", {"print", "CorvenaRTC_6Axes0:jointPosition", "-n", "1"}}),
    [](const ::testing::TestParamInfo<SilentCase>& info) {
      // Names must be unique within the suite after this replacement too: "cat" and "cat of a
      // port" stay apart as cat and cat_of_a_port.
      std::string n = info.param.what;
      for (char& ch : n) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
    });

TEST_F(RtctlArmSystem, LsMarksAFrozenComponentNoAnswerAndListsTheRest) {
  Frozen frozen(arm_->pid());
  // Both forms run against the same stopped component, each with its own clock, so a slow first
  // listing cannot use up the time of the second.
  for (const bool longForm : {true, false}) {
    SCOPED_TRACE(longForm ? "ls -l" : "ls");
    const auto start = Clock::now();
    const Result r = rtctl(limited(longForm ? std::vector<std::string>{"ls", "-l"} : std::vector<std::string>{"ls"}));
    const double took = secondsSince(start);
    // A component without an answer is no failure of ls, unlike the commands above that address it
    // and end with 4.
    EXPECT_EQ(r.code, 0) << r;
    EXPECT_LT(took, kLimit + kSlack) << r;
    EXPECT_EQ(detailOf(r.out, armPath()), "no answer within 1 s") << r;
    // The long form proves that the other component was still asked for its state and ports. The
    // short form shows no detail for it.
    EXPECT_EQ(detailOf(r.out, tessPath()),
              longForm ? "Inactive  ManipulatorCommonInterface_Common(0) ManipulatorCommonInterface_Middle(0)" : "")
        << r;
  }
}

// A context of another naming service bound in this one, that service stopped.
TEST_F(RtctlArmSystem, AFrozenContextIsMarkedAndTheRestListed) {
  NameService other;
  CosNaming::NamingContext_var remote = other.root();
  // Something is bound inside the remote context so that the listing has to call the second naming
  // service and not just show the entry.
  remote->bind_new_context(toName("deep.cxt"));
  CosNaming::NamingContext_var root = names_.root();
  root->bind_context(toName("remote.cxt"), remote.in());
  // The nested entry is looked up while both services run, so that the mark seen afterwards comes
  // from the stop.
  ASSERT_EQ(detailOf(rtctl({"ls"}).out, "remote.cxt/deep.cxt/"), "");
  Frozen frozen(other.pid());
  const auto start = Clock::now();
  const Result r = rtctl(limited({"ls"}));
  EXPECT_LT(secondsSince(start), kLimit + kSlack) << r;
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(detailOf(r.out, "remote.cxt/"), "no answer within 1 s") << r;
  EXPECT_EQ(detailOf(r.out, armPath()), "") << r;
  EXPECT_EQ(detailOf(r.out, tessPath()), "") << r;
}

TEST_F(RtctlArmSystem, AFrozenNamingServiceEndsEveryCommandWithinTheLimit) {
  const std::string file = tmp_.file("system.txt");
  // The file is readable and well formed, so up gets past reading it and fails at the naming
  // service.
  writeFile(file, "activate TessmarkRTC0\n");
  Frozen frozen(names_.pid());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"ls"}, std::vector<std::string>{"ls", "-l", hostName() + ".host_cxt"},
        std::vector<std::string>{"cat", "TessmarkRTC0"}, std::vector<std::string>{"activate", tessPath()},
        std::vector<std::string>{"save", "-"}, std::vector<std::string>{"up", file}}) {
    // The trace tells which command failed, as all of them share the checks below.
    SCOPED_TRACE(args[0]);
    const auto start = Clock::now();
    const Result r = rtctl(limited(args));
    const double took = secondsSince(start);
    EXPECT_EQ(r.code, 4) << r;
    EXPECT_TRUE(contains(r.err, "the naming service at " + names_.address() + " did not answer within 1 s")) << r;
    EXPECT_LT(took, kLimit + kSlack) << r;
  }
  // The state is read through the component's own reference, which does not need the stopped
  // naming service. Both activate and up were tried, and neither may have had an effect.
  EXPECT_EQ(stateOf(tess.in()), RTC::INACTIVE_STATE);
}

}  // namespace
