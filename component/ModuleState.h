// State shared by the two servants of one loaded component module: the model,
// the remembered settings and the one lock every service operation holds.
#pragma once

#include <mutex>

#include "ModelDescription.h"
#include "ModelLogic.h"

namespace corvena::component {

constexpr int kMaxJoints = 6;
constexpr int kMaxSpeedValues = 7;

struct ModuleSettings {
  // Common service.
  double softLimitUpper[kMaxJoints] = {};
  double softLimitLower[kMaxJoints] = {};
  // Middle service.
  double maxSpeedCartesianTranslation = 0;
  double maxSpeedCartesianRotation = 0;
  double maxSpeedJoint[kMaxSpeedValues] = {};
  double accelTimeCartesian = 0;
  double accelTimeJoint = 0;
  Limit cartesianLimits[3] = {};
  double homeJoints[kMaxJoints] = {};
  Matrix34 baseOffset{};
};

struct ModuleState {
  explicit ModuleState(const ModelDescription& m) : model(m) {}
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  const ModelDescription& model;
  std::mutex lock;  // held for the whole of every service operation
  ModuleSettings settings;
};

}  // namespace corvena::component
