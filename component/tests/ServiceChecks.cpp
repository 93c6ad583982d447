#include "ServiceChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "Texts.h"

namespace corvena::testing {

namespace {

using component::ModelDescription;

// One line for callOperation and the single message it must cause.
struct LineCase {
  std::string line;
  std::string message;  // expected text
};

// Trailing zeros can be left out of the list: {215, -20} is the whole expectation for a relative
// move whose other five joints are 0. checkConcurrentClients spells the full text out, a code and
// twelve values.
std::string m13(std::initializer_list<long long> v) { return messageText(v); }

// Three rows of four numbers, the last of each row being the position. The turn about Z follows
// from the first row: 0.5 over 0.866 is 30 degrees, so the message carries 3000 as its last angle
// and 20000, 15000, 10000 as the position.
const char* kTurned30 = "0.8660254037844387,0.5,0,200,-0.5,0.8660254037844387,0,150,0,0,1,100";
const char* kTurned90 = "0,1,0,10,-1,0,0,20,0,0,1,30";
const char* kTurned180 = "-1,0,0,0,0,-1,0,0,0,0,1,0";
// The last row starts 1, 0, 0 instead of 0, 0, 1, so no turn about Z alone can give this
// orientation. checkRefusals uses it for the four-axis arm.
const char* kVertical = "0,0,-1,1,0,1,0,2,1,0,0,3";

// Lines that hold for any model. Numbers travel as hundredths: 0.5 becomes 50 and 5500 becomes
// 550000. Gripper ratio 100 and joint speed 0 are accepted here, while checkRefusals shows 101
// being turned down.
std::vector<LineCase> sharedCases() {
  return {
      {"clearAlarms", m13({101})},
      {"servoOFF", m13({107})},
      {"servoON", m13({108})},
      {"closeGripper", m13({201})},
      {"openGripper", m13({216})},
      {"pause", m13({217})},
      {"resume", m13({218})},
      {"stop", m13({219})},
      {"goHome", m13({235})},
      {"moveGripper 100", m13({209, 10000})},
      {"setSpeedJoint 0", m13({230, 0})},
      {"setSpeedCartesian 40", m13({229, 4000})},
      {"setMaxSpeedCartesian 5500,90", m13({224, 550000, 9000})},
      {"setAccelTimeCartesian 0.5", m13({220, 50})},
      {"setAccelTimeJoint 0.25", m13({221, 25})},
      {"setMinAccelTimeCartesian 1", m13({226, 100})},
      {"setMinAccelTimeJoint 2", m13({227, 200})},
      {"setSoftLimitCartesian 500:-500 400:-400 900:100", m13({228, 50000, -50000, 40000, -40000, 90000, 10000})},
      {std::string("setBaseOffset ") + kTurned90, m13({222, 1000, 2000, 3000, 0, 0, 9000})},
      {std::string("setControlPointOffset ") + kTurned180, m13({223, 0, 0, 0, 0, 0, 18000})},
  };
}

// Lines whose messages depend on the number of axes, chosen by the component type. Several give
// more values than the arm has joints, to show that the surplus is dropped.
std::vector<LineCase> modelCases(const ModelDescription& m) {
  const std::string type = m.arm.componentType;
  if (type == "CorvenaRTC_6Axes") {
    // The seventh value 77 of the relative joint move leaves no trace. The seventh speed is sent
    // without scaling and cut to a whole number, so 7.9 becomes 7 while 6 becomes 600. A bare
    // position gets the angles 0, 180, 0, except in the single relative moves, where they stay 0.
    // The two values after the slashes do not reach the message.
    return {
        {"setSoftLimitJoint 170:-170,135:-90,150:-120,200:-200,120:-120,360:-360",
         m13({109, 17000, -17000, 13500, -9000, 15000, -12000, 20000, -20000, 12000, -12000, 36000, -36000})},
        {"movePTPJointAbs 10.5,20,30,40,50,60.5", m13({214, 1050, 2000, 3000, 4000, 5000, 6050})},
        {"movePTPJointRel -0.2,0,0,0,0,0,77", m13({215, -20})},
        {"setMaxSpeedJoint 1,2,3,4,5,6,7.9", m13({225, 100, 200, 300, 400, 500, 600, 7})},
        {"setHome 0,0,90,0,90,0", m13({233, 0, 0, 9000, 0, 9000, 0})},
        {"moveLinearCartesianRel 10,20,30", m13({211, 1000, 2000, 3000})},
        {"moveLinearCartesianAbs 10,20,30", m13({210, 1000, 2000, 3000, 0, 18000, 0})},
        {"movePTPCartesianAbs 10,20,30/5/1", m13({212, 1000, 2000, 3000, 0, 18000, 0})},
        {"movePTPCartesianRel 10,20,30", m13({213, 1000, 2000, 3000})},
        {"moveCircularCartesianAbs 100,0,300 200,100,300",
         m13({231, 10000, 0, 30000, 0, 18000, 0, 20000, 10000, 30000, 0, 18000, 0})},
        {"moveCircularCartesianRel 100,0,300 200,100,300",
         m13({232, 10000, 0, 30000, 0, 18000, 0, 20000, 10000, 30000, 0, 18000, 0})},
    };
  }
  if (type == "CorvenaRTC_4Axes") {
    // A bare position gets zero angles here, and a matrix adds only its turn about Z as the last
    // angle. The fifth value of the relative joint move is dropped, but the fifth speed is passed
    // with a value of 0.
    return {
        {"setSoftLimitJoint 155:-155,145:-145,200:0,360:-360",
         m13({109, 15500, -15500, 14500, -14500, 20000, 0, 36000, -36000})},
        {"movePTPJointAbs 10,20,30,40", m13({214, 1000, 2000, 3000, 4000})},
        {"movePTPJointRel 1,2,3,4,5", m13({215, 100, 200, 300, 400})},
        {"setMaxSpeedJoint 2400,2400,2000,2400,0", m13({225, 240000, 240000, 200000, 240000, 0})},
        {"setHome 0,0,100,0", m13({233, 0, 0, 10000, 0})},
        {std::string("moveLinearCartesianAbs ") + kTurned30, m13({210, 20000, 15000, 10000, 0, 0, 3000})},
        {std::string("moveLinearCartesianRel ") + kTurned30, m13({211, 20000, 15000, 10000, 0, 0, 3000})},
        {"movePTPCartesianAbs 1,2,3", m13({212, 100, 200, 300})},
        {"movePTPCartesianRel 1,2,3", m13({213, 100, 200, 300})},
        {std::string("moveCircularCartesianAbs 100,0,50 ") + kTurned30,
         m13({231, 10000, 0, 5000, 0, 0, 0, 20000, 15000, 10000, 0, 0, 3000})},
        {std::string("moveCircularCartesianRel 100,0,50 ") + kTurned30,
         m13({232, 10000, 0, 5000, 0, 0, 0, 20000, 15000, 10000, 0, 0, 3000})},
    };
  }
  if (type == "CorvenaRTC_2Axes") {
    // Circular moves send X and Y only: the height of 900 in both points becomes 0 in the message.
    // There are no straight or point-to-point Cartesian lines, as checkRefusals covers those for
    // arms without them.
    return {
        {"setSoftLimitJoint 200:0,100:0", m13({109, 20000, 0, 10000, 0})},
        {"movePTPJointAbs 1,2,3", m13({214, 100, 200})},
        {"movePTPJointRel 1,2", m13({215, 100, 200})},
        {"setMaxSpeedJoint 400,360", m13({225, 40000, 36000})},
        {"setHome 10,20", m13({233, 1000, 2000})},
        {"moveCircularCartesianAbs 50,50,900 90,30,900", m13({231, 5000, 5000, 0, 0, 0, 0, 9000, 3000})},
        {"moveCircularCartesianRel 50,50,900 90,30,900", m13({232, 5000, 5000, 0, 0, 0, 0, 9000, 3000})},
    };
  }
  if (type == "CorvenaRTC_1Axis") {
    // One joint, so only the first of the five relative values is sent: 1 becomes 100.
    return {
        {"setSoftLimitJoint 200:0", m13({109, 20000, 0})},
        {"movePTPJointAbs 12.5", m13({214, 1250})},
        {"movePTPJointRel 1,2,3,4,5", m13({215, 100})},
        {"setMaxSpeedJoint 960", m13({225, 96000})},
        {"setHome 5", m13({233, 500})},
    };
  }
  return {};  // an arm without cases of its own: the shared ones only
}

// "a,b,c" with n copies of `value`.
std::string repeated(int n, const std::string& value) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += (i ? "," : "") + value;
  }
  // A one-axis arm asks for j - 1 = 0 values in checkTooShort; the brackets keep an argument on
  // the line that stands for an empty sequence.
  return n ? out : "[]";
}

