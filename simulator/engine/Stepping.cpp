#include "Stepping.h"

#include "Kinematics.h"
#include "Profile.h"

#include <cmath>

namespace corvena {

namespace {

Vec3d fromArray(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// Rotation of v about the unit axis k by angle t (right-hand rule).
Vec3d rotate(Vec3d v, Vec3d k, double t) {
  const double c = std::cos(t), s = std::sin(t);
  return c * v + s * cross(k, v) + (dot(k, v) * (1 - c)) * k;
}

}  // namespace

Vec3f pathPoint(const Motion& m, int i) {
  if (m.kind == Motion::Kind::circle)
    return toFloat(fromArray(m.centre) +
                   rotate(fromArray(m.radius), fromArray(m.axis), -motionProfile(i, m.count) * m.sweep));
  return m.from + float(motionProfile(i, m.count)) * m.delta;
}

void advance(const ArmModel& model, ControllerState& s, Motion& m) {
  const int n = model.arm.jointCount;
  const int i = m.next;
  const bool last = i == m.count;  // never increments past the count (it may be INT_MAX)
  if (m.kind == Motion::Kind::joint) {
    if (last) {
      for (int j = 0; j < n; ++j) s.jointAngle[j] = m.goal[j];
    } else {
      const double f = motionProfile(i, m.count);
      for (int j = 0; j < n; ++j) s.jointAngle[j] = m.start[j] + f * (m.goal[j] - m.start[j]);
    }
  } else {
    s.targetPoint = last ? m.end : pathPoint(m, i);
    if (m.interpolateAngle)
      m.orientation.angles[2] = last ? m.angleTo : m.angleFrom + motionProfile(i, m.count) * (m.angleTo - m.angleFrom);
    JointVector q;
    if (solve(model, s.targetPoint, m.orientation, q))  // a step without a result keeps the previous angles
      for (int j = 0; j < n; ++j) s.jointAngle[j] = q[j];
  }
  forwardKinematics(model, s);
  m.drawn = i;
  if (last)
    m.finished = true;
  else
    ++m.next;
}

}  // namespace corvena
