// TessmarkRTCComp as a process: start-up with the manager's configuration,
// a library that registers nothing, manager options, and the component
// running programs on a six-axis component that drives the simulator.
#include <gtest/gtest.h>
#include <signal.h>

#include <link/StatusFile.h>

#include <chrono>
#include <memory>
#include <sstream>

#include "corvena/testsupport/Rtc.h"

using namespace corvena::testsupport;

#ifndef STANDIN_DIR
#error STANDIN_DIR must be defined
#endif

namespace {

// Starts the launcher as a child process and judges it from outside, by its naming service entry,
// its lifecycle state, its exit status and its printed text. The fixtures build on one another: a
// working folder and naming service first, then the simulator, then the arm component whose ports
// are connected to the launcher's. Configuration has to be written before the process that reads
// it starts, and a program before the activation that reads it. Runs go on in other processes, so
// tests poll for a state or a summary line before they compare output. One test puts the library
// into the manager daemon instead of the launcher.
constexpr const char* kCommon = "ManipulatorCommonInterface_Common";
// Both strings do several jobs: port name after the instance prefix, interface instance name,
// interface type name, and the key by which ports of the launcher and of the arm are looked up.
constexpr const char* kMiddle = "ManipulatorCommonInterface_Middle";

// Gives back text in every case, so a failed comparison shows whether the property was absent,
// held another type or had the wrong value. With duplicate names the first entry wins.
std::string nvValue(const SDOPackage::NVList& list, const std::string& name) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (name == static_cast<const char*>(list[i].name)) {
      const char* s = nullptr;
      // The extraction yields false when the Any holds something other than a string. The pointer
      // still belongs to the Any, so the text is copied into the returned std::string while the
      // list is alive.
      return (list[i].value >>= s) && s != nullptr ? s : "<not a string>";
    }
  }
  return "<absent>";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class LauncherTest : public ::testing::Test {
 protected:
  // Writes the plain configuration for every test; a test that needs more settings overwrites
  // rtc.conf before it launches, as LauncherStop does.
  void SetUp() override {
    dir_ = tmp_.dir("launcher");
    writeFile(dir_ + "/rtc.conf", rtcConf());
  }

  // The text ends in a newline so that callers can append further settings directly. The name
  // server address is that of this test's own naming service, which keeps components of other
  // tests out of sight.
  std::string rtcConf() const { return "corba.nameservers: " + names_.address() + "\ncorba.endpoints: 127.0.0.1\n"; }

  // The process works in dir_, so rtc.conf, program.txt and conf/other.conf are found there by
  // relative path. It returns at once: the caller must wait for the component to appear, or for
  // the process to end, before checking anything.
  std::unique_ptr<Process> launch(const std::vector<std::string>& args = {},
                                  const std::map<std::string, std::string>& env = {}) {
    return std::make_unique<Process>(binDir() + "/TessmarkRTCComp", args, dir_, dir_ + "/launcher", env);
  }

  // The naming context contains the machine's host name, so the path is put together at run time.
  // Tests with another naming format check that this path stays unbound.
  static std::string defaultName() { return hostName() + ".host_cxt/TessmarkRTC0.rtc"; }

  // Ends the launcher as Ctrl-C does: the manager shuts down, main returns 0.
  void interruptAndExpectCleanEnd(Process& p) {
    // An exit status of 0 shows that the signal was handled and main returned; death by a signal
    // would show as 128 plus the signal number.
    p.signal(SIGINT);
    EXPECT_EQ(p.wait(), 0) << p.err();
  }

  TempDir tmp_;
  NameService names_;
  std::string dir_;
};

