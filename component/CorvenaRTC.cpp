#include "CorvenaRTC.h"

#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {
constexpr const char* kCommonName = "ManipulatorCommonInterface_Common";
constexpr const char* kMiddleName = "ManipulatorCommonInterface_Middle";

// Conversions of the configuration parameters: a value they refuse is
// refused where it is set (rtc.conf, -o, or a tool), and the variable keeps
// the value it had.
bool toMode(std::string& var, const char* text) {
  const std::string v = text ? text : "";
  if (v != "classic" && v != "live") {
    return false;
  }
  var = v;
  return true;
}

bool toSimulatorName(std::string& var, const char* text) {
  const std::string v = text ? text : "";
  if (!v.empty() && !corvena::validSimulatorName(v)) {
    return false;
  }
  var = v;
  return true;
}
}  // namespace

CorvenaRTC::CorvenaRTC(RTC::Manager* manager, corvena::component::ModuleState& state)
    : RTC::DataFlowComponentBase(manager),
      state_(state),
      commonPort(kCommonName),
      middlePort(kMiddleName),
      commonService(state),
      middleService(state) {}

CorvenaRTC::~CorvenaRTC() {
  std::lock_guard<std::mutex> g(state_.lock);
  state_.updateConfiguration = nullptr;
  state_.live.close();
}

RTC::ReturnCode_t CorvenaRTC::onInitialize() {
  bindParameter("mode", state_.config.mode, "classic", toMode);
  bindParameter("simulator", state_.config.simulator, "", toSimulatorName);
  {
    std::lock_guard<std::mutex> g(state_.lock);
    state_.updateConfiguration = [this] { m_configsets.update(); };
  }
  commonPort.registerProvider(kCommonName, kCommonName, commonService);
  middlePort.registerProvider(kMiddleName, kMiddleName, middleService);
  addPort(commonPort);
  addPort(middlePort);
  addOutPort("jointPosition", statePorts.jointPositionOut);
  addOutPort("handPose", statePorts.handPoseOut);
  addOutPort("state", statePorts.stateOut);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CorvenaRTC::onExecute(RTC::UniqueId) {
  statePorts.execute(state_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CorvenaRTC::onActivated(RTC::UniqueId) {
  if (state_.model.reportsActivation) {
    std::cout << "Activate" << std::endl;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CorvenaRTC::onDeactivated(RTC::UniqueId) {
  if (state_.model.reportsActivation) {
    std::cout << "Deactivate" << std::endl;
  }
  return RTC::RTC_OK;
}

namespace corvena::component {

const char* const* componentProfile(const ModelDescription& model) {
  static std::mutex lock;
  static std::map<const ModelDescription*, std::unique_ptr<const char*[]>> tables;
  std::lock_guard<std::mutex> g(lock);
  auto& table = tables[&model];
  if (!table) {
    const char* const pairs[] = {
        "implementation_id", model.arm.componentType,
        "type_name",         model.arm.componentType,
        "description",       "ModuleDescription",
        "version",           "1.0.0",
        "vendor",            "Ostrevin",
        "category",          "IndustrialRobot",
        "activity_type",     "PERIODIC",
        "kind",              "DataFlowComponent",
        "max_instance",      "1",
        // Twice the simulator's 60 frames a second: the state ports see every frame.
        "exec_cxt.periodic.rate", "120",
        "language",          "C++",
        "lang_type",         "compile",
        "",
    };
    constexpr std::size_t n = sizeof(pairs) / sizeof(pairs[0]);
    table.reset(new const char*[n]);
    for (std::size_t i = 0; i < n; ++i) {
      table[i] = pairs[i];
    }
  }
  return table.get();
}

}  // namespace corvena::component
