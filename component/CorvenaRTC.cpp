/*
 * Implements the component's life cycle around a module state shared with its two services and the
 * state ports. onInitialize binds the parameters to fields of that state, installs the
 * configuration callback and then publishes the ports; activation and deactivation start and stop
 * the state ports. The destructor removes the callback and closes the live connection under the
 * module lock. componentProfile supplies the table of keys and values with which the module's
 * factory is registered.
 */
#include "CorvenaRTC.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ConfigurationNotes.h"

namespace {
constexpr const char* kCommonName = "ManipulatorCommonInterface_Common";
constexpr const char* kMiddleName = "ManipulatorCommonInterface_Middle";

// Conversions of the configuration parameters: a value they refuse is
// refused where it is set (rtc.conf, -o, or a tool), and the variable keeps
// the value it had.
bool toMode(std::string& var, const char* text) {
  // Null is read as empty and so refused; the match is exact, so "Live" is refused too.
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

// Seconds: a number above 0, at most an hour.
constexpr double kMaxSimulatorTimeout = 3600;
bool toSeconds(double& var, const char* text) {
  if (text == nullptr || *text == '\0') {
    return false;
  }
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  while (end && (*end == ' ' || *end == '\t')) {
    ++end;
  }
  // Written as !(v > 0) so that NaN, which strtod accepts, is refused as well. "5 " gives 5
  // because trailing blanks were stepped over, "5s" stops at the s and is refused, and "inf"
  // exceeds the maximum. A string of blanks alone leaves v at 0 and fails the same test.
  if (end == text || *end != '\0' || !(v > 0) || v > kMaxSimulatorTimeout) {
    return false;
  }
  var = v;
  return true;
}

// Must name the same parameters as the bindParameter calls in onInitialize: one missing here would
// be reported as stray although it works.
const std::vector<std::string> kParameters = {"mode", "simulator", "simulator_timeout"};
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
  // The callback captures this, and the module state outlives the component, so a callback left in
  // place could reach a destroyed object.
  state_.updateConfiguration = nullptr;
  state_.live.close();
}

RTC::ReturnCode_t CorvenaRTC::onInitialize() {
  bindParameter("mode", state_.config.mode, "classic", toMode);
  bindParameter("simulator", state_.config.simulator, "", toSimulatorName);
  bindParameter("simulator_timeout", state_.config.simulatorTimeout, "5", toSeconds);
  // A key that names no parameter is most likely a typo of one.
  if (const coil::Properties* conf = getProperties().findNode("conf")) {
    for (const std::string& note :
         corvena::component::strayParameterNotes(getInstanceName(), conf->propertyNames(), kParameters)) {
      std::cerr << note << std::endl;
    }
  }
  {
    std::lock_guard<std::mutex> g(state_.lock);
    state_.updateConfiguration = [this] { m_configsets.update(); };
  }
  // The providers are registered before the ports are added, so a port already has its service
  // when the component publishes it.
  commonPort.registerProvider(kCommonName, kCommonName, commonService);
  middlePort.registerProvider(kMiddleName, kMiddleName, middleService);
  addPort(commonPort);
  addPort(middlePort);
  addOutPort("jointPosition", statePorts.jointPositionOut);
  addOutPort("handPose", statePorts.handPoseOut);
  addOutPort("state", statePorts.stateOut);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CorvenaRTC::onActivated(RTC::UniqueId) {
  if (state_.model.reportsActivation) {
    std::cout << "Activate" << std::endl;
  }
  statePorts.start(state_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t CorvenaRTC::onDeactivated(RTC::UniqueId) {
  statePorts.stop();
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
  // Keyed by the description's address, so two models get separate tables and a second call for
  // the same model returns the first table. The lock covers both the lookup and the filling.
  auto& table = tables[&model];
  if (!table) {
    const char* const pairs[] = {
        "implementation_id",
        model.arm.componentType,
        "type_name",
        model.arm.componentType,
        "description",
        "ModuleDescription",
        // The arm, beside the description the interfaces' convention fixes.
        "model",
        model.arm.description,
        "version",
        "1.0.0",
        "vendor",
        "Ostrevin",
        "category",
        "IndustrialRobot",
        "activity_type",
        "PERIODIC",
        "kind",
        "DataFlowComponent",
        "max_instance",
        "1",
        // The state ports follow the simulator's frames on a thread of
        // their own; the context has nothing periodic to do.
        "exec_cxt.periodic.rate",
        "10",
        "language",
        "C++",
        "lang_type",
        "compile",
        // How tools show and check the configuration parameters.
        "conf.__widget__.mode",
        "radio",
        "conf.__constraints__.mode",
        "(classic,live)",
        "conf.__constraints__.simulator_timeout",
        "0<x<=3600",
        "conf.__description__.mode",
        "classic: the described behaviour; live: JARA_ARM result codes, moves answered once accepted",
        "conf.__description__.simulator",
        "empty: the model's simulator; NAME: the one started with --name NAME",
        "conf.__description__.simulator_timeout",
        "seconds a simulator that does not answer is waited for before operations answer -2",
        "",
    };
    constexpr std::size_t n = sizeof(pairs) / sizeof(pairs[0]);
    // The local array ends with this call, so its pointers are copied to the heap. The texts
    // themselves are not copied: the model's strings must live as long as the table.
    table.reset(new const char*[n]);
    for (std::size_t i = 0; i < n; ++i) {
      table[i] = pairs[i];
    }
  }
  return table.get();
}

}  // namespace corvena::component