TEST_F(LauncherTest, WithNoArgumentsTheComponentExistsUnderTheDefaultName) {
  auto p = launch();
  RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
  // The wait can end with a nil reference. Stopping here keeps the calls below from being made on
  // it, and the launcher's error output says why it did not come up.
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();

  RTC::ComponentProfile_var profile = rtc->get_component_profile();
  EXPECT_STREQ(profile->instance_name, "TessmarkRTC0");
  EXPECT_STREQ(profile->type_name, "TessmarkRTC");
  EXPECT_STRNE(profile->vendor, "");
  EXPECT_STRNE(profile->category, "");
  EXPECT_EQ(nvValue(profile->properties, "implementation_id"), "TessmarkRTC");
  EXPECT_EQ(nvValue(profile->properties, "conf.default.program_file"), "program.txt");
  EXPECT_EQ(nvValue(profile->properties, "conf.default.stop_on_error"), "on");

  // Two consumer ports with the manipulator components' interface names.
  ASSERT_EQ(profile->port_profiles.length(), 2u);
  const char* expected[] = {kCommon, kMiddle};
  for (CORBA::ULong i = 0; i < 2; ++i) {
    const RTC::PortProfile& port = profile->port_profiles[i];
    // Port names carry the instance name in front, as in
    // TessmarkRTC0.ManipulatorCommonInterface_Common, while the interface names below do not.
    EXPECT_EQ(std::string(port.name), std::string("TessmarkRTC0.") + expected[i]);
    // Fatal, because element 0 is read in the next lines and an empty sequence has none.
    ASSERT_EQ(port.interfaces.length(), 1u);
    EXPECT_STREQ(port.interfaces[0].instance_name, expected[i]);
    EXPECT_STREQ(port.interfaces[0].type_name, expected[i]);
    // REQUIRED marks the consumer side; the arm's ports provide the same interfaces, which is what
    // makes the two connectable.
    EXPECT_EQ(port.interfaces[0].polarity, RTC::REQUIRED);
  }
  EXPECT_EQ(stateOf(rtc.in()), RTC::INACTIVE_STATE);

  interruptAndExpectCleanEnd(*p);
  // A clean end also takes the name out of the naming service. The error output is compared as a
  // whole, so even a stray warning fails the test.
  EXPECT_FALSE(names_.bound(defaultName()));
  EXPECT_EQ(p->err(), "");
}

TEST_F(LauncherTest, ALibraryThatRegistersNothingEndsTheProgramAbnormally) {
  // The dynamic loader searches LD_LIBRARY_PATH, so the launcher picks up the library in
  // STANDIN_DIR, which registers no component type. Creating the component then fails.
  auto p = launch({}, {{"LD_LIBRARY_PATH", STANDIN_DIR}});
  const int status = p->wait();
  // Uses the shell's convention for death by a signal: SIGABRT is 6 on Linux, which makes 134.
  EXPECT_EQ(status, 128 + SIGABRT) << p->err();
  EXPECT_EQ(countLines(p->err(), "Component create failed."), 1) << p->err();
  EXPECT_FALSE(names_.bound(defaultName()));
}

// One way of giving the manager a naming format. The name under which the component is then bound
// shows which setting took effect: %n becomes TessmarkRTC0 and %t becomes TessmarkRTC.
struct OptionCase {
  const char* what;
  std::vector<std::string> args;
  const char* configFile;  // written as conf/other.conf beside rtc.conf, "" for none
  const char* boundName;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

// LauncherTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class LauncherOptions : public LauncherTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(LauncherOptions, ReachTheManagerUnchanged) {
  const OptionCase& c = GetParam();
  if (*c.configFile) {
    tmp_.dir("launcher/conf");
    // The file named by -f repeats the naming service and endpoint settings, so that the launcher
    // registers where this test looks for it.
    writeFile(dir_ + "/conf/other.conf", rtcConf() + c.configFile);
  }
  auto p = launch(c.args);
  RTC::RTObject_var rtc = waitForComponent(names_, c.boundName);
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();
  // The chosen format has to replace the default one, not add a second name beside it.
  EXPECT_FALSE(names_.bound(defaultName()));
  interruptAndExpectCleanEnd(*p);
}

// The last case sets the format twice: the file says file.cxt/%n.rtc, the option says
// opt.cxt/%n.rtc, and the expected name opt.cxt/TessmarkRTC0.rtc shows that the option wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherOptions,
    ::testing::Values(OptionCase{"option", {"-o", "naming.formats:%n.rtc"}, "", "TessmarkRTC0.rtc"},
                      OptionCase{"file",
                                 {"-f", "conf/other.conf"},
                                 "naming.formats: tess.cxt/%t_%n.rtc\n",
                                 "tess.cxt/TessmarkRTC_TessmarkRTC0.rtc"},
                      OptionCase{"option over file",
                                 {"-f", "conf/other.conf", "-o", "naming.formats:opt.cxt/%n.rtc"},
                                 "naming.formats: file.cxt/%n.rtc\n",
                                 "opt.cxt/TessmarkRTC0.rtc"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) {
      std::string n = info.param.what;
      for (char& ch : n) {
        // Test names may hold only letters, digits and underscores, so "option over file" becomes
        // option_over_file.
        ch = ch == ' ' ? '_' : ch;
      }
      return n;
    });

