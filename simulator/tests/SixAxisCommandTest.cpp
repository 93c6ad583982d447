// Command handling of the six-axis arm: servo, limits, home, alarms, motions.
#include "TestSupport.h"
#include "engine/Profile.h"
#include "link/CommandCodes.h"
#include "models/Models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

using test::DrawnFrame;
using test::Rig;

constexpr float kTol = 0.01f;

// A tolerance of 0 demands equality, which the tests use to show that a refused motion left the
// hand exactly where it was.
void expectNear(Vec3f got, Vec3f want, float tol = kTol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

class SixAxis : public ::testing::Test {
 protected:
  // Each test gets a fresh rig with the servo off and the arm in its initial pose, so tests that
  // move have to switch the servo on first.
  Rig rig{sixAxisModel()};
  ControllerState& s() { return rig.engine.state(); }
  void servoOn() { rig.send(code::servoON); }
  // Hand pointing down at a robot-frame point, by a straight line.
  void moveHandTo(Vec3f p) {
    rig.send(code::moveLinearCartesianAbs, {p.x, p.y, p.z, 0, 180, 0});
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(rig.alarm(), alarmNone);
  }
};

TEST_F(SixAxis, StartsAtTheInitialPose) {
  EXPECT_FALSE(s().servoOn);
  EXPECT_EQ(rig.alarm(), alarmNone);
  const double want[6] = {0, 0, 90, 0, 90, 0};
  // The outside value is the one commands use, in degrees, while the controller state holds
  // radians.
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(rig.outside(i), want[i], 1e-9);
  expectNear(rig.engine.handRobot(), {365, 0, 645});
  EXPECT_EQ(s().startJointAngle, s().jointAngle);
  EXPECT_NEAR(s().jointUpperLimit[1], degToRad(135), 1e-12);  // not 1350 degrees
}

TEST_F(SixAxis, StatusRecordAtStartUp) {
  rig.send(code::getFeedbackPosJoint);
  ASSERT_EQ(rig.statusWrites, 1);
  EXPECT_EQ(rig.statusCount, 7);
  const std::string text = formatStatus(rig.status, 7);
  // The nested searches find the third newline, and the last + 1 keeps it. The rest of the text is
  // not compared.
  const std::string lines = text.substr(0, text.find('\n', text.find('\n', text.find('\n') + 1) + 1) + 1);
  // Signs of zero count here, since the text is compared literally. Joint 6 is reported negated,
  // so its 0 is printed as -0.00.
  EXPECT_EQ(lines,
            "365.00,-0.00,730.00,0.00,0.00,-0.00\n"
            "0.00,0.00,90.00,0.00,90.00,-0.00,100.00\n"
            "0,0,0,0,0,0\n");
}

TEST_F(SixAxis, QueryCodesWriteTheStatusAndNothingElse) {
  // None of the four queries draws a motion frame, each writes the status once, and all of them
  // work with the servo off.
  for (int c : {code::getActiveAlarm, code::getFeedbackPosJoint, code::getState, code::getFeedbackPosCartesian})
    EXPECT_EQ(rig.run(c), 0);
  EXPECT_EQ(rig.statusWrites, 4);
}

TEST_F(SixAxis, StatusLineTwoReportsJointSixNegatedAndJointThreeOutside) {
  servoOn();
  rig.send(code::movePTPJointAbs, {45, 0, 0, 0, 90, 30});
  rig.send(code::getFeedbackPosJoint);
  EXPECT_NEAR(rig.status.line2[0], 45, 1e-9);
  EXPECT_NEAR(rig.status.line2[2], 0, 1e-9);
  EXPECT_NEAR(rig.status.line2[5], -30, 1e-9);
  EXPECT_EQ(rig.status.line2[6], 100.0);
  EXPECT_NEAR(rig.status.line1[5], -45, 1e-9);  // -(j1 + j2 + j4)
  EXPECT_EQ(rig.status.line1[3], 0.0);
  EXPECT_EQ(rig.status.line1[4], 0.0);
}

TEST_F(SixAxis, ServoOffRefusesMotionsAndGrippers) {
  for (int c : {code::moveLinearCartesianAbs, code::movePTPJointAbs, code::goHome, code::moveCircularCartesianAbs,
                code::closeGripper, code::moveGripper, code::openGripper}) {
    // The alarm keeps its value until a command sets it, so without this reset the first refusal
    // would make all later codes pass.
    s().alarmState = alarmNone;
    // The servo is tested before the limits: 300 read as a goal for joint 1 is far beyond its 170
    // degrees, yet the alarm is the one for the servo.
    EXPECT_EQ(rig.run(c, {300, 0, 400, 0, 180, 0}), 0) << c;
    EXPECT_EQ(rig.alarm(), alarmServoOff) << c;
  }
  servoOn();
  EXPECT_EQ(rig.run(code::moveLinearCartesianAbs, {300, 100, 400, 0, 180, 0}), 31);
  expectNear(rig.engine.handRobot(), {300, 100, 400});
}

TEST_F(SixAxis, GrippersWithServoOnLeaveTheAlarmState) {
  servoOn();
  // The alarm is set by hand to a value that has nothing to do with grippers. Finding it unchanged
  // shows that a successful gripper command neither raises nor clears an alarm.
  s().alarmState = alarmJointLimit;
  for (int c : {code::closeGripper, code::moveGripper, code::openGripper}) rig.send(c, {50});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
}

struct JointLimitCase {
  std::array<double, 6> goal;
  bool accepted;
};

// Builds on the SixAxis fixture and adds only the parameter, so each case runs on its own fresh
// rig.
class SixAxisJointLimits : public SixAxis, public ::testing::WithParamInterface<JointLimitCase> {};

TEST_P(SixAxisJointLimits, AreInclusive) {
  servoOn();
  const auto& g = GetParam().goal;
  const JointVector before = s().jointAngle;
  const int frames = rig.run(code::movePTPJointAbs, {g[0], g[1], g[2], g[3], g[4], g[5]});
  if (GetParam().accepted) {
    EXPECT_EQ(rig.alarm(), alarmNone);
    EXPECT_EQ(frames, 31);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(rig.outside(i), g[i], 1e-9);
  } else {
    EXPECT_EQ(rig.alarm(), alarmJointLimit);
    EXPECT_EQ(frames, 0);
    // A refused goal must leave the angles bit for bit as they were, hence the exact comparison.
    EXPECT_EQ(s().jointAngle, before);
  }
}

// The cases sit on and just beyond the edges: joint 3 may reach -20 but not -20.01, joint 1
// reaches 170 but not 170.01, joint 2 reaches 135 but not 135.01. The 200 for joint 2 would get
// through if its limit were 1350.
INSTANTIATE_TEST_SUITE_P(
    Edges, SixAxisJointLimits,
    ::testing::Values(JointLimitCase{{0, 0, -19.99, 0, 90, 0}, true}, JointLimitCase{{0, 0, -20.01, 0, 90, 0}, false},
                      JointLimitCase{{0, 0, -20, 0, 90, 0}, true}, JointLimitCase{{0, 0, 171, 0, 90, 0}, true},
                      JointLimitCase{{170, 0, 90, 0, 90, 0}, true}, JointLimitCase{{170.01, 0, 90, 0, 90, 0}, false},
                      JointLimitCase{{0, 135, 90, 0, 90, 0}, true}, JointLimitCase{{0, 135.01, 90, 0, 90, 0}, false},
                      JointLimitCase{{0, 200, 90, 0, 90, 0}, false}, JointLimitCase{{0, 0, 90, 0, 90, -360}, true},
                      JointLimitCase{{0, 0, 90, 0, 120.01, 0}, false}));

TEST_F(SixAxis, SoftLimitJointTakesPerAxisPairs) {
  // P1 upper 1, P2 lower 1, P3 upper 2, P4 lower 2, ...
  rig.send(code::setSoftLimitJoint, {10, -10, 20, -20, 30, -30, 40, -40, 50, -50, 60, -60});
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(s().jointUpperLimit[i], degToRad(10 * (i + 1)), 1e-12);
    EXPECT_NEAR(s().jointLowerLimit[i], degToRad(-10 * (i + 1)), 1e-12);
  }
  // The arm is neither moved nor tested against the new limits.
  EXPECT_NEAR(rig.outside(2), 90, 1e-9);
  EXPECT_EQ(rig.alarm(), alarmNone);
}

