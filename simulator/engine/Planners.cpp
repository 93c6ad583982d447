/*
 * Builds Motion values from the start, via and goal data in the controller state. Each planner
 * feeds its distances into a StepCount, where the largest candidate sets the number of steps, and
 * copies what the later steps need. planCircular first rules out point triples without a usable
 * circle, then finds the centre, the swept angle and the axis.
 */
#include "Planners.h"

#include "Profile.h"

#include <cmath>

namespace corvena {

namespace {

// Below this sine of the angle at the via point, the three points count as collinear.
constexpr double kDegenerateSine = 1e-6;
// Points closer than the wire's resolution count as one point.
constexpr double kCoincidence = 0.01;

double det3(Vec3d r0, Vec3d r1, Vec3d r2) { return dot(r0, cross(r1, r2)); }
// Rounding can push a cosine just past 1, for which acos would return NaN.
double clampedAcos(double c) { return std::acos(c < -1 ? -1 : (c > 1 ? 1 : c)); }
long wholeDegrees(double rad) { return static_cast<long>(std::trunc(radToDeg(rad))); }
std::array<double, 3> toArray(Vec3d v) { return {v.x, v.y, v.z}; }

}  // namespace

Motion planJoint(const ArmModel& model, const ControllerState& s) {
  StepCount count;
  for (int j = 0; j < model.arm.jointCount; ++j)
    count.add(std::fabs(s.goalJointAngle[j] - s.startJointAngle[j]), s.jointSpeedRatio, kJointStepFactor,
              s.jointMaxSpeed[j]);
  Motion m;
  m.kind = Motion::Kind::joint;
  m.count = count.value();
  m.start = s.startJointAngle;
  m.goal = s.goalJointAngle;
  m.info.stepCount = m.count;
  return m;
}

Motion planLinear(const ArmModel& model, const ControllerState& s) {
  Motion m;
  m.info.endPoint = s.targetPoint;
  m.kind = Motion::Kind::line;
  m.from = s.startPoint;
  m.delta = m.info.endPoint - s.startPoint;
  m.end = m.info.endPoint;
  StepCount count;
  count.add(norm(m.delta), s.linearSpeedRatio, model.pathStepFactor, s.linearMaxSpeed);
  m.count = m.info.stepCount = count.value();
  m.orientation = s.orientation;
  m.angleFrom = s.fk.statusAngleC;
  m.angleTo = s.orientation.angles[2];
  m.interpolateAngle = model.linearInterpolatesHandAngle;
  return m;
}

Motion planCircular(const ArmModel& model, const ControllerState& s) {
  Motion m;
  const Vec3d S = toDouble(s.startPoint), V = toDouble(s.viaPoint), T = toDouble(s.targetPoint);
  m.info.endPoint = s.targetPoint;
  const double hold = s.orientation.angles[2];
  m.end = m.info.endPoint;
  m.orientation = s.orientation;
  m.angleFrom = m.angleTo = hold;

  // n points against the turn from S over V to T, which is why the sweep is applied with a minus
  // sign: S (1,0,0), V (0,1,0), T (-1,0,0) give n = (0,0,-2).
  const Vec3d n = cross(V - S, V - T);
  const double lengths = norm(S - V) * norm(T - V);
  m.info.circleAxis = toFloat(n);
  const bool coinciding = norm(S - V) < kCoincidence || norm(T - V) < kCoincidence || norm(S - T) < kCoincidence;
  if (coinciding || !(lengths > 0) || norm(n) / lengths < kDegenerateSine) {
    // Collinear or coinciding points: a straight line from S to T.
    m.info.degenerateCircle = true;
    m.kind = Motion::Kind::line;
    m.from = s.startPoint;
    m.delta = s.targetPoint - s.startPoint;
    StepCount count;
    count.add(norm(m.delta), s.linearSpeedRatio, model.pathStepFactor, s.linearMaxSpeed);
    m.count = m.info.stepCount = count.value();
    return m;
  }

  // Circumcentre: the plane of the points and two perpendicular bisector planes.
  const Vec3d r0 = n, r1 = V - S, r2 = T - V;
  const double b0 = dot(n, S), b1 = (dot(V, V) - dot(S, S)) / 2, b2 = (dot(T, T) - dot(V, V)) / 2;
  // Equals minus the squared length of n, so the test for degenerate points above also keeps the
  // divisions below away from zero.
  const double d = det3(r0, r1, r2);
  // Cramer's rule on the rows r0, r1, r2.
  auto column = [&](int k, Vec3d r, double b) {
    Vec3d out = r;
    (k == 0 ? out.x : k == 1 ? out.y : out.z) = b;
    return out;
  };
  const Vec3d O{det3(column(0, r0, b0), column(0, r1, b1), column(0, r2, b2)) / d,
                det3(column(1, r0, b0), column(1, r1, b1), column(1, r2, b2)) / d,
                det3(column(2, r0, b0), column(2, r1, b1), column(2, r2, b2)) / d};
  m.info.circleCentre = toFloat(O);

  const Vec3d so = S - O, vo = V - O, to = T - O;
  // Angles at the centre: a1 between S and V, a2 between V and T, a3 between S and T. acos gives
  // at most 180 degrees, so the tests below pick out the arcs that go the long way round: a1 = 30,
  // a3 = 40, a2 = 70 sweeps 30 + 360 - 70 = 320 degrees.
  const double a1 = clampedAcos(dot(vo, so) / dot(so, so));
  const double a2 = clampedAcos(dot(to, vo) / dot(vo, vo));
  const double a3 = clampedAcos(dot(so, to) / dot(to, to));
  double theta;
  if (wholeDegrees(a3 + a1) == wholeDegrees(a2))
    theta = a1 + 2 * kPi - a2;  // S lies between V and T
  else if (wholeDegrees(a3 + a2) == wholeDegrees(a1))
    theta = a2 + 2 * kPi - a1;  // T lies between S and V
  else
    theta = a1 + a2;
  m.info.sweepAngle = theta;

  const double radius = norm(so);
  StepCount count;
  // Twice the arc length goes into the step count.
  count.add(2 * radius * theta, s.linearSpeedRatio, model.pathStepFactor, s.linearMaxSpeed);
  m.kind = Motion::Kind::circle;
  m.count = m.info.stepCount = count.value();
  m.centre = toArray(O);
  m.radius = toArray(so);
  m.axis = toArray((1.0 / norm(n)) * n);
  m.sweep = theta;
  return m;
}

}  // namespace corvena