TEST_F(LauncherTest, ActivationWithoutConnectedPortsRunsNothing) {
  // The program itself is good, so the unconnected port is what is left to refuse the activation.
  writeFile(dir_ + "/program.txt", "servoON\n");
  auto p = launch();
  RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();
  activate(rtc.in());
  // The refusal is seen through the component's state, which is polled; the result of the activate
  // call is not checked.
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  EXPECT_TRUE(contains(p->err(), "TessmarkRTC0: port ManipulatorCommonInterface_Common is not connected")) << p->err();
  EXPECT_EQ(countLines(p->out(), "TessmarkRTC0: program not run"), 1) << p->out();
  EXPECT_FALSE(contains(p->out(), "line 1:"));
  interruptAndExpectCleanEnd(*p);
}

// No program.txt is written here. The parameter keeps its default, and the message has to carry
// the system's own reason for the failed open.
TEST_F(LauncherTest, AMissingProgramFileIsReported) {
  auto p = launch();
  RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();
  activate(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  EXPECT_TRUE(contains(p->err(), "TessmarkRTC0: cannot read program file program.txt: No such file or directory"))
      << p->err();
  interruptAndExpectCleanEnd(*p);
}

TEST_F(LauncherTest, HelpStartsNoManager) {
  auto p = launch({"--help"});
  EXPECT_EQ(p->wait(), 0) << p->err();
  // Searching backwards from position 0 can match only at the start, so this is a test for how the
  // output begins.
  EXPECT_EQ(p->out().rfind("Usage: ", 0), 0u) << p->out();
  EXPECT_TRUE(contains(p->out(), "program_file"));
  EXPECT_TRUE(contains(p->out(), "movePTPJointAbs <"));
  EXPECT_FALSE(names_.bound(defaultName()));
}

// A tool changes a parameter through the component's configuration
// interface; the next activation reads it.
TEST_F(LauncherTest, ParametersSetByAToolAreReadOnActivation) {
  auto p = launch();
  RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();
  SDOPackage::Configuration_var conf = rtc->get_configuration();
  CORBA::Any value;
  // The value is neither a spelling of on nor of off. No program file exists in this test either,
  // so the complaint about the switch must come without one.
  value <<= "maybe";
  ASSERT_TRUE(conf->set_configuration_parameter("stop_on_error", value));
  activate(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  EXPECT_TRUE(contains(p->err(), "TessmarkRTC0: stop_on_error must be on or off, not 'maybe'")) << p->err();
  interruptAndExpectCleanEnd(*p);
}

// The six-axis simulator, headless and unpaced, running from root/a/b.
class SimulatorTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    runtime_ = tmp_.dir("run");
    // The simulator puts its socket into this folder. The arm component and the manager daemon are
    // started with the same environment, which is how they come to the same simulator.
    env_ = {{"CORVENA_RUNTIME_DIR", runtime_}};
    simulator_ =
        std::make_unique<Process>(binDir() + "/CorvenaGUI_6Axes", std::vector<std::string>{"--headless", "--unpaced"},
                                  tmp_.dir("a/b"), tmp_.path() + "/simulator", env_);
    // Waits for the socket or for the end of the process, so a simulator that dies at start does
    // not use up the whole waiting time. The next check tells the two outcomes apart.
    ASSERT_TRUE(waitFor([&] { return fileExists(runtime_ + "/RV_3SD.sock") || !simulator_->running(); }));
    ASSERT_TRUE(simulator_->running()) << simulator_->err();
  }

  std::string runtime_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<Process> simulator_;
};