TEST_F(SixAxis, CartesianLimitsAreStrict) {
  servoOn();
  // The limit value itself is refused, unlike a joint limit, which accepts its own edge.
  EXPECT_EQ(rig.run(code::moveLinearCartesianAbs, {1500, 0, 400, 0, 180, 0}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  // 1499.99 passes the Cartesian test; the point is out of reach, so the joint check refuses it.
  EXPECT_EQ(rig.run(code::moveLinearCartesianAbs, {1499.99, 0, 400, 0, 180, 0}), 0);
  // The alarm tells which check refused the move: Cartesian for 1500, joint for 1499.99.
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
}

TEST_F(SixAxis, SoftLimitCartesianTakesPerAxisPairsAndGuardsJointMoves) {
  servoOn();
  // Each pair is upper then lower, so y is confined to 0 to 500 while x and z keep a wide range.
  rig.send(code::setSoftLimitCartesian, {1500, -1500, 500, 0, 1500, -1500});
  EXPECT_EQ(s().cartesianUpperLimit[1], 500);
  EXPECT_EQ(s().cartesianLowerLimit[1], 0);
  const Vec3f before = rig.engine.handRobot();
  const ForwardResult fkBefore = rig.engine.fk();
  // Joint 1 at -30 degrees puts the hand at a negative robot y: refused, and not drawn at all.
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {-30, 0, 90, 0, 90, 0}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  expectNear(rig.engine.handRobot(), before, 0);
  // The placements are what gets drawn. Comparing them as well shows that the forward result
  // computed for testing the goal did not stay behind.
  EXPECT_EQ(rig.engine.fk().placements, fkBefore.placements);
  // Joint 1 at +30 degrees: robot y is positive.
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0}), 31);
  // An accepted motion resets the alarm that the refused one had left.
  EXPECT_EQ(rig.alarm(), alarmNone);
  EXPECT_GT(rig.engine.handRobot().y, 100);
}

