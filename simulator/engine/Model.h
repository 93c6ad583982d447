// An arm model: the simulator's own description of one arm of the catalogue
// (arms/Catalogue.h), that is its joints, limits, motion rules, scene and the
// few functions in which arms differ. The engine runs every model; a new arm
// is one file in models/.
#pragma once

#include "arms/Catalogue.h"
#include "view/Geometry.h"
#include "view/Scene.h"

#include <array>

namespace corvena {

using JointVector = std::array<double, arms::kMaxJoints>;

struct JointSpec {
  bool rotary = true;          // rotary: degrees outside, radians inside; linear: mm everywhere
  double offsetDeg = 0;        // outside value = internal value + offset (rotary only)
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
  Vec3f handTip;            // drawing frame
  Vec3f wristPoint;         // drawing frame; equals handTip for arms without a wrist
  double statusAngleC = 0;  // radians: the hand angle of status line 1 and the C read-out
};

enum class BaseOffsetRule {
  none,         // code 222 is accepted and changes nothing
  transRz,      // Trans(P1, P2, P3) * Rz(P6)
  transRxRyRz,  // Trans(P1, P2, P3) * Rx(P4) * Ry(P5) * Rz(P6)
};

// Filled field by field (designated initialisers); what a model leaves out is
// zero, false or null.
struct ArmModel {
  // Program, channel and type names, joint count, status widths and whether
  // the arm offers Cartesian (210-213) and circular (231, 232) moves.
  const arms::ArmEntry& arm;
  std::array<JointSpec, arms::kMaxJoints> joints{};  // the first arm.jointCount count

  std::array<double, 3> cartesianLowerLimit{}, cartesianUpperLimit{};  // mm
  bool inclusiveCartesianLimits = false;
  double linearMaxSpeed = 0;                         // mm/s
  double jointSpeedRatio = 0, linearSpeedRatio = 0;  // initial, percent
  std::array<double, 3> initialOrientationDeg{};     // A, B, C

  // Motions in Cartesian space.
  bool circleInJointPlane = false;               // the circle runs over the joint values as (x, y)
  double pathStepFactor = 0;                     // in the step count of linear and circular paths
  std::array<bool, 3> orientationFromMessage{};  // which of A, B, C codes 210-213 take (P4-P6)
  bool linearInterpolatesHandAngle = false;      // C follows the profile along a line
  bool circleSetsHandAngle = false;              // 231: C = P12, 232: C += P12, held from the first step
  bool cartesianSpeedSettings = false;           // codes 224, 229 take effect
  BaseOffsetRule baseOffset = BaseOffsetRule::none;

  // Status file: line 1 reports the wrist point (else the hand tip).
  bool statusReportsWrist = false;
  bool handAnglePanel = false;  // the "手先姿勢" read-out of C

  SceneConstants scene;  // mesh files relative to the program's data folder

  // Forward kinematics of internal joint values under the drawing-frame base transform.
  void (*forward)(const double* q, const Mat4& baseDrawing, ForwardResult& out) = nullptr;
  // Inverse kinematics of a robot-frame point; false (q untouched or not
  // finite) when there is no result. Null for arms without Cartesian motion;
  // for a joint-plane circle the mapping of a plane point to joint values.
  bool (*inverse)(const Vec3f& point, const Orientation& orientation, double* q) = nullptr;
  // The hand's orientation A, B, C (radians, as the Cartesian moves take
  // them) of a forward kinematics result; null: the arm reports the commanded one.
  void (*handOrientation)(const ForwardResult& fk, const std::array<double, 3>& commanded,
                          std::array<double, 3>& out) = nullptr;
  // The hand frame in the robot frame, row-major: origin at the hand tip, z
  // toward the tool, y the axis the fingers close along. Null for arms that
  // take no gripper.
  void (*handFrame)(const double* q, const ForwardResult& fk, std::array<double, 16>& out) = nullptr;
};

}  // namespace corvena
