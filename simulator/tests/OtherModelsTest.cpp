// The SCARA, two-axis and single-axis arms: their kinematics, the codes in
// which they differ from the six-axis arm, and their status lines.
#include "TestSupport.h"
#include "link/CommandCodes.h"
#include "models/Models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

using test::Rig;

// The tolerance is in the unit of the vector. Passing 0 demands exact equality, which the refusal
// tests use to show that the hand did not move at all.
void expectNear(Vec3f got, Vec3f want, float tol = 0.01f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// The inner find locates the first newline and the outer one the second; the + 1 keeps that second
// newline in the result. Later status lines are cut off, so the tests compare only the hand
// position and the joint line.
std::string statusLines12(const Rig& rig) {
  std::string t = formatStatus(rig.status, rig.statusCount);
  return t.substr(0, t.find('\n', t.find('\n') + 1) + 1);
}

// ---------------------------------------------------------------- SCARA

class Scara : public ::testing::Test {
 protected:
  Rig rig{scaraModel()};
  ControllerState& s() { return rig.engine.state(); }
};

// The third joint is a stroke in mm, the other three are angles in degrees, so the test below
// converts all but the third.
struct ScaraFkCase {
  std::array<double, 4> joints;  // degrees, mm
  Vec3f hand;                    // robot frame
  double c;                      // degrees
};

class ScaraForward : public ::testing::TestWithParam<ScaraFkCase> {};

TEST_P(ScaraForward, PutsTheHandWhereTheGeometrySays) {
  const ScaraFkCase& k = GetParam();
  const double q[4] = {degToRad(k.joints[0]), degToRad(k.joints[1]), k.joints[2], degToRad(k.joints[3])};
  ForwardResult r;
  scaraForward(q, identityTransform(), r);
  // The forward result has y mirrored against the robot frame, so it is mirrored back before the
  // comparison.
  expectNear(mirrorY(r.handTip), k.hand);
  EXPECT_NEAR(radToDeg(r.statusAngleC), k.c, 1e-9);
  EXPECT_EQ(r.placementCount, 3);
}

// The poses follow from arm lengths of 125 and 225 mm and a height of 246 minus joint 3. Stretched
// out, the reach is 350: at 30 degrees x = 350 cos 30 = 303.109 and y = 175. With joint 2 at 90
// the hand is at (125, 225), and the hand angle is 0 + 90 + 45 = 135.
INSTANTIATE_TEST_SUITE_P(Poses, ScaraForward,
                         ::testing::Values(ScaraFkCase{{0, 0, 100, 0}, {350, 0, 146}, 0},
                                           ScaraFkCase{{30, 0, 100, 0}, {303.109f, 175, 146}, 30},
                                           ScaraFkCase{{90, 0, 100, 0}, {0, 350, 146}, 90},
                                           ScaraFkCase{{0, 90, 0, 45}, {125, 225, 246}, 135}));

TEST_F(Scara, InverseKinematicsOfTheKnownTarget) {
  Orientation o;
  o.angles = {0, 0, degToRad(30)};
  double q[4];
  // Joint 3 is 246 - 100 = 146. Joint 4 makes up what the first two leave of the wanted 30
  // degrees: 30 - 100.766 + 93.823 = 23.057. The negative joint 2 fixes which of the two elbow
  // solutions is expected.
  ASSERT_TRUE(scaraInverse({200, 150, 100}, o, q));
  EXPECT_NEAR(radToDeg(q[0]), 100.766, 1e-3);
  EXPECT_NEAR(radToDeg(q[1]), -93.823, 1e-3);
  EXPECT_NEAR(q[2], 146, 1e-4);
  EXPECT_NEAR(radToDeg(q[3]), 23.057, 1e-3);
  // Both targets are out of reach: 400 exceeds the outer radius 125 + 225 = 350, and 0 lies inside
  // the inner radius 225 - 125 = 100.
  EXPECT_FALSE(scaraInverse({400, 0, 100}, o, q));
  EXPECT_FALSE(scaraInverse({0, 0, 100}, o, q));
}

struct ScaraTargetCase {
  Vec3f target;
  int alarm;
};

class ScaraTargets : public Scara, public ::testing::WithParamInterface<ScaraTargetCase> {};

TEST_P(ScaraTargets, AreAcceptedOrRefused) {
  rig.send(code::servoON);
  const ScaraTargetCase& k = GetParam();
  const Vec3f before = rig.engine.handRobot();
  const int frames = rig.run(code::moveLinearCartesianAbs, {k.target.x, k.target.y, k.target.z, 0, 0, 0});
  EXPECT_EQ(rig.alarm(), k.alarm);
  if (k.alarm == alarmNone) {
    // A motion of N steps draws N + 1 frames, since the start pose is frame 0. Short moves are
    // raised to 30 steps, hence 31.
    EXPECT_EQ(frames, 31);
    expectNear(rig.engine.handRobot(), k.target);
  } else {
    EXPECT_EQ(frames, 0);
    expectNear(rig.engine.handRobot(), before, 0);
  }
}

// Height 246 needs joint 3 at exactly 0 and is accepted, while 45 needs 201 and is refused. The
// heights -1 and 1300.01 would need 247 and -1054.01, which joint 3 can't reach either, yet the
// Cartesian alarm is expected: that limit takes precedence over the joint limit. An unreachable
// point such as x = 400 counts as a joint limit alarm.
INSTANTIATE_TEST_SUITE_P(Cases, ScaraTargets,
                         ::testing::Values(ScaraTargetCase{{200, 150, 100}, alarmNone},
                                           ScaraTargetCase{{400, 0, 100}, alarmJointLimit},
                                           ScaraTargetCase{{200, 0, 246}, alarmNone},
                                           ScaraTargetCase{{200, 0, 45}, alarmJointLimit},
                                           ScaraTargetCase{{200, 0, -1}, alarmCartesianLimit},
                                           ScaraTargetCase{{200, 0, 1300.01f}, alarmCartesianLimit}));

TEST_F(Scara, CartesianLimitsAreInclusive) {
  rig.send(code::servoON);
  // Limits come in pairs for each axis, upper value first, so only the upper x limit is tightened
  // here, to 200.
  rig.send(code::setSoftLimitCartesian, {200, -1300, 1300, -1300, 1300, 0});
  rig.send(code::movePTPCartesianAbs, {200, 100, 100, 0, 0, 0});
  EXPECT_EQ(rig.alarm(), alarmNone);
  rig.send(code::movePTPCartesianAbs, {200.01, 100, 100, 0, 0, 0});
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
}

TEST_F(Scara, SettingsInTheirUnits) {
  // Angular joints are stored in radians, but joint 3 is linear and must keep its millimetres:
  // 1000 stays 1000, while 100 degrees become 1.745.
  rig.send(code::setMaxSpeedJoint, {100, 200, 1000, 400, 9, 9});
  EXPECT_NEAR(s().jointMaxSpeed[0], degToRad(100), 1e-12);
  EXPECT_DOUBLE_EQ(s().jointMaxSpeed[2], 1000);
  rig.send(code::setSoftLimitJoint, {100, -100, 90, -90, 150, 10, 300, -300});
  EXPECT_DOUBLE_EQ(s().jointUpperLimit[2], 150);
  EXPECT_DOUBLE_EQ(s().jointLowerLimit[2], 10);
  EXPECT_NEAR(s().jointLowerLimit[3], degToRad(-300), 1e-12);
}

TEST_F(Scara, SetHomeThenGoHome) {
  rig.send(code::servoON);
  // Home has joint 3 at 0, so the hand rises from 146 to 246 while joint 1 turns to 45 degrees:
  // 350 cos 45 = 247.49 for both x and y.
  rig.send(code::setHome, {45, 0, 0, 0});
  EXPECT_EQ(rig.run(code::goHome), 31);
  EXPECT_NEAR(rig.outside(0), 45, 1e-9);
  expectNear(rig.engine.handRobot(), {247.49f, 247.49f, 246});
  EXPECT_EQ(rig.last.panels[2].lines[1].text, " Joint1:45.00[deg]");
}

TEST_F(Scara, BaseOffsetMovesEveryReportedHandPosition) {
  rig.send(code::servoON);
  rig.send(code::setBaseOffset, {100, 0, 0, 0, 0, 0});
  expectNear(rig.engine.handRobot(), {350, 0, 146});  // not before the next motion
  // The target is given without the base offset and the reported position with it, so x = 200
  // reads back as 200 + 100 = 300.
  rig.send(code::moveLinearCartesianAbs, {200, 0, 100, 0, 0, 0});
  rig.send(code::getFeedbackPosCartesian);
  EXPECT_NEAR(rig.status.line1[0], 300, 0.01);
  // A new offset replaces the earlier one. Were they added up, the 100 mm in x would still show in
  // the final position.
  rig.send(code::setBaseOffset, {0, 0, 0, 0, 0, 90});
  rig.send(code::movePTPJointAbs, {0, 0, 100, 0});
  expectNear(rig.engine.handRobot(), {0, 350, 146});
}

TEST_F(Scara, LinearMoveInterpolatesTheHandAngle) {
  rig.send(code::servoON);
  rig.send(code::moveLinearCartesianAbs, {200, 150, 100, 0, 0, 30});
  ASSERT_EQ(rig.alarm(), alarmNone);
  // The first move only sets up the start angle of 30 degrees; its frames are dropped so that the
  // indexes below count from the start of the second move.
  rig.frames.clear();
  rig.send(code::moveLinearCartesianRel, {0, 0, 0, 0, 0, 60});
  ASSERT_EQ(rig.frames.size(), 31u);
  // Joints 1, 2 and 4 all turn about the vertical axis, so the hand angle is simply their sum. The
  // profile is at one half in frame 15 of 30, which gives 30 + 60 / 2 = 60.
  auto cOf = [](const JointVector& q) { return radToDeg(q[0] + q[1] + q[3]); };
  EXPECT_NEAR(cOf(rig.frames[0].joints), 30, 1e-6);
  EXPECT_NEAR(cOf(rig.frames[15].joints), 60, 1e-6);
  EXPECT_NEAR(cOf(rig.frames[30].joints), 90, 1e-6);
  rig.send(code::getFeedbackPosCartesian);
  EXPECT_EQ(rig.statusCount, 5);
  EXPECT_NEAR(rig.status.line1[5], 90, 1e-6);
  EXPECT_EQ(rig.last.panels[1].lines[1].text, " C:90.00[deg]");
}

TEST_F(Scara, CircleHoldsTheTargetHandAngleFromTheFirstStep) {
  rig.send(code::servoON);
  rig.send(code::moveLinearCartesianAbs, {300, 0, 100, 0, 0, 0});
  rig.frames.clear();
  // Start (300, 0), via point (250, 50) and end (200, 0) make a half circle of radius 50 around
  // (250, 0). The via point is therefore passed at half the sweep, in frame 15. The hand angle
  // isn't interpolated as in a linear move: it is 45 in frame 0 already, although the arm stood at
  // 0.
  rig.send(code::moveCircularCartesianAbs, {250, 50, 100, 0, 0, 0, 200, 0, 100, 0, 0, 45});
  ASSERT_EQ(rig.alarm(), alarmNone);
  ASSERT_EQ(rig.frames.size(), 31u);
  for (const auto& f : rig.frames) EXPECT_NEAR(radToDeg(f.joints[0] + f.joints[1] + f.joints[3]), 45, 1e-6);
  expectNear(rig.frames[15].hand, {250, 50, 100});
  expectNear(rig.engine.handRobot(), {200, 0, 100});
}

TEST_F(Scara, StatusLinesAndPanels) {
  rig.send(code::getFeedbackPosJoint);
  EXPECT_EQ(statusLines12(rig), "350.00,0.00,146.00,0.00,0.00,0.00\n0.00,0.00,100.00,0.00,100.00\n");
  // No motion has run in this test, so a frame is drawn explicitly before the panels are read.
  rig.drawFrame();
  ASSERT_EQ(rig.last.panels.size(), 3u);
  const Panel& c = rig.last.panels[1];
  EXPECT_EQ(c.box.top, 80);
  EXPECT_EQ(c.box.bottom, 120);
  EXPECT_EQ(c.lines[0].text, "手先姿勢");
  EXPECT_EQ(c.lines[1].text, " C:0.00[deg]");
  const Panel& j = rig.last.panels[2];
  EXPECT_EQ(j.box.bottom, 100);
  EXPECT_EQ(j.lines[3].text, " Joint3:100.00[mm]");
  EXPECT_EQ(j.lines[4].text, " Joint4:0.00[deg]");
}

// ---------------------------------------------------------------- two axes

class TwoAxis : public ::testing::Test {
 protected:
  Rig rig{twoAxisModel()};
  ControllerState& s() { return rig.engine.state(); }
  void SetUp() override { rig.send(code::servoON); }
};

TEST_F(TwoAxis, StatusAtStartUp) {
  rig.send(code::getFeedbackPosJoint);
  EXPECT_EQ(rig.statusCount, 3);
  // The hand is at y = joint 1 - 100 and z = 331 - joint 2, with x fixed at 175.10; both joints
  // start at 0.
  EXPECT_EQ(statusLines12(rig), "175.10,-100.00,331.00,0.00,0.00,0.00\n0.00,0.00,100.00\n");
}

struct TwoAxisMoveCase {
  double j1, j2;
  int alarm;
  Vec3f hand;
};

class TwoAxisMoves : public TwoAxis, public ::testing::WithParamInterface<TwoAxisMoveCase> {};

TEST_P(TwoAxisMoves, RespectInclusiveLimits) {
  const TwoAxisMoveCase& k = GetParam();
  const int frames = rig.run(code::movePTPJointAbs, {k.j1, k.j2});
  EXPECT_EQ(rig.alarm(), k.alarm);
  EXPECT_EQ(frames, k.alarm == alarmNone ? 31 : 0);
  expectNear(rig.engine.handRobot(), k.hand);
}

// The first case puts both joints exactly on their upper limits, giving y = 200 - 100 = 100 and z
// = 331 - 100 = 231. Each refused case exceeds a limit by 0.01 and leaves the hand at its start
// position.
INSTANTIATE_TEST_SUITE_P(Cases, TwoAxisMoves,
                         ::testing::Values(TwoAxisMoveCase{200, 100, alarmNone, {175.1f, 100, 231}},
                                           TwoAxisMoveCase{200.01, 0, alarmJointLimit, {175.1f, -100, 331}},
                                           TwoAxisMoveCase{-0.01, 0, alarmJointLimit, {175.1f, -100, 331}},
                                           TwoAxisMoveCase{0, 100.01, alarmJointLimit, {175.1f, -100, 331}},
                                           TwoAxisMoveCase{50, 20, alarmNone, {175.1f, -50, 311}}));

TEST_F(TwoAxis, HandOutsideTheCartesianLimitsIsRefusedWithoutAFrame) {
  // The lower z limit of 250 lies within the stroke of joint 2: 100 would lower the hand to 231
  // and is refused, 80 gives 251 and passes. The accepted move also clears the alarm left by the
  // refused one.
  rig.send(code::setSoftLimitCartesian, {1300, -1300, 1300, -1300, 1300, 250});
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {0, 100}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {0, 80}), 31);
  EXPECT_EQ(rig.alarm(), alarmNone);
  EXPECT_NEAR(rig.engine.handRobot().z, 251, 0.01);
}

