// What each frame shows: camera keys, trail, read-outs, text size, alarm lines.
#include "TestSupport.h"
#include "link/CommandCodes.h"
#include "models/Models.h"
#include "view/FrameComposer.h"

#include <gtest/gtest.h>

namespace corvena {
namespace {

using test::Rig;

class Frames : public ::testing::Test {
 protected:
  Rig rig{sixAxisModel()};
  // Replaces the whole key state, so keys from an earlier call are released. The keys then stay
  // down for each later frame, including those a motion draws.
  void hold(std::initializer_list<int> codes) {
    rig.keys = KeyState{};
    for (int c : codes) rig.keys[c] = 1;
  }
};

TEST_F(Frames, FirstFrameUsesTheDefaultTextSize) {
  rig.drawFrame();
  EXPECT_EQ(rig.last.textSize, 16);
  rig.drawFrame();
  EXPECT_EQ(rig.last.textSize, 18);
  EXPECT_FALSE(rig.frames.front().motion);
}

// Slot 0 is the newest tip and older ones move towards slot 199. Slots not yet filled are zero,
// and as the hand stands at z 645, a zero z marks an empty slot.
TEST_F(Frames, TrailKeepsTheLast200HandTips) {
  rig.drawFrame();
  const Vec3f tip = rig.engine.fk().handTip;
  EXPECT_EQ(rig.last.trail[0].x, tip.x);
  EXPECT_EQ(rig.last.trail[0].z, tip.z);
  EXPECT_EQ(rig.last.trail[1].z, 0.0f);
  EXPECT_EQ(rig.last.trail[199].x, 0.0f);
  // One frame is already drawn, so 199 more fill the 200 slots exactly.
  for (int i = 0; i < 199; ++i) rig.drawFrame();
  for (const auto& p : rig.last.trail) EXPECT_EQ(p.z, tip.z);
  // A motion shifts the trail once per step.
  rig.send(code::servoON);
  rig.send(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0});
  EXPECT_EQ(rig.last.trail[0].y, rig.engine.fk().handTip.y);
  // A motion of 31 frames, steps 0 to 30, fills slots 0 to 30, which leaves slot 31 to the last
  // still frame. Slot 30 is then step 0, still at the start pose, and slot 29 is step 1, the first
  // that has moved.
  EXPECT_EQ(rig.last.trail[31].z, tip.z);
  EXPECT_NE(rig.last.trail[29].y, rig.last.trail[0].y);
}

// The bound is tested before the step is added, not clamped after it, so the elevation may pass
// its bound by less than one kCameraStep. The way down covers at least 1.5 in 100 frames, so the
// test needs a step of 0.015 or more.
TEST_F(Frames, UpAndDownKeysStopAtTheFirstValueBeyondTheirBound) {
  hold({key::up});
  for (int i = 0; i < 100; ++i) rig.drawFrame();
  const double e = rig.camera.elevation;
  EXPECT_GE(e, 1.5);
  EXPECT_LT(e, 1.5 + kCameraStep);
  EXPECT_EQ(rig.last.cameraElevation, e);
  hold({key::down});
  for (int i = 0; i < 100; ++i) rig.drawFrame();
  EXPECT_LE(rig.camera.elevation, 0);
  EXPECT_GT(rig.camera.elevation, -kCameraStep);
}

TEST_F(Frames, LeftAndRightTurnTheAzimuthWithoutBound) {
  const double a0 = rig.camera.azimuth;
  EXPECT_DOUBLE_EQ(a0, degToRad(-20));
  EXPECT_DOUBLE_EQ(rig.camera.elevation, kPi / 6);
  hold({key::left, key::right});
  rig.drawFrame();
  EXPECT_DOUBLE_EQ(rig.camera.azimuth, a0);
  hold({key::right});
  for (int i = 0; i < 1000; ++i) rig.drawFrame();
  // The angle is not wrapped at a full turn. The tolerance takes up the rounding of 1000 separate
  // subtractions.
  EXPECT_NEAR(rig.camera.azimuth, a0 - 1000 * kCameraStep, 1e-9);
  EXPECT_EQ(rig.last.cameraAzimuth, rig.camera.azimuth);
  // Up and Down together: Up first, then Down, in the same frame.
  const double e = rig.camera.elevation;
  // The elevation is still pi / 6, inside both bounds, so both keys act and cancel out. At the
  // upper bound Up would do nothing and Down would still lower the camera.
  hold({key::up, key::down});
  rig.drawFrame();
  EXPECT_NEAR(rig.camera.elevation, e, 1e-12);
}

TEST_F(Frames, ArrowHeldWhenAMotionArrivesTurnsTheCameraOnEveryStep) {
  rig.send(code::servoON);
  hold({key::left});
  const double a0 = rig.camera.azimuth;
  // A motion of zero length still draws 31 frames, and the keys are read on each one, hence 31
  // camera steps.
  rig.send(code::movePTPJointRel, {0, 0, 0, 0, 0, 0});
  EXPECT_NEAR(rig.camera.azimuth, a0 + 31 * kCameraStep, 1e-9);
}

TEST_F(Frames, ReadOutPanels) {
  rig.drawFrame();
  ASSERT_EQ(rig.last.panels.size(), 2u);
  const Panel& hand = rig.last.panels[0];
  // A box holds left, top, right and bottom. Lines are 20 apart, so a heading and three values end
  // at 4 * 20 = 80, and the seven joint lines below at 140.
  EXPECT_EQ(hand.box, (Box{0, 0, 150, 80}));
  ASSERT_EQ(hand.lines.size(), 4u);
  EXPECT_EQ(hand.lines[0], (TextLine{0, 0, "手先位置"}));
  EXPECT_EQ(hand.lines[1], (TextLine{0, 20, " x:365.00[mm]"}));
  // A negative zero, or a tiny negative y, keeps its sign when printed to two decimals. The text
  // is compared whole, so a change in how y is mirrored or rounded shows up here.
  EXPECT_EQ(hand.lines[2], (TextLine{0, 40, " y:-0.00[mm]"}));
  EXPECT_EQ(hand.lines[3], (TextLine{0, 60, " z:645.00[mm]"}));
  const Panel& joints = rig.last.panels[1];
  EXPECT_EQ(joints.box, (Box{440, 0, 640, 140}));
  ASSERT_EQ(joints.lines.size(), 7u);
  EXPECT_EQ(joints.lines[0], (TextLine{440, 0, "関節値"}));
  EXPECT_EQ(joints.lines[1], (TextLine{440, 20, " Joint1:0.00[deg]"}));
  EXPECT_EQ(joints.lines[3], (TextLine{440, 60, " Joint3:90.00[deg]"}));
  EXPECT_EQ(joints.lines[6], (TextLine{440, 120, " Joint6:0.00[deg]"}));
  // Joint 6 is shown as it is (the status file negates it); y in robot
  // coordinates, to two decimals.
  rig.send(code::servoON);
  // Joint 1 swings the hand's radius of 365 about the base: 365 * cos(-40°) = 279.61 and 365 *
  // sin(-40°) = -234.62, while z stays at 645.
  rig.send(code::movePTPJointAbs, {-40, 0, 90, 0, 90, 30.25});
  EXPECT_EQ(rig.last.panels[1].lines[1].text, " Joint1:-40.00[deg]");
  EXPECT_EQ(rig.last.panels[1].lines[6].text, " Joint6:30.25[deg]");
  EXPECT_EQ(rig.last.panels[0].lines[1].text, " x:279.61[mm]");
  EXPECT_EQ(rig.last.panels[0].lines[2].text, " y:-234.62[mm]");
  EXPECT_EQ(rig.last.panels[0].lines[3].text, " z:645.00[mm]");
}

TEST(FramePanels, OfEveryModel) {
  struct Case {
    const ArmModel& model;
    std::vector<std::string> texts;  // every panel line, in order
    // 20 for the heading and 20 per joint: four joints give 100, one joint gives 40.
    int jointsBottom;
  } cases[] = {
      {sixAxisModel(),
       {"手先位置", " x:365.00[mm]", " y:-0.00[mm]", " z:645.00[mm]", "関節値", " Joint1:0.00[deg]",
        " Joint2:0.00[deg]", " Joint3:90.00[deg]", " Joint4:0.00[deg]", " Joint5:90.00[deg]", " Joint6:0.00[deg]"},
       140},
      {scaraModel(),
       {"手先位置", " x:350.00[mm]", " y:0.00[mm]", " z:146.00[mm]", "手先姿勢", " C:0.00[deg]", "関節値",
        " Joint1:0.00[deg]", " Joint2:0.00[deg]", " Joint3:100.00[mm]", " Joint4:0.00[deg]"},
       100},
      {twoAxisModel(),
       {"手先位置", " x:175.10[mm]", " y:-100.00[mm]", " z:331.00[mm]", "関節値", " Joint1:0.00[mm]",
        " Joint2:0.00[mm]"},
       60},
      {singleAxisModel(),
       {"手先位置", " x:0.00[mm]", " y:-0.00[mm]", " z:45.00[mm]", "関節値", " Joint1:0.00[mm]"},
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.arm.simulatorProgram);
    Rig rig(c.model);
    rig.drawFrame();
    std::vector<std::string> texts;
    for (const Panel& p : rig.last.panels)
      for (const TextLine& l : p.lines) texts.push_back(l.text);
    EXPECT_EQ(texts, c.texts);
    // The joint panel is found as the last one, because the number of panels before it differs:
    // the SCARA model also has a panel for the hand's orientation.
    EXPECT_EQ(rig.last.panels.back().box, (Box{440, 0, 640, c.jointsBottom}));
  }
}

TEST_F(Frames, AlarmLinesForEachState) {
  const char* second[4] = {nullptr, "　全軸サーボがOFFです。", "　関節角ソフトリミット値の範囲外です。",
                           "　直交座標ソフトリミット値の範囲外です。"};
  // The state is set directly, without a command. The values 4 and -1 come after 3, so they also
  // show that the lines of the previous frame are not left standing. Only 1 to 3 index the table
  // of texts, whose entry 0 is null.
  for (int state : {0, 1, 2, 3, 4, -1}) {
    rig.engine.state().alarmState = state;
    rig.drawFrame();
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
  rig.drawFrame();
  ASSERT_EQ(rig.last.placements.size(), 6u);
  EXPECT_EQ(rig.last.placements[5], rig.engine.fk().placements[5]);
  EXPECT_EQ(sixAxisModel().scene.meshes.size(), 7u);
  EXPECT_EQ(sixAxisModel().scene.meshes[6].file, "Model/HandBase.mqo");
}

TEST_F(Frames, ARefreshFollowsTheStateWithoutANewFrame) {
  rig.send(code::servoON);
  rig.send(code::movePTPJointAbs, {10, 0, 90, 0, 90, 0});
  // A copy, not a reference, so that the comparisons below are with the picture as it was before
  // the refused command.
  const FrameContent shown = rig.last;
  const long drawn = rig.framesDrawn();
  ASSERT_EQ(drawn, 31);
  // A refused command changes the alarm lines only.
  rig.send(code::movePTPJointAbs, {175, 0, 90, 0, 90, 0});
  const FrameContent& refreshed = refreshFrame(rig.history, rig.engine.model(), rig.engine.state());
  EXPECT_EQ(rig.framesDrawn(), drawn);
  ASSERT_EQ(refreshed.alarmLines.size(), 2u);
  EXPECT_EQ(refreshed.alarmLines[0].text, "AlarmError2:");
  EXPECT_EQ(refreshed.trail, shown.trail);
  EXPECT_EQ(refreshed.cameraAzimuth, shown.cameraAzimuth);
  EXPECT_EQ(refreshed.textSize, 18);
  EXPECT_EQ(refreshed.panels, shown.panels);
  EXPECT_EQ(refreshed.placements, shown.placements);
}

// Before any frame the trail is all zeros, yet the placements already come from the engine's
// state. A refresh must not count as a frame, or the first drawn one would lose its text size of
// 16.
TEST(FrameHistoryStart, RefreshBeforeTheFirstFrameShowsTheInitialCamera) {
  Rig rig(scaraModel());
  const FrameContent& f = refreshFrame(rig.history, rig.engine.model(), rig.engine.state());
  EXPECT_EQ(rig.framesDrawn(), 0);
  EXPECT_DOUBLE_EQ(f.cameraAzimuth, degToRad(-20));
  EXPECT_DOUBLE_EQ(f.cameraElevation, kPi / 6);
  EXPECT_EQ(f.trail[0], (Vec3f{0, 0, 0}));
  EXPECT_EQ(f.placements.size(), 3u);
  rig.drawFrame();
  EXPECT_EQ(rig.last.textSize, 16);  // the first frame drawn, refreshes aside
}

TEST(FramesOtherModels, SceneConstantsAndPlacements) {
  struct Case {
    const ArmModel& model;
    std::size_t meshes, placements;
    bool trail;
  } cases[] = {{scaraModel(), 4, 3, true}, {twoAxisModel(), 4, 4, true}, {singleAxisModel(), 2, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model.arm.simulatorProgram);
    Rig rig(c.model);
    rig.drawFrame();
    EXPECT_EQ(c.model.scene.meshes.size(), c.meshes);
    EXPECT_EQ(rig.last.placements.size(), c.placements);
    EXPECT_EQ(rig.last.drawTrail, c.trail);
    // A mesh names its placement by index, and a negative index means it has none. The count is
    // cast to int because comparing a negative index with an unsigned count would turn it into a
    // huge number.
    for (const MeshSlot& m : c.model.scene.meshes) EXPECT_LT(m.placement, int(c.placements));
    if (!c.trail) {
      // This arm's hand stands at z 45, so a zero here means that no tip was recorded, not just
      // that the trail is hidden.
      EXPECT_EQ(rig.last.trail[0].z, 0.0f);
    }
  }
  // This is -40 degrees in radians, where the six-axis and SCARA models start at -20.
  EXPECT_DOUBLE_EQ(singleAxisModel().scene.cameraAzimuth, -0.6981317007977318);
}

}  // namespace
}  // namespace corvena
