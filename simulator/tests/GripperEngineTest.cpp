// The gripper of a work cell driven through the engine: the fingers stepped
// frame by frame like a motion, grasp, carry and release, and what the live
// side sees of it.
#include "TestSupport.h"

#include "engine/Fingers.h"
#include "link/CommandCodes.h"
#include "models/Models.h"
#include "world/Grasp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

using test::cmd;
using test::Rig;

world::CellObject box(const std::string& name, std::array<double, 3> size, std::array<double, 3> at, bool workpiece) {
  world::CellObject o;
  o.name = name;
  o.size = size;
  o.position = at;
  o.workpiece = workpiece;
  return o;
}

// Where each arm picks box1 (its centre) and puts it down over its target.
struct ArmCell {
  const char* name;
  const ArmModel& (*model)();
  world::Cell cell;
  std::array<double, 3> pick;    // box1's centre
  std::array<double, 3> place;   // above the target: where the hand opens
  double targetTop;              // the target's top surface
  std::array<double, 3> orient;  // hand pointing down
  std::array<double, 2> empty;   // x y with nothing below but the floor
};

ArmCell sixAxisCell() {
  ArmCell a{"six-axis", sixAxisModel, {}, {400, 100, 250}, {400, -150, 240}, 200, {0, 180, 0}, {250, -150}};
  a.cell.objects = {box("table", {200, 200, 230}, {400, 100, 115}, false),
                    box("conveyor", {120, 120, 200}, {400, -150, 100}, false),
                    box("box1", {40, 40, 40}, {400, 100, 250}, true)};
  a.cell.gripper = world::Gripper{60, {10, 20, 50}, 100};
  return a;
}

ArmCell scaraCell() {
  ArmCell a{"SCARA", scaraModel, {}, {250, 100, 120}, {250, -150, 140}, 80, {0, 0, 0}, {150, -150}};
  a.cell.objects = {box("table", {200, 200, 100}, {250, 100, 50}, false),
                    box("conveyor", {120, 120, 80}, {250, -150, 40}, false),
                    box("box1", {40, 40, 40}, {250, 100, 120}, true)};
  a.cell.gripper = world::Gripper{60, {10, 20, 50}, 100};
  return a;
}

struct GripperRig : Rig {
  explicit GripperRig(ArmCell a) : Rig(a.model()), arm(std::move(a)) {
    engine.state().world = world::initialWorld(arm.cell);
    engine.setGripper(&arm.cell);
  }
  void moveTo(double x, double y, double z) {
    send(code::movePTPCartesianAbs, {x, y, z, arm.orient[0], arm.orient[1], arm.orient[2]});
    ASSERT_EQ(alarm(), alarmNone) << x << " " << y << " " << z;
  }
  const world::GripperState& fingers() const { return *engine.state().gripper; }
  const world::Pose& box1() const { return engine.state().world.objects.back().pose; }
  bool holdingBit() const { return (engine.liveStatus().state & state::holding) != 0; }
  ArmCell arm;
};

class PickAndPlace : public ::testing::TestWithParam<ArmCell (*)()> {};

