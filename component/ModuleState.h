// State shared by the two servants of one loaded component module: the model,
// the remembered settings, the configuration, the live connection and the one
// lock the service operations hold for the parts that touch shared state.
#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include <arms/Catalogue.h>
#include <link/ChannelName.h>

#include "LiveConnection.h"
#include "ModelDescription.h"
#include "ModelLogic.h"
#include "SimulatorClient.h"
#include "SimulatorLink.h"

namespace corvena::component {

// What the setters remember: the settings of ArmSettings (soft limits,
// maximum joint speeds, Cartesian limits, home, base offset) and these.
struct ModuleSettings : ArmSettings {
  double maxSpeedCartesianTranslation = 0;
  double maxSpeedCartesianRotation = 0;
  double accelTimeCartesian = 0;
  double accelTimeJoint = 0;
};

// The parameters of the configuration set "default", bound by the component.
struct ComponentConfig {
  std::string mode = "classic";  // classic | live
  std::string simulator;         // empty: the model's own channel; NAME: "<class>.<NAME>"
  // Seconds a simulator that does not answer is waited for.
  double simulatorTimeout = kDefaultSimulatorTimeout.count() / 1000.0;
};

struct ModuleState {
  explicit ModuleState(const ModelDescription& m, std::ostream* log = nullptr)
      : model(m), health(log), live(log), log_(log) {}
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  // Called with the lock held at the start of every operation: takes new
  // configuration values (the component's configuration update) and tells
  // where the operation goes.
  LinkTarget begin();

  const ModelDescription& model;
  std::mutex lock;
  ModuleSettings settings;
  ComponentConfig config;
  std::function<void()> updateConfiguration;  // set by the component while it exists
  QueryHealth health;                         // classic queries
  LiveConnection live;                        // live mode

 private:
  std::ostream& log();
  std::ostream* log_;
  LinkTarget current_;
  bool started_ = false;
  std::string reportedMode_, reportedName_;
};

}  // namespace corvena::component