TEST_F(TwoAxis, JointLimitsAreMillimetres) {
  rig.send(code::setSoftLimitJoint, {150, 0, 100, 0});
  EXPECT_DOUBLE_EQ(s().jointUpperLimit[0], 150);
  rig.send(code::movePTPJointAbs, {150.01, 0});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  rig.send(code::movePTPJointAbs, {150, 0});
  EXPECT_EQ(rig.alarm(), alarmNone);
  rig.send(code::setMaxSpeedJoint, {100, 50});
  EXPECT_DOUBLE_EQ(s().jointMaxSpeed[1], 50);
}

struct BaseCase {
  std::array<double, 6> offset;
  Vec3f hand;
};

class TwoAxisBase : public TwoAxis, public ::testing::WithParamInterface<BaseCase> {};

TEST_P(TwoAxisBase, TakesEffectWithTheNextMotion) {
  const auto& o = GetParam().offset;
  rig.send(code::setBaseOffset, {o[0], o[1], o[2], o[3], o[4], o[5]});
  expectNear(rig.engine.handRobot(), {175.1f, -100, 331});
  rig.send(code::movePTPJointAbs, {0, 0});
  expectNear(rig.engine.handRobot(), GetParam().hand);
}

// In the last case only the rotation about z counts: it turns (175.1, -100) into (100, 175.1). The
// 30 degrees about x and y change nothing for this arm, unlike the single axis, which applies all
// three rotations.
INSTANTIATE_TEST_SUITE_P(Offsets, TwoAxisBase,
                         ::testing::Values(BaseCase{{100, 0, 0, 0, 0, 0}, {275.1f, -100, 331}},
                                           BaseCase{{0, 50, 0, 0, 0, 0}, {175.1f, -50, 331}},
                                           BaseCase{{0, 0, 0, 30, 30, 90}, {100, 175.1f, 331}}));

