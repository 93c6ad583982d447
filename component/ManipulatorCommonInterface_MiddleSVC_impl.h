// Servant of ManipulatorCommonInterface_Middle.
#pragma once

#include "ManipulatorCommonInterface_MiddleLevel.hh"
#include "ModuleState.h"
#include "ServiceSupport.h"

// Serves the remote operations without data of its own beyond a reference to the ModuleState, so
// settings made through one servant are visible to whatever else shares that state.
// RefCountServantBase deletes the object when its last reference is removed; it must therefore be
// created with new and released through _remove_ref, not deleted directly.
class ManipulatorCommonInterface_MiddleSVC_impl : public virtual POA_ManipulatorCommonInterface_Middle,
                                                  public virtual PortableServer::RefCountServantBase {
 public:
  explicit ManipulatorCommonInterface_MiddleSVC_impl(corvena::component::ModuleState& state);
  ~ManipulatorCommonInterface_MiddleSVC_impl() override;

  // By the CORBA C++ mapping the caller owns the returned pointer, so each call has to hand back a
  // separate object that nothing here keeps.
  RETURN_ID* closeGripper() override;
  RETURN_ID* getBaseOffset(HgMatrix offset) override;
  RETURN_ID* getFeedbackPosCartesian(CarPosWithElbow& position) override;
  RETURN_ID* getMaxSpeedCartesian(CartesianSpeed& speed) override;
  // The out type passes ownership of a newly allocated sequence to the caller, even when the
  // result is kNotReady. getHome follows the same rule.
  RETURN_ID* getMaxSpeedJoint(DoubleSeq_out speeds) override;
  RETURN_ID* getMinAccelTimeCartesian(CORBA::Double& time) override;
  RETURN_ID* getMinAccelTimeJoint(CORBA::Double& time) override;
  RETURN_ID* getSoftLimitCartesian(LimitValue& limitX, LimitValue& limitY, LimitValue& limitZ) override;
  RETURN_ID* moveGripper(ULONG ratio) override;
  RETURN_ID* moveLinearCartesianAbs(const CarPosWithElbow& target) override;
  RETURN_ID* moveLinearCartesianRel(const CarPosWithElbow& target) override;
  RETURN_ID* movePTPCartesianAbs(const CarPosWithElbow& target) override;
  RETURN_ID* movePTPCartesianRel(const CarPosWithElbow& target) override;
  RETURN_ID* movePTPJointAbs(const JointPos& joints) override;
  RETURN_ID* movePTPJointRel(const JointPos& joints) override;
  RETURN_ID* openGripper() override;
  RETURN_ID* pause() override;
  RETURN_ID* resume() override;
  RETURN_ID* stop() override;
  RETURN_ID* setAccelTimeCartesian(CORBA::Double time) override;
  RETURN_ID* setAccelTimeJoint(CORBA::Double time) override;
  // An HgMatrix parameter decays to a pointer to its first row, so const here protects the
  // caller's elements, while getBaseOffset writes through the same kind of pointer.
  RETURN_ID* setBaseOffset(const HgMatrix offset) override;
  RETURN_ID* setControlPointOffset(const HgMatrix offset) override;
  RETURN_ID* setMaxSpeedCartesian(const CartesianSpeed& speed) override;
  RETURN_ID* setMaxSpeedJoint(const DoubleSeq& speeds) override;
  RETURN_ID* setMinAccelTimeCartesian(CORBA::Double time) override;
  RETURN_ID* setMinAccelTimeJoint(CORBA::Double time) override;
  RETURN_ID* setSoftLimitCartesian(const LimitValue& limitX, const LimitValue& limitY,
                                   const LimitValue& limitZ) override;
  RETURN_ID* setSpeedCartesian(ULONG ratio) override;
  RETURN_ID* setSpeedJoint(ULONG ratio) override;
  RETURN_ID* moveCircularCartesianAbs(const CarPosWithElbow& viaPoint, const CarPosWithElbow& endPoint) override;
  RETURN_ID* moveCircularCartesianRel(const CarPosWithElbow& viaPoint, const CarPosWithElbow& endPoint) override;
  RETURN_ID* setHome(const JointPos& joints) override;
  RETURN_ID* getHome(JointPos_out joints) override;
  RETURN_ID* goHome() override;

  // Also answers for the module-scoped name of the interface.
  CORBA::Boolean _is_a(const char* id) override;

 private:
  // Not owned; a reference also means the servant cannot be switched to another module's state.
  corvena::component::ModuleState& state_;
};
