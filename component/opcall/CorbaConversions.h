// Parsed argument values as the interface types of the manipulator services.
#pragma once

#include <vector>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::opcall {

// Twelve values row by row into `m`; returns &m.
HgMatrix* toMatrix(const std::vector<double>& v, HgMatrix& m);

// Twelve matrix values, then elbow and structFlag.
CarPosWithElbow toPose(const std::vector<double>& v);

JointPos toJointPos(const std::vector<double>& v);
DoubleSeq toDoubleSeq(const std::vector<double>& v);

// upper, lower.
LimitValue toLimit(const std::vector<double>& v);

// upper, lower of each limit in turn.
LimitSeq toLimitSeq(const std::vector<double>& v);

// translation, rotation.
CartesianSpeed toSpeed(const std::vector<double>& v);

}  // namespace corvena::opcall