// The launcher, the simulator and the six-axis component (from root/c/d),
// all on one naming service.
class LauncherSession : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function. Without this check the
    // arm would be started although the simulator is missing.
    if (HasFatalFailure()) {
      return;
    }
    const std::string armDir = tmp_.dir("c/d");
    writeFile(armDir + "/rtc.conf", rtcConf());
    arm_ = std::make_unique<Process>(binDir() + "/CorvenaRTC_6AxesComp", std::vector<std::string>{}, armDir,
                                     tmp_.path() + "/arm", env_);
    armRtc_ = waitForComponent(names_, hostName() + ".host_cxt/CorvenaRTC_6Axes0.rtc");
    ASSERT_FALSE(CORBA::is_nil(armRtc_.in())) << arm_->err();
  }

  // Starts the launcher and connects both of its ports to the arm's.
  RTC::RTObject_ptr launchConnected(const std::vector<std::string>& args = {}) {
    launcher_ = launch(args);
    RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
    if (CORBA::is_nil(rtc.in())) {
      // Fatal assertions work only in functions that return void, so the failure is recorded here
      // and the nil reference handed back.
      ADD_FAILURE() << launcher_->err();
      return rtc._retn();
    }
    for (const char* port : {kCommon, kMiddle}) {
      RTC::PortService_var mine = findPort(rtc.in(), port);
      RTC::PortService_var theirs = findPort(armRtc_.in(), port);
      EXPECT_FALSE(CORBA::is_nil(mine.in()) || CORBA::is_nil(theirs.in())) << port;
      EXPECT_EQ(connectPorts(mine.in(), theirs.in()), RTC::RTC_OK) << port;
    }
    return rtc._retn();
  }

  // Waits for the summary line of a run (the first, or the `index`-th) and returns it.
  std::string summary(std::size_t index = 0) {
    std::string line;
    waitFor([&] {
      std::istringstream in(launcher_->out());
      std::vector<std::string> found;
      std::string l;
      // Only complete lines count.
      while (std::getline(in, l) && !in.eof()) {
        // The prefix also matches "program not run", the line of a refused activation. After one
        // refusal the first real run is therefore found at index 1, not 0.
        if (l.rfind("TessmarkRTC0: program ", 0) == 0) {
          found.push_back(l);
        }
      }
      if (found.size() <= index) {
        return false;
      }
      line = found[index];
      return true;
    });
    return line;
  }

  // Members are destroyed in reverse order: the reference to the arm first, then the launcher,
  // then the arm, and after them the simulator and the naming service of the base classes. Each
  // process object thus goes before those its process depends on.
  std::unique_ptr<Process> arm_;
  std::unique_ptr<Process> launcher_;
  RTC::RTObject_var armRtc_;
};

TEST_F(LauncherSession, AProgramDrivesTheSimulator) {
  writeFile(dir_ + "/program.txt",
            "# servo on, one move, read it back\n"
            "servoON\n"
            "\n"
            "movePTPJointAbs 10,20,30,0,45,30\n"
            "getFeedbackPosJoint   # joint angles\n");
  RTC::RTObject_var rtc = launchConnected();
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  EXPECT_EQ(activate(rtc.in()), RTC::RTC_OK) << launcher_->err();
  EXPECT_EQ(summary(), "TessmarkRTC0: program finished: 3 of 3 operations succeeded")
      << launcher_->out() << launcher_->err();
  const std::string out = launcher_->out();
  EXPECT_TRUE(contains(out, "line 2: servoON: 0 ")) << out;
  EXPECT_TRUE(contains(out, "line 4: movePTPJointAbs: 0 ")) << out;
  EXPECT_TRUE(contains(out, "line 5: getFeedbackPosJoint: 0 ")) << out;
  // The sixth joint is commanded as 30 and reads back as -30, here and in the simulator's record
  // below. The printed list has a seventh value, which the comparison with the record leaves out.
  EXPECT_TRUE(contains(out, "position = [10, 20, 30, 0, 45, -30, 100]")) << out;
  // Lines in program order.
  EXPECT_LT(out.find("line 2:"), out.find("line 4:"));
  EXPECT_LT(out.find("line 4:"), out.find("line 5:"));
  // A run without failures leaves the component active; it does not deactivate itself.
  EXPECT_EQ(stateOf(rtc.in()), RTC::ACTIVE_STATE);

  // The simulator's own answer to the query.
  corvena::StatusRecord record;
  // The simulator runs in a/b, and the file appears two folders up, in the root of the temporary
  // folder. Fatal, since the loop below reads the record.
  ASSERT_TRUE(corvena::readStatusFile(tmp_.path() + "/Info.dat", 7, record));
  const double joints[] = {10, 20, 30, 0, 45, -30};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(record.line2[i], joints[i], 0.01) << "joint " << i + 1;
  }
  interruptAndExpectCleanEnd(*launcher_);
}

