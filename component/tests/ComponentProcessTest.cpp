// End to end: component processes started through the RT-middleware, found
// in a private naming service and driven over their two service ports,
// against a stand-in simulator or the real headless simulator.
#include <gtest/gtest.h>
#include <link/Channel.h>
#include <link/CommandCodes.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "corvena/Manipulator.h"
#include "JaraArmClient.h"
#include "ComponentSession.h"
#include "ModelList.h"
#include "ServiceChecks.h"
#include "Texts.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

// Registered during static initialisation, before main runs the tests, and used by each Session
// below for its ORB.
const OrbEnvironment& orbs = addOrbEnvironment();

// Each test of this fixture runs once per model from allModels(), with a Session of its own, so
// settings stored by one test do not reach the next.
class ThroughMiddleware : public ::testing::TestWithParam<const ModelDescription*> {};

// Gives a test case the component type as its suffix. googletest needs these names to be unique
// and made of letters, digits and underscores.
std::string modelName(const ::testing::TestParamInfo<const ModelDescription*>& info) {
  return info.param->arm.componentType;
}

}  // namespace

TEST_P(ThroughMiddleware, MessagesRefusalsAndShortSequences) {
  Session s(orbs.orb(), *GetParam());
  auto sim = s.standIn();
  checkMessages(s.target(), *sim);
  checkRefusals(s.target(), *sim);
  checkTooShort(s.target(), *sim);
}

TEST_P(ThroughMiddleware, QueriesAndRememberedSettings) {
  Session s(orbs.orb(), *GetParam());
  auto sim = s.standIn();
  checkQueries(s.target(), *sim, s.root().statusFile());
  checkRememberedSettings(s.target(), *sim);
}

TEST_P(ThroughMiddleware, WithoutSimulator) {
  Session s(orbs.orb(), *GetParam());
  checkNoSimulator(s.target());
}

INSTANTIATE_TEST_SUITE_P(Models, ThroughMiddleware, ::testing::ValuesIn(allModels()), modelName);

TEST(ComponentProcess, EightClientsAtOnce) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.standIn();
  checkConcurrentClients(s.target(), *sim, 20);
}

