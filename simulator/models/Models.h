// The arm models of the suite. Each lives in its own file in this folder.
#pragma once

#include "engine/Model.h"

namespace corvena {

const ArmModel& sixAxisModel();     // RV-3SD
const ArmModel& scaraModel();       // HS-4535G
const ArmModel& twoAxisModel();     // T412BK-200 carrying a T512BK-100
const ArmModel& singleAxisModel();  // T412BK-200

// Six-axis kinematics. Frames and points of the forward kinematics are in the
// drawing frame; the inverse kinematics works in the robot frame. Joint
// values are internal (joint 3 = outside value - 90 degrees).
void sixAxisForward(const double* q, const Mat4& baseDrawing, ForwardResult& out);
bool sixAxisInverse(const Vec3f& point, const Orientation& orientation, double* q);
// The hand's A, B, C of a forward kinematics result (B in [0, pi]; where only
// A - C or A + C is defined, A stays as commanded).
void sixAxisHandOrientation(const ForwardResult& fk, const std::array<double, 3>& commanded,
                            std::array<double, 3>& out);
// The hand frame the gripper's fingers hang in (ArmModel::handFrame).
void sixAxisHandFrame(const double* q, const ForwardResult& fk, std::array<double, 16>& out);

// SCARA kinematics (robot convention: q1, q2, d3, q4).
void scaraForward(const double* q, const Mat4& baseDrawing, ForwardResult& out);
bool scaraInverse(const Vec3f& point, const Orientation& orientation, double* q);
void scaraHandFrame(const double* q, const ForwardResult& fk, std::array<double, 16>& out);

}  // namespace corvena
