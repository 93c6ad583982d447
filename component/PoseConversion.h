// Conversions between the interface's 3x4 homogeneous matrices and the
// simulator's position-and-three-angles poses (degrees). Pure functions.
#pragma once

#include <array>

namespace corvena::component {

constexpr double kPi = 3.141592653589793;

using Matrix34 = std::array<std::array<double, 4>, 3>;

struct Pose {
  double x = 0, y = 0, z = 0;  // translation column
  double a = 0, b = 0, c = 0;  // angles in degrees
};

enum class PoseForm {
  plain,     // B = asin(-M[0][2])
  absolute,  // B = 180 - asin(-M[0][2])
};

double toDegrees(double radians);
double toRadians(double degrees);

// Matrix to pose. When B is exactly +-90, A = 0 and C = atan2(M[1][1], M[0][1]);
// otherwise A = atan2(M[1][2], M[2][2]) and C = atan2(M[0][1], M[0][0]).
Pose matrixToPose(const Matrix34& m, PoseForm form);

// True when asin(-M[0][2]) in degrees is exactly +-90 (M[0][2] is +-1).
bool isVerticalApproach(const Matrix34& m);

// Pose to matrix: the rotation block is the transpose of Rz(C)*Ry(B)*Rx(A).
Matrix34 poseToMatrix(const Pose& p);

Matrix34 identityMatrix(double x = 0, double y = 0, double z = 0);

}  // namespace corvena::component
