// Several arms side by side on one naming service: two six-axis arms, each
// simulator started with --name and its component with --instance-name and
// the simulator parameter, and a SCARA arm under its default names. Each is
// driven and read back through its own component with manipctl; a component
// that would take a name a live one holds refuses to start, and so does a
// manager daemon's second instance beyond max_instance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvena/testsupport/Rtc.h"

using namespace corvena::testsupport;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What a finished program leaves: its exit code and its two output streams, kept apart so that a
// test can look for a refusal on stderr alone.
struct Result {
  int code;
  std::string out;
  std::string err;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "exit " << r.code << "\n--- out\n" << r.out << "--- err\n" << r.err;
}

// The numbers of the first "position = [...]" line of manipctl's output.
std::vector<double> position(const std::string& out) {
  const std::size_t at = out.find("position = [");
  std::vector<double> values;
  if (at == std::string::npos) {
    return values;
  }
  // The marker is 12 characters long, so the list starts at at + 12 and ends before the bracket:
  // in "position = [10, 20]" the bracket is at 18, which leaves 18 - 0 - 12 = 6 characters, "10,
  // 20".
  std::string list = out.substr(at + 12, out.find(']', at) - at - 12);
  std::replace(list.begin(), list.end(), ',', ' ');
  std::istringstream in(list);
  // Commas are blanks by now, so the stream reads number after number and stops at the end or at
  // the first text that is none. Callers must check the size, as a missing line gives an empty
  // vector.
  for (double v; in >> v;) {
    values.push_back(v);
  }
  return values;
}

// Gives the processes of a test one naming service and one runtime folder, so that only their
// names keep the arms apart. Processes are locals of the tests and are therefore destroyed before
// the naming service and the folders they use.
class SideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = tmp_.dir("run");
    ::chmod(runtime_.c_str(), 0700);
  }

  // One arm from root/<folder>: its simulator in s/t, its component in c/d.
  struct Arm {
    std::unique_ptr<Process> simulator;
    // Declared after the simulator, so it is destroyed first and the component does not outlive
    // its simulator.
    std::unique_ptr<Process> component;
  };
  Arm startArm(const std::string& folder, const std::string& model, const std::string& name) {
    Arm arm;
    std::vector<std::string> simArgs{"--headless", "--unpaced"};
    std::vector<std::string> compArgs = managerOptions();
    // One name serves three purposes and has to be the same in each: for "left" the simulator gets
    // --name left, the component --instance-name left, and the key
    // IndustrialRobot.left.conf.default.simulator the value left. An empty name adds no option,
    // which leaves both programs on their defaults.
    if (!name.empty()) {
      simArgs.insert(simArgs.end(), {"--name", name});
      compArgs.insert(compArgs.end(),
                      {"--instance-name", name, "-o", "IndustrialRobot." + name + ".conf.default.simulator:" + name});
    }
    arm.simulator = std::make_unique<Process>(programPath("CorvenaGUI_" + model), simArgs, tmp_.dir(folder + "/s/t"),
                                              tmp_.file(folder + "-simulator"), env());
    arm.component = std::make_unique<Process>(programPath("CorvenaRTC_" + model + "Comp"), compArgs,
                                              tmp_.dir(folder + "/c/d"), tmp_.file(folder + "-component"), env());
    return arm;
  }

  std::vector<std::string> managerOptions() const {
    return {"-o", "corba.nameservers:" + names_.address(), "-o", "corba.endpoints:127.0.0.1"};
  }
  Process::Env env() const { return {{"CORVENA_RUNTIME_DIR", runtime_}}; }
  std::string path(const std::string& instance) const { return hostName() + ".host_cxt/" + instance + ".rtc"; }

  Result run(const std::string& program, std::vector<std::string> args) {
    args.insert(args.begin(), {"-n", names_.address()});
    // The run number gives each call output files of its own, so a later rtctl or manipctl run
    // does not write over the output of an earlier one.
    Process p(programPath(program), args, tmp_.path(), tmp_.file(program + std::to_string(++runs_)), env());
    const int code = p.wait(120);
    return {code, p.out(), p.err()};
  }
  // A program that is expected to end by itself.
  Result ended(Process& p) {
    // Waits before reading, so that the output is complete when it is compared.
    const int code = p.wait(60);
    return {code, p.out(), p.err()};
  }

  TempDir tmp_{"corvena-side-by-side"};
  NameService names_;
  std::string runtime_;
  int runs_ = 0;
};