TEST_F(SixAxis, RefusedCartesianMoveStillReplacesTheOrientation) {
  servoOn();
  // x = 1500 is refused, but the angles 10, 170 and 5 are stored nevertheless. The relative move
  // below counts from them, so the last angle becomes 5 + 5 = 10.
  rig.send(code::moveLinearCartesianAbs, {1500, 0, 400, 10, 170, 5});
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  EXPECT_NEAR(s().orientation.angles[0], degToRad(10), 1e-12);
  EXPECT_NEAR(s().orientation.angles[1], degToRad(170), 1e-12);
  EXPECT_NEAR(s().orientation.angles[2], degToRad(5), 1e-12);
  rig.send(code::moveLinearCartesianRel, {0, 0, 0, 0, 0, 5});
  EXPECT_NEAR(s().orientation.angles[2], degToRad(10), 1e-12);
}

TEST_F(SixAxis, SetHomeWithinLimitsAndGoHome) {
  servoOn();
  rig.send(code::setHome, {10, 0, -19.99, 0, 90, 0});
  EXPECT_EQ(rig.alarm(), alarmNone);
  // Joint 1 differs between the two homes, 10 and 20, so the position reached later tells which of
  // them was kept.
  rig.send(code::setHome, {20, 0, -20.01, 0, 90, 0});  // refused, home kept
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  // The pending joint alarm does not hold the motion back; only the servo has to be on.
  EXPECT_EQ(rig.run(code::goHome), 31);
  EXPECT_EQ(rig.alarm(), alarmJointLimit);  // going home checks nothing
  EXPECT_NEAR(rig.outside(0), 10, 1e-9);
  EXPECT_NEAR(rig.outside(2), -19.99, 1e-9);
}