TEST_F(LauncherSession, AProgramWithABadLineRunsNothing) {
  writeFile(dir_ + "/program.txt",
            "servoON\n"
            "movePTPJointAbs 10,20,30,0,45,30\n"
            "getFeedbackPosJoint\n"
            "jump 3\n"
            "movePTPJointAbs 10,twenty,30,0,45,30\n");
  RTC::RTObject_var rtc = launchConnected();
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  activate(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  const std::string err = launcher_->err();
  EXPECT_TRUE(contains(err, "program.txt: line 4: ")) << err;
  EXPECT_TRUE(contains(err, "program.txt: line 5: ")) << err;
  EXPECT_TRUE(contains(err, "TessmarkRTC0: 2 bad lines in program.txt, nothing run")) << err;
  EXPECT_FALSE(contains(launcher_->out(), "line 1:")) << launcher_->out();
  EXPECT_FALSE(fileExists(tmp_.path() + "/Info.dat"));  // no query reached the simulator

  // Mended and run again: the servo is still off, so the move is refused
  // and the arm is where it started.
  writeFile(dir_ + "/program.txt", "movePTPJointAbs 10,20,30,0,45,30\ngetFeedbackPosJoint\n");
  // A component in its error state has to be reset to inactive before it can be activated again,
  // so the test waits for that state first.
  reset(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::INACTIVE_STATE; }));
  activate(rtc.in());
  // Index 1 skips the "program not run" line of the first activation. The move counts among the
  // two successes, so it is the position in the next check that shows the arm did not move.
  EXPECT_EQ(summary(1), "TessmarkRTC0: program finished: 2 of 2 operations succeeded") << launcher_->out();
  EXPECT_TRUE(contains(launcher_->out(), "position = [0, 0, 90, 0, 90, -0, 100]")) << launcher_->out();
  interruptAndExpectCleanEnd(*launcher_);
}

// Only the common port connected: a program of common operations runs, one
// that also needs the middle interface is refused before anything runs.
TEST_F(LauncherSession, OnlyTheInterfacesAProgramUsesMustBeConnected) {
  // Started without launchConnected, which would connect both ports.
  launcher_ = launch();
  RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << launcher_->err();
  RTC::PortService_var mine = findPort(rtc.in(), kCommon);
  RTC::PortService_var theirs = findPort(armRtc_.in(), kCommon);
  ASSERT_EQ(connectPorts(mine.in(), theirs.in()), RTC::RTC_OK);

  writeFile(dir_ + "/program.txt", "servoON\ngetFeedbackPosJoint\nmovePTPJointAbs 10,20,30,0,45,30\n");
  activate(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  EXPECT_TRUE(contains(launcher_->err(),
                       "TessmarkRTC0: port ManipulatorCommonInterface_Middle is not connected "
                       "(needed from line 3 of program.txt on)"))
      << launcher_->err();
  // The first two lines could have run, but the ports are checked for the whole program
  // beforehand.
  EXPECT_FALSE(contains(launcher_->out(), "line 1:"));

  writeFile(dir_ + "/program.txt", "servoON\ngetFeedbackPosJoint\n");
  reset(rtc.in());
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::INACTIVE_STATE; }));
  activate(rtc.in());
  EXPECT_EQ(summary(1), "TessmarkRTC0: program finished: 2 of 2 operations succeeded") << launcher_->out();
  EXPECT_TRUE(contains(launcher_->out(), "position = [0, 0, 90, 0, 90, -0, 100]")) << launcher_->out();
  interruptAndExpectCleanEnd(*launcher_);
}

