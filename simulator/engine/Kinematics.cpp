/*
 * Converts joint values between command units and the units the models compute in, and applies a
 * model's forward and inverse kinematics to the controller state.
 */
#include "Kinematics.h"

#include <cmath>
#include <limits>

namespace corvena {

double toInternal(const ArmModel& model, int joint, double outside) {
  const JointSpec& j = model.joints[joint];
  // With an offset of 90, an outside value of 90 degrees is 0 inside.
  return j.rotary ? degToRad(outside) - degToRad(j.offsetDeg) : outside;
}

double toOutside(const ArmModel& model, int joint, double internal) {
  const JointSpec& j = model.joints[joint];
  return j.rotary ? radToDeg(internal) + j.offsetDeg : internal;
}

double angleDelta(const ArmModel& model, int joint, double outsideDelta) {
  return model.joints[joint].rotary ? degToRad(outsideDelta) : outsideDelta;
}

void forwardKinematics(const ArmModel& model, ControllerState& state) {
  model.forward(state.jointAngle.data(), mirrorY(state.baseTransform), state.fk);
}

void updateOrientation(ControllerState& state) {
  const auto& a = state.orientation.angles;
  state.orientation.rotation = rotationFromAngles(a[0], a[1], a[2]);
}

bool solve(const ArmModel& model, const Vec3f& point, const Orientation& orientation, JointVector& q) {
  // NaN marks the joints the inverse leaves unwritten, so the check below rejects a result that
  // lacks a joint even when the inverse returns true.
  q.fill(std::numeric_limits<double>::quiet_NaN());
  if (!model.inverse || !model.inverse(point, orientation, q.data())) return false;
  for (int i = 0; i < model.arm.jointCount; ++i)
    if (!std::isfinite(q[i])) return false;
  return true;
}

}  // namespace corvena
