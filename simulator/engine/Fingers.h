// The gripper commands of an arm with a gripper (opening, closing, moving the
// fingers) as motions: planned once, advanced one step per frame at the
// gripper's speed, paused, resumed, stopped and queued like the arm's.
#pragma once

#include "Model.h"
#include "Motion.h"
#include "State.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "world/Cell.h"

namespace corvena {

// The frame period the fingers are stepped at (the display's 60 Hz).
constexpr double kFingerFrameSeconds = 0.016666667;

// Codes 201, 209, 216.
bool isGripperCode(int code);
// Whether the arm can carry a gripper.
inline bool takesGripper(const ArmModel& model) { return model.handFrame != nullptr; }

// The hand frame of the arm's current pose (robot frame).
world::Pose handPose(const ArmModel& model, const ControllerState& state);

// A gripper command checked (servo, ratio) and planned as a finger motion
// from the current opening: open to the stroke, close to 0, move to P1 / 100 %.
Outcome planFingerCommand(const world::Gripper& gripper, ControllerState& state, int code, const CommandValues& values,
                          Motion& motion);

// The finger motion's next step: the fingers move, and grasp or release
// (world/Grasp.h). It finishes at its last step or at a grasp.
void advanceFingers(const ArmModel& model, const world::Cell& cell, ControllerState& state, Motion& motion);

// After an arm step: the held workpiece follows the hand.
void carryHeld(const ArmModel& model, ControllerState& state);

}  // namespace corvena