TEST_P(PickAndPlace, BoxEndsOnTheTargetAndTheBitIsSetOnlyWhileHeld) {
  GripperRig rig(GetParam()());
  const auto& a = rig.arm;
  rig.send(code::servoON);
  rig.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80);
  EXPECT_EQ(rig.run(code::openGripper), 1);  // already open: one frame
  rig.moveTo(a.pick[0], a.pick[1], a.pick[2]);
  EXPECT_FALSE(rig.holdingBit());
  // 60 -> 40 mm at 100 mm/s and 60 frames a second: 12 frames.
  EXPECT_EQ(rig.run(code::closeGripper), 12);
  EXPECT_EQ(rig.fingers().held, int(a.cell.objects.size()) - 1);
  EXPECT_NEAR(rig.fingers().opening, 40, 1e-4);  // the hand's pose is single precision
  EXPECT_TRUE(rig.holdingBit());
  LiveStatus st = rig.engine.liveStatus();
  EXPECT_TRUE(st.hasGripper);
  EXPECT_NEAR(st.gripperOpening, 40, 1e-4);
  EXPECT_EQ(st.held, "box1");
  ASSERT_EQ(st.workpieces.size(), 1u);
  EXPECT_EQ(st.workpieces[0].holder, "gripper");
  rig.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80);
  EXPECT_NEAR(rig.box1()[11], a.pick[2] + 80, 1e-3);  // carried
  rig.moveTo(a.place[0], a.place[1], a.place[2] + 40);
  rig.moveTo(a.place[0], a.place[1], a.place[2]);
  EXPECT_TRUE(rig.holdingBit());
  rig.run(code::openGripper);
  EXPECT_FALSE(rig.holdingBit());
  EXPECT_EQ(rig.fingers().held, -1);
  EXPECT_NEAR(rig.fingers().opening, 60, 1e-9);
  EXPECT_NEAR(rig.box1()[3], a.place[0], 0.5);
  EXPECT_NEAR(rig.box1()[7], a.place[1], 0.5);
  EXPECT_NEAR(rig.box1()[11] - 20, a.targetTop, 0.5);  // resting on the target
  st = rig.engine.liveStatus();
  EXPECT_EQ(st.held, "");
  ASSERT_EQ(st.workpieces.size(), 1u);
  const LiveWorkpiece& w = st.workpieces[0];
  EXPECT_EQ(w.name, "box1");
  EXPECT_EQ(w.holder, "none");
  EXPECT_NEAR(w.pose[0], a.place[0], 0.5);
  EXPECT_NEAR(w.pose[1], a.place[1], 0.5);
  EXPECT_NEAR(w.pose[2], a.targetTop + 20, 0.5);
  EXPECT_NEAR(w.pose[4], 0, 0.01);  // upright: it fell without tipping
  // Moving away leaves it there.
  const world::Pose placed = rig.box1();
  rig.moveTo(a.place[0], a.place[1], a.place[2] + 80);
  EXPECT_EQ(rig.box1(), placed);
}

TEST_P(PickAndPlace, ClosingOnNothingClosesFullyAndReleasingOverEmptySpaceDropsToTheFloor) {
  GripperRig rig(GetParam()());
  const auto& a = rig.arm;
  rig.send(code::servoON);
  rig.moveTo(a.empty[0], a.empty[1], a.pick[2] + 20);
  EXPECT_EQ(rig.run(code::closeGripper), 36);  // 60 mm at 5/3 mm a frame
  EXPECT_EQ(rig.fingers().opening, 0);
  EXPECT_EQ(rig.fingers().held, -1);
  EXPECT_EQ(rig.box1(), rig.engine.state().world.objects.back().placed);

  rig.send(code::openGripper);
  rig.moveTo(a.pick[0], a.pick[1], a.pick[2]);
  rig.send(code::closeGripper);
  ASSERT_TRUE(rig.holdingBit());
  rig.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80);
  rig.moveTo(a.empty[0], a.empty[1], a.pick[2] + 80);  // nothing below
  // Half open (moveGripper 75 %: 45 mm) releases it.
  rig.send(cmd(code::moveGripper, {75}));
  EXPECT_NEAR(rig.fingers().opening, 45, 1e-9);
  EXPECT_FALSE(rig.holdingBit());
  EXPECT_NEAR(rig.box1()[11], 20, 1e-4);  // on the floor
  EXPECT_NEAR(rig.box1()[3], a.empty[0], 0.5);
  EXPECT_NEAR(rig.box1()[7], a.empty[1], 0.5);
}

INSTANTIATE_TEST_SUITE_P(Arms, PickAndPlace, ::testing::Values(&sixAxisCell, &scaraCell),
                         [](const auto& info) { return info.index == 0 ? std::string("SixAxis") : "Scara"; });