TEST_F(TwoAxis, CartesianMovesAreIgnored) {
  // With the servo off these codes still give neither a frame nor an alarm, so they are ignored
  // rather than refused.
  rig.send(code::servoOFF);
  for (int c : {code::moveLinearCartesianAbs, code::moveLinearCartesianRel, code::movePTPCartesianAbs,
                code::movePTPCartesianRel})
    EXPECT_EQ(rig.run(c, {10, 10, 10}), 0);
  EXPECT_EQ(rig.alarm(), alarmNone);
}

TEST_F(TwoAxis, CircleInTheJointPlane) {
  rig.frames.clear();
  // For this arm the first two numbers of each point are joint values in mm. The circle through
  // (0, 0), (50, 50) and (90, 30) has its centre at (50, 0) and radius 50, as 40² + 30² = 50². It
  // sweeps from 180 degrees over the top to 36.87, which is 143.13.
  rig.send(code::moveCircularCartesianAbs, {50, 50, 0, 0, 0, 0, 90, 30, 0});
  ASSERT_EQ(rig.alarm(), alarmNone);
  const MotionInfo& m = rig.engine.lastMotion();
  expectNear(m.circleCentre, {50, 0, 0}, 1e-3f);
  EXPECT_NEAR(radToDeg(m.sweepAngle), 143.13, 0.01);
  ASSERT_EQ(rig.frames.size(), 31u);
  for (const auto& f : rig.frames) {
    EXPECT_LE(f.joints[1], 50 + 1e-3);
    EXPECT_NEAR(std::hypot(f.joints[0] - 50, f.joints[1]), 50, 1e-3);
  }
  EXPECT_DOUBLE_EQ(rig.outside(0), 90);
  EXPECT_DOUBLE_EQ(rig.outside(1), 30);
  // The joint panel has index 1 here and 2 on the SCARA, which shows the hand angle in between.
  EXPECT_EQ(rig.last.panels[1].lines[1].text, " Joint1:90.00[mm]");
  EXPECT_EQ(rig.last.panels[1].lines[2].text, " Joint2:30.00[mm]");
}

