// Set-up mistakes that would otherwise leave no trace, against component
// processes: a live component without its simulator, a key that names no
// parameter, a value a parameter does not take, '=' for ':' in an -o option,
// and a component started before its naming service.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

std::string option(const std::string& name, const std::string& value) {
  return "IndustrialRobot.CorvenaRTC_6Axes.conf.default." + name + ":" + value;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int getState(const Target& t) {
  CORBA::ULong w = 0;
  return RETURN_ID_var(t.common->getState(w))->id;
}

// A component program run to its end (a usage error, say), its output merged.
struct Ended {
  int status;
  std::string out;
};
Ended runComponent(const std::vector<std::string>& args) {
  testsupport::TempDir dir;
  Process p(binDir() + "/CorvenaRTC_6AxesComp", args, dir.path(), Logs::merged(dir.file("out")), {}, {"DISPLAY"});
  const int status = p.wait(30);
  return {status, p.out()};
}

}  // namespace

// Its simulator missing (a name no simulator serves): one line naming the
// channel and the runtime folder looked in, however many calls fail; one
// line once the simulator is there.
TEST(SetupMessages, ALiveComponentSaysWhereItLookedForItsSimulatorAndWhenItIsFound) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, {option("mode", "live"), option("simulator", "arm9")});
  const Target t = s.target();
  EXPECT_EQ(getState(t), kNotReady);
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, kNotReady);
  EXPECT_EQ(getState(t), kNotReady);
  const std::string missing = "CorvenaRTC_6Axes: live mode: no simulator at channel RV_3SD.arm9 (" + s.root().root() +
                              "/RV_3SD.arm9.sock, runtime folder from $CORVENA_RUNTIME_DIR)";
  EXPECT_TRUE(waitFor([&] { return has(s.componentLog(), missing); }, 10)) << s.componentLog();
  EXPECT_EQ(testsupport::countLinesWith(s.componentLog(), "no simulator at channel"), 1) << s.componentLog();

  auto sim = s.simulator("CorvenaGUI_6Axes", false, {"--name", "arm9"});
  EXPECT_EQ(getState(t), 0);
  EXPECT_EQ(getState(t), 0);
  EXPECT_TRUE(waitFor([&] { return has(s.componentLog(), "simulator found at channel RV_3SD.arm9"); }, 10));
  EXPECT_EQ(testsupport::countLinesWith(s.componentLog(), "simulator found"), 1) << s.componentLog();
}

// A key under the component's conf. that names none of its parameters is
// said once at start, with the parameter it probably means; the parameter
// keeps its default.
TEST(SetupMessages, AKeyThatNamesNoParameterIsSaidOnceWithADidYouMean) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, {option("mdoe", "live")});
  auto sim = s.simulator("CorvenaGUI_6Axes");
  const Target t = s.target();
  // Classic mode: a move with the servo off is answered 0, not -4.
  JointPos j;
  j.length(6);
  for (CORBA::ULong i = 0; i < 6; ++i) j[i] = 0;
  EXPECT_EQ(RETURN_ID_var(t.middle->movePTPJointAbs(j))->id, 0);
  EXPECT_EQ(getState(t), 0);
  const std::string log = s.componentLog();
  EXPECT_TRUE(has(log,
                  "CorvenaRTC_6Axes0: configuration: conf.default.mdoe names no parameter (did you mean "
                  "mode?); the parameters are mode, simulator, simulator_timeout"))
      << log;
  EXPECT_EQ(testsupport::countLinesWith(log, "mdoe"), 1) << log;
}

