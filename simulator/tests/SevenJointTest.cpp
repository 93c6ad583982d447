// An arm with arms::kMaxJoints joints runs through the engine and the frame
// composer: every per-joint array and message read holds its seventh joint.
#include "TestSupport.h"
#include "engine/Dispatch.h"
#include "link/CommandCodes.h"

#include <gtest/gtest.h>

#include <string>

namespace corvena {
namespace {

using test::Rig;

// If the maximum grows, the build stops here, because this arm would no longer fill every slot and
// its tables need another joint.
static_assert(arms::kMaxJoints == 7, "this arm has one joint per slot");

// The names only fill the record; these tests run the engine directly and start no program.
const arms::ArmEntry kSevenEntry{.key = "7Test",
                                 .description = "seven stacked linear axes",
                                 .simulatorProgram = "CorvenaGUI_7Test",
                                 .componentType = "CorvenaRTC_7Test",
                                 .channelName = "SEVEN_TEST",
                                 .jointCount = 7,
                                 .statusLine2Count = 7};

// Seven linear axes along x, y, z, x, y, z, x (robot frame): the hand at their sums.
void sevenForward(const double* q, const Mat4& baseDrawing, ForwardResult& out) {
  // The y sum is negated because the drawing frame's y axis points opposite to the robot's. In the
  // robot frame the hand is at q0 + q3 + q6, q1 + q4 and 100 + q2 + q5.
  const Mat4 t = baseDrawing * translation(q[0] + q[3] + q[6], -(q[1] + q[4]), 100 + q[2] + q[5]);
  out.placements[0] = t;
  out.placementCount = 1;
  out.handTip = origin(t);
  out.wristPoint = out.handTip;
  out.statusAngleC = 0;
}

// The axes are linear, so their values are not converted between degrees and radians and the tests
// can compare them exactly.
JointSpec axis(double upper, double speed, double initial = 0) {
  return {.rotary = false, .lowerLimit = -upper, .upperLimit = upper, .maxSpeed = speed, .initial = initial};
}

const ArmModel& sevenModel() {
  // A local static is built on the first call and lives until the program ends, so references to
  // it stay valid in every test. Limits and speeds differ from joint to joint, so that a mixed-up
  // index shows.
  static const ArmModel model{
      .arm = kSevenEntry,
      .joints = {{axis(100, 100), axis(110, 200), axis(120, 300), axis(130, 400), axis(140, 500), axis(150, 600),
                  axis(160, 700, 7)}},
      .cartesianLowerLimit = {-2000, -2000, -2000},
      .cartesianUpperLimit = {2000, 2000, 2000},
      .inclusiveCartesianLimits = true,
      .linearMaxSpeed = 1000,
      .pathStepFactor = 0.06668,
      .scene = {.title = "seven", .trail = false, .meshes = {{"Model/local0.mqo", 0}}},
      .forward = sevenForward,
  };
  return model;
}

class SevenJoints : public ::testing::Test {
 protected:
  Rig rig{sevenModel()};
  ControllerState& s() { return rig.engine.state(); }
};

TEST_F(SevenJoints, StartAtTheirInitialValues) {
  EXPECT_EQ(s().jointAngle[6], 7);
  EXPECT_EQ(s().jointUpperLimit[6], 160);
  EXPECT_EQ(s().jointLowerLimit[6], -160);
  EXPECT_EQ(s().jointMaxSpeed[6], 700);
  // Only joint 7 starts away from zero, and its 7 appears in x.
  EXPECT_EQ(rig.engine.handRobot(), (Vec3f{7, 0, 100}));
}

TEST_F(SevenJoints, AJointMoveTakesSevenValues) {
  rig.send(code::servoON);
  EXPECT_GT(rig.run(code::movePTPJointAbs, {1, 2, 3, 4, 5, 6, 70}), 30);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rig.outside(i), i + 1) << i;
  EXPECT_EQ(rig.outside(6), 70);
  // x = 1 + 4 + 70, y = 2 + 5 and z = 100 + 3 + 6. Without the seventh joint x would be 5.
  EXPECT_EQ(rig.engine.handRobot(), (Vec3f{75, 7, 109}));
  rig.send(code::movePTPJointRel, {0, 0, 0, 0, 0, 0, -10});
  EXPECT_EQ(rig.outside(6), 60);
  // The seventh joint's limit refuses a goal like any other.
  rig.send(code::movePTPJointAbs, {0, 0, 0, 0, 0, 0, 161});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  EXPECT_EQ(rig.outside(6), 60);
}

TEST_F(SevenJoints, SpeedsAndHomeTakeSevenValues) {
  rig.send(code::setMaxSpeedJoint, {10, 20, 30, 40, 50, 60, 70});
  EXPECT_EQ(s().jointMaxSpeed[6], 70);
  rig.send(code::setHome, {0, 0, 0, 0, 0, 0, -50});
  EXPECT_EQ(s().homeJointAngle[6], -50);
  rig.send(code::servoON);
  rig.send(code::goHome);
  EXPECT_EQ(rig.outside(6), -50);
}

TEST_F(SevenJoints, SoftLimitsSetTheSixPairsTheMessageCarries) {
  rig.send(code::setSoftLimitJoint, {10, -10, 20, -20, 30, -30, 40, -40, 50, -50, 60, -60});
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s().jointUpperLimit[i], 10 * (i + 1)) << i;
    EXPECT_EQ(s().jointLowerLimit[i], -10 * (i + 1)) << i;
  }
  // No room for a seventh pair: joint 7 keeps its limits.
  EXPECT_EQ(s().jointUpperLimit[6], 160);
  // Twelve values make six pairs, upper limit first.
  EXPECT_EQ(s().jointLowerLimit[6], -160);
}

