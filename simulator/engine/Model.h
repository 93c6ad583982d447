// An arm model: its constants and the few functions in which arms differ.
// The engine (Engine.h) runs every model; a new arm is one file in models/.
#pragma once

#include "Geometry.h"
#include "view/Scene.h"

#include <array>

namespace corvena {

constexpr int kMaxJoints = 6;
using JointVector = std::array<double, kMaxJoints>;

struct JointSpec {
  bool rotary = true;       // rotary: degrees outside, radians inside; linear: mm everywhere
  double offsetDeg = 0;     // outside value = internal value + offset (rotary only)
  bool statusNegated = false;  // the status file reports the negated value
  // Outside convention and units (degrees, mm, per second).
  double lowerLimit = 0, upperLimit = 0, maxSpeed = 0, initial = 0, home = 0;
};

// The commanded hand orientation: the angles A, B, C of Rz(A)*Ry(B)*Rz(C),
// radians, and the rotation made from them.
struct Orientation {
  std::array<double, 3> angles{};
  Mat3f rotation{};
};

constexpr int kMaxPlacements = 8;

// Results of one forward kinematics evaluation.
struct ForwardResult {
  std::array<Mat4, kMaxPlacements> placements{};  // drawing frame, per placement index
  int placementCount = 0;
  Vec3f handTip;     // drawing frame
  Vec3f wristPoint;  // drawing frame; equals handTip for arms without a wrist
  double statusAngleC = 0;  // radians: the hand angle of status line 1 and the C read-out
};

enum class BaseOffsetRule {
  none,         // code 222 is accepted and changes nothing
  transRz,      // Trans(P1, P2, P3) * Rz(P6)
  transRxRyRz,  // Trans(P1, P2, P3) * Rx(P4) * Ry(P5) * Rz(P6)
};

struct ArmModel {
  const char* programName;  // also the data directory name
  const char* className;    // the channel address
  int jointCount;
  std::array<JointSpec, kMaxJoints> joints;

  std::array<double, 3> cartesianLowerLimit, cartesianUpperLimit;  // mm
  bool inclusiveCartesianLimits;
  double linearMaxSpeed;  // mm/s
  double jointSpeedRatio, linearSpeedRatio;  // initial, percent
  std::array<double, 3> initialOrientationDeg;  // A, B, C

  // Motions in Cartesian space.
  bool cartesianMoves;        // codes 210-213
  bool circularMoves;         // codes 231, 232
  bool circleInJointPlane;    // the circle runs over the joint values as (x, y)
  double pathStepFactor;      // in the step count of linear and circular paths
  std::array<bool, 3> orientationFromMessage;  // which of A, B, C codes 210-213 take (P4-P6)
  bool linearInterpolatesHandAngle;  // C follows the profile along a line
  bool circleSetsHandAngle;          // 231: C = P12, 232: C += P12, held from the first step
  bool cartesianSpeedSettings;       // codes 224, 229 take effect
  BaseOffsetRule baseOffset;

  // Status file: line 1 reports the wrist point (else the hand tip); line 2 count.
  bool statusReportsWrist;
  int statusLine2Count;
  bool handAnglePanel;  // the "手先姿勢" read-out of C

  SceneConstants scene;  // mesh files relative to the program's data folder

  // Forward kinematics of internal joint values under the drawing-frame base transform.
  void (*forward)(const double* q, const Mat4& baseDrawing, ForwardResult& out);
  // Inverse kinematics of a robot-frame point; false (q untouched or not
  // finite) when there is no result. Null for arms without Cartesian motion;
  // for a joint-plane circle the mapping of a plane point to joint values.
  bool (*inverse)(const Vec3f& point, const Orientation& orientation, double* q);
  // The hand's orientation A, B, C (radians, as the Cartesian moves take
  // them) of a forward kinematics result; null: the arm reports the commanded one.
  void (*handOrientation)(const ForwardResult& fk, const std::array<double, 3>& commanded,
                          std::array<double, 3>& out);
};

}  // namespace corvena