TEST_F(SixAxis, AlarmStateKeepsItsValueUntilTheNextCheck) {
  servoOn();
  rig.send(code::movePTPJointAbs, {0, 0, -30, 0, 90, 0});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  // None of these three commands checks anything, not even clearAlarms, so the old value survives
  // them.
  rig.send(code::clearAlarms);
  rig.send(code::servoOFF);
  rig.send(code::setSpeedJoint, {10});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  // The servo is off by now, so the next motion replaces the joint alarm with the servo alarm.
  rig.send(code::movePTPJointRel, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(rig.alarm(), alarmServoOff);
}

TEST_F(SixAxis, SpeedSettingsConvertTheirUnits) {
  rig.send(code::setMaxSpeedCartesian, {5500, 99});
  EXPECT_DOUBLE_EQ(s().linearMaxSpeed, 5500);
  // This message is given in raw wire values, which are hundredths, so 5500 means 55. The call
  // above took physical values and scaled them itself.
  rig.send(CommandValues{224, 5500});
  EXPECT_DOUBLE_EQ(s().linearMaxSpeed, 55);
  rig.send(code::setSpeedCartesian, {50});
  EXPECT_DOUBLE_EQ(s().linearSpeedRatio, 50);
  rig.send(code::setSpeedJoint, {40});
  EXPECT_DOUBLE_EQ(s().jointSpeedRatio, 40);
  rig.send(code::setMaxSpeedJoint, {100, 200, 300, 400, 500, 600});
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(s().jointMaxSpeed[i], degToRad(100 * (i + 1)), 1e-12);
}

TEST_F(SixAxis, IgnoredAndUnknownCodesChangeNothing) {
  servoOn();
  const ControllerState before = s();
  // The list includes a negative number and one with a fraction, so a code has to match as a whole
  // and is neither stripped of its sign nor rounded.
  for (double c : {104.0, 105.0, 202.0, 204.0, 217.0, 218.0, 219.0, 220.0, 221.0, 222.0, 223.0, 226.0, 227.0, 234.0,
                   236.0, 0.0, -108.0, 214.5}) {
    // The large values would visibly move the arm or trip a limit if a code were taken for a
    // motion, and with the servo on nothing else would hold it back.
    CommandValues v{c, 3000, 3000, 3000, 3000, 3000, 3000};
    rig.send(v);
  }
  EXPECT_EQ(rig.frames.size(), 0u);
  EXPECT_EQ(s().jointAngle, before.jointAngle);
  EXPECT_EQ(s().alarmState, before.alarmState);
  EXPECT_EQ(s().baseTransform, before.baseTransform);
  // A code written with a zero fraction still matches.
  rig.send(CommandValues{107.0});
  EXPECT_FALSE(s().servoOn);
}

TEST_F(SixAxis, JointMoveStepCountAndExactGoal) {
  servoOn();
  rig.send(code::setSpeedJoint, {50});
  // 94 steps give 95 frames, because the start position is drawn as frame 0.
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {90, 0, 90, 0, 90, 0}), 95);
  EXPECT_EQ(rig.engine.lastMotion().stepCount, 94);
  // The comparison is exact: the last step has to land on the goal itself and not on an
  // interpolated value close to it.
  EXPECT_EQ(s().jointAngle[0], degToRad(90));
  // Frames follow the profile: the middle frame is at the profile's value.
  EXPECT_NEAR(rig.frames[47].joints[0], degToRad(90) * motionProfile(47, 94), 1e-12);
  EXPECT_TRUE(rig.frames.front().motion);
  EXPECT_EQ(rig.frames.front().joints[0], 0.0);
}

TEST_F(SixAxis, ZeroIncrementsStillRunTheMinimumMotion) {
  servoOn();
  const JointVector before = s().jointAngle;
  // Even a move of no length takes 30 steps plus the start frame.
  EXPECT_EQ(rig.run(code::movePTPJointRel, {0, 0, 0, 0, 0, 0}), 31);
  EXPECT_EQ(s().jointAngle, before);
  const Vec3f hand = rig.engine.handRobot();
  EXPECT_EQ(rig.run(code::moveLinearCartesianRel, {0, 0, 0, 0, 0, 0}), 31);
  // The Cartesian moves go through the inverse kinematics, so the hand is only expected to be
  // close, while the joint move above returns the very same angles.
  for (const auto& f : rig.frames) expectNear(f.hand, hand);
  EXPECT_EQ(rig.run(code::movePTPCartesianRel, {0, 0, 0, 0, 0, 0}), 31);
  expectNear(rig.engine.handRobot(), hand);
}

TEST_F(SixAxis, RelativeJointMoveAddsIncrementsInsideAndOutside) {
  servoOn();
  // Only the increments are sent: joint 3 goes from 90 to 95 and joint 5 from 90 to 80.
  rig.send(code::movePTPJointRel, {10, 0, 5, 0, -10, 0});
  EXPECT_NEAR(rig.outside(0), 10, 1e-9);
  EXPECT_NEAR(rig.outside(2), 95, 1e-9);
  EXPECT_NEAR(rig.outside(4), 80, 1e-9);
}

