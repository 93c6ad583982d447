// Grasp, carry and release of workpieces: pure functions of the gripper, the
// hand pose, the cell and where its objects stand now.
#pragma once

#include <optional>

#include "world/Cell.h"
#include "world/Gripper.h"
#include "world/WorldState.h"

namespace corvena::world {

// An object's bounds along the axes of `frame`, in that frame's coordinates.
struct Extent {
  std::array<double, 3> low{}, high{};
};
Extent extentIn(const CellObject& object, const Pose& objectPose, const Pose& frame);

// A workpiece the closing fingers meet on both sides.
struct Grip {
  int object = -1;   // index among the cell's objects
  double width = 0;  // the opening at which both fingers touch it
  Pose offset{};     // its pose in the hand frame once held, centred between the fingers
};

// What fingers closing from opening `from` to `to` grasp: a workpiece whose
// middle is between them, overlapping the fingers within their length and
// width, and whose width along the closing axis lies in [to, from]. Of several, the widest (the one
// met first). `hand`: the hand frame in the robot frame (see fingerBoxes).
std::optional<Grip> closingGrip(const Cell& cell, const WorldState& world, const Gripper& gripper, const Pose& hand,
                                double from, double to);

// The held workpiece follows the hand.
void carry(WorldState& world, const GripperState& gripper, const Pose& hand);

// Where object `index` comes to rest falling straight down, without tipping,
// from where it stands: on the highest top below its bottom among the other
// objects whose footprints overlap its own, or on the floor z = 0. An object
// already below the floor stays where it is.
Pose restingPose(const Cell& cell, const WorldState& world, int index);

// The angles A, B, C (degrees, Rz(A) * Ry(B) * Rz(C), B in [0, 180]) of a
// pose's rotation, as objectPose takes them; where only A - C or A + C is
// defined, A is 0.
std::array<double, 3> poseAnglesDeg(const Pose& pose);

// What one frame of finger motion did.
struct FingerStep {
  bool moved = false;
  bool grasped = false;
  bool released = false;
  bool finished = false;  // the finger motion ended this frame
};

// One frame of `seconds` of the finger motion: the fingers move toward their
// target; narrowing onto a workpiece grasps it and ends the motion there,
// widening past a held workpiece releases it onto its support. A frame
// without a finger motion, or paused, does nothing.
FingerStep stepFingers(const Cell& cell, const Gripper& gripper, WorldState& world, GripperState& state,
                       const Pose& hand, double seconds);

}  // namespace corvena::world
