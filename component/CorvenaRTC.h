// The manipulator component: two service ports, each with one provider, and
// the out ports of the arm's state.
// One class for every model; the model comes with the module's state.
#pragma once

// The data types before any other middleware header (see ArmStatePorts.h).
#include <rtm/idl/BasicDataTypeSkel.h>
#include <coil/Properties.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include <vector>

#include "ArmStatePorts.h"
#include "ManipulatorCommonInterface_CommonSVC_impl.h"
#include "ManipulatorCommonInterface_MiddleSVC_impl.h"
#include "ModuleState.h"

class CorvenaRTC : public RTC::DataFlowComponentBase {
 public:
  CorvenaRTC(RTC::Manager* manager, corvena::component::ModuleState& state);
  ~CorvenaRTC() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;

 private:
  corvena::component::ModuleState& state_;
  RTC::CorbaPort commonPort;
  RTC::CorbaPort middlePort;
  ManipulatorCommonInterface_CommonSVC_impl commonService;
  ManipulatorCommonInterface_MiddleSVC_impl middleService;
  corvena::component::ArmStatePorts statePorts;
};

namespace corvena::component {

// The profile table of a model's component: alternating keys and values,
// ended by an empty string. The pointers stay valid for the process.
const char* const* componentProfile(const ModelDescription& model);

}  // namespace corvena::component