TEST_F(SixAxis, LinearMoveFollowsAStraightLineToTheExactEnd) {
  servoOn();
  moveHandTo({300, 0, 400});
  // The approach has left its own frames in the list, and they would spoil the count and the line
  // check below.
  rig.frames.clear();
  rig.send(code::moveLinearCartesianAbs, {300, 100, 500, 0, 180, 0});
  ASSERT_EQ(rig.frames.size(), 31u);
  for (const auto& f : rig.frames) {
    EXPECT_NEAR(f.hand.x, 300, kTol);
    // y and z rise by 100 together, from 0 and from 400, so their difference stays 400 in each
    // frame.
    EXPECT_NEAR(f.hand.y + 400, f.hand.z, 0.02);  // on the line y = z - 400
  }
  EXPECT_EQ(s().targetPoint.y, 100.0f);
  expectNear(rig.engine.handRobot(), {300, 100, 500});
}

TEST_F(SixAxis, PtpCartesianMoveInterpolatesJoints) {
  servoOn();
  rig.send(code::movePTPCartesianAbs, {300, 100, 400, 0, 180, 0});
  EXPECT_EQ(rig.alarm(), alarmNone);
  // Joints are interpolated here, so the hand need not follow a line and only the end point is
  // checked.
  EXPECT_EQ(rig.frames.size(), 31u);
  expectNear(rig.engine.handRobot(), {300, 100, 400});
  rig.send(code::movePTPCartesianRel, {0, 0, 50, 0, 0, 0});
  expectNear(rig.engine.handRobot(), {300, 100, 450});
}

TEST_F(SixAxis, CircleWithHalfTurnPassesTheViaPointAtItsMiddle) {
  servoOn();
  moveHandTo({300, 0, 400});
  rig.frames.clear();
  // The values are the via point, three angles and the end point. From the start (300, 0, 400) all
  // three points lie in the plane x = 300.
  rig.send(code::moveCircularCartesianAbs, {300, 100, 500, 0, 0, 0, 300, 0, 600});
  EXPECT_EQ(rig.alarm(), alarmNone);
  const MotionInfo& m = rig.engine.lastMotion();
  // Start and end lie opposite each other at z = 400 and z = 600, which gives half a turn with
  // radius 100 about z = 500.
  EXPECT_NEAR(m.sweepAngle, kPi, 1e-6);
  expectNear(m.circleCentre, {300, 0, 500}, 1e-3f);
  ASSERT_EQ(rig.frames.size(), 31u);
  // Frame 15 of 30 is the middle of the motion, where half of the sweep, a quarter turn, has been
  // covered.
  expectNear(rig.frames[15].hand, {300, 100, 500});
  for (const auto& f : rig.frames) {
    const float dy = f.hand.y, dz = f.hand.z - 500;
    EXPECT_NEAR(std::sqrt(dy * dy + dz * dz), 100, 0.02);
    EXPECT_NEAR(f.hand.x, 300, kTol);
  }
  expectNear(rig.engine.handRobot(), {300, 0, 600});
}

TEST_F(SixAxis, CircleWithThreeQuarterTurnGoesAwayFromTheEnd) {
  servoOn();
  moveHandTo({300, 0, 400});
  rig.frames.clear();
  // The same circle as in the half-turn test, with via and end point exchanged. To meet the top
  // before y = 100, the hand must go round through negative y: three quarter turns.
  rig.send(code::moveCircularCartesianAbs, {300, 0, 600, 0, 0, 0, 300, 100, 500});
  const MotionInfo& m = rig.engine.lastMotion();
  EXPECT_NEAR(m.sweepAngle, 3 * kPi / 2, 1e-6);
  ASSERT_EQ(rig.frames.size(), 31u);
  // Leaving S the hand moves towards negative y, away from T, and passes V.
  EXPECT_LT(rig.frames[3].hand.y, -1);
  // The highest frame lies next to V (the steps are coarse near the middle).
  const DrawnFrame* top = &rig.frames.front();
  for (const auto& f : rig.frames)
    if (f.hand.z > top->hand.z) top = &f;
  // A height above 599 on this circle leaves at most the root of 100² - 99², about 14.1, for y,
  // which is why the next check allows 15.
  EXPECT_GT(top->hand.z, 599);
  EXPECT_LT(std::fabs(top->hand.y), 15);
  expectNear(rig.engine.handRobot(), {300, 100, 500});
}

