// What each frame shows: camera keys, trail, read-outs, text size, alarm lines.
#include "TestSupport.h"
#include "link/CommandCodes.h"
#include "models/Models.h"

#include <gtest/gtest.h>

namespace corvena {
namespace {

using test::Rig;

class Frames : public ::testing::Test {
 protected:
  Rig rig{sixAxisModel()};
  void hold(std::initializer_list<int> codes) {
    KeyState k{};
    for (int c : codes) k[c] = 1;
    rig.engine.setKeys(k);
  }
};

TEST_F(Frames, FirstFrameUsesTheDefaultTextSize) {
  rig.engine.drawFrame();
  EXPECT_EQ(rig.last.textSize, 16);
  rig.engine.drawFrame();
  EXPECT_EQ(rig.last.textSize, 18);
  EXPECT_FALSE(rig.frames.front().motion);
}

TEST_F(Frames, TrailKeepsTheLast200HandTips) {
  rig.engine.drawFrame();
  const Vec3f tip = rig.engine.fk().handTip;
  EXPECT_EQ(rig.last.trail[0][0], tip.x);
  EXPECT_EQ(rig.last.trail[0][2], tip.z);
  EXPECT_EQ(rig.last.trail[1][2], 0.0f);
  EXPECT_EQ(rig.last.trail[199][0], 0.0f);
  for (int i = 0; i < 199; ++i) rig.engine.drawFrame();
  for (const auto& p : rig.last.trail) EXPECT_EQ(p[2], tip.z);
  // A motion shifts the trail once per step.
  rig.send(code::servoON);
  rig.send(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0});
  EXPECT_EQ(rig.last.trail[0][1], rig.engine.fk().handTip.y);
  EXPECT_EQ(rig.last.trail[31][2], tip.z);
  EXPECT_NE(rig.last.trail[29][1], rig.last.trail[0][1]);
}

TEST_F(Frames, UpAndDownKeysStopAtTheFirstValueBeyondTheirBound) {
  hold({key::up});
  for (int i = 0; i < 100; ++i) rig.engine.drawFrame();
  const double e = rig.engine.cameraElevation();
  EXPECT_GE(e, 1.5);
  EXPECT_LT(e, 1.5 + kCameraStep);
  hold({key::down});
  for (int i = 0; i < 100; ++i) rig.engine.drawFrame();
  EXPECT_LE(rig.engine.cameraElevation(), 0);
  EXPECT_GT(rig.engine.cameraElevation(), -kCameraStep);
}

TEST_F(Frames, LeftAndRightTurnTheAzimuthWithoutBound) {
  const double a0 = rig.engine.cameraAzimuth();
  EXPECT_DOUBLE_EQ(a0, degToRad(-20));
  EXPECT_DOUBLE_EQ(rig.engine.cameraElevation(), kPi / 6);
  hold({key::left, key::right});
  rig.engine.drawFrame();
  EXPECT_DOUBLE_EQ(rig.engine.cameraAzimuth(), a0);
  hold({key::right});
  for (int i = 0; i < 1000; ++i) rig.engine.drawFrame();
  EXPECT_NEAR(rig.engine.cameraAzimuth(), a0 - 1000 * kCameraStep, 1e-9);
  // Up and Down together: Up first, then Down, in the same frame.
  const double e = rig.engine.cameraElevation();
  hold({key::up, key::down});
  rig.engine.drawFrame();
  EXPECT_NEAR(rig.engine.cameraElevation(), e, 1e-12);
}

TEST_F(Frames, ArrowHeldWhenAMotionArrivesTurnsTheCameraOnEveryStep) {
  rig.send(code::servoON);
  hold({key::left});
  const double a0 = rig.engine.cameraAzimuth();
  rig.send(code::movePTPJointRel, {0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(rig.engine.cameraAzimuth(), a0 + 31 * kCameraStep, 1e-9);
}

TEST_F(Frames, ReadOutPanels) {
  rig.engine.drawFrame();
  ASSERT_EQ(rig.last.panels.size(), 2u);
  const Panel& hand = rig.last.panels[0];
  EXPECT_EQ(hand.box.right, 150);
  EXPECT_EQ(hand.box.bottom, 80);
  ASSERT_EQ(hand.lines.size(), 4u);
  EXPECT_EQ(hand.lines[0].text, "手先位置");
  EXPECT_EQ(hand.lines[1].text, " x:365.00[mm]");
  EXPECT_EQ(hand.lines[3].text, " z:645.00[mm]");
  EXPECT_EQ(hand.lines[3].y, 60);
  const Panel& joints = rig.last.panels[1];
  EXPECT_EQ(joints.box.left, 440);
  EXPECT_EQ(joints.box.bottom, 140);
  ASSERT_EQ(joints.lines.size(), 7u);
  EXPECT_EQ(joints.lines[0].text, "関節値");
  EXPECT_EQ(joints.lines[3].text, " Joint3:90.00[deg]");
  EXPECT_EQ(joints.lines[6].y, 120);
  // Joint 6 is shown as it is (the status file negates it); y in robot coordinates.
  rig.send(code::servoON);
  rig.send(code::movePTPJointAbs, {-40, 0, 90, 0, 90, 30});
  EXPECT_EQ(rig.last.panels[1].lines[6].text, " Joint6:30.00[deg]");
  const float y = -rig.engine.fk().handTip.y;
  EXPECT_LT(y, -100);
  char want[64];
  std::snprintf(want, sizeof want, " y:%.2f[mm]", y);
  EXPECT_EQ(rig.last.panels[0].lines[2].text, want);
}

TEST_F(Frames, AlarmLinesForEachState) {
  const char* second[4] = {nullptr, "　全軸サーボがOFFです。", "　関節角ソフトリミット値の範囲外です。",
                           "　直交座標ソフトリミット値の範囲外です。"};
  for (int state : {0, 1, 2, 3, 4, -1}) {
    rig.engine.state().alarmState = state;
    rig.engine.drawFrame();
    if (state >= 1 && state <= 3) {
      ASSERT_EQ(rig.last.alarmLines.size(), 2u);
      EXPECT_EQ(rig.last.alarmLines[0].text, "AlarmError" + std::to_string(state) + ":");
      EXPECT_EQ(rig.last.alarmLines[0].y, 400);
      EXPECT_EQ(rig.last.alarmLines[1].text, second[state]);
      EXPECT_EQ(rig.last.alarmLines[1].y, 440);
    } else {
      EXPECT_TRUE(rig.last.alarmLines.empty()) << state;
    }
  }
}

TEST_F(Frames, PlacementsFollowTheForwardKinematics) {
  rig.engine.drawFrame();
  ASSERT_EQ(rig.last.placements.size(), 6u);
  EXPECT_EQ(rig.last.placements[5], rig.engine.fk().placements[5]);
  EXPECT_EQ(sixAxisModel().scene.meshes.size(), 7u);
  EXPECT_EQ(sixAxisModel().scene.meshes[6].file, "Model/HandBase.mqo");
}

TEST(FramesOtherModels, SceneConstantsAndPlacements) {
  struct Case {
    const ArmModel& model;
    std::size_t meshes, placements;
    bool trail;
  } cases[] = {{scaraModel(), 4, 3, true}, {twoAxisModel(), 4, 4, true}, {singleAxisModel(), 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.programName);
    Rig rig(c.model);
    rig.engine.drawFrame();
    EXPECT_EQ(c.model.scene.meshes.size(), c.meshes);
    EXPECT_EQ(rig.last.placements.size(), c.placements);
    EXPECT_EQ(rig.last.drawTrail, c.trail);
    for (const MeshSlot& m : c.model.scene.meshes) EXPECT_LT(m.placement, int(c.placements));
    if (!c.trail) {
      EXPECT_EQ(rig.last.trail[0][2], 0.0f);
    }
  }
  EXPECT_DOUBLE_EQ(singleAxisModel().scene.cameraAzimuth, -0.6981317007977318);
}

}  // namespace
}  // namespace corvena