TEST_F(SideBySide, TwoSixAxisArmsAndAScaraEachAnswerThroughTheirOwnComponent) {
  Arm left = startArm("left", "6Axes", "left");
  Arm right = startArm("right", "6Axes", "right");
  Arm scara = startArm("scara", "4Axes", "");
  struct Started {
    std::string instance;
    std::string channel;
    Arm* arm;
  };
  // The socket file is named after the channel: the model's name, then a dot and the --name value
  // if one was given.
  for (const Started& s : {Started{"left", "RV_3SD.left", &left}, Started{"right", "RV_3SD.right", &right},
                           Started{"CorvenaRTC_4Axes0", "HS_4535G", &scara}}) {
    // A simulator that exits ends the wait too, so a failed start is reported at once with its
    // stderr by the check below instead of after the full wait.
    EXPECT_TRUE(waitFor([&] {
      return fileExists(runtime_ + "/" + s.channel + ".sock") || !s.arm->simulator->running();
    })) << s.arm->simulator->err();
    ASSERT_TRUE(s.arm->simulator->running()) << s.arm->simulator->err();
    RTC::RTObject_var rtc = waitForComponent(names_, path(s.instance));
    ASSERT_FALSE(CORBA::is_nil(rtc.in())) << s.arm->component->err();
  }

  Result r = run("rtctl", {"ls"});
  ASSERT_EQ(r.code, 0) << r;
  std::vector<std::string> listed;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    listed.push_back(line);
  }
  // Sorted, because the order rtctl lists in does not matter here. The expected list is in the
  // same order, capitals before small letters, and full equality also rules out further entries.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{path("CorvenaRTC_4Axes0"), path("left"), path("right")})) << r;

  // Each arm moves to its own pose and reports it.
  struct Move {
    std::string component;
    std::string target;
    std::vector<double> expected;
  };
  const std::vector<Move> moves = {
      {"left", "10,20,30,0,45,0", {10, 20, 30, 0, 45, 0}},
      {"right", "-10,-20,40,5,15,0", {-10, -20, 40, 5, 15, 0}},
      {"CorvenaRTC_4Axes0", "30,40,50,20", {30, 40, 50, 20}},
  };
  for (const Move& m : moves) {
    r = run("manipctl", {m.component, "servoON", "--", "movePTPJointAbs", m.target});
    EXPECT_EQ(r.code, 0) << m.component << "\n" << r;
  }
  // Read back only after all the arms have moved: had the right arm's move reached the left
  // simulator, left would now report -10 for joint 1 instead of 10.
  for (const Move& m : moves) {
    r = run("manipctl", {m.component, "getFeedbackPosJoint"});
    ASSERT_EQ(r.code, 0) << m.component << "\n" << r;
    std::vector<double> got = position(r.out);
    // Checked before the resize, which would fill a short list with zeros and let a joint whose
    // target is 0 pass unread. A longer list is cut to the joints that were commanded.
    ASSERT_GE(got.size(), m.expected.size()) << m.component << "\n" << r;
    got.resize(m.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], m.expected[i], 0.01) << m.component << " joint " << i + 1 << "\n" << r;
    }
  }

  // A further component that would take a name a live one holds does not
  // start, and says who holds it and which option picks another name.
  struct Refusal {
    std::string model;
    std::string name;
    std::string holder;
  };
  // One clash for a name given by option and one for the default name, where the empty name stands
  // for CorvenaRTC_4Axes0.
  for (const Refusal& c : {Refusal{"6Axes", "left", "left (type CorvenaRTC_6Axes)"},
                           Refusal{"4Axes", "", "CorvenaRTC_4Axes0 (type CorvenaRTC_4Axes)"}}) {
    std::vector<std::string> args = managerOptions();
    if (!c.name.empty()) {
      args.insert(args.end(), {"--instance-name", c.name});
    }
    Process again(programPath("CorvenaRTC_" + c.model + "Comp"), args, tmp_.dir("again/c/d"),
                  tmp_.file("again-" + c.model), env());
    r = ended(again);
    EXPECT_EQ(r.code, 1) << r;
    const std::string held = c.name.empty() ? path("CorvenaRTC_4Axes0") : path(c.name);
    EXPECT_TRUE(contains(r.err, "its name " + held + " on naming service " + names_.address() + " is held by " +
                                    c.holder +
                                    ", which still answers; give this one another instance name "
                                    "(--instance-name NAME)"))
        << r;
  }
  // The holders keep their names and answer as before.
  r = run("rtctl", {"ls"});
  // One line for each of the three holders: the refused components have neither added an entry nor
  // removed one.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r;
  r = run("manipctl", {"left", "getFeedbackPosJoint"});
  // Index 4 is joint 5, which the left arm was sent to 45 degrees with. at() throws on a short
  // list, so missing output fails the test.
  EXPECT_NEAR(position(r.out).at(4), 45, 0.01) << r;
}