// A value the parameter does not take: the start-up line and the refusal
// of a tool name the component and the valid values.
TEST(SetupMessages, AnInvalidValueNamesTheComponentAndTheValidValues) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, {option("mode", "Live")});
  const Target t = s.target();
  EXPECT_EQ(getState(t), kNotReady);  // classic: the file is not rewritten
  EXPECT_TRUE(waitFor(
      [&] {
        return has(s.componentLog(),
                   "CorvenaRTC_6Axes0: configuration parameter mode of set default: 'Live' is not "
                   "a valid value (one of classic, live)");
      },
      10))
      << s.componentLog();

  const std::string log = s.root().root() + "/rtctl.log";
  Process rtctl(binDir() + "/rtctl", {"-n", s.nameserver(), "conf", "CorvenaRTC_6Axes0", "set", "mode", "Live"},
                s.root().root(), Logs::merged(log));
  EXPECT_EQ(rtctl.wait(30), 1);
  EXPECT_TRUE(has(rtctl.out(), "CorvenaRTC_6Axes0"));
  EXPECT_TRUE(has(rtctl.out(), "'Live' is not a valid value of mode (one of classic, live)")) << rtctl.out();
}

// '=' for ':' would put the value into the key and lose it: a usage error.
TEST(SetupMessages, AnEqualsSignForTheColonIsAUsageError) {
  const Ended e = runComponent({"-o", "corba.nameservers=localhost:2931"});
  EXPECT_EQ(e.status, 2) << e.out;
  EXPECT_TRUE(has(e.out,
                  "option -o 'corba.nameservers=localhost:2931': a setting is key:value, not key=value "
                  "(-o corba.nameservers:localhost:2931)"))
      << e.out;
}

// Started before its naming service: the component says it tries again and
// how often, and registers once the service is up.
TEST(SetupMessages, StartedBeforeTheNamingServiceItSaysItRetriesAndRegisters) {
  TempRoot root;
  const int port = testsupport::freePort();
  const std::string address = "127.0.0.1:" + std::to_string(port);
  Process component(
      binDir() + "/CorvenaRTC_6AxesComp",
      {"-o", "corba.nameservers:" + address, "-o", "corba.endpoints:127.0.0.1", "-o", "naming.update.interval:0.5"},
      root.workDir(), Logs::merged(root.root() + "/component.log"), {{"CORVENA_RUNTIME_DIR", root.root()}},
      {"DISPLAY"});
  const std::string waiting = "cannot reach the naming service at " + address;
  ASSERT_TRUE(waitFor([&] { return has(component.out(), waiting); }, 30)) << component.out();
  EXPECT_TRUE(has(component.out(),
                  "CorvenaRTC_6Axes0.rtc is not registered there yet: tried again every 0.5 s "
                  "(naming.update.interval) until it is"))
      << component.out();

  testsupport::TempDir data("corvena-names");
  Process names("/usr/bin/omniNames",
                {"-start", std::to_string(port), "-always", "-datadir", data.path(), "-errlog", data.file("errlog"),
                 "-ORBendPoint", "giop:tcp:" + address},
                data.path(), data.file("omniNames"));
  EXPECT_TRUE(waitFor([&] { return has(component.out(), "naming service " + address + " reached"); }, 30))
      << component.out();
  const std::string bound = testsupport::hostName() + ".host_cxt/CorvenaRTC_6Axes0.rtc";
  EXPECT_TRUE(waitFor(
      [&] {
        try {
          CORBA::Object_var obj = orbs.orb()->string_to_object(("corbaloc:iiop:" + address + "/NameService").c_str());
          CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(obj);
          CORBA::Object_var rtc = root->resolve(testsupport::toName(bound));
          return !CORBA::is_nil(rtc);
        } catch (const CORBA::Exception&) {
          return false;
        }
      },
      30));
  EXPECT_EQ(testsupport::countLinesWith(component.out(), "cannot reach"), 1) << component.out();
}

// rtctl cat shows the arm's model beside the profile's fixed description.
TEST(SetupMessages, TheProfileNamesTheModelBesideTheDescription) {
  Session s(orbs.orb(), model6Axes());
  const std::string log = s.root().root() + "/cat.log";
  Process rtctl(binDir() + "/rtctl", {"-n", s.nameserver(), "cat", "CorvenaRTC_6Axes0"}, s.root().root(),
                Logs::merged(log));
  EXPECT_EQ(rtctl.wait(30), 0) << rtctl.out();
  EXPECT_TRUE(has(rtctl.out(), "  Description: ModuleDescription (model six-axis articulated arm RV-3SD)\n"))
      << rtctl.out();
}