// "a,b" as the tool prints it: "a, b".
std::string spaced(const std::string& v) {
  std::string out;
  for (char c : v) {
    out += c == ',' ? std::string(", ") : std::string(1, c);
  }
  // The empty sequence prints nothing between the tool's own brackets, so it maps to an empty
  // string.
  return v == "[]" ? std::string() : out;
}

// Results from callOperation are compared in UTF-8; the references themselves answer in Shift_JIS,
// as ResultCommentsAreShiftJis checks.
std::string accepted() { return component::utf8Text(component::Text::accepted); }

}  // namespace

// Only usage errors are caught. CORBA exceptions pass through to the caller, so a check that
// expects none ends with the test failing.
opcall::OperationResult call(const Target& t, const std::string& line) {
  try {
    return opcall::callOperation(t.common, t.middle, line);
  } catch (const opcall::UsageError& e) {
    ADD_FAILURE() << line << ": " << e.what();
    // ADD_FAILURE does not stop the test, so the caller goes on with an empty result.
    return {};
  }
}

void checkMessages(const Target& t, StandInSimulator& sim) {
  std::vector<LineCase> cases = sharedCases();
  for (const LineCase& c : modelCases(t.model)) {
    cases.push_back(c);
  }
  for (const LineCase& c : cases) {
    // Cleared per line, so comparing with a list of one shows a missing message as well as an
    // extra one.
    sim.clearMessages();
    const auto r = call(t, c.line);
    EXPECT_EQ(r.id, 0) << c.line;
    EXPECT_EQ(r.comment, accepted()) << c.line;
    EXPECT_EQ(sim.messages(), std::vector<std::string>{c.message}) << c.line;
  }
}

