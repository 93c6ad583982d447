// The fingers of a gripper as a value: the opening between them and the
// finger motion under way, advanced one frame at a time at the gripper's
// speed. Pure; the engine keeps one beside the arm's motion.
#pragma once

#include <optional>
#include <string>

#include "world/Cell.h"
#include "world/Collision.h"

namespace corvena::world {

struct FingerMotion {
  bool active = false;
  bool paused = false;  // frames go on, the fingers stand still
  double target = 0;    // mm of opening it ends at
};

struct GripperState {
  double opening = 0;  // mm between the fingers' inner faces
  FingerMotion motion;
  int held = -1;         // index among the cell's objects of the workpiece held; -1: none
  Pose heldOffset{};     // the held workpiece's pose in the hand frame
  double heldWidth = 0;  // the opening it is held at
};

// Fully open, nothing held.
GripperState initialGripper(const Gripper& gripper);

// The opening of a ratio of the stroke (0 ... 100 %); nothing for a ratio
// outside that range or not finite.
std::optional<double> ratioOpening(const Gripper& gripper, double ratioPercent);

// Starts a finger motion toward `target` (clamped to 0 ... stroke).
void startFingers(const Gripper& gripper, GripperState& state, double target);

// One frame of `seconds`: the opening after it, moved toward the target by at
// most speed * seconds. Does not touch the state.
double nextOpening(const Gripper& gripper, const GripperState& state, double seconds);

// The two fingers in the hand frame: origin at the hand tip, z from the
// flange toward the tip, the fingers closing along y. Each finger spans
// z in [-finger z, 0]; its inner face is at y = +-opening / 2.
struct FingerBox {
  std::array<double, 3> centre{};
  std::array<double, 3> size{};
};
std::array<FingerBox, 2> fingerBoxes(const Gripper& gripper, double opening);

// The fingers as carried bodies of the last link ("finger1", "finger2"),
// `handInLink` the hand frame in the frame of the last link's placement.
std::vector<CollisionChecker::Attachment> fingerAttachments(const Gripper& gripper, double opening,
                                                            const Pose& handInLink);

}  // namespace corvena::world
