// A model's joint conventions and kinematics applied to the controller state:
// outside <-> internal joint values, forward kinematics at the joint values,
// inverse kinematics with its finiteness check.
#pragma once

#include "Model.h"
#include "State.h"

namespace corvena {

// Outside values (degrees, mm) <-> internal joint values (radians, offsets removed).
double toInternal(const ArmModel& model, int joint, double outside);
double toOutside(const ArmModel& model, int joint, double internal);
// A limit, speed or increment in outside units as the state keeps it:
// radians for rotary joints, no offset.
double angleDelta(const ArmModel& model, int joint, double outsideDelta);

// state.fk at state.jointAngle under state.baseTransform.
void forwardKinematics(const ArmModel& model, ControllerState& state);
// state.orientation.rotation from its angles.
void updateOrientation(ControllerState& state);
// The joint values of a robot-frame point with a hand orientation; false
// when the model has no inverse or a joint value is not a number.
bool solve(const ArmModel& model, const Vec3f& point, const Orientation& orientation, JointVector& q);

// The hand tip of the last forward kinematics, robot frame.
inline Vec3f handRobot(const ControllerState& state) { return mirrorY(state.fk.handTip); }

}  // namespace corvena