// The library is also an ordinary module: the manager daemon loads it
// beside the six-axis module, connects the two components and activates the
// operation-command component, which runs its program at once.
TEST_F(SimulatorTest, TheManagerDaemonHostsTheLibraryBesideTheArm) {
  const std::string daemonDir = tmp_.dir("e/f");
  writeFile(daemonDir + "/rtc.conf", rtcConf());
  writeFile(daemonDir + "/program.txt", "servoON\nmovePTPJointAbs 5,10,15,0,30,0\ngetFeedbackPosJoint\n");
  const std::string bin = binDir();
  const std::string ports[] = {kCommon, kMiddle};
  std::string preconnect;
  for (const std::string& port : ports) {
    // Builds a comma-separated list with one entry per port, such as
    // TessmarkRTC0.X?port=CorvenaRTC_6Axes0.X for a port X. The comma is put in front of every
    // entry but the first.
    preconnect +=
        (preconnect.empty() ? "" : ",") + std::string("TessmarkRTC0.") + port + "?port=CorvenaRTC_6Axes0." + port;
  }
  // The daemon gets everything through options: both modules to load, both components to create,
  // their connections, and the activation of TessmarkRTC0. The test itself makes no call on the
  // components.
  Process daemon(bin + "/rtcd",
                 {"-o", "manager.modules.load_path:" + bin, "-o",
                  "manager.modules.preload:CorvenaRTC_6Axes.so,libtessmarkrtc.so(TessmarkRTCInit)", "-o",
                  "manager.components.precreate:CorvenaRTC_6Axes,TessmarkRTC", "-o",
                  "manager.components.preconnect:" + preconnect, "-o", "manager.components.preactivation:TessmarkRTC0"},
                 daemonDir, daemonDir + "/rtcd", env_);
  std::string out;
  // Ends on a finished run, a stopped run or a dead daemon, so failures show up without the full
  // wait. The text of the last poll stays in `out` for the checks below.
  EXPECT_TRUE(waitFor([&] {
    out = daemon.out();
    return contains(out, "TessmarkRTC0: program finished") || contains(out, "TessmarkRTC0: program stopped") ||
           !daemon.running();
  })) << out
      << daemon.err();
  EXPECT_TRUE(contains(out, "TessmarkRTC0: program finished: 3 of 3 operations succeeded\n")) << out << daemon.err();
  EXPECT_TRUE(contains(out, "position = [5, 10, 15, 0, 30, -0, 100]")) << out;
  EXPECT_TRUE(names_.bound(hostName() + ".host_cxt/TessmarkRTC0.rtc"));
  daemon.signal(SIGINT);
  EXPECT_EQ(daemon.wait(), 0) << daemon.err();
}

// One setting of stop_on_error with the summary, the final state and the fate of the line after
// the failed one that follow from it.
struct StopCase {
  const char* what;
  std::vector<std::string> args;
  const char* summary;
  RTC::LifeCycleState state;
  bool thirdLineRuns;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << "stop_on_error " << c.what; }

class LauncherStop : public LauncherSession, public ::testing::WithParamInterface<StopCase> {};

// The program file named in the manager's configuration; a speed ratio
// the component refuses (-3) on line 2.
TEST_P(LauncherStop, AFailedOperationStopsTheRunUnlessToldOtherwise) {
  const StopCase& c = GetParam();
  tmp_.dir("launcher/programs");
  writeFile(dir_ + "/programs/speed.txt", "servoON\nsetSpeedJoint 150\ngetFeedbackPosJoint\n");
  // Replaces the rtc.conf written by SetUp, so this has to come before the launch. The key begins
  // with the component's category, then its type name.
  writeFile(dir_ + "/rtc.conf",
            rtcConf() + "OperationCommand.TessmarkRTC.conf.default.program_file: programs/speed.txt\n");
  RTC::RTObject_var rtc = launchConnected(c.args);
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  activate(rtc.in());
  EXPECT_EQ(summary(), c.summary) << launcher_->out() << launcher_->err();
  const std::string out = launcher_->out();
  EXPECT_TRUE(contains(out, "line 2: setSpeedJoint: -3 ")) << out;
  // Comparing the two truth values checks both directions: the third line must be there in one
  // case and missing in the other.
  EXPECT_EQ(contains(out, "line 3: getFeedbackPosJoint: 0 "), c.thirdLineRuns) << out;
  // Polled, since the state may change only after the summary has been printed.
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == c.state; })) << stateOf(rtc.in());
  interruptAndExpectCleanEnd(*launcher_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherStop,
    ::testing::Values(
        StopCase{"on",
                 {},
                 "TessmarkRTC0: program stopped at line 2: 1 of 3 operations succeeded, 1 failed, 1 not run",
                 RTC::ERROR_STATE,
                 false},
        StopCase{"off",
                 {"-o", "OperationCommand.TessmarkRTC.conf.default.stop_on_error:off"},
                 "TessmarkRTC0: program finished with errors: 2 of 3 operations succeeded, 1 failed (failed: line 2)",
                 RTC::ACTIVE_STATE,
                 true}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.what); });

}  // namespace