TEST(ComponentProcess, ProfilePortsAndProviders) {
  Session s(orbs.orb(), model6Axes());
  RTC::ComponentProfile_var p = s.rtc()->get_component_profile();
  EXPECT_STREQ(p->instance_name, "CorvenaRTC_6Axes0");
  EXPECT_STREQ(p->type_name, "CorvenaRTC_6Axes");
  EXPECT_STREQ(p->description, "ModuleDescription");
  EXPECT_STREQ(p->version, "1.0.0");
  EXPECT_STREQ(p->vendor, "Ostrevin");
  EXPECT_STREQ(p->category, "IndustrialRobot");
  // The profile's properties are name and value pairs whose values are of type Any. Extraction to
  // a string fails for other types, and those are skipped; v points into the Any, so its text is
  // copied into the map.
  std::map<std::string, std::string> props;
  for (CORBA::ULong i = 0; i < p->properties.length(); ++i) {
    const char* v = nullptr;
    if (p->properties[i].value >>= v) {
      props[static_cast<const char*>(p->properties[i].name)] = v;
    }
  }
  EXPECT_EQ(props["activity_type"], "PERIODIC");
  EXPECT_EQ(props["kind"], "DataFlowComponent");
  EXPECT_EQ(props["max_instance"], "1");
  EXPECT_EQ(props["language"], "C++");
  EXPECT_EQ(props["lang_type"], "compile");
  EXPECT_EQ(props["implementation_id"], "CorvenaRTC_6Axes");

  // The state ports do not sample: the context's rate stays low.
  RTC::ExecutionContextList_var ecs = s.rtc()->get_owned_contexts();
  // Stops here if there is no context, since ecs[0] would then be out of range.
  ASSERT_GE(ecs->length(), 1u);
  EXPECT_EQ(ecs[0]->get_rate(), 10.0);

  RTC::PortServiceList_var ports = s.rtc()->get_ports();
  ASSERT_EQ(ports->length(), 5u);  // the two service ports, then the three state ports
  // Name and data type of the state ports, in the order in which the component lists them.
  const char* dataPorts[3][2] = {{"jointPosition", "IDL:RTC/TimedDoubleSeq:1.0"},
                                 {"handPose", "IDL:RTC/TimedDoubleSeq:1.0"},
                                 {"state", "IDL:RTC/TimedULong:1.0"}};
  for (CORBA::ULong i = 0; i < 3; ++i) {
    // Skips the two service ports: i = 0 reads ports[2], the joint position.
    RTC::PortProfile_var pp = ports[i + 2]->get_port_profile();
    EXPECT_EQ(std::string(pp->name), std::string("CorvenaRTC_6Axes0.") + dataPorts[i][0]);
    std::map<std::string, std::string> portProps;
    for (CORBA::ULong k = 0; k < pp->properties.length(); ++k) {
      const char* v = nullptr;
      if (pp->properties[k].value >>= v) {
        portProps[static_cast<const char*>(pp->properties[k].name)] = v;
      }
    }
    EXPECT_EQ(portProps["port.port_type"], "DataOutPort") << dataPorts[i][0];
    EXPECT_EQ(portProps["dataport.data_type"], dataPorts[i][1]) << dataPorts[i][0];
  }
  // One name serves three times for each port: after the instance prefix in the port name, as the
  // interface's instance name and as its type name.
  const char* names[2] = {"ManipulatorCommonInterface_Common", "ManipulatorCommonInterface_Middle"};
  for (CORBA::ULong i = 0; i < 2; ++i) {
    RTC::PortProfile_var pp = ports[i]->get_port_profile();
    EXPECT_EQ(std::string(pp->name), std::string("CorvenaRTC_6Axes0.") + names[i]);
    ASSERT_EQ(pp->interfaces.length(), 1u);
    EXPECT_STREQ(pp->interfaces[0].instance_name, names[i]);
    EXPECT_STREQ(pp->interfaces[0].type_name, names[i]);
    EXPECT_EQ(pp->interfaces[0].polarity, RTC::PROVIDED);
  }
  // The client's connections were dropped once the providers were known.
  for (CORBA::ULong i = 0; i < 2; ++i) {
    RTC::ConnectorProfileList_var connectors = ports[i]->get_connector_profiles();
    EXPECT_EQ(connectors->length(), 0u);
  }
  // The providers answer to both spellings of their interfaces.
  EXPECT_TRUE(s.commonProvider()->_is_a("IDL:ManipulatorCommonInterface_Common:1.0"));
  EXPECT_TRUE(s.commonProvider()->_is_a("IDL:JARA_ARM/ManipulatorCommonInterface_Common:1.0"));
  EXPECT_TRUE(s.middleProvider()->_is_a("IDL:ManipulatorCommonInterface_Middle:1.0"));
  EXPECT_TRUE(s.middleProvider()->_is_a("IDL:JARA_ARM/ManipulatorCommonInterface_Middle:1.0"));
  // The negative check shows that the answers above are not simply a yes to whatever id is asked.
  EXPECT_FALSE(s.commonProvider()->_is_a("IDL:JARA_ARM/ManipulatorCommonInterface_Middle:1.0"));
}

TEST(ComponentProcess, ModuleScopedClientInteroperates) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.standIn();
  const JaraArmResult r = callThroughModuleScopedStubs(s.commonProvider(), s.middleProvider());
  EXPECT_TRUE(r.narrowed);
  EXPECT_EQ(r.servoId, 0);
  // The comments come back as raw Shift JIS bytes here, so the expected texts are converted to
  // that encoding instead of the results to UTF-8.
  EXPECT_EQ(r.servoComment, sjisText(Text::accepted));
  EXPECT_EQ(r.homeLength, 6u);
  EXPECT_EQ(r.manufacturer, utf8ToSjis("三菱電機"));
  // The whole list is compared, so the calls made through the other stubs must reach the simulator
  // in this order and with nothing added.
  EXPECT_EQ(sim->messages(),
            (std::vector<std::string>{messageText({108}), messageText({233, 100, 200, 300, 400, 500, 600})}));
}

TEST(ComponentProcess, FourAxesReportsActivation) {
  Session s(orbs.orb(), model4Axes());
  RTC::ExecutionContextList_var ecs = s.rtc()->get_owned_contexts();
  ASSERT_GE(ecs->length(), 1u);
  EXPECT_EQ(ecs[0]->activate_component(s.rtc()), RTC::RTC_OK);
  // Activation is reported in the component's log, which may lag behind the answer to the call, so
  // the text is waited for. The same goes for deactivation.
  EXPECT_TRUE(waitFor([&] { return s.componentLog().find("Activate\n") != std::string::npos; }, 30));
  EXPECT_EQ(ecs[0]->deactivate_component(s.rtc()), RTC::RTC_OK);
  EXPECT_TRUE(waitFor([&] { return s.componentLog().find("Deactivate\n") != std::string::npos; }, 30));
  // Inactive again, the services still answer.
  const auto r = call(s.target(), "getManipInfo");
  EXPECT_EQ(r.id, 0);
}

