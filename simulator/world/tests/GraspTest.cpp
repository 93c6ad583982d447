/*
 * Tests finger motion, grasping, carrying, releasing and the fingers' collision bodies on small
 * cells built in code. Most cases start from initialWorld and initialGripper, then drive
 * startFingers and stepFingers frame by frame and look at the opening, the held index and the
 * object's pose. Poses are row-major 4 x 4 matrices, so entries 3, 7 and 11 are x, y and z in mm.
 * The expected numbers follow from one shared gripper and, mostly, a 40 mm cube standing on the
 * floor.
 */
#include "world/Grasp.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena::world {
namespace {

// The hand tip at (x, y, z), pointing down: its z axis along -z, y along -y.
Pose handDown(double x, double y, double z) { return {1, 0, 0, x, 0, -1, 0, y, 0, 0, -1, z, 0, 0, 0, 1}; }

// The position is the box's centre, so a 40 mm cube on the floor has z = 20.
CellObject box(const std::string& name, std::array<double, 3> size, std::array<double, 3> at, bool workpiece,
               std::array<double, 3> rotation = {0, 0, 0}) {
  CellObject o;
  o.name = name;
  o.shape = Shape::box;
  o.size = size;
  o.position = at;
  o.rotationDeg = rotation;
  o.workpiece = workpiece;
  return o;
}

// Stroke 60 mm, finger size 10 x 20 x 50 mm, speed 100 mm/s. The frame counts and clearances
// expected below depend on these values.
Gripper gripper() { return Gripper{60, {10, 20, 50}, 100}; }

// Closes the fingers frame by frame (10 ms frames) until the motion ends.
int closeFully(const Cell& cell, WorldState& world, GripperState& g, const Pose& hand) {
  // Target 0 asks for a complete close, so only a workpiece can end the motion earlier.
  startFingers(gripper(), g, 0);
  int frames = 0;
  // The cap turns a motion that never ends into a failed expectation instead of a hang; closing
  // the whole stroke takes about 60 frames.
  while (g.motion.active && frames < 1000) {
    stepFingers(cell, gripper(), world, g, hand, 0.01);
    ++frames;
  }
  return frames;
}

TEST(Fingers, StepAtTheGrippersSpeedAndPauseInPlace) {
  const Gripper gr = gripper();
  GripperState g = initialGripper(gr);
  EXPECT_DOUBLE_EQ(g.opening, 60);
  EXPECT_FALSE(g.motion.active);
  EXPECT_DOUBLE_EQ(nextOpening(gr, g, 0.01), 60);  // no motion: nothing moves

  startFingers(gr, g, 15);
  EXPECT_NEAR(nextOpening(gr, g, 0.01), 59, 1e-12);  // 100 mm/s for 10 ms
  // In 0.5 s the fingers could travel 50 mm, to 10, which is past the target of 15. The opening is
  // still 60 here, since nextOpening leaves the state alone.
  EXPECT_NEAR(nextOpening(gr, g, 0.5), 15, 1e-12);   // never past the target
  g.motion.paused = true;
  EXPECT_DOUBLE_EQ(nextOpening(gr, g, 0.01), 60);
  g.motion.paused = false;
  // Now below the target of 15, so the same call has to widen: 10 plus 2 mm in 0.02 s.
  g.opening = 10;
  EXPECT_NEAR(nextOpening(gr, g, 0.02), 12, 1e-12);  // opening moves the same way

  startFingers(gr, g, 500);
  EXPECT_DOUBLE_EQ(g.motion.target, 60);  // clamped to the stroke
  startFingers(gr, g, -3);
  EXPECT_DOUBLE_EQ(g.motion.target, 0);
}

TEST(Fingers, RatioOfTheStroke) {
  const struct {
    double ratio;
    std::optional<double> opening;
  } cases[] = {{0, 0.0}, {50, 30.0}, {100, 60.0}, {12.5, 7.5}, {-0.1, {}}, {100.1, {}}, {NAN, {}}, {INFINITY, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ratio);
    const auto got = ratioOpening(gripper(), c.ratio);
    // Asserted first because the value is dereferenced only when both sides agree that there is
    // one.
    ASSERT_EQ(got.has_value(), c.opening.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.opening);
    }
  }
}