TEST_F(SideBySide, AMissingOrBadInstanceNameEndsTheLauncherBeforeItStarts) {
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::string rule = "an instance name is 1 to 64 letters, digits, '_' or '-', not starting with '-'";
  // Covers both spellings, a separate argument and the = form. A bare --instance-name comes last
  // on the command line, so nothing follows it as a value; a following -o is taken as the name and
  // refused for its leading '-'; 65 letters are one more than the rule allows.
  for (const Case& c : {Case{{"--instance-name"}, "--instance-name needs a name"},
                        Case{{"--instance-name", "a.b"}, "--instance-name 'a.b': " + rule},
                        Case{{"--instance-name=a/b"}, "--instance-name 'a/b': " + rule},
                        Case{{"--instance-name", "-o"}, "--instance-name '-o': " + rule},
                        Case{{"--instance-name="}, "--instance-name '': " + rule},
                        Case{{"--instance-name", std::string(65, 'a')}, rule}}) {
    std::vector<std::string> args = managerOptions();
    args.insert(args.end(), c.args.begin(), c.args.end());
    Process p(programPath("CorvenaRTC_6AxesComp"), args, tmp_.dir("bad/c/d"), tmp_.file("bad"), env());
    const Result r = ended(p);
    // A bad name is exit code 2, unlike a well-formed name that is already held, which ends with
    // 1.
    EXPECT_EQ(r.code, 2) << r;
    EXPECT_EQ(countLinesWith(r.err, "CorvenaRTC_6AxesComp: --instance-name"), 1) << r;
    EXPECT_TRUE(contains(r.err, c.says)) << r;
  }
  // The = form names it too.
  std::vector<std::string> args = managerOptions();
  args.push_back("--instance-name=arm_2");
  Process p(programPath("CorvenaRTC_6AxesComp"), args, tmp_.dir("good/c/d"), tmp_.file("good"), env());
  RTC::RTObject_var rtc = waitForComponent(names_, path("arm_2"));
  ASSERT_FALSE(CORBA::is_nil(rtc.in())) << p.err();
  // The naming service shows only the name it was registered under; the profile shows that the
  // component itself took it as its instance name.
  RTC::ComponentProfile_var profile = rtc->get_component_profile();
  EXPECT_EQ(std::string(profile->instance_name), "arm_2");
  EXPECT_EQ(p.stop(SIGTERM), 0) << p.err();
}

TEST_F(SideBySide, AManagerDaemonRefusesAnInstanceBeyondMaxInstanceNamingTheHolder) {
  std::vector<std::string> args = managerOptions();
  // Both instances are asked for in one comma-separated value, left first, so left takes the
  // single place that max_instance allows and right is the one refused.
  args.insert(args.end(),
              {"-o", "manager.modules.load_path:" + binDir(), "-o", "manager.modules.preload:CorvenaRTC_6Axes.so", "-o",
               "manager.components.precreate:CorvenaRTC_6Axes?instance_name=left,"
               "CorvenaRTC_6Axes?instance_name=right"});
  Process daemon(programPath("rtcd"), args, tmp_.dir("d/m/n"), tmp_.file("rtcd"), env());
  RTC::RTObject_var left = waitForComponent(names_, path("left"));
  ASSERT_FALSE(CORBA::is_nil(left.in())) << daemon.err();
  EXPECT_TRUE(waitFor([&] {
    return contains(daemon.err(),
                    "rtcd: cannot create component CorvenaRTC_6Axes?instance_name=right: "
                    "max_instance 1 of CorvenaRTC_6Axes reached, held by left; run another one in a "
                    "manager of its own under an instance name of its own (CorvenaRTC_6AxesComp "
                    "--instance-name NAME");
  })) << daemon.err();
  // Checked after the refusal has been printed; before that, an unbound name could just mean that
  // the daemon had not got to it yet.
  EXPECT_FALSE(names_.bound(path("right")));
  // The refusal costs only the second instance: the daemon runs on and later ends with 0 on
  // SIGTERM.
  EXPECT_TRUE(daemon.running());

  // The right arm in a manager of its own, as the message says.
  std::vector<std::string> own = managerOptions();
  own.insert(own.end(), {"--instance-name", "right"});
  Process right(programPath("CorvenaRTC_6AxesComp"), own, tmp_.dir("r/c/d"), tmp_.file("right"), env());
  RTC::RTObject_var r = waitForComponent(names_, path("right"));
  EXPECT_FALSE(CORBA::is_nil(r.in())) << right.err();
  EXPECT_EQ(right.stop(SIGTERM), 0) << right.err();
  EXPECT_EQ(daemon.stop(SIGTERM), 0) << daemon.err();
}

}  // namespace