// Runs the four queries against fresh, stale and absent status files, once through the references
// for the raw outputs and also through text lines. The simulator must write to the same statusFile
// that is removed here.
void checkQueries(const Target& t, StandInSimulator& sim, const std::string& statusFile) {
  const int n = t.model.feedbackLength;
  StatusRecord rec;
  rec.line1 = {100, 200, 300, 0, 0, 90};
  for (int i = 0; i < t.model.arm.statusLine2Count; ++i) {
    // Multiples of 10.25 are exact in binary, so the joints can be compared with EXPECT_EQ. Joint
    // 3 must read 30.75.
    rec.line2[i] = 10.25 * (i + 1);
  }
  // A total of 1 and a flag of 1: the state must be 4 + 2 = 6, and the alarm list has one slot
  // that no flag fills.
  rec.line3 = {1, 1, 0, 0, 0, 0};
  sim.setRecord(rec);
  sim.setAnswer(StandInSimulator::Answer::fresh);

  sim.clearMessages();
  {
    JointPos_var pos;
    RETURN_ID_var r = t.common->getFeedbackPosJoint(pos.out());
    EXPECT_EQ(r->id, 0);
    // ASSERT leaves the function here, so the loop never indexes past a short sequence.
    ASSERT_EQ(pos->length(), static_cast<CORBA::ULong>(n));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(pos[i], 10.25 * (i + 1));
    }
  }
  {
    CarPosWithElbow p;
    RETURN_ID_var r = t.middle->getFeedbackPosCartesian(p);
    EXPECT_EQ(r->id, 0);
    // angleC = 90: first row (0, 1, 0), second (-1, 0, 0).
    EXPECT_NEAR(p.carPos[0][0], 0, 1e-12);
    EXPECT_NEAR(p.carPos[0][1], 1, 1e-12);
    EXPECT_NEAR(p.carPos[1][0], -1, 1e-12);
    EXPECT_NEAR(p.carPos[1][1], 0, 1e-12);
    EXPECT_NEAR(p.carPos[2][2], 1, 1e-12);
    EXPECT_EQ(p.carPos[0][3], 100);
    EXPECT_EQ(p.carPos[1][3], 200);
    EXPECT_EQ(p.carPos[2][3], 300);
    EXPECT_EQ(p.elbow, 0);
    EXPECT_EQ(p.structFlag, 0u);
  }
  {
    // 99 is no expected answer, so an output that was never written shows.
    CORBA::ULong state = 99;
    RETURN_ID_var r = t.common->getState(state);
    EXPECT_EQ(r->id, 0);
    EXPECT_EQ(state, 6u);
  }
  {
    AlarmSeq_var alarms;
    RETURN_ID_var r = t.common->getActiveAlarm(alarms.out());
    EXPECT_EQ(r->id, 0);
    ASSERT_EQ(alarms->length(), 1u);  // one slot, no flag: left default
    EXPECT_STREQ(alarms[0].description, "");
  }
  // One message per query in the order of the calls above, which also shows that a query asks the
  // simulator each time.
  EXPECT_EQ(sim.messages(), (std::vector<std::string>{m13({103}), m13({203}), m13({106}), m13({102})}));

  // Two slots and only the collision flag: the alarm goes to the back, index 1, and the state is 4
  // because the second number is now 0.
  rec.line3 = {2, 0, 0, 0, 1, 0};
  sim.setRecord(rec);
  {
    const auto r = call(t, "getActiveAlarm");
    EXPECT_EQ(r.id, 0);
    EXPECT_NE(r.text.find("[1] code 4294967295 FAULT \"衝突検知\""), std::string::npos) << r.text;
    CORBA::ULong state = 0;
    RETURN_ID_var s = t.common->getState(state);
    EXPECT_EQ(state, 4u);
  }
  rec.line3 = {1, 0, 1, 1, 0, 0};  // more flags than alarms: the bound-check error
  sim.setRecord(rec);
  {
    AlarmSeq_var alarms;
    EXPECT_THROW(RETURN_ID_var r = t.common->getActiveAlarm(alarms.out()), CORBA::BAD_PARAM);
  }

  // Stale answers (a file written before the request), then no file at all.
  for (auto answer : {StandInSimulator::Answer::stale, StandInSimulator::Answer::none}) {
    sim.setAnswer(answer);
    if (answer == StandInSimulator::Answer::none) {
      // With no answer the simulator leaves the old file in place, so it has to be removed to get
      // the absent case.
      std::remove(statusFile.c_str());
    }
    for (const char* q : {"getFeedbackPosJoint", "getFeedbackPosCartesian", "getState", "getActiveAlarm"}) {
      const auto r = call(t, q);
      EXPECT_EQ(r.id, -2) << q;
      EXPECT_EQ(r.comment, component::utf8Text(component::Text::notReady)) << q;
    }
    // A query that is not ready still sets its outputs: an empty sequence, and 0 in place of the
    // 99.
    JointPos_var pos;
    RETURN_ID_var r = t.common->getFeedbackPosJoint(pos.out());
    EXPECT_EQ(pos->length(), 0u);
    CORBA::ULong state = 99;
    // Assigning to the _var frees the previous result before it takes the new one.
    r = t.common->getState(state);
    EXPECT_EQ(state, 0u);
  }
  // Put back, so that the simulator answers as usual for whatever the caller does next.
  sim.setAnswer(StandInSimulator::Answer::fresh);
}

