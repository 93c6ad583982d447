// A ManipulatorCommonInterface_Common servant in the test process whose
// getState answers a scripted sequence of state words (the last one repeats).
#pragma once

#include <omniORB4/CORBA.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "ManipulatorCommonInterface_Common.hh"

namespace corvena::testsupport {

// Only getState() follows the script; the other operations answer success with empty or default
// data. Call activate() once to make the servant reachable; the destructor undoes it.
class ScriptedArm : public POA_ManipulatorCommonInterface_Common {
 public:
  // `id` is the RETURN_ID every getState answers.
  explicit ScriptedArm(std::vector<CORBA::ULong> states, int id = 0) : states_(std::move(states)), id_(id) {}
  ~ScriptedArm() override {
    // poa_ is nil until activate() has run, so an unused servant has nothing to deactivate.
    if (!CORBA::is_nil(poa_)) {
      poa_->deactivate_object(oid_.in());
    }
  }

  RETURN_ID* getState(CORBA::ULong& state) override {
    // The ORB may call from its own threads while the test reads calls(), so both take the lock.
    std::lock_guard<std::mutex> g(m_);
    const std::size_t n = calls_++;
    // With states {1, 2} three calls give 1, 2, 2; an empty script gives 0. The state is filled in
    // even when id_ reports an error.
    state = states_.empty() ? 0 : states_[n < states_.size() ? n : states_.size() - 1];
    return result(id_);
  }
  int calls() {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int>(calls_);
  }

  RETURN_ID* clearAlarms() override { return result(0); }
  RETURN_ID* getActiveAlarm(AlarmSeq_out alarms) override {
    // The callee must allocate an out value of this kind; the ORB frees it after sending the
    // reply.
    alarms = new AlarmSeq;
    return result(0);
  }
  RETURN_ID* getFeedbackPosJoint(JointPos_out position) override {
    position = new JointPos;
    return result(0);
  }
  RETURN_ID* getManipInfo(ManipInfo_out info) override {
    info = new ManipInfo;
    return result(0);
  }
  RETURN_ID* getSoftLimitJoint(LimitSeq_out limits) override {
    limits = new LimitSeq;
    return result(0);
  }
  RETURN_ID* servoOFF() override { return result(0); }
  RETURN_ID* servoON() override { return result(0); }
  RETURN_ID* setSoftLimitJoint(const LimitSeq&) override { return result(0); }

  // Activates the servant in the root POA of `orb` and returns its reference.
  ManipulatorCommonInterface_Common_ptr activate(CORBA::ORB_ptr orb) {
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj);
    // The root POA's manager starts in the holding state, where requests queue up until it is
    // activated.
    poa_->the_POAManager()->activate();
    // The id is kept because both the reference below and the destructor need it.
    oid_ = poa_->activate_object(this);
    CORBA::Object_var ref = poa_->id_to_reference(oid_.in());
    return ManipulatorCommonInterface_Common::_narrow(ref);
  }

 private:
  // Returns a new object that the caller, normally the ORB, must free.
  static RETURN_ID* result(int id) {
    RETURN_ID* r = new RETURN_ID;
    r->id = id;
    r->comment = CORBA::string_dup(id == 0 ? "ok" : "not ready");
    return r;
  }

  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
  std::mutex m_;
  std::vector<CORBA::ULong> states_;
  std::size_t calls_ = 0;
  int id_;
};

}  // namespace corvena::testsupport
