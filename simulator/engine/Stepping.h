// Advancing a motion value by one step: where the step puts the arm.
#pragma once

#include "Model.h"
#include "Motion.h"
#include "State.h"

namespace corvena {

// Where a path motion's step i (< count) puts the hand (robot frame).
Vec3f pathPoint(const Motion& m, int i);

// The motion's next step: the joints (and for paths the target point and
// hand angle) go where the step puts them, and the forward kinematics
// follows. A path step without an inverse kinematics result keeps the joints
// where they are. After the last step the motion is finished.
void advance(const ArmModel& model, ControllerState& state, Motion& motion);

}  // namespace corvena