// Sends settings and reads them back through the getters. The module must be new, as the first
// check expects zeros.
void checkRememberedSettings(const Target& t, StandInSimulator& sim) {
  const int j = t.model.arm.jointCount;
  const int s = t.model.maxSpeedCount;
  std::string limits, home, speeds, limitsOut, homeOut, speedsOut;
  for (int i = 0; i < j; ++i) {
    // Builds the input and the printed form side by side, with a different number per joint so
    // that swapped joints show. Two joints give 100:-50,101:-51 as input and the same with a space
    // after the comma as output.
    limits += (i ? "," : "") + std::to_string(100 + i) + ":-" + std::to_string(50 + i);
    limitsOut += (i ? ", " : "") + std::to_string(100 + i) + ":-" + std::to_string(50 + i);
    home += (i ? "," : "") + std::to_string(i) + ".5";
    homeOut += (i ? ", " : "") + std::to_string(i) + ".5";
  }
  for (int i = 0; i < s; ++i) {
    speeds += (i ? "," : "") + std::to_string(10 * (i + 1));
    speedsOut += (i ? ", " : "") + std::to_string(10 * (i + 1));
  }
  // Before any setting: zeros of the model's lengths.
  EXPECT_NE(call(t, "getHome").text.find("joints = [" + spaced(repeated(j, "0")) + "]"), std::string::npos);

  for (const std::string& line :
       {"setSoftLimitJoint " + limits, "setHome " + home, "setMaxSpeedJoint " + speeds,
        std::string("setMaxSpeedCartesian 250.5,45"), std::string("setAccelTimeCartesian 0.4"),
        std::string("setMinAccelTimeCartesian 0.7"), std::string("setAccelTimeJoint 1.5"),
        std::string("setSoftLimitCartesian 1:-1 2:-2 3:-3"), std::string("setBaseOffset ") + kTurned90}) {
    EXPECT_EQ(call(t, line).id, 0) << line;
  }
  // Drops the setters' messages, so that the empty list at the end speaks for the getters alone.
  sim.clearMessages();
  struct Expect {
    const char* line;
    std::string text;
  };
  // Only setAccelTimeJoint was sent for the joints, yet getMinAccelTimeJoint must answer its 1.5.
  // For Cartesian moves both times were sent, 0.4 and then 0.7, and the getter must give 0.7.
  const Expect expects[] = {
      {"getSoftLimitJoint", "limits = [" + limitsOut + "]"},
      {"getHome", "joints = [" + homeOut + "]"},
      {"getMaxSpeedJoint", "speeds = [" + speedsOut + "]"},
      {"getMaxSpeedCartesian", "speed = 250.5,45"},
      {"getMinAccelTimeCartesian", "time = 0.7"},
      {"getMinAccelTimeJoint", "time = 1.5"},
      {"getSoftLimitCartesian", "limitX = 1:-1\n  limitY = 2:-2\n  limitZ = 3:-3"},
      {"getBaseOffset", "[0, 1, 0, 10]\n    [-1, 0, 0, 20]\n    [0, 0, 1, 30]"},
  };
  for (const Expect& e : expects) {
    const auto r = call(t, e.line);
    EXPECT_EQ(r.id, 0) << e.line;
    EXPECT_NE(r.text.find(e.text), std::string::npos) << e.line << " gave\n" << r.text << "expected " << e.text;
  }
  EXPECT_TRUE(sim.messages().empty()) << "getters consult no simulator";
}