TEST(LiveFingers, StopPauseQueueAndServo) {
  GripperRig rig(sixAxisCell());
  EXPECT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::live), Outcome::servoOff);
  EXPECT_EQ(rig.engine.command(cmd(code::servoON), Origin::live), Outcome::done);
  // A gripper command behind a motion waits in the queue.
  ASSERT_EQ(rig.engine.command(cmd(code::movePTPCartesianAbs, {250, -150, 330, 0, 180, 0}), Origin::live),
            Outcome::done);
  ASSERT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::live), Outcome::done);
  EXPECT_EQ(rig.engine.queued(), 1);
  while (rig.engine.running().kind != Motion::Kind::fingers) rig.stepMotion();
  EXPECT_DOUBLE_EQ(rig.fingers().opening, 60);
  for (int i = 0; i < 5; ++i) rig.stepMotion();
  const double after5 = rig.fingers().opening;
  EXPECT_NEAR(after5, 60 - 5 * 100 * kFingerFrameSeconds, 1e-6);
  EXPECT_EQ(rig.engine.liveStatus().step, 5);
  EXPECT_EQ(rig.engine.liveStatus().stepCount, 36);
  // Paused, frames go on and the fingers stand still.
  EXPECT_EQ(rig.engine.command(cmd(code::pause), Origin::live), Outcome::done);
  for (int i = 0; i < 3; ++i) {
    rig.engine.step();
    rig.drawFrame();
  }
  EXPECT_EQ(rig.fingers().opening, after5);
  EXPECT_EQ(rig.engine.command(cmd(code::resume), Origin::live), Outcome::done);
  rig.stepMotion();
  EXPECT_LT(rig.fingers().opening, after5);
  // Stopped, they stay where they are.
  const double stoppedAt = rig.fingers().opening;
  EXPECT_EQ(rig.engine.command(cmd(code::stop), Origin::live), Outcome::done);
  EXPECT_FALSE(rig.engine.busy());
  for (int i = 0; i < 3; ++i) rig.stepMotion();
  EXPECT_EQ(rig.fingers().opening, stoppedAt);
  EXPECT_FALSE(rig.fingers().motion.active);
  // Servo off refuses them.
  rig.engine.command(cmd(code::servoOFF), Origin::live);
  EXPECT_EQ(rig.engine.command(cmd(code::openGripper), Origin::live), Outcome::servoOff);
  EXPECT_EQ(rig.engine.command(cmd(code::moveGripper, {50}), Origin::live), Outcome::servoOff);
  EXPECT_FALSE(rig.engine.busy());
}

TEST(LiveFingers, ArmsWithoutAGripper) {
  // The linear arms take none: with a gripper in the cell, live gripper
  // commands are not offered; classic ones, and live ones without a cell,
  // stay the servo test.
  for (const ArmModel* m : {&twoAxisModel(), &singleAxisModel()}) {
    SCOPED_TRACE(m->arm.key);
    world::Cell cell;
    cell.gripper = world::Gripper{};
    Rig plain(*m);
    EXPECT_EQ(plain.engine.command(cmd(code::closeGripper), Origin::live), Outcome::servoOff);
    Rig rig(*m);
    rig.engine.setGripper(&cell);
    EXPECT_FALSE(rig.engine.hasGripper());
    for (int c : {code::openGripper, code::closeGripper, code::moveGripper})
      EXPECT_EQ(rig.engine.command(cmd(c, {50}), Origin::live), Outcome::notOffered) << c;
    rig.engine.command(cmd(code::servoON), Origin::live);
    EXPECT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::live), Outcome::notOffered);
    EXPECT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::classic), Outcome::done);
    EXPECT_FALSE(rig.engine.busy());
    EXPECT_FALSE(rig.engine.state().gripper);
  }
  // A six-axis arm in a cell without a gripper keeps the servo test.
  world::Cell bare;
  Rig rig(sixAxisModel());
  rig.engine.setGripper(&bare);
  EXPECT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::live), Outcome::servoOff);
  rig.engine.command(cmd(code::servoON), Origin::live);
  EXPECT_EQ(rig.engine.command(cmd(code::closeGripper), Origin::live), Outcome::done);
  EXPECT_FALSE(rig.engine.busy());
  EXPECT_FALSE(rig.engine.state().gripper);
}

}  // namespace
}  // namespace corvena