TEST_F(TwoAxis, CircleStepCountUsesItsOwnFactor) {
  rig.send(code::setSpeedCartesian, {10});
  rig.send(code::moveCircularCartesianAbs, {50, 50, 0, 0, 0, 0, 90, 30, 0});
  const MotionInfo& m = rig.engine.lastMotion();
  // Arc length is radius times sweep in radians: 50 × 2.498 = 124.9 mm. The formula then gives
  // 303.5, cut to 303, well above the minimum of 30 that would otherwise hide the factor. The
  // 0.20004 is three times the 0.06668 used in the step count tests.
  EXPECT_EQ(m.stepCount, int(std::trunc(2 * 50 * m.sweepAngle * 875 / (10 * 0.20004 * 360))));
}

TEST_F(TwoAxis, CircleEndOutsideTheJointLimitsIsRefused) {
  EXPECT_EQ(rig.run(code::moveCircularCartesianAbs, {50, 50, 0, 0, 0, 0, 90, 130, 0}), 0);
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  // 1400 is beyond the joint 1 limit of 200 as well, but the Cartesian alarm is the one reported.
  EXPECT_EQ(rig.run(code::moveCircularCartesianRel, {50, 50, 0, 0, 0, 0, 1400, 0, 0}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
}

TEST_F(TwoAxis, RefusedSetHomeKeepsTheHome) {
  rig.send(code::setHome, {100, 50});
  rig.send(code::setHome, {300, 50});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  // The alarm from the refused home doesn't block the next motion, which goes to the earlier home.
  rig.send(code::goHome);
  EXPECT_DOUBLE_EQ(rig.outside(0), 100);
  EXPECT_DOUBLE_EQ(rig.outside(1), 50);
}

// ---------------------------------------------------------------- one axis

class SingleAxis : public ::testing::Test {
 protected:
  Rig rig{singleAxisModel()};
  ControllerState& s() { return rig.engine.state(); }
  void SetUp() override { rig.send(code::servoON); }
};

TEST_F(SingleAxis, StatusAndReadOutAtStartUp) {
  rig.send(code::getFeedbackPosJoint);
  EXPECT_EQ(rig.statusCount, 2);
  EXPECT_EQ(statusLines12(rig), "0.00,-0.00,45.00,0.00,0.00,0.00\n0.00,100.00\n");
  rig.drawFrame();
  // The minus sign is expected: y is a negative zero and the formatting keeps its sign, in the
  // status line as well as in the panel.
  EXPECT_EQ(rig.last.panels[0].lines[2].text, " y:-0.00[mm]");
  EXPECT_EQ(rig.last.panels[1].box.bottom, 40);
  EXPECT_EQ(rig.last.panels[1].lines[1].text, " Joint1:0.00[mm]");
  EXPECT_FALSE(rig.last.drawTrail);
}

struct SingleMoveCase {
  double target;
  int alarm, frames;
};

class SingleAxisMoves : public SingleAxis, public ::testing::WithParamInterface<SingleMoveCase> {};

TEST_P(SingleAxisMoves, StepCountsAndLimits) {
  const SingleMoveCase& k = GetParam();
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {k.target}), k.frames);
  EXPECT_EQ(rig.alarm(), k.alarm);
  EXPECT_DOUBLE_EQ(rig.outside(0), k.alarm == alarmNone ? k.target : 0);
}