// Gives each sequence operation one value too few and checks that the earlier settings survive.
// Speeds are shortened from maxSpeedCount, which is a separate number from the joint count.
void checkTooShort(const Target& t, StandInSimulator& sim) {
  const int j = t.model.arm.jointCount;
  const int s = t.model.maxSpeedCount;
  // Known settings first, so that "unchanged" is visible.
  ASSERT_EQ(call(t, "setHome " + repeated(j, "7")).id, 0);
  ASSERT_EQ(call(t, "setSoftLimitJoint " + repeated(j, "9:-9")).id, 0);
  ASSERT_EQ(call(t, "setMaxSpeedJoint " + repeated(s, "3")).id, 0);
  sim.clearMessages();
  const std::string lines[] = {
      "movePTPJointAbs " + repeated(j - 1, "1"),  "movePTPJointRel " + repeated(j - 1, "1"),
      "setHome " + repeated(j - 1, "1"),          "setSoftLimitJoint " + repeated(j - 1, "1:0"),
      "setMaxSpeedJoint " + repeated(s - 1, "1"),
  };
  for (const std::string& line : lines) {
    EXPECT_THROW(opcall::callOperation(t.common, t.middle, line), CORBA::BAD_PARAM) << line;
  }
  // The length has to be checked before sending: a message followed by BAD_PARAM would leave the
  // arm and the caller with different views.
  EXPECT_TRUE(sim.messages().empty());
  // The old 7s, 9:-9s and 3s must come back; a 1 among them would mean that a rejected call had
  // stored part of its values.
  std::string home = repeated(j, "7"), limits = repeated(j, "9:-9"), speeds = repeated(s, "3");
  EXPECT_NE(call(t, "getHome").text.find("[" + spaced(home) + "]"), std::string::npos);
  EXPECT_NE(call(t, "getSoftLimitJoint").text.find("[" + spaced(limits) + "]"), std::string::npos);
  EXPECT_NE(call(t, "getMaxSpeedJoint").text.find("[" + spaced(speeds) + "]"), std::string::npos);
}

