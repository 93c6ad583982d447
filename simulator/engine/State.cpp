/*
 * Turns a model's table values into the state an arm starts with; the joints are filled in before
 * the kinematics are evaluated from them.
 */
#include "State.h"

#include "Kinematics.h"

namespace corvena {

ControllerState initialState(const ArmModel& model) {
  ControllerState s;
  for (int i = 0; i < model.arm.jointCount; ++i) {
    const JointSpec& j = model.joints[i];
    s.jointAngle[i] = toInternal(model, i, j.initial);
    s.homeJointAngle[i] = toInternal(model, i, j.home);
    // Limits keep the joint offset that toInternal removes: the six-axis joint 3 starts at outside
    // 90, internal 0, yet its 171 limit stays 171 degrees in radians.
    s.jointUpperLimit[i] = angleDelta(model, i, j.upperLimit);
    s.jointLowerLimit[i] = angleDelta(model, i, j.lowerLimit);
    s.jointMaxSpeed[i] = angleDelta(model, i, j.maxSpeed);
  }
  s.cartesianUpperLimit = model.cartesianUpperLimit;
  s.cartesianLowerLimit = model.cartesianLowerLimit;
  s.linearMaxSpeed = model.linearMaxSpeed;
  s.jointSpeedRatio = model.jointSpeedRatio;
  s.linearSpeedRatio = model.linearSpeedRatio;
  for (int k = 0; k < 3; ++k) s.orientation.angles[k] = degToRad(model.initialOrientationDeg[k]);

  forwardKinematics(model, s);
  s.startJointAngle = s.jointAngle;
  updateOrientation(s);
  forwardKinematics(model, s);
  return s;
}

}  // namespace corvena