// At the initial speed ratio of 50, 200 mm take 54 steps and so 55 frames. 100 mm would take 27,
// which is raised to 30, so 31 frames.
INSTANTIATE_TEST_SUITE_P(Cases, SingleAxisMoves,
                         ::testing::Values(SingleMoveCase{200, alarmNone, 55}, SingleMoveCase{100, alarmNone, 31},
                                           SingleMoveCase{200.01, alarmJointLimit, 0},
                                           SingleMoveCase{-0.01, alarmJointLimit, 0}));

TEST_F(SingleAxis, NewLimitsRefuseMovesAndHome) {
  // The joint stands at 0, below the new lower limit of 20. Setting the limits doesn't move it;
  // only new targets are checked against them.
  rig.send(code::setSoftLimitJoint, {150, 20});
  rig.send(code::movePTPJointAbs, {10});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  rig.send(code::setHome, {10});
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
  EXPECT_EQ(s().homeJointAngle[0], 0);
  EXPECT_DOUBLE_EQ(rig.outside(0), 0);
}

TEST_F(SingleAxis, BaseOffsetWithThreeRotations) {
  rig.send(code::setBaseOffset, {0, 0, 100, 0, 0, 0});
  // The move covers no distance but is still needed, because an offset takes effect only with the
  // next motion.
  rig.send(code::movePTPJointAbs, {0});
  expectNear(rig.engine.handRobot(), {0, 0, 145});
  rig.send(code::setBaseOffset, {0, 50, 0, 0, 0, 0});
  rig.send(code::movePTPJointAbs, {0});
  expectNear(rig.engine.handRobot(), {0, 50, 45});
  rig.send(code::setBaseOffset, {0, 0, 0, 0, 0, 90});
  // The slider runs along x, so at 100 the hand is at (100, 0, 45), and a quarter turn about z
  // carries it to (0, 100, 45).
  rig.send(code::movePTPJointAbs, {100});
  expectNear(rig.engine.handRobot(), {0, 100, 45});
  rig.send(code::setBaseOffset, {0, 0, 10, 90, 0, 0});  // Rx turns the slider's z towards -y
  rig.send(code::movePTPJointAbs, {100});
  expectNear(rig.engine.handRobot(), {100, -45, 10});
}