// Collects lines with the id each must give: -3 for an argument out of range or out of reach, -1
// for an operation the arm does not have.
void checkRefusals(const Target& t, StandInSimulator& sim) {
  const std::string bad = component::utf8Text(component::Text::badArgument);
  const std::string refused = component::utf8Text(component::Text::refused);
  // 101 is the first ratio over the limit, and 4294967295 is the largest 32-bit value, which would
  // show a signed comparison by passing as -1.
  std::vector<std::pair<std::string, int>> cases = {
      {"moveGripper 101", -3},
      {"setSpeedJoint 4294967295", -3},
      {"setSpeedCartesian 1000", -3},
  };
  const std::string type = t.model.arm.componentType;
  const char* single[] = {"moveLinearCartesianAbs", "moveLinearCartesianRel", "movePTPCartesianAbs",
                          "movePTPCartesianRel"};
  if (type == "CorvenaRTC_4Axes") {
    for (const char* op : single) {
      cases.push_back({std::string(op) + " " + kVertical, -3});
    }
    // The orientation that cannot be reached stands once in the second point and once in the
    // first, so both points must be checked.
    cases.push_back({std::string("moveCircularCartesianAbs 1,2,3 ") + kVertical, -3});
    cases.push_back({std::string("moveCircularCartesianRel ") + kVertical + " 1,2,3", -3});
  }
  // Single and circular moves have separate flags: the two-axis table above has circular moves but
  // no single ones.
  if (!t.model.arm.cartesianMoves) {
    for (const char* op : single) {
      cases.push_back({std::string(op) + " 1,2,3", -1});
    }
  }
  if (!t.model.arm.circularMoves) {
    cases.push_back({"moveCircularCartesianAbs 1,2,3 4,5,6", -1});
    cases.push_back({"moveCircularCartesianRel 1,2,3 4,5,6", -1});
  }
  sim.clearMessages();
  for (const auto& c : cases) {
    const auto r = call(t, c.first);
    EXPECT_EQ(r.id, c.second) << c.first;
    // The text has to match the id, so a refusal worded as a bad argument fails too.
    EXPECT_EQ(r.comment, c.second == -3 ? bad : refused) << c.first;
  }
  EXPECT_TRUE(sim.messages().empty());
}

// Sends the same valid lines as checkMessages with nobody at the channel, so the -2 can only come
// from the absent simulator. The module must be new and stay without settings.
void checkNoSimulator(const Target& t) {
  std::vector<std::string> lines;
  for (const LineCase& c : sharedCases()) {
    lines.push_back(c.line);
  }
  for (const LineCase& c : modelCases(t.model)) {
    lines.push_back(c.line);
  }
  for (const char* q : {"getFeedbackPosJoint", "getFeedbackPosCartesian", "getState", "getActiveAlarm"}) {
    lines.push_back(q);
  }
  for (const std::string& line : lines) {
    const auto r = call(t, line);
    EXPECT_EQ(r.id, -2) << line;
    EXPECT_EQ(r.comment, component::utf8Text(component::Text::notReady)) << line;
  }
  // Nothing was remembered.
  for (const char* line : {"getHome", "getSoftLimitJoint", "getMaxSpeedJoint"}) {
    const auto r = call(t, line);
    EXPECT_EQ(r.id, 0);
    for (char digit = '1'; digit <= '9'; ++digit) {
      EXPECT_EQ(r.text.find(digit), std::string::npos) << r.text;
    }
  }
  const auto offset = call(t, "getBaseOffset");
  EXPECT_NE(offset.text.find("[0, 0, 0, 0]\n    [0, 0, 0, 0]\n    [0, 0, 0, 0]"), std::string::npos) << offset.text;
  EXPECT_NE(call(t, "getMaxSpeedCartesian").text.find("speed = 0,0"), std::string::npos);
  // The line break belongs to the match: without it a stored 0.5 would pass as 0.
  EXPECT_NE(call(t, "getMinAccelTimeCartesian").text.find("time = 0\n"), std::string::npos);
  EXPECT_NE(call(t, "getSoftLimitCartesian").text.find("limitX = 0:0"), std::string::npos);
  // What needs no simulator still answers.
  const auto info = call(t, "getManipInfo");
  EXPECT_EQ(info.id, 0);
  EXPECT_NE(info.text.find(std::string("manufactur = \"") + t.model.manufacturer + "\""), std::string::npos)
      << info.text;
  EXPECT_NE(info.text.find(std::string("type = \"") + t.model.manipType + "\""), std::string::npos);
  EXPECT_NE(info.text.find("axisNum = " + std::to_string(t.model.axisNum)), std::string::npos);
  EXPECT_NE(info.text.find("cmdCycle = 16\n  isGripper = false"), std::string::npos);
  // The range check comes before the search for a simulator, so this is -3 and not -2.
  EXPECT_EQ(call(t, "moveGripper 101").id, -3);
}