TEST_F(SevenJoints, ThePanelAndTheLiveRecordShowTheSeventh) {
  rig.send(code::servoON);
  rig.send(code::movePTPJointAbs, {0, 0, 0, 0, 0, 0, 12.5});
  const Panel& joints = rig.last.panels.back();
  EXPECT_EQ(joints.box, (Box{440, 0, 640, 160}));
  // One line stands above the seven joint lines, so joint n is at index n. At 20 units per line
  // joint 7 lands at 140, inside the box that ends at 160.
  ASSERT_EQ(joints.lines.size(), 8u);
  EXPECT_EQ(joints.lines[7], (TextLine{440, 140, " Joint7:12.50[mm]"}));
  const LiveStatus st = rig.engine.liveStatus();
  EXPECT_EQ(st.jointCount, 7);
  EXPECT_EQ(st.joints[6], 12.5);
}

TEST_F(SevenJoints, QueuedLiveMotionsOfSevenJoints) {
  ASSERT_EQ(rig.engine.command(test::cmd(code::servoON), Origin::live), Outcome::done);
  ASSERT_EQ(rig.engine.command(test::cmd(code::movePTPJointAbs, {0, 0, 0, 0, 0, 0, 20}), Origin::live), Outcome::done);
  ASSERT_EQ(rig.engine.command(test::cmd(code::movePTPJointRel, {0, 0, 0, 0, 0, 0, 5}), Origin::live), Outcome::done);
  // A live command returns before its motion has finished, so the second move waits while the
  // first is running.
  EXPECT_EQ(rig.engine.queued(), 1);
  // The guard ends the loop after 1000 steps if the engine never comes to rest; the position check
  // below then fails instead of the test hanging.
  for (int guard = 0; rig.engine.busy() && guard < 1000; ++guard) rig.stepMotion();
  // The increment counts from where the first move ends: 20 + 5. Taken from the start value 7 it
  // would give 12.
  EXPECT_EQ(rig.outside(6), 25);
}

}  // namespace
}  // namespace corvena