TEST(Grasp, ClosingGraspsOnlyAWorkpieceBetweenTheFingersWithinTheirLength) {
  // box1: 40 mm cube standing on the floor at (300, 100).
  const struct {
    // The misses are narrow on purpose. With the tip at z = 41 the fingers end 1 mm above the
    // cube's top at 40, while at 39 they overlap it by 1 mm. With the hand at x = 326 the 10 mm
    // wide fingers span 321 to 331, and the cube ends at 320. The hand at y = 105 still has the
    // cube's middle, 100, between its fingers, so the cube is drawn over to 105. Where nothing is
    // grasped the fingers close to 0.
    const char* what;
    CellObject piece;
    Pose hand;
    bool held;
    double opening;  // where the fingers end
    double centreY;  // where the held piece ends along y (robot frame)
  } cases[] = {
      {"centred", box("box1", {40, 40, 40}, {300, 100, 20}, true), handDown(300, 100, 20), true, 40, 100},
      {"tips just reach the top", box("box1", {40, 40, 40}, {300, 100, 20}, true), handDown(300, 100, 39), true, 40,
       100},
      {"off centre: pushed to the middle", box("box1", {40, 40, 40}, {300, 100, 20}, true), handDown(300, 105, 20),
       true, 40, 105},
      {"narrow along y", box("box1", {40, 12, 40}, {300, 100, 20}, true), handDown(300, 100, 20), true, 12, 100},
      {"turned 90 degrees", box("box1", {12, 40, 40}, {300, 100, 20}, true, {90, 0, 0}), handDown(300, 100, 20), true,
       12, 100},
      {"above the piece", box("box1", {40, 40, 40}, {300, 100, 20}, true), handDown(300, 100, 41), false, 0, 100},
      {"beside the fingers", box("box1", {40, 40, 40}, {300, 100, 20}, true), handDown(326, 100, 20), false, 0, 100},
      {"wider than the stroke", box("box1", {40, 70, 40}, {300, 100, 20}, true), handDown(300, 100, 20), false, 0, 100},
      {"not a workpiece", box("post", {40, 40, 40}, {300, 100, 20}, false), handDown(300, 100, 20), false, 0, 100},
      {"nothing there", box("box1", {40, 40, 40}, {600, 100, 20}, true), handDown(300, 100, 20), false, 0, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cell cell;
    cell.objects = {c.piece};
    WorldState world = initialWorld(cell);
    GripperState g = initialGripper(gripper());
    // The frame count does not matter here; the cases look only at the end state.
    closeFully(cell, world, g, c.hand);
    EXPECT_FALSE(g.motion.active);
    EXPECT_NEAR(g.opening, c.opening, 1e-9);
    // The cell holds a single object, so a grasped piece has index 0.
    EXPECT_EQ(g.held, c.held ? 0 : -1);
    if (c.held) {
      EXPECT_NEAR(world.objects[0].pose[7], c.centreY, 1e-9);
      // Centring acts along the closing axis only: the height stays 20 even when the tip grips at
      // 39.
      EXPECT_NEAR(world.objects[0].pose[11], 20, 1e-9);
      EXPECT_DOUBLE_EQ(g.heldWidth, c.opening);
    } else {
      // Compared exactly, since a piece that was not grasped must not have been touched at all.
      EXPECT_EQ(world.objects[0].pose, world.objects[0].placed);
    }
  }
}

TEST(Grasp, TheFirstFrameThatReachesTheWidthGrasps) {
  Cell cell;
  cell.objects = {box("box1", {40, 40, 40}, {300, 100, 20}, true)};
  WorldState world = initialWorld(cell);
  GripperState g = initialGripper(gripper());
  // 60 -> 40 mm at 1 mm a frame: 20 frames, the last one ends on the box.
  EXPECT_EQ(closeFully(cell, world, g, handDown(300, 100, 20)), 20);
  // A frame past the width stops on it.
  GripperState h = initialGripper(gripper());
  WorldState w2 = initialWorld(cell);
  // From 45, a frame of 0.5 s could travel 50 mm and would jump straight over the width of 40. The
  // grasp must be found anywhere in the interval covered, not just at the opening where the frame
  // would end.
  h.opening = 45;
  startFingers(gripper(), h, 0);
  const FingerStep s = stepFingers(cell, gripper(), w2, h, handDown(300, 100, 20), 0.5);
  EXPECT_TRUE(s.grasped && s.finished && s.moved);
  EXPECT_DOUBLE_EQ(h.opening, 40);
}

TEST(Grasp, TheHeldPieceMovesRigidlyWithTheHand) {
  Cell cell;
  cell.objects = {box("box1", {40, 40, 40}, {300, 100, 20}, true)};
  WorldState world = initialWorld(cell);
  GripperState g = initialGripper(gripper());
  // The tip is at z = 30 and the cube's centre at 20, which gives the 10 mm checked after the
  // turn.
  closeFully(cell, world, g, handDown(300, 100, 30));
  ASSERT_EQ(g.held, 0);
  // Turn the hand 90 degrees about the vertical and carry it elsewhere: the
  // piece turns with it and keeps its 10 mm below the tip.
  const Pose turned{0, 1, 0, 500, 1, 0, 0, -200, 0, 0, -1, 300, 0, 0, 0, 1};
  carry(world, g, turned);
  const Pose& p = world.objects[0].pose;
  EXPECT_NEAR(p[3], 500, 1e-9);
  EXPECT_NEAR(p[7], -200, 1e-9);
  EXPECT_NEAR(p[11], 290, 1e-9);
  // Entry 1 is the x component of the piece's y axis; the absolute value leaves its sign open.
  EXPECT_NEAR(std::abs(p[1]), 1, 1e-9);  // the box's y axis now along robot x
  EXPECT_NEAR(p[0], 0, 1e-9);
  // Idle fingers do nothing, and carrying nothing moves nothing.
  const FingerStep idle = stepFingers(cell, gripper(), world, g, turned, 0.01);
  EXPECT_FALSE(idle.moved || idle.grasped || idle.released || idle.finished);
  GripperState empty = initialGripper(gripper());
  // The copy is needed for comparison because carry changes the world in place.
  WorldState before = world;
  carry(world, empty, handDown(0, 0, 0));
  EXPECT_EQ(world.objects[0].pose, before.objects[0].pose);
}

TEST(Grasp, NarrowingOnAHeldPieceStaysOnItAndWideningReleasesIt) {
  Cell cell;
  cell.objects = {box("box1", {40, 40, 40}, {300, 100, 20}, true)};
  WorldState world = initialWorld(cell);
  GripperState g = initialGripper(gripper());
  closeFully(cell, world, g, handDown(300, 100, 20));
  ASSERT_EQ(g.held, 0);
  const Pose up = handDown(300, 100, 220);
  carry(world, g, up);
  // The target of 10 lies below the held width of 40, so the fingers cannot follow it: the motion
  // ends in its first frame with the opening unchanged and the piece still held.
  startFingers(gripper(), g, 10);
  FingerStep s = stepFingers(cell, gripper(), world, g, up, 0.01);
  EXPECT_FALSE(s.moved);
  EXPECT_TRUE(s.finished);
  EXPECT_EQ(g.held, 0);
  EXPECT_DOUBLE_EQ(g.opening, 40);

  startFingers(gripper(), g, 60);
  s = stepFingers(cell, gripper(), world, g, up, 0.01);
  // Release and motion are separate outcomes: the piece is let go in the first frame, at 41 mm,
  // while the fingers go on toward 60.
  EXPECT_TRUE(s.released && s.moved && !s.finished);
  EXPECT_EQ(g.held, -1);
  EXPECT_NEAR(g.opening, 41, 1e-12);
  EXPECT_NEAR(world.objects[0].pose[11], 20, 1e-9);  // fell from 200 to the floor
  while (g.motion.active) stepFingers(cell, gripper(), world, g, up, 0.01);
  EXPECT_DOUBLE_EQ(g.opening, 60);
}

TEST(Release, FallsStraightDownOntoTheHighestSupport) {
  // Turned 30 degrees about z, the 40 mm cube reaches about 27.3 mm from its centre along x and y,
  // as 20 * (cos 30 + sin 30). That is why the case at y = 60 still overlaps a conveyor ending at
  // y = 50.
  const CellObject piece = box("box1", {40, 40, 40}, {0, 0, 0}, true, {30, 0, 0});
  const struct {
    const char* what;
    std::vector<CellObject> others;
    std::array<double, 2> at;  // x y of the piece, held 300 mm up
    double bottom;             // where its bottom comes to rest
  } cases[] = {
      {"empty space: the floor", {}, {0, 0}, 0},
      {"a conveyor below", {box("conveyor", {400, 100, 80}, {0, 0, 40}, false)}, {0, 0}, 80},
      {"half over the conveyor's edge", {box("conveyor", {400, 100, 80}, {0, 0, 40}, false)}, {0, 60}, 80},
      {"the higher of two",
       {box("low", {200, 200, 30}, {0, 0, 15}, false), box("high", {50, 50, 100}, {30, 0, 50}, false)},
       {0, 0},
       100},
      {"another workpiece", {box("box2", {40, 40, 40}, {0, 0, 20}, true)}, {0, 0}, 40},
      {"a beam above it is no support", {box("beam", {400, 100, 20}, {0, 0, 400}, false)}, {0, 0}, 0},
      {"beside a block, not over it", {box("block", {100, 100, 100}, {200, 0, 50}, false)}, {0, 0}, 0},
      // A block turned 45 degrees: its bounding box would reach under the
      // piece, its outline does not.
      {"past the corner of a turned block",
       {box("block", {100, 100, 100}, {0, 0, 50}, false, {45, 0, 0})},
       {60, 60},
       0},
      {"a cylinder",
       {[] {
         CellObject c;
         c.name = "post";
         c.shape = Shape::cylinder;
         c.size = {30, 150, 0};
         c.position = {0, 0, 75};
         return c;
       }()},
       {10, 10},
       150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Cell cell;
    // The piece goes in first so that its index stays 0 whatever else the case adds.
    cell.objects = {piece};
    cell.objects.insert(cell.objects.end(), c.others.begin(), c.others.end());
    WorldState world = initialWorld(cell);
    // Only the world's pose is raised; the cell still has the piece at the origin, so the result
    // shows that the fall starts from where the object stands now.
    world.objects[0].pose = objectPose({c.at[0], c.at[1], 320}, {30, 0, 0});
    const Pose rest = restingPose(cell, world, 0);
    // The turn is about the vertical, so the bottom stays 20 mm below the centre.
    EXPECT_NEAR(rest[11] - 20, c.bottom, 1e-9);
    EXPECT_DOUBLE_EQ(rest[3], c.at[0]);
    EXPECT_DOUBLE_EQ(rest[7], c.at[1]);
    // These nine entries are the rotation; the other entries of the top three rows are the
    // position.
    for (int k : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_DOUBLE_EQ(rest[k], world.objects[0].pose[k]);  // no tipping
  }
}

TEST(Pose, AnglesReadBackAsObjectPoseTakesThem) {
  const std::array<double, 3> cases[] = {{0, 0, 0},     {30, 0, 0},      {0, 180, 0},
                                         {10, 90, -20}, {-120, 45, 170}, {0, 0, 90}};
  for (const auto& abc : cases) {
    SCOPED_TRACE(testing::Message() << abc[0] << " " << abc[1] << " " << abc[2]);
    const Pose p = objectPose({1, 2, 3}, abc);
    const auto got = poseAnglesDeg(p);
    // Same rotation whatever the angles where they are not unique.
    const Pose back = objectPose({1, 2, 3}, got);
    // Comparing matrices is valid in each case: with B = 0, the angles 30, 0, 0 may come back as
    // 0, 0, 30 and still describe the same rotation.
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(back[k], p[k], 1e-9);
    // At B = 0 or 180 only a combination of A and C is fixed, so the angles are compared one by
    // one only strictly between those ends.
    if (abc[1] > 0 && abc[1] < 180) {
      EXPECT_NEAR(got[0], abc[0], 1e-9);
      EXPECT_NEAR(got[1], abc[1], 1e-9);
      EXPECT_NEAR(got[2], abc[2], 1e-9);
    }
  }
}

TEST(Fingers, AttachmentsClearAPieceWhenOpenAndMeetItWhenNarrower) {
  // One link besides the base, its placement the hand frame itself.
  ArmShapes arm;
  // Both links have empty meshes, so any contact found must come from the fingers.
  arm.links = {LinkShape{-1, {}}, LinkShape{0, {}}};
  Cell cell;
  cell.objects = {box("box1", {40, 40, 40}, {300, 100, 20}, true)};
  CollisionChecker checker(arm, cell);
  // The link's placement is the hand frame, so the hand has no offset within it.
  const Pose identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const std::vector<Pose> placements{handDown(300, 100, 20)};
  checker.setAttachments(fingerAttachments(gripper(), 60, identity));
  EXPECT_FALSE(checker.check(placements));
  // The cube spans y 80 to 120. At 40.5 each inner face clears it by 0.25 mm; at 38 each would
  // reach 1 mm into it.
  checker.setAttachments(fingerAttachments(gripper(), 40.5, identity));
  EXPECT_FALSE(checker.check(placements));
  checker.setAttachments(fingerAttachments(gripper(), 38, identity));
  const auto hit = checker.check(placements);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->object, "box1");
  // Both fingers meet the cube alike, so either may be the one reported.
  EXPECT_TRUE(hit->attachment == "finger1" || hit->attachment == "finger2");
  // Above the piece, nearly closed fingers clear it.
  checker.setAttachments(fingerAttachments(gripper(), 10, identity));
  // An opening of 10 would cut deep into the cube at z = 20; with the tip at 41 the fingers stay 1
  // mm above its top.
  EXPECT_FALSE(checker.check({handDown(300, 100, 41)}));
}

}  // namespace
}  // namespace corvena::world