TEST(ComponentProcess, ManagerDaemonLoadsTheModule) {
  // The component is loaded by a manager daemon instead of its own program; one answered query is
  // enough to show that it was found and can be called.
  Session s(orbs.orb(), model2Axes(), Host::daemon);
  const auto r = call(s.target(), "getManipInfo");
  EXPECT_EQ(r.id, 0);
  EXPECT_NE(r.text.find("T412BK-200 AND T512BK-100"), std::string::npos);
}

TEST(ComponentProcess, TwoModulesInOneManagerKeepTheirOwnSettings) {
  // Both modules live in one process, so state shared by accident between them would show up as
  // the six-axis values in the four-axis answers.
  Session s(orbs.orb(), model6Axes(), Host::daemon, {&model4Axes()});
  auto sim = s.standIn();
  EXPECT_EQ(call(s.target(), "setHome 1,2,3,4,5,6").id, 0);
  EXPECT_EQ(call(s.target(), "setSoftLimitJoint 1:-1,2:-2,3:-3,4:-4,5:-5,6:-6").id, 0);
  const client::Manipulator scara = client::connectManipulator(orbs.orb(), s.nameserver(), "CorvenaRTC_4Axes0", "test");
  // Target borrows the two references, so scara has to stay alive for as long as other is used.
  const Target other{scara.common.in(), scara.middle.in(), model4Axes()};
  // Four zeros: neither the values nor the length of the six-axis home set above has leaked over.
  // The limits below are checked in the same way.
  EXPECT_NE(call(other, "getHome").text.find("joints = [0, 0, 0, 0]\n"), std::string::npos);
  EXPECT_NE(call(other, "getSoftLimitJoint").text.find("limits = [0:0, 0:0, 0:0, 0:0]\n"), std::string::npos);
  EXPECT_NE(call(other, "getManipInfo").text.find("HS-4535G"), std::string::npos);
  EXPECT_EQ(call(other, "servoON").id, -2);  // no four-axis simulator: its own channel
  // Asked last, so it also shows that the calls to the other module left this one's home alone.
  EXPECT_NE(call(s.target(), "getHome").text.find("joints = [1, 2, 3, 4, 5, 6]\n"), std::string::npos);
}

// One long session in which the steps build on each other: start position, a move with the servo
// off, moves with it on, then the loss of the simulator. Changing the order changes the expected
// positions.
TEST(RealSimulator, SixAxesSession) {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.simulator("CorvenaGUI_6Axes");
  const Target t = s.target();
  // Straight after start-up.
  auto r = call(t, "getFeedbackPosJoint");
  EXPECT_EQ(r.id, 0);
  // The sixth value is reported with its sign turned, so the zero at the start prints as -0.
  EXPECT_NE(r.text.find("position = [0, 0, 90, 0, 90, -0, 100]"), std::string::npos) << r.text;
  r = call(t, "getFeedbackPosCartesian");
  EXPECT_EQ(r.id, 0);
  EXPECT_NE(r.text.find(", 1, 730]"), std::string::npos) << r.text;  // wrist point at start
  // Refused with the servo off: the arm stays where it was.
  EXPECT_EQ(call(t, "movePTPJointAbs 10,20,30,0,45,0").id, 0);
  EXPECT_NE(call(t, "getFeedbackPosJoint").text.find("[0, 0, 90, 0, 90, -0, 100]"), std::string::npos);
  EXPECT_EQ(call(t, "servoON").id, 0);
  EXPECT_EQ(call(t, "movePTPJointAbs 10,20,30,0,45,30").id, 0);
  r = call(t, "getFeedbackPosJoint");
  // Joint 6 was sent as 30 and comes back as -30; the other five keep their sign.
  EXPECT_NE(r.text.find("position = [10, 20, 30, 0, 45, -30, 100]"), std::string::npos) << r.text;
  EXPECT_EQ(call(t, "moveLinearCartesianAbs 300,0,500").id, 0);
  CarPosWithElbow p;
  RETURN_ID_var id = t.middle->getFeedbackPosCartesian(p);
  EXPECT_EQ(id->id, 0);
  // Column 3 of the matrix holds the position, one coordinate per row, in millimetres.
  EXPECT_NEAR(p.carPos[0][3], 300, 0.01);
  EXPECT_NEAR(p.carPos[1][3], 0, 0.01);
  EXPECT_NEAR(p.carPos[2][3], 585, 0.01);  // the wrist, 85 mm above the hand pointing down
  // The first point is only passed through. The arm ends at the second, 300, 100, 450, which the
  // feedback below has to show.
  EXPECT_EQ(call(t, "moveCircularCartesianAbs 300,50,500 300,100,450").id, 0);
  id = t.middle->getFeedbackPosCartesian(p);
  EXPECT_NEAR(p.carPos[0][3], 300, 0.01);
  EXPECT_NEAR(p.carPos[1][3], 100, 0.01);
  // The hand's 450 plus the same 85 mm as above.
  EXPECT_NEAR(p.carPos[2][3], 535, 0.01);
  r = call(t, "getState");
  EXPECT_NE(r.text.find("state = 0"), std::string::npos);
  r = call(t, "getActiveAlarm");
  EXPECT_EQ(r.id, 0);
  // The log is written by another process, so its text is waited for rather than read once.
  EXPECT_TRUE(waitFor([&] { return s.componentLog().find("Return OK\n") != std::string::npos; }, 30));
  // The simulator gone: not ready, and nothing remembered.
  sim->stop();
  // setHome is refused without a simulator, and the zeros read back next show that a refused value
  // is not stored. getHome itself still answers.
  EXPECT_EQ(call(t, "setHome 1,2,3,4,5,6").id, -2);
  EXPECT_NE(call(t, "getHome").text.find("[0, 0, 0, 0, 0, 0]"), std::string::npos);
  EXPECT_EQ(call(t, "getFeedbackPosJoint").id, -2);
}

