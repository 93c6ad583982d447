// Periodic execution context: runs the life cycle of its participants
// (activate / deactivate / reset) and calls on_execute while they are active.
#ifndef RTM_PERIODICEXECUTIONCONTEXT_H
#define RTM_PERIODICEXECUTIONCONTEXT_H

#include <rtm/RTC.h>
#include <rtm/ServantLifetime.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace RTC {
class RTObject_impl;

class PeriodicExecutionContext : public virtual POA_RTC::ExecutionContextService,
                                 public virtual PortableServer::RefCountServantBase {
 public:
  // A context owned by owner (its handle in owner is handle).
  PeriodicExecutionContext(RTObject_impl* owner, ExecutionContextHandle_t handle, double rate);
  ~PeriodicExecutionContext() override;

  // RTC::ExecutionContext
  CORBA::Boolean is_running() override;
  ReturnCode_t start() override;
  ReturnCode_t stop() override;
  CORBA::Double get_rate() override;
  ReturnCode_t set_rate(CORBA::Double rate) override;
  ReturnCode_t add_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t remove_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t activate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t deactivate_component(LightweightRTObject_ptr comp) override;
  ReturnCode_t reset_component(LightweightRTObject_ptr comp) override;
  LifeCycleState get_component_state(LightweightRTObject_ptr comp) override;
  ExecutionKind get_kind() override;
  // RTC::ExecutionContextService
  ExecutionContextProfile* get_profile() override;

  // Activates in poa; returns the reference (not duplicated).
  ExecutionContextService_ptr activate(PortableServer::POA_ptr poa);
  void deactivate();
  ExecutionContextService_ptr getRef() const;

  // The owner's state (used by the owner itself).
  LifeCycleState ownerState();
  // Deactivates every active participant and stops the context (the
  // callbacks run before this returns).
  void shutdownAll();

  // True on the context's own thread (in a callback it makes).
  bool isWorkerThread() const { return thread_.get_id() == std::this_thread::get_id(); }

  // Seconds activate/deactivate/reset wait for the transition.
  void setTransitionTimeout(double seconds) { timeout_ = seconds; }

  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() override;

 private:
  enum class Request { None, Activate, Deactivate, Reset };
  struct Participant {
    RTObject_impl* local = nullptr;  // the owner, called directly
    LightweightRTObject_var ref;
    ComponentAction_var action;
    DataFlowComponentAction_var dataflow;
    ExecutionContextHandle_t handle = 0;
    LifeCycleState state = INACTIVE_STATE;
    Request request = Request::None;
    bool isOwner = false;
  };

  Participant* find(LightweightRTObject_ptr comp);
  ReturnCode_t request(LightweightRTObject_ptr comp, Request req, LifeCycleState required, LifeCycleState target);
  void run();
  bool busy() const;
  void step(Participant& p);
  ReturnCode_t call(Participant& p, int which);

  RTObject_impl* owner_;
  ExecutionContextHandle_t ownerHandle_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Participant>> participants_;  // [0] is the owner
  double rate_;
  double timeout_ = 0.5;
  bool running_ = false;
  bool starting_ = false;
  bool quit_ = false;
  std::thread thread_;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
  ExecutionContextService_var ref_;
  detail::ServantLifetime lifetime_;
};
}  // namespace RTC

#endif