TEST_F(SixAxis, DegenerateCircleMovesInAStraightLine) {
  servoOn();
  moveHandTo({300, 0, 400});
  rig.send(code::setSpeedCartesian, {100});
  rig.send(code::setMaxSpeedCartesian, {10});
  rig.frames.clear();
  // Collinear points: the straight line from S to T, with the linear step count.
  rig.send(code::moveCircularCartesianAbs, {300, 0, 450, 0, 0, 0, 300, 0, 500});
  EXPECT_EQ(rig.alarm(), alarmNone);
  EXPECT_TRUE(rig.engine.lastMotion().degenerateCircle);
  // The expected count comes from the engine's own step computation, fed with the distance of 100
  // between z = 400 and z = 500 and the speeds set above.
  StepCount linear;
  linear.add(100, 100, 0.06668, 10);
  EXPECT_EQ(rig.engine.lastMotion().stepCount, linear.value());
  ASSERT_EQ(int(rig.frames.size()), linear.value() + 1);
  for (const auto& f : rig.frames) {
    EXPECT_NEAR(f.hand.x, 300, kTol);
    EXPECT_NEAR(f.hand.y, 0, kTol);
  }
  expectNear(rig.engine.handRobot(), {300, 0, 500});
  // Via point on the start point: also a line.
  rig.send(code::moveCircularCartesianRel, {0, 0, 0, 0, 0, 0, 0, 50, 0});
  EXPECT_TRUE(rig.engine.lastMotion().degenerateCircle);
  expectNear(rig.engine.handRobot(), {300, 50, 500});
}

TEST_F(SixAxis, CircleEndOutsideTheLimitsIsRefused) {
  servoOn();
  moveHandTo({300, 0, 400});
  const Vec3f before = rig.engine.handRobot();
  // x = 1600 fails the Cartesian test. The 1200 below passes it but is out of reach, so it ends in
  // the joint alarm. Either way the end point is tested before a single frame is drawn.
  EXPECT_EQ(rig.run(code::moveCircularCartesianAbs, {300, 100, 500, 0, 0, 0, 1600, 0, 600}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  EXPECT_EQ(rig.run(code::moveCircularCartesianAbs, {300, 100, 500, 0, 0, 0, 1200, 0, 600}), 0);
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  expectNear(rig.engine.handRobot(), before, 0);
}

TEST_F(SixAxis, StepsWithoutAnInverseKeepThePreviousAnglesAndLaterStepsMoveOn) {
  servoOn();
  // Three quarters of a circle whose far side (around x = 600) is out of reach,
  // while its start, via and end points are reachable.
  moveHandTo({400, 0, 300});
  rig.frames.clear();
  // The centre is (400, 0, 500) and the radius 200. The way from the bottom over the top to x =
  // 200 leads through x = 600, a sweep of three quarter turns.
  rig.send(code::moveCircularCartesianAbs, {400, 0, 700, 0, 0, 0, 200, 0, 500});
  ASSERT_EQ(rig.alarm(), alarmNone);
  ASSERT_EQ(rig.frames.size(), 31u);
  int unsolved = 0, solvedAfter = 0;
  double q[6];
  // The loop starts at 1 because each frame is compared with the one before it.
  for (std::size_t i = 1; i < rig.frames.size(); ++i) {
    for (double v : rig.frames[i].joints) ASSERT_TRUE(std::isfinite(v));
    // The inverse is solved again for each target, so the test finds the unreachable steps itself
    // and does not rely on fixed step numbers. Only the return value matters; q is not used.
    if (!sixAxisInverse(rig.frames[i].target, s().orientation, q)) {
      ++unsolved;
      // A step without a solution repeats the previous joint angles exactly.
      EXPECT_EQ(rig.frames[i].joints, rig.frames[i - 1].joints) << "step " << i;
    } else if (unsolved > 0) {
      ++solvedAfter;
      expectNear(rig.frames[i].hand, rig.frames[i].target);
    }
  }
  // Both counts must be above zero. Otherwise the branches in the loop would never have run and
  // their checks would prove nothing.
  EXPECT_GT(unsolved, 0);
  EXPECT_GT(solvedAfter, 0);
  expectNear(rig.engine.handRobot(), {200, 0, 500});
}

}  // namespace
}  // namespace corvena
