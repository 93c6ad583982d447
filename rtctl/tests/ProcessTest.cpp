// rtctl as a process against real components: the six-axis arm with its
// headless simulator, the operation-command component, and the data-port
// examples in a manager daemon, all on a private naming service.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <memory>
#include <sstream>

#include "RtctlFixtures.h"

using namespace rtctltest;

namespace {

// ---- usage ---------------------------------------------------------------------

struct UsageCase {
  // Shown when a case fails and turned into the test's name, so it must stay unique after the
  // characters are replaced.
  const char* what;
  std::vector<std::string> args;
  int code;
  const char* out;  // part of standard output
  const char* err;  // part of standard error
};

// GoogleTest finds this overload by argument type and uses it to print the parameter; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.what; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one that RtctlTest already has.
class RtctlUsage : public RtctlTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(RtctlUsage, HelpAndBadCommandLines) {
  const UsageCase& c = GetParam();
  const Result r = rtctl(c.args);
  EXPECT_EQ(r.code, c.code) << r;
  EXPECT_TRUE(contains(r.out, c.out)) << r;
  EXPECT_TRUE(contains(r.err, c.err)) << r;
}

// Help exits 0 and is looked for on standard output, a bad command line exits 2 and is explained
// on standard error. Components such as A and B do not exist; expecting 2 rather than the 3 of an
// unknown component shows that the command line is checked before a name is looked up.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlUsage,
    ::testing::Values(
        UsageCase{"help", {"--help"}, 0, "Exit status: 0 done, 1 refused", ""},
        UsageCase{"help lists up", {"-h"}, 0, "  up          bring up a system file", ""},
        UsageCase{"ls help", {"ls", "--help"}, 0, "Usage: rtctl ls [-l] [PATH]", ""},
        UsageCase{"conf help", {"conf", "x", "--help"}, 0, "rtctl conf PATH set [-s SET] PARAM VALUE", ""},
        UsageCase{"up help documents the file", {"up", "--help"}, 0, "conf PATH activate SET", ""},
        UsageCase{"print help", {"print", "--help"}, 0, "Usage: rtctl print PATH:PORT [-n COUNT] [--rate HZ]", ""},
        UsageCase{"no command", {}, 2, "", "Usage: rtctl"},
        UsageCase{"unknown command", {"rtls"}, 2, "", "unknown command rtls"},
        UsageCase{"connect one port", {"connect", "A:p"}, 2, "", "connect takes two ports"},
        UsageCase{"connect without port", {"connect", "A:p", "B"}, 2, "", "a port is needed: B"},
        UsageCase{"bad property", {"connect", "A:p", "B:q", "-p", "novalue"}, 2, "", "-p needs KEY=VALUE"},
        UsageCase{"print without port", {"print", "A"}, 2, "", "print needs a port"},
        UsageCase{"negative context", {"activate", "A", "-e", "-1"}, 2, "", "whole number"},
        UsageCase{"zero timeout", {"activate", "A", "-t", "0"}, 2, "", "above 0"},
        UsageCase{"conf set without value", {"conf", "A", "set", "p"}, 2, "", "conf set needs PARAM VALUE"},
        UsageCase{"unknown conf action", {"conf", "A", "drop"}, 2, "", "unknown conf action drop"},
        UsageCase{"-n without address", {"-n"}, 2, "", "-n needs HOST:PORT"},
        UsageCase{"help names the call time limit",
                  {"--help"},
                  0,
                  "  --call-timeout SECONDS\n"
                  "                 the time limit of every call rtctl makes (default 10",
                  ""},
        UsageCase{"call time limit of zero",
                  {"--call-timeout", "0", "ls"},
                  2,
                  "",
                  "the call time limit must be a number above 0, not '0'"},
        UsageCase{"call time limit past a day",
                  {"--call-timeout", "100000", "ls"},
                  2,
                  "",
                  "the call time limit is at most 86400 seconds"},
        UsageCase{"call time limit without value", {"--call-timeout"}, 2, "", "--call-timeout needs SECONDS"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
      // GoogleTest test names may hold only letters, digits and underscores, so other characters
      // become '_': "ls help" gives ls_help. Two descriptions that differ only in punctuation
      // would collide.
      std::string n = info.param.what;
      for (char& ch : n) {
        // std::isalnum is undefined for negative values, which a plain char can have, hence the
        // cast.
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
    });

TEST_F(RtctlTest, AnUnreachableNamingServiceIsSaidSo) {
  // A port that was free a moment ago has no listener, so a connection to it is refused quickly
  // instead of running into a time limit.
  const std::string nowhere = "127.0.0.1:" + std::to_string(freePort());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-n", nowhere, "ls"}, std::vector<std::string>{"ls", "/" + nowhere + "/"}}) {
    // The address is given once with -n and once as the leading part of a full path; both must end
    // in exit status 4 and name that address.
    const Result r = rtctl(args);
    EXPECT_EQ(r.code, 4) << r;
    EXPECT_TRUE(contains(r.err, "the naming service at " + nowhere + " is not reachable")) << r;
  }
  // The environment names the default.
  const Result r = rtctl({"ls"}, {{"RTCTL_NAMESERVER", nowhere}});
  EXPECT_EQ(r.code, 4) << r;
}

// ---- the arm and the operation-command component --------------------------------

TEST_F(RtctlArmSystem, LsListsTheTreeAndWithLongStatesAndConnectionCounts) {
  Result r = rtctl({"ls"});
  ASSERT_EQ(r.code, 0) << r;
  // The exact text also fixes the order, the arm before the operation-command component, which the
  // reading of the long listing below relies on.
  EXPECT_EQ(r.out, armPath() + "\n" + tessPath() + "\n");

  const Result c = rtctl({"connect", std::string("TessmarkRTC0:") + kCommon, armPath() + ":" + kCommon});
  ASSERT_EQ(c.code, 0) << c;
  // Also guards list[0] below, which would be out of range without a connector.
  ASSERT_EQ(connections(arm.in(), kCommon), 1u);
  // The id printed is the connector's.
  RTC::PortService_var port = findPort(arm.in(), kCommon);
  RTC::ConnectorProfileList_var list = port->get_connector_profiles();
  EXPECT_EQ(c.out, std::string(list[0].connector_id) + "\n");
  // Both ports are in the profile, a tool's connector.
  EXPECT_EQ(list[0].ports.length(), 2u);

  r = rtctl({"ls", "-l", hostName() + ".host_cxt"});
  ASSERT_EQ(r.code, 0) << r;
  std::istringstream lines(r.out);
  std::string armLine, tessLine;
  std::getline(lines, armLine);
  std::getline(lines, tessLine);
  // rfind with position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(armLine.rfind(armPath() + "  ", 0), 0u) << r;
  EXPECT_TRUE(contains(armLine, " Inactive ")) << armLine;
  // The number in brackets is the port's connection count: only the Common port was connected, so
  // it shows 1 and the Middle port 0. The next check expects the same counts at the other end.
  EXPECT_TRUE(contains(armLine, std::string(kCommon) + "(1) " + kMiddle + "(0)")) << armLine;
  EXPECT_TRUE(contains(tessLine, std::string(kCommon) + "(1) " + kMiddle + "(0)")) << tessLine;

  // A component path lists that one entry; a full path with the naming service too.
  r = rtctl({"ls", "-l", "/" + names_.address() + "/" + tessPath()});
  // The path starts with a slash and the naming service's address, so it does not depend on the
  // default service.
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(countLinesWith(r.out, "TessmarkRTC0.rtc"), 1) << r;
  EXPECT_TRUE(contains(r.out, "Inactive")) << r;
}

TEST_F(RtctlArmSystem, CatShowsProfileContextsPortsConnectorsAndConfiguration) {
  // Connected first, because the "Ports:" line looked for below belongs to a connector.
  connectBoth();
  const Result r = rtctl({"cat", "TessmarkRTC0"});
  ASSERT_EQ(r.code, 0) << r;
  // Each part is searched for on its own, so their order is not checked, but the leading blanks
  // and line ends are: they pin the nesting of the output.
  for (const char* part :
       {"  Type name: TessmarkRTC\n", "  Category: OperationCommand\n", "    implementation_id = TessmarkRTC\n",
        "    0: Inactive, running, Periodic, 1000 Hz, owned\n", "    ManipulatorCommonInterface_Common (CorbaPort)\n",
        "        required ManipulatorCommonInterface_Common (type ManipulatorCommonInterface_Common)\n",
        "          Ports: TessmarkRTC0.ManipulatorCommonInterface_Common, "
        "CorvenaRTC_6Axes0.ManipulatorCommonInterface_Common\n",
        "    * default\n", "        program_file = program.txt\n"}) {
    EXPECT_TRUE(contains(r.out, part)) << part << "\n" << r;
  }
  // One port only.
  const Result p = rtctl({"cat", "CorvenaRTC_6Axes0:" + std::string(kMiddle)});
  ASSERT_EQ(p.code, 0) << p;
  EXPECT_TRUE(contains(p.out, "        provided ManipulatorCommonInterface_Middle")) << p;
  // Naming a port must limit the output to it, so the arm's other port may not appear at all.
  EXPECT_FALSE(contains(p.out, kCommon)) << p;
}

// Has no field for standard output, because a refused command must leave it empty in each case.
struct RefusalCase {
  const char* what;
  std::vector<std::string> args;
  int code;
  const char* err;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

// Each case gets its own running arm and operation-command component, so a connection made for one
// case does not reach the next.
class RtctlArmRefusals : public RtctlArmSystem, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RtctlArmRefusals, SayWhyWithTheirExitCode) {
  const RefusalCase& c = GetParam();
  // The case is recognised by its description. If that text is changed in the table but not here,
  // the ports are not connected beforehand and the command would make a first connection instead
  // of being refused.
  if (std::string(c.what) == "second connection") {
    connectBoth();
  }
  const Result r = rtctl(c.args);
  EXPECT_EQ(r.code, c.code) << r;
  EXPECT_TRUE(contains(r.err, c.err)) << r;
  EXPECT_EQ(r.out, "");
}

// Two exit codes are told apart: 3 when something named on the command line is not there, such as
// a port, component, context, parameter, set or connection, and 1 when it is there but the request
// is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtctlArmRefusals,
    ::testing::Values(
        RefusalCase{"unknown port",
                    {"connect", "TessmarkRTC0:Nope", "CorvenaRTC_6Axes0:ManipulatorCommonInterface_Common"},
                    3,
                    "no port Nope on "},
        RefusalCase{"unknown port lists the ports",
                    {"cat", "CorvenaRTC_6Axes0:Common"},
                    3,
                    "its ports: ManipulatorCommonInterface_Common, ManipulatorCommonInterface_Middle"},
        RefusalCase{
            "unknown component", {"activate", "NoSuchRTC0"}, 3, "no component NoSuchRTC0 in the naming service"},
        RefusalCase{"second connection",
                    {"connect", "TessmarkRTC0:ManipulatorCommonInterface_Common",
                     "CorvenaRTC_6Axes0:ManipulatorCommonInterface_Common"},
                    1,
                    "was refused: PRECONDITION_NOT_MET (not possible in the present state"},
        RefusalCase{
            "reset of an inactive component", {"reset", "TessmarkRTC0"}, 1, "(it is Inactive): PRECONDITION_NOT_MET"},
        RefusalCase{"unknown context", {"activate", "TessmarkRTC0", "-e", "3"}, 3, "has no execution context 3"},
        RefusalCase{"unknown parameter",
                    {"conf", "TessmarkRTC0", "set", "speed", "3"},
                    3,
                    ".rtc; its parameters: program_file, stop_on_error"},
        RefusalCase{"unknown set", {"conf", "TessmarkRTC0", "activate", "fast"}, 3, "no configuration set fast on "},
        RefusalCase{
            "not connected", {"disconnect", "TessmarkRTC0:ManipulatorCommonInterface_Common"}, 3, "has no connections"},
        RefusalCase{"print of a service port",
                    {"print", "CorvenaRTC_6Axes0:ManipulatorCommonInterface_Common"},
                    1,
                    "is a CorbaPort, not a data out port"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) {
      // The same replacement as for the usage cases: "not connected" becomes not_connected.
      std::string n = info.param.what;
      for (char& ch : n) {
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return n;
    });

TEST_F(RtctlArmSystem, ActivateWaitsForTheStateAndSaysWhenItIsNotReached) {
  // Not connected: the component refuses its activation and goes to Error.
  writeFile(tessDir_ + "/program.txt", "servoON\n");
  // connectBoth() was not called, so a valid program file alone is not enough for the activation
  // to succeed.
  Result r = rtctl({"activate", "TessmarkRTC0"});
  EXPECT_EQ(r.code, 1) << r;
  EXPECT_TRUE(contains(r.err, tessPath() + " went to the Error state instead of Active")) << r;
  // The state is read from the component itself, so rtctl's message is checked against an
  // independent source.
  EXPECT_EQ(stateOf(tess.in()), RTC::ERROR_STATE);

  // Reset works only from Error; the refusal cases show the same command turned down on an
  // Inactive component.
  r = rtctl({"reset", tessPath()});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, tessPath() + ": Inactive\n");
  EXPECT_EQ(stateOf(tess.in()), RTC::INACTIVE_STATE);

  // The arm component: activate and deactivate, each seen done on return.
  r = rtctl({"activate", "CorvenaRTC_6Axes0", "-e", "0"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, armPath() + ": Active\n");
  // Read once, without polling: rtctl may return only after the state is reached, and a wait here
  // would hide a command that returns too early.
  EXPECT_EQ(stateOf(arm.in()), RTC::ACTIVE_STATE);
  r = rtctl({"activate", "CorvenaRTC_6Axes0"});
  // Repeating an activation is reported as such instead of being sent as a request that would be
  // refused.
  EXPECT_EQ(r.out, armPath() + ": already Active\n") << r;
  r = rtctl({"deactivate", "CorvenaRTC_6Axes0"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(stateOf(arm.in()), RTC::INACTIVE_STATE);
}

TEST_F(RtctlArmSystem, ConfReadsAndChangesParametersTheComponentThenUses) {
  Result r = rtctl({"conf", "TessmarkRTC0"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, "program_file = program.txt\nstop_on_error = on\ncall_timeout = 10\nmove_timeout = auto\n");
  r = rtctl({"conf", "TessmarkRTC0", "sets"});
  EXPECT_EQ(r.out, "* default\n") << r;
  // rtctl stores the value without judging it, although the component accepts only on or off. The
  // complaint comes from the component at the end of this test.
  r = rtctl({"conf", "TessmarkRTC0", "set", "stop_on_error", "maybe"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, tessPath() + ": default.stop_on_error = maybe\n");
  r = rtctl({"conf", "TessmarkRTC0", "get", "default"});
  EXPECT_EQ(r.out, "program_file = program.txt\nstop_on_error = maybe\ncall_timeout = 10\nmove_timeout = auto\n") << r;
  // A value may look like an option.
  r = rtctl({"conf", "TessmarkRTC0", "set", "-s", "default", "program_file", "-x.txt"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, tessPath() + ": default.program_file = -x.txt\n") << r;
  // Puts the real program file back, so that the activation below is not disturbed by the missing
  // -x.txt.
  r = rtctl({"conf", "TessmarkRTC0", "set", "program_file", "program.txt"});
  EXPECT_EQ(r.code, 0) << r;
  // The component reads the new value on activation.
  writeFile(tessDir_ + "/program.txt", "servoON\n");
  // The exit code is deliberately left open. What counts is the message on the component's error
  // output, which shows that it read the changed value.
  rtctl({"activate", "TessmarkRTC0"});
  EXPECT_TRUE(waitFor([&] { return contains(tess_->err(), "stop_on_error must be on or off, not 'maybe'"); }))
      << tess_->err();
}

// The round trip: a running system saved, taken apart, brought up again
// from the file, and the program runs on the arm once more.
TEST_F(RtctlArmSystem, SaveAndUpBringTheSystemBackAndRunTheProgramOnTheArm) {
  const std::string program = tmp_.file("pick.txt");
  writeFile(program, "servoON\nmovePTPJointAbs 10,20,30,0,45,30\ngetFeedbackPosJoint\n");
  connectBoth();
  ASSERT_EQ(rtctl({"conf", "TessmarkRTC0", "set", "program_file", program}).code, 0);
  ASSERT_EQ(rtctl({"activate", "TessmarkRTC0"}).code, 0);
  // The activation returns when the component is Active, while the program still runs, so its
  // summary has to be waited for. The file has three lines, hence "3 of 3".
  ASSERT_TRUE(waitFor([&] { return summaries().size() == 1; })) << tess_->out();
  EXPECT_EQ(summaries()[0], "TessmarkRTC0: program finished: 3 of 3 operations succeeded");

  const std::string file = tmp_.file("system.txt");
  Result r = rtctl({"save", file});
  ASSERT_EQ(r.code, 0) << r;
  const std::string saved = readFile(file);
  // One line for each connection made by connectBoth(). A connection is known at both of its
  // ports, and saving it from each would give four.
  EXPECT_EQ(countLinesWith(saved, "connect "), 2) << saved;
  EXPECT_EQ(countLinesWith(saved, "connect " + tessPath() + ":" + kCommon + " " + armPath() + ":" + kCommon), 1)
      << saved;
  // The value was set without naming a set; the file names the set, so replaying it does not
  // depend on which one is active then.
  EXPECT_EQ(countLines(saved, "conf " + tessPath() + " set -s default program_file " + program), 1) << saved;
  EXPECT_EQ(countLines(saved, "activate " + tessPath()), 1) << saved;
  // IOR: begins a CORBA object reference in text form. One that belongs to the process stopped
  // below would be useless to its successor.
  EXPECT_FALSE(contains(saved, "IOR:")) << saved;

  // Taken apart: a fresh operation-command component (its defaults), no connections.
  tess_->signal(SIGINT);
  ASSERT_EQ(tess_->wait(), 0) << tess_->err();
  // The arm must have dropped both connections before the restart, otherwise leftovers could be
  // taken for connections that `up` made.
  ASSERT_TRUE(waitFor([&] { return connections(arm.in(), kCommon) == 0 && connections(arm.in(), kMiddle) == 0; }));
  startTessmark();
  // Shows that the new component starts unconnected, so the connections counted after `up` come
  // from the file.
  ASSERT_EQ(connections(tess.in(), kCommon), 0u);

  r = rtctl({"up", file});
  ASSERT_EQ(r.code, 0) << r;
  // Each step reported, in the order connect, configure, activate.
  const std::size_t connect = r.out.find(": connect "), conf = r.out.find("program_file = " + program),
                    activate = r.out.find(": activate " + tessPath() + ": Active");
  // The three searches are checked for npos first: npos is the largest size_t, so a missing later
  // step would otherwise pass the order checks.
  EXPECT_NE(connect, std::string::npos) << r;
  EXPECT_NE(conf, std::string::npos) << r;
  EXPECT_NE(activate, std::string::npos) << r;
  EXPECT_LT(connect, conf);
  EXPECT_LT(conf, activate);
  // Every step done ("N of N"): the arm's own parameters come along too.
  const std::size_t summary = r.out.rfind(file + ": ");
  // Step lines have a line number right after the file name, as in "file:5: ", so "file: " with a
  // blank matches the summary line.
  ASSERT_NE(summary, std::string::npos) << r;
  // Skips the file name and the two characters ": ", so that "system.txt: 7 of 7 steps done" is
  // read as 7, "of", 7.
  std::istringstream tail(r.out.substr(summary + file.size() + 2));
  // The start values differ, so a tail without numbers cannot pass as equal: a failed first read
  // leaves total at -2.
  int done = -1, total = -2;
  std::string of;
  tail >> done >> of >> total;
  EXPECT_EQ(done, total) << r;
  // Two connections, the program file and one activation make four steps; a fifth needs at least
  // one more saved parameter.
  EXPECT_GE(done, 5) << r;

  ASSERT_TRUE(waitFor([&] { return !summaries().empty(); })) << tess_->out() << tess_->err();
  EXPECT_EQ(summaries()[0], "TessmarkRTC0: program finished: 3 of 3 operations succeeded") << tess_->out();
  // The sixth value comes back with its sign turned: 30 was commanded and -30 is reported.
  EXPECT_TRUE(contains(tess_->out(), "position = [10, 20, 30, 0, 45, -30, 100]")) << tess_->out();
  EXPECT_EQ(connections(arm.in(), kCommon), 1u);
  EXPECT_EQ(connections(arm.in(), kMiddle), 1u);

  // Up again: what is there already is left as it is.
  r = rtctl({"up", file});
  EXPECT_EQ(r.code, 0) << r;
  // A second run must succeed without adding connectors: both connections are recognised, and the
  // count below stays at 1.
  EXPECT_EQ(countLinesWith(r.out, "already connected"), 2) << r;
  EXPECT_TRUE(contains(r.out, "already Active")) << r;
  EXPECT_EQ(connections(arm.in(), kCommon), 1u);
}

// The system file of rtctl/README.md, short names and all.
TEST_F(RtctlArmSystem, TheReadmeSystemFileRunsTheProgramOnTheArm) {
  const std::string program = tmp_.file("pick.txt");
  writeFile(program, "servoON\nmovePTPJointAbs 5,10,15,0,30,0\ngetFeedbackPosJoint\n");
  const std::string file = tmp_.file("pick.sys");
  writeFile(
      file,
      "# the operation-command component drives the six-axis arm\n"
      "connect TessmarkRTC0:ManipulatorCommonInterface_Common CorvenaRTC_6Axes0:ManipulatorCommonInterface_Common\n"
      "connect TessmarkRTC0:ManipulatorCommonInterface_Middle CorvenaRTC_6Axes0:ManipulatorCommonInterface_Middle\n"
      "conf TessmarkRTC0 set program_file " +
          program +
          "\n"
          "activate TessmarkRTC0\n");
  const Result r = rtctl({"up", file});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_TRUE(contains(r.out, file + ":5: activate " + tessPath() + ": Active\n")) << r;
  // The comment is not a step, so five lines make four steps.
  EXPECT_TRUE(contains(r.out, file + ": 4 of 4 steps done\n")) << r;
  ASSERT_TRUE(waitFor([&] { return !summaries().empty(); })) << tess_->out() << tess_->err();
  EXPECT_EQ(summaries()[0], "TessmarkRTC0: program finished: 3 of 3 operations succeeded") << tess_->out();
  // The commanded sixth value is 0 and its sign is turned as well, which prints as -0.
  EXPECT_TRUE(contains(tess_->out(), "position = [5, 10, 15, 0, 30, -0, 100]")) << tess_->out();
}

TEST_F(RtctlArmSystem, UpChecksTheWholeFileFirstAndStopsAtAFailedStep) {
  const std::string bad = tmp_.file("bad.txt");
  writeFile(bad, std::string("connect TessmarkRTC0:") + kCommon + " CorvenaRTC_6Axes0:" + kCommon +
                     "\nconf TessmarkRTC0 get\nrestart TessmarkRTC0\n");
  Result r = rtctl({"up", bad});
  EXPECT_EQ(r.code, 2) << r;
  // Both wrong lines are reported in a single run, so the check does not stop at the first.
  EXPECT_TRUE(contains(r.err, bad + ":2: only 'conf PATH set")) << r;
  EXPECT_TRUE(contains(r.err, bad + ":3: unknown step 'restart'")) << r;
  EXPECT_EQ(connections(arm.in(), kCommon), 0u);  // nothing done

  const std::string failing = tmp_.file("failing.txt");
  // This file is well formed, so it passes the check. Its second line names a port, Middle, that
  // the component does not have, which shows only when the step runs.
  writeFile(failing, std::string("connect TessmarkRTC0:") + kCommon + " CorvenaRTC_6Axes0:" + kCommon +
                         "\nconnect TessmarkRTC0:Middle CorvenaRTC_6Axes0:" + kMiddle + "\nactivate TessmarkRTC0\n");
  r = rtctl({"up", failing});
  // The exit status is that of the failed step: 3, as for an unknown port given to connect
  // directly.
  EXPECT_EQ(r.code, 3) << r;
  EXPECT_TRUE(contains(r.err, failing + ":2: no port Middle on " + tessPath())) << r;
  EXPECT_TRUE(contains(r.err, "stopped after 1 of 3 steps")) << r;
  // The first step is not undone, and the third, the activation, is not reached: one connection
  // remains and the component is still Inactive.
  EXPECT_EQ(connections(arm.in(), kCommon), 1u);
  EXPECT_EQ(stateOf(tess.in()), RTC::INACTIVE_STATE);

  r = rtctl({"up", tmp_.file("missing.txt")});
  EXPECT_EQ(r.code, 3) << r;
  EXPECT_TRUE(contains(r.err, "cannot read ")) << r;
}

TEST_F(RtctlArmSystem, DisconnectRemovesByPortPairOrId) {
  connectBoth();
  RTC::PortService_var port = findPort(arm.in(), kMiddle);
  RTC::ConnectorProfileList_var list = port->get_connector_profiles();
  // Taken while the connection exists, as the last disconnect below needs the id.
  const std::string middleId(list[0].connector_id);
  Result r = rtctl({"disconnect", std::string("TessmarkRTC0:") + kCommon, std::string("CorvenaRTC_6Axes0:") + kCommon});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(connections(arm.in(), kCommon), 0u);
  // Naming both ports removes only the connection between them; the Middle connection must survive
  // for the steps that follow.
  EXPECT_EQ(connections(arm.in(), kMiddle), 1u);
  r = rtctl({"disconnect", std::string("CorvenaRTC_6Axes0:") + kMiddle, "-i", "not-an-id"});
  // An id that no connector of the port has is an error, not a silent success.
  EXPECT_EQ(r.code, 3) << r;
  r = rtctl({"disconnect", std::string("CorvenaRTC_6Axes0:") + kMiddle, "-i", middleId});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, middleId + "\n");
  // Checked at the other component's port: the command named only the arm's, yet the connection
  // must be gone at both ends.
  EXPECT_EQ(connections(tess.in(), kMiddle), 0u);
}

TEST_F(RtctlArmSystem, ExitEndsTheComponentAndADeadEntryIsShownAsSuch) {
  Result r = rtctl({"exit", "TessmarkRTC0"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, tessPath() + ": exited\n");
  // Polled, because the entry may leave the naming service a little after rtctl has returned.
  EXPECT_TRUE(waitFor([&] { return !names_.bound(tessPath()); }));

  // A process killed outright leaves its naming entry behind.
  startTessmark();
  // SIGKILL cannot be caught, so the component has no chance to remove its entry as it did on
  // exit.
  tess_->signal(SIGKILL);
  tess_->wait();
  ASSERT_TRUE(names_.bound(tessPath()));
  r = rtctl({"ls", "-l"});
  EXPECT_EQ(r.code, 0) << r;
  // Seven blanks come from the column width: CorvenaRTC_6Axes0 is five characters longer than
  // TessmarkRTC0, and two blanks separate the columns. A longer instance name in the fixture would
  // change this count.
  EXPECT_TRUE(contains(r.out, tessPath() + "       dead (")) << r;
  EXPECT_TRUE(contains(r.out, armPath() + "  Inactive")) << r;
  // The short listing marks the dead entry too, while the live arm is shown by its plain path.
  r = rtctl({"ls"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(countLines(r.out, armPath()), 1) << r;
  EXPECT_TRUE(contains(r.out, tessPath() + "       dead (")) << r;
  r = rtctl({"ls", "TessmarkRTC0"});
  EXPECT_EQ(r.code, 0) << r;
  // Listed alone, the entry needs no padding, so only the two separating blanks remain.
  EXPECT_EQ(r.out.rfind(tessPath() + "  dead (", 0), 0u) << r;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"cat", "TessmarkRTC0"}, std::vector<std::string>{"activate", tessPath()},
        std::vector<std::string>{"connect", std::string("TessmarkRTC0:") + kCommon,
                                 std::string("CorvenaRTC_6Axes0:") + kCommon}}) {
    // Listing a dead entry succeeds, but a command that must talk to the component ends with 4,
    // whether it is given a short name, a full path or one of two ports.
    r = rtctl(args);
    EXPECT_EQ(r.code, 4) << r;
    EXPECT_TRUE(contains(r.err, tessPath() + " is a dead entry")) << r;
  }
}

TEST_F(RtctlArmSystem, AShortNameBoundTwiceMustBeWrittenInFull) {
  const std::string otherDir = tmp_.dir("g/h");
  // %n stands for the instance name, so the second process binds the same TessmarkRTC0 under
  // another context and the short name becomes ambiguous.
  writeFile(otherDir + "/rtc.conf", rtcConf() + "naming.formats: other.cxt/%n.rtc\n");
  Process other(programPath("TessmarkRTCComp"), {}, otherDir, tmp_.file("other"));
  RTC::RTObject_var second = waitForComponent(names_, "other.cxt/TessmarkRTC0.rtc");
  ASSERT_FALSE(CORBA::is_nil(second.in())) << other.err();
  Result r = rtctl({"activate", "TessmarkRTC0"});
  // rtctl must not choose one of the two itself: it stops with 3 and lists the full paths, each on
  // a line of its own.
  EXPECT_EQ(r.code, 3) << r;
  EXPECT_TRUE(contains(r.err, "the name TessmarkRTC0 is bound more than once; give the full path:")) << r;
  EXPECT_TRUE(contains(r.err, "\n  other.cxt/TessmarkRTC0.rtc")) << r;
  r = rtctl({"conf", "other.cxt/TessmarkRTC0.rtc"});
  EXPECT_EQ(r.code, 0) << r;
}

// ---- data ports ------------------------------------------------------------------

TEST_F(RtctlDataPorts, PrintShowsEachValueWithItsTimeStampAndDisconnects) {
  // Printing starts while the producer is still inactive, so the connection exists before the
  // first value is written and counting can begin at 1.
  auto print = start({"print", "SeqProducer0:out", "-n", "5"});
  // The wait also ends when rtctl exits early; the next check then fails at once with its error
  // output instead of after the full time limit.
  ASSERT_TRUE(waitFor([&] { return connections(producer.in(), "out") == 1 || !print->running(); })) << print->err();
  ASSERT_TRUE(print->running()) << print->err();
  ASSERT_EQ(rtctl({"activate", "SeqProducer0"}).code, 0);
  // With -n 5 rtctl ends by itself after the fifth value, so no signal is needed.
  ASSERT_EQ(print->wait(), 0) << print->err();
  const std::string out = print->out();
  std::istringstream lines(out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    ++n;
    // "[1797863651.296425107] [1, 1.25, 1.5]": stamped with the time of writing.
    ASSERT_GT(line.size(), 23u) << out;
    EXPECT_EQ(line[0], '[') << out;
    // The prefix has a fixed width of 23: '[', ten digits of seconds, '.', nine digits of
    // nanoseconds, ']' and a blank. The point is therefore at index 11 and the value starts at
    // index 23.
    EXPECT_EQ(line.substr(11, 1), ".") << out;
    EXPECT_NE(line.substr(1, 10), "0000000000") << out;
    const std::string k = std::to_string(n);
    // Line n must carry the n-th value, for example [2, 2.25, 2.5] on the second line, so a lost,
    // repeated or reordered value fails here.
    EXPECT_EQ(line.substr(23), "[" + k + ", " + k + ".25, " + k + ".5]") << out;
  }
  EXPECT_EQ(n, 5) << out;
  // Checked right after rtctl has ended: it has to remove its connection before it exits.
  EXPECT_EQ(connections(producer.in(), "out"), 0u);
}

TEST_F(RtctlDataPorts, ConnectTwoDataPortsWithPropertiesAndRefuseTwoOutPorts) {
  // In port first: rtctl lists the out port first, as tools do.
  Result r = rtctl({"connect", "SeqConsumer0:in", "SeqProducer0:out", "-p", "subscription_type=new", "-p",
                    "dataport.buffer.length=4", "--name", "feed"});
  ASSERT_EQ(r.code, 0) << r;
  RTC::PortService_var in = findPort(consumer.in(), "in");
  RTC::ConnectorProfileList_var list = in->get_connector_profiles();
  ASSERT_EQ(list->length(), 1u);
  EXPECT_EQ(r.out, std::string(list[0].connector_id) + "\n");
  EXPECT_STREQ(list[0].name, "feed");
  std::map<std::string, std::string> props;
  for (CORBA::ULong i = 0; i < list[0].properties.length(); ++i) {
    const char* v = nullptr;
    // The extraction fails for a property that is not a string, which is then skipped. The pointer
    // belongs to the profile, so the map keeps a copy.
    if (list[0].properties[i].value >>= v) {
      props[static_cast<const char*>(list[0].properties[i].name)] = v;
    }
  }
  // Neither this property nor the interface type was given on the command line; rtctl fills them
  // in.
  EXPECT_EQ(props["dataport.dataflow_type"], "push");
  EXPECT_EQ(props["dataport.interface_type"], "corba_cdr");
  // Given without the prefix as subscription_type, while the buffer length was given with it; both
  // must end up under "dataport.".
  EXPECT_EQ(props["dataport.subscription_type"], "new");
  EXPECT_EQ(props["dataport.buffer.length"], "4");
  RTC::PortService_var out = findPort(producer.in(), "out");
  ASSERT_EQ(list[0].ports.length(), 2u);
  // Two references to the same port can be different pointers, so they are compared with
  // _is_equivalent.
  EXPECT_TRUE(list[0].ports[0]->_is_equivalent(out.in()));

  // The values flow: the consumer prints what the producer writes.
  ASSERT_EQ(rtctl({"activate", "SeqConsumer0", "SeqProducer0"}).code, 0);
  EXPECT_TRUE(waitFor([&] {
    // Producer and consumer run in the same manager daemon, so the consumer's lines are in
    // producer_'s output.
    return contains(producer_->out(), "SeqConsumer0: ") && contains(producer_->out(), " [5, 5.25, 5.5]");
  })) << producer_->out();

  // The save file keeps the chosen properties, not the published ones.
  r = rtctl({"save", "-"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_TRUE(contains(r.out, "connect " + path("SeqProducer0") + ":out " + path("SeqConsumer0") + ":in -i ")) << r;
  // Only the two properties chosen with -p are written, with their full keys; dataflow_type and
  // interface_type, which rtctl added, are not between them.
  EXPECT_TRUE(contains(r.out, " --name feed -p dataport.subscription_type=new -p dataport.buffer.length=4\n")) << r;
  EXPECT_FALSE(contains(r.out, "IOR:")) << r;

  r = rtctl({"connect", "SeqProducer0:out", "SecondSeqProducer0:out"});
  EXPECT_EQ(r.code, 1) << r;
  EXPECT_TRUE(contains(r.err, "was refused: BAD_PARAMETER")) << r;
  // The refused attempt must leave the producer's existing connection to the consumer in place.
  EXPECT_EQ(connections(producer.in(), "out"), 1u);

  r = rtctl({"print", "SeqConsumer0:in"});
  EXPECT_EQ(r.code, 1) << r;
  EXPECT_TRUE(contains(r.err, "is a DataInPort, not a data out port")) << r;
}

// A producer that never stops.
class RtctlEndlessDataPorts : public RtctlDataPorts {
  std::string count() const override { return "0"; }
};

TEST_F(RtctlEndlessDataPorts, PrintAtARateUsesAPeriodicConnectionAndCtrlCEndsIt) {
  // Activated before printing starts, unlike in the test that counts from 1: here it does not
  // matter which value comes first.
  ASSERT_EQ(rtctl({"activate", "SeqProducer0"}).code, 0);
  auto print = start({"print", "SeqProducer0:out", "--rate", "20"});
  // Three printed lines show that values keep arriving before the connection is inspected.
  ASSERT_TRUE(waitFor([&] { return countLinesWith(print->out(), "]") >= 3 || !print->running(); })) << print->err();
  ASSERT_TRUE(print->running()) << print->err();
  RTC::PortService_var out = findPort(producer.in(), "out");
  RTC::ConnectorProfileList_var list = out->get_connector_profiles();
  ASSERT_EQ(list->length(), 1u);
  std::map<std::string, std::string> props;
  for (CORBA::ULong i = 0; i < list[0].properties.length(); ++i) {
    const char* v = nullptr;
    if (list[0].properties[i].value >>= v) {
      props[static_cast<const char*>(list[0].properties[i].name)] = v;
    }
  }
  EXPECT_EQ(props["dataport.subscription_type"], "periodic");
  // Compared as a number, because the rate may be written as 20 or as 20.000000.
  EXPECT_EQ(std::stod(props["dataport.publisher.push_rate"]), 20.0);

  print->signal(SIGINT);
  // An interrupt is the normal way to end an unlimited print, so it must give exit status 0, and
  // the connection must already be gone when the process has ended.
  EXPECT_EQ(print->wait(), 0) << print->err();
  EXPECT_EQ(connections(producer.in(), "out"), 0u);
}

}  // namespace