struct OtherModelCase {
  const ModelDescription* model;
  const char* program;
  const char* move;
  // The start of the position list as the feedback prints it; the search takes in the opening
  // bracket, so extra values in front would be noticed.
  const char* expected;
  const char* startTranslation;  // hand position right after start-up, as printed (null: not checked)
};

// googletest prints the parameter through this function, so a failure names the model and the
// program instead of raw bytes.
void PrintTo(const OtherModelCase& c, std::ostream* os) { *os << c.model->arm.componentType << " with " << c.program; }

class RealSimulatorModels : public ::testing::TestWithParam<OtherModelCase> {};

TEST_P(RealSimulatorModels, ServoMoveAndFeedback) {
  const OtherModelCase& c = GetParam();
  Session s(orbs.orb(), *c.model);
  auto sim = s.simulator(c.program);
  const Target t = s.target();
  // Has to be read before the first move, since it describes the position at start-up.
  if (c.startTranslation) {
    const auto start = call(t, "getFeedbackPosCartesian");
    EXPECT_EQ(start.id, 0);
    EXPECT_NE(start.text.find(c.startTranslation), std::string::npos) << start.text;
  }
  EXPECT_EQ(call(t, "servoON").id, 0);
  // The joint values form one comma-separated word, so the move is a single argument of the
  // operation.
  EXPECT_EQ(call(t, std::string("movePTPJointAbs ") + c.move).id, 0);
  const auto r = call(t, "getFeedbackPosJoint");
  EXPECT_EQ(r.id, 0);
  EXPECT_NE(r.text.find(std::string("position = ") + c.expected), std::string::npos) << r.text;
  EXPECT_EQ(call(t, "getActiveAlarm").id, 0);
}

INSTANTIATE_TEST_SUITE_P(Models, RealSimulatorModels,
                         ::testing::Values(OtherModelCase{&model4Axes(), "CorvenaGUI_4Axes", "10,20,150,30",
                                                          "[10, 20, 150, 30, 100]", nullptr},
                                           OtherModelCase{&model2Axes(), "CorvenaGUI_2Axes", "50,30", "[50, 30]",
                                                          nullptr},
                                           // x = 0, y = -0 (the status file's negative zero), z = 45.
                                           OtherModelCase{&model1Axis(), "CorvenaGUI_1Axis", "120.5", "[120.5]",
                                                          ", 0]\n    [0, 1, 0, -0]\n    [0, 0, 1, 45]"}),
                         [](const ::testing::TestParamInfo<OtherModelCase>& info) {
                           // The component type alone is unique here because each model appears
                           // once in the list; a second case for the same model would need a
                           // longer name.
                           return std::string(info.param.model->arm.componentType);
                         });

// The client tool as a program: output, several operations, exit codes.
namespace {
struct ToolRun {
  int status;
  std::string out;
};

// Runs a program to its end and returns its exit status with its output. Standard output and
// errors go to one log, so a test can look for a message without knowing which stream it was
// written to.
ToolRun runProgram(const TempRoot& root, const std::string& program, const std::vector<std::string>& args) {
  const std::string log = root.root() + "/manipctl.log";
  // A test runs several programs under the same root, so the old log is removed to keep text from
  // an earlier run out of this result.
  std::filesystem::remove(log);
  Process p(binDir() + "/" + program, args, root.root(), Logs::merged(log), {}, {"DISPLAY"});
  waitFor([&] { return !p.running(); }, 120);
  // The wait above ignores its own result; the status comes from stop() whether the program ended
  // by itself or the wait ran out.
  const int status = p.stop();
  return {status, p.out()};
}

ToolRun runTool(const TempRoot& root, const std::vector<std::string>& args) {
  return runProgram(root, "manipctl", args);
}
}  // namespace