// Each client uses its own number for all joints, so values mixed from two calls can be
// recognised. Needs at least two rounds, because the call count must exceed one round of all
// clients.
void checkConcurrentClients(const Target& t, StandInSimulator& sim, int rounds) {
  constexpr int kClients = 8;
  const int j = t.model.arm.jointCount;
  sim.setAnswer(StandInSimulator::Answer::fresh);
  // Queries are then answered with a growing number in the joints: equal values mean one file,
  // larger ones a later query.
  sim.setCountingQueries(true);
  sim.clearMessages();
  // Threads only count into these atomics; the expectations are checked after the join.
  std::atomic<int> failures{0};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    // The client number is copied because c changes as the loop goes on; everything else is shared
    // by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, c] {
      double lastQuery = 0;
      JointPos joints;
      joints.length(j);
      for (int i = 0; i < j; ++i) {
        joints[i] = c + 1;
      }
      for (int round = 0; round < rounds; ++round) {
        try {
          RETURN_ID_var r = t.middle->movePTPJointAbs(joints);
          if (r->id != 0) ++failures;
          r = t.middle->setHome(joints);
          if (r->id != 0) ++failures;
          JointPos_var home;
          r = t.middle->getHome(home.out());
          for (CORBA::ULong i = 1; i < home->length(); ++i) {
            // The home may come from another client, so only its uniformity is checked and not its
            // value.
            if (home[i] != home[0]) ++failures;  // a home from two different calls
          }
          JointPos_var pos;
          r = t.common->getFeedbackPosJoint(pos.out());
          if (r->id != 0 || pos->length() != static_cast<CORBA::ULong>(t.model.feedbackLength)) {
            ++failures;
          } else {
            for (CORBA::ULong i = 1; i < pos->length(); ++i) {
              if (pos[i] != pos[0]) ++failures;  // a status file of two queries
            }
            // Starts from 0, so the first answer must be positive and each later one strictly
            // greater than the last this client saw.
            if (pos[0] <= lastQuery) ++failures;  // an answer older than an earlier one
            lastQuery = pos[0];
          }
          // Counted only when the round ran through without an exception.
          calls += 4;
        } catch (const CORBA::Exception& e) {
          // An exception leaving the thread would end the whole test program, so it counts as a
          // failure and the next round starts.
          ++failures;
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  sim.setCountingQueries(false);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(calls.load(), kClients * 4L);
  // The only texts allowed: the feedback query and, for each client, its move and its home. Client
  // 3 on a four-axis arm gives 214, four times 300 and eight zeros.
  std::set<std::string> valid = {m13({103})};
  for (int c = 1; c <= kClients; ++c) {
    std::string move = "214", home = "233";
    for (int i = 0; i < 12; ++i) {
      const std::string v = i < j ? std::to_string(c * 100) : "0";
      move += " " + v;
      home += " " + v;
    }
    valid.insert(move);
    valid.insert(home);
  }
  const auto messages = sim.messages();
  // Three of the four calls in a round send a message, as getHome answers from the stored copy.
  // Twenty rounds of eight clients make 640 calls and 480 messages.
  EXPECT_EQ(static_cast<long>(messages.size()), calls.load() / 4 * 3);
  for (const std::string& m : messages) {
    // A message overwritten by another client while being sent would match no entry in the set.
    EXPECT_EQ(valid.count(m), 1u) << m;
  }
}

}  // namespace corvena::testing
