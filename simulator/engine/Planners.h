// The motion planners: a motion value from the controller state, with its
// step count (Profile.h). Pure: the state is read, not changed.
#pragma once

#include "Model.h"
#include "Motion.h"
#include "State.h"

namespace corvena {

// Joint interpolation from startJointAngle to goalJointAngle.
Motion planJoint(const ArmModel& model, const ControllerState& state);
// A straight line of the hand from startPoint to targetPoint; the hand angle
// C goes from the current one to the commanded one where the model says so.
Motion planLinear(const ArmModel& model, const ControllerState& state);
// An arc from startPoint through viaPoint to targetPoint, keeping the
// commanded orientation; collinear or coinciding points give a straight line.
Motion planCircular(const ArmModel& model, const ControllerState& state);

}  // namespace corvena
