// Servant of ManipulatorCommonInterface_Common.
#pragma once

#include <string>

#include "ManipulatorCommonInterface_Common.hh"
#include "ModuleState.h"

// CorvenaRTC holds this servant as a plain member, so its lifetime is the component's and is not
// decided by the reference count it inherits. The operations reach the arm through the module
// state.
class ManipulatorCommonInterface_CommonSVC_impl : public virtual POA_ManipulatorCommonInterface_Common,
                                                  public virtual PortableServer::RefCountServantBase {
 public:
  explicit ManipulatorCommonInterface_CommonSVC_impl(corvena::component::ModuleState& state);
  ~ManipulatorCommonInterface_CommonSVC_impl() override;

  RETURN_ID* clearAlarms() override;
  RETURN_ID* getActiveAlarm(AlarmSeq_out alarms) override;
  RETURN_ID* getFeedbackPosJoint(JointPos_out position) override;
  RETURN_ID* getManipInfo(ManipInfo_out info) override;
  RETURN_ID* getSoftLimitJoint(LimitSeq_out limits) override;
  RETURN_ID* getState(ULONG& state) override;
  RETURN_ID* servoOFF() override;
  RETURN_ID* servoON() override;
  RETURN_ID* setSoftLimitJoint(const LimitSeq& limits) override;

  // Also answers for the module-scoped name of the interface.
  CORBA::Boolean _is_a(const char* id) override;

 private:
  // Shared by clearAlarms, servoOFF and servoON, which differ only in the code they send.
  RETURN_ID* command(int code);

  // Held by reference: the state must outlive the servant.
  corvena::component::ModuleState& state_;
  const std::string manufacturer_;  // Shift_JIS
};
