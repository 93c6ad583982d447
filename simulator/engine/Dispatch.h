// What each command code means for the controller state: the sorting of the
// codes, the settings, and the checks that turn a motion command into a
// planned motion. Pure functions over the model and the state.
#pragma once

#include "Model.h"
#include "Motion.h"
#include "State.h"
#include "link/CommandMessage.h"
#include "link/Live.h"

namespace corvena {

enum class MotionClass { none, joint, cartesian, circular };

// Joint: 214, 215, 235; Cartesian: 210-213; circular: 231, 232; none: any other code.
MotionClass motionClass(int code);
// Whether the model offers motions of this class (joint motions always).
bool offers(const ArmModel& model, MotionClass motion);
// Codes 102, 103, 106, 203: answered with the status record.
bool isQuery(int code);
// The outcomes that raise an alarm.
bool isRefusal(Outcome outcome);

// A command of the classic protocol that is neither a query nor a motion
// command, applied to the state: settings, servo, grippers, alarms; other
// codes (pause, resume, stop, unknown ones) are ignored.
Outcome applySetting(const ArmModel& model, ControllerState& state, int code, const CommandValues& values);

// A motion command checked against what the model offers, the servo, the soft
// limits and the kinematics. When it is accepted (done), `motion` holds the
// planned motion; a refusal sets the alarm state and leaves the arm alone.
Outcome planMotionCommand(const ArmModel& model, ControllerState& state, int code, const CommandValues& values,
                          Motion& motion);

// The soft-limit checks of a goal; each sets the alarm state (none or its alarm).
bool checkJointLimits(const ArmModel& model, ControllerState& state, const JointVector& goal);
bool checkCartesianLimits(const ArmModel& model, ControllerState& state, const Vec3f& point);

}  // namespace corvena