TEST(ClientTool, LaunchersExplainThemselves) {
  TempRoot root;
  // Goes over the full table of arms, so an arm added there is expected to have a launcher named
  // after its type plus "Comp".
  for (const arms::ArmEntry& arm : arms::allArms()) {
    const std::string type = arm.componentType;
    const ToolRun r = runProgram(root, type + "Comp", {"--help"});
    EXPECT_EQ(r.status, 0) << type;
    EXPECT_NE(r.out.find("Usage: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("Runs one ") + type + " component"), std::string::npos) << r.out;
  }
  // Called without arguments, the tool has no component to talk to and exits with 2, the code it
  // also uses for lines it cannot accept.
  const ToolRun r = runTool(root, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("no component given"), std::string::npos) << r.out;
}

// Exit codes as these runs show them: 0 when all operations were accepted, 1 when the component
// refused one, 2 when a line is wrong and 3 when the component cannot be found.
TEST(ClientTool, CallsOperationsAndReportsByExitCode) {
  Session s(orbs.orb(), model6Axes());
  const std::string ns = s.nameserver();
  auto sim = s.standIn();
  // "--" separates operations, so this one run makes three calls in order.
  ToolRun r = runTool(
      s.root(), {"-n", ns, "CorvenaRTC_6Axes0", "servoON", "--", "movePTPJointAbs", "1,2,3,4,5,6", "--", "getHome"});
  EXPECT_EQ(r.status, 0) << r.out;
  // The tool prints the comments as UTF-8, although the component sends them in Shift JIS.
  EXPECT_NE(r.out.find("servoON: 0 オペレーションを正常に受け付け.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("getHome: 0 オペレーションを正常に受け付け.\n  joints = [0, 0, 0, 0, 0, 0]\n"),
            std::string::npos)
      << r.out;
  // Joint values go out in hundredths: 1 to 6 arrive as 100 to 600. Only two messages for three
  // operations, since getHome is answered without asking the simulator.
  EXPECT_EQ(sim->messages(),
            (std::vector<std::string>{messageText({108}), messageText({214, 100, 200, 300, 400, 500, 600})}));

  // A program file, with the full naming path.
  {
    // The block closes the stream, so the file is fully written before the tool opens it.
    std::ofstream f(s.root().root() + "/program.txt");
    // The text mixes a comment line, an empty line and a trailing comment, all of which must be
    // skipped. moveGripper 101 is refused with -3, which leaves servoOFF as the operation that
    // must not run.
    f << "# a short program\nsetSpeedJoint 50\n\nmoveGripper 101   # refused\nservoOFF\n";
  }
  r = runTool(s.root(), {"-n", ns, s.path(), "-f", s.root().root() + "/program.txt"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("moveGripper: -3 引数が不正.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("servoOFF"), std::string::npos) << "stops at the first refusal";

  // A count the model does not take is refused before anything is called.
  r = runTool(s.root(), {"-n", ns, "CorvenaRTC_6Axes0", "movePTPJointAbs", "1,2"});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("needs 6 joint values"), std::string::npos) << r.out;

  // "x" is not a number, so the list does not parse.
  r = runTool(s.root(), {"-n", ns, "CorvenaRTC_6Axes0", "movePTPJointAbs", "1,x"});
  EXPECT_EQ(r.status, 2) << r.out;
  r = runTool(s.root(), {"-n", ns, "CorvenaRTC_6Axes0", "flyAway"});
  EXPECT_EQ(r.status, 2) << r.out;
  // This session runs only the six-axis component, so the four-axis name is not in the naming
  // service.
  r = runTool(s.root(), {"-n", ns, "CorvenaRTC_4Axes0", "servoON"});
  EXPECT_EQ(r.status, 3) << r.out;
  // Needs no component name; the full naming path of the running component must be in the output,
  // in the form that was used to address it above.
  r = runTool(s.root(), {"-n", ns, "--list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(s.path()), std::string::npos);
  r = runTool(s.root(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("moveCircularCartesianAbs <viaPoint:pose> <endPoint:pose>"), std::string::npos) << r.out;
}
