/*
 * Converts between poses, with angles in degrees, and 3x4 matrices whose last column is the
 * position. poseToMatrix puts -sin(b) in m[0][2], which is why matrixToPose takes the pitch from
 * asin(-m[0][2]).
 */
#include "PoseConversion.h"

#include <cmath>

namespace corvena::component {

double toDegrees(double radians) { return radians * 180.0 / kPi; }
double toRadians(double degrees) { return degrees / 180.0 * kPi; }

bool isVerticalApproach(const Matrix34& m) {
  const double b = toDegrees(std::asin(-m[0][2]));
  return b == 90.0 || b == -90.0;
}

Pose matrixToPose(const Matrix34& m, PoseForm form) {
  Pose p;
  p.x = m[0][3];
  p.y = m[1][3];
  p.z = m[2][3];
  const double pitch = toDegrees(std::asin(-m[0][2]));
  // asin yields only -90 to 90, so in the plain form a pose given with b = 120 comes back with b =
  // 60 and different a and c. The other form mirrors the pitch: 30 becomes 150.
  p.b = form == PoseForm::plain ? pitch : 180.0 - pitch;
  if (p.b == 90.0 || p.b == -90.0) {
    p.a = 0.0;
    p.c = toDegrees(std::atan2(m[1][1], m[0][1]));
  } else {
    p.a = toDegrees(std::atan2(m[1][2], m[2][2]));
    p.c = toDegrees(std::atan2(m[0][1], m[0][0]));
  }
  return p;
}

Matrix34 poseToMatrix(const Pose& p) {
  const double a = toRadians(p.a), b = toRadians(p.b), c = toRadians(p.c);
  const double sA = std::sin(a), cA = std::cos(a);
  const double sB = std::sin(b), cB = std::cos(b);
  const double sC = std::sin(c), cC = std::cos(c);
  Matrix34 m;
  m[0] = {cB * cC, cB * sC, -sB, p.x};
  m[1] = {sA * sB * cC - cA * sC, cA * cC + sA * sB * sC, sA * cB, p.y};
  m[2] = {sA * sC + cA * sB * cC, cA * sB * sC - sA * cC, cA * cB, p.z};
  return m;
}

Matrix34 identityMatrix(double x, double y, double z) {
  Matrix34 m;
  m[0] = {1, 0, 0, x};
  m[1] = {0, 1, 0, y};
  m[2] = {0, 0, 1, z};
  return m;
}

}  // namespace corvena::component