TEST_F(SingleAxis, CartesianCodesChangeNothing) {
  // This has to be a copy: s() returns a reference to the live state, and comparing that with
  // itself would prove nothing.
  const ControllerState before = s();
  for (int c : {code::moveLinearCartesianAbs, code::moveLinearCartesianRel, code::movePTPCartesianAbs,
                code::movePTPCartesianRel, code::setControlPointOffset, code::setMaxSpeedCartesian,
                code::setSpeedCartesian, code::moveCircularCartesianAbs, code::moveCircularCartesianRel})
    EXPECT_EQ(rig.run(c, {10, 10, 10, 10, 10, 10, 10, 10, 10}), 0) << c;
  EXPECT_EQ(s().linearMaxSpeed, before.linearMaxSpeed);
  EXPECT_EQ(s().linearSpeedRatio, before.linearSpeedRatio);
  EXPECT_EQ(s().alarmState, before.alarmState);
  EXPECT_EQ(s().jointAngle, before.jointAngle);
}

TEST_F(SingleAxis, CartesianLimitRefusesTheGoalWithoutAFrame) {
  rig.send(code::setSoftLimitCartesian, {100, -650, 650, -650, 650, 0});
  // 150 is within the joint limit of 200, but the hand's x equals the joint value and exceeds the
  // Cartesian limit of 100.
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {150}), 0);
  EXPECT_EQ(rig.alarm(), alarmCartesianLimit);
  EXPECT_EQ(rig.run(code::movePTPJointAbs, {100}), 31);  // inclusive
}

// The frame counts in the step count cases above depend on this starting value.
TEST_F(SingleAxis, SpeedRatioStartsAtFifty) { EXPECT_DOUBLE_EQ(s().jointSpeedRatio, 50); }

}  // namespace
}  // namespace corvena