namespace {

struct LimitCase {
  const char* what;
  const char* program;
  std::vector<std::string> args;
  const char* line;  // the line the run stops at, as printed
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class LauncherLimits : public LauncherSession, public ::testing::WithParamInterface<LimitCase> {};

// The arm's component stopped (SIGSTOP) after the ports were connected: the
// first call ends at its limit, the run stops there and the component goes
// to its error state; the rest of the program does not run.
TEST_P(LauncherLimits, ACallToAStoppedArmEndsAtItsLimit) {
  const LimitCase& c = GetParam();
  writeFile(dir_ + "/program.txt", c.program);
  RTC::RTObject_var rtc = launchConnected(c.args);
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  // A stopped process keeps its sockets open, so the call is not refused but simply gets no
  // answer. Only the caller's own time limit can end it.
  kill(arm_->pid(), SIGSTOP);
  // Wakes the arm on every way out of the test, a failed fatal assertion included. On the normal
  // path the arm has been woken already, and a second SIGCONT does nothing to a running process.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{arm_->pid()};
  const pid_t arm = arm_->pid();
  const auto start = std::chrono::steady_clock::now();
  activate(rtc.in());
  EXPECT_EQ(summary(), "TessmarkRTC0: program stopped at line 1: 0 of 2 operations succeeded, 1 failed, 1 not run")
      << launcher_->out() << launcher_->err();
  // Both cases set their limit to 1 s, and 2.5 s are allowed for the rest, so the run must end
  // within 3.5 s of the activation. A call that ignored its limit would fail here.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1 + 2.5);
  EXPECT_TRUE(contains(launcher_->out(), c.line)) << launcher_->out();
  EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; }));
  kill(arm, SIGCONT);  // the launcher's shutdown tells the arm's ports of the connections it drops
  interruptAndExpectCleanEnd(*launcher_);
}

// getState falls under call_timeout and goHome under move_timeout. Each case shortens only the
// limit that applies to its first line, and the message must name that parameter and the port.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherLimits,
    ::testing::Values(
        LimitCase{"call",
                  "getState\nservoON\n",
                  {"-o", "OperationCommand.TessmarkRTC.conf.default.call_timeout:1"},
                  "line 1: getState: the manipulator component (port ManipulatorCommonInterface_Common) did not "
                  "answer within 1 s (the limit of calls that do not move the arm); parameter call_timeout sets the "
                  "limit\n"},
        LimitCase{"move",
                  "goHome\nservoON\n",
                  {"-o", "OperationCommand.TessmarkRTC.conf.default.move_timeout:1"},
                  "line 1: goHome: the manipulator component (port ManipulatorCommonInterface_Middle) did not answer "
                  "within 1 s (the limit of a move, which may last as long as its motion); parameter move_timeout "
                  "sets the limit\n"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.what); });

// Limits that are no number of seconds refuse the activation.
TEST_F(LauncherTest, LimitsThatAreNoSecondsRefuseTheActivation) {
  writeFile(dir_ + "/program.txt", "getState\n");
  // Zero, a negative number and a word are each refused. Every value gets a new launcher under the
  // same name, so the previous one must have ended before the next is looked up.
  for (const char* bad : {"call_timeout:0", "move_timeout:-1", "call_timeout:soon"}) {
    auto p = launch({"-o", std::string("OperationCommand.TessmarkRTC.conf.default.") + bad});
    RTC::RTObject_var rtc = waitForComponent(names_, defaultName());
    ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p->err();
    activate(rtc.in());
    EXPECT_TRUE(waitFor([&] { return stateOf(rtc.in()) == RTC::ERROR_STATE; })) << bad;
    EXPECT_TRUE(waitFor([&] { return contains(p->err(), "must be a number of seconds above 0"); }, 10))
        << bad << ": " << p->err();
    interruptAndExpectCleanEnd(*p);
  }
}

}  // namespace
