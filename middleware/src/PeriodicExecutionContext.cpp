/*
 * Runs the components of one execution context on a worker thread, taking them through the
 * inactive, active and error states at a set rate. A state change asked from outside is left as a
 * request on the participant; the worker in run() picks it up in step(), makes the callbacks and
 * wakes the caller waiting in request(). The participant list, states, requests, rate and run
 * flags are shared under mutex_, and component callbacks are made with that lock released. wake_
 * wakes the worker, changed_ the waiting callers. Requests are refused until start() has
 * succeeded.
 */
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/RTObject.h>

#include <chrono>
#include <cmath>
#include <sstream>

#include "NVUtil.h"

namespace RTC {
namespace {
enum Callback {
  kStartup,
  kShutdown,
  kActivated,
  kDeactivated,
  kAborting,
  kError,
  kReset,
  kExecute,
  kStateUpdate,
  kRateChanged
};

// Rates whose period the clock can hold (at most 1000 s); a rate from a
// peer or a file outside them would make the context spin.
bool usableRate(double rate) { return std::isfinite(rate) && rate >= 0.001; }
}  // namespace

// The owner becomes the first participant and is called directly through local, not through an
// object reference. An unusable rate does not fail the construction but is replaced by 1000 Hz, a
// period of 1 ms.
PeriodicExecutionContext::PeriodicExecutionContext(RTObject_impl* owner, ExecutionContextHandle_t handle, double rate)
    : owner_(owner), ownerHandle_(handle), rate_(usableRate(rate) ? rate : 1000.0) {
  std::unique_ptr<Participant> p(new Participant());
  p->local = owner;
  p->handle = handle;
  p->isOwner = true;
  participants_.push_back(std::move(p));
}

PeriodicExecutionContext::~PeriodicExecutionContext() {
  {
    // Setting quit_ under the lock keeps the worker from missing it between testing its wait
    // condition and going to sleep, which would leave the join below waiting.
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    running_ = false;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
  deactivate();
}

void PeriodicExecutionContext::_add_ref() { lifetime_.add(); }
void PeriodicExecutionContext::_remove_ref() { lifetime_.remove(); }
CORBA::ULong PeriodicExecutionContext::_refcount_value() { return lifetime_.value(); }

ExecutionContextService_ptr PeriodicExecutionContext::activate(PortableServer::POA_ptr poa) {
  if (!CORBA::is_nil(ref_.in())) {
    return ref_.in();
  }
  poa_ = PortableServer::POA::_duplicate(poa);
  oid_ = poa_->activate_object(this);
  CORBA::Object_var obj = poa_->id_to_reference(oid_.in());
  ref_ = ::RTC::ExecutionContextService::_narrow(obj.in());
  return ref_.in();
}

void PeriodicExecutionContext::deactivate() {
  if (CORBA::is_nil(ref_.in())) {
    return;
  }
  ref_ = ::RTC::ExecutionContextService::_nil();
  detail::deactivateAndWait(poa_.in(), oid_.in(), this, 1);
}

ExecutionContextService_ptr PeriodicExecutionContext::getRef() const { return ref_.in(); }

// Makes one callback, directly for the owner and through CORBA for the others. Whatever the callee
// throws becomes RTC_ERROR, so an exception cannot end the worker thread. Call it without mutex_,
// because a callback may enter the context again and the mutex is not recursive.
ReturnCode_t PeriodicExecutionContext::call(Participant& p, int which) {
  ExecutionContextHandle_t h = p.handle;
  try {
    if (p.local != nullptr) {
      RTObject_impl* c = p.local;
      switch (which) {
        case kStartup:
          return c->on_startup(h);
        case kShutdown:
          return c->on_shutdown(h);
        case kActivated:
          return c->on_activated(h);
        case kDeactivated:
          return c->on_deactivated(h);
        case kAborting:
          return c->on_aborting(h);
        case kError:
          return c->on_error(h);
        case kReset:
          return c->on_reset(h);
        case kExecute:
          return c->on_execute(h);
        case kStateUpdate:
          return c->on_state_update(h);
        case kRateChanged:
          return c->on_rate_changed(h);
      }
      return RTC_ERROR;
    }
    switch (which) {
      case kStartup:
        return p.action->on_startup(h);
      case kShutdown:
        return p.action->on_shutdown(h);
      case kActivated:
        return p.action->on_activated(h);
      case kDeactivated:
        return p.action->on_deactivated(h);
      case kAborting:
        return p.action->on_aborting(h);
      case kError:
        return p.action->on_error(h);
      case kReset:
        return p.action->on_reset(h);
      default:
        break;
    }
    // A participant without the data flow interface has nothing to run periodically. RTC_OK keeps
    // it ACTIVE; an error here would send it to ERROR_STATE in its first period.
    if (CORBA::is_nil(p.dataflow.in())) {
      return RTC_OK;
    }
    switch (which) {
      case kExecute:
        return p.dataflow->on_execute(h);
      case kStateUpdate:
        return p.dataflow->on_state_update(h);
      case kRateChanged:
        return p.dataflow->on_rate_changed(h);
      default:
        break;
    }
  } catch (const CORBA::SystemException&) {
    return RTC_ERROR;
  } catch (...) {
    return RTC_ERROR;
  }
  return RTC_ERROR;
}

// Compares by object equivalence, since two references to one object need not be equal as
// pointers. The callers hold mutex_. A participant whose comparison raises a system exception is
// passed over, so a dead peer does not hide those after it.
PeriodicExecutionContext::Participant* PeriodicExecutionContext::find(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) {
    return nullptr;
  }
  for (auto& p : participants_) {
    try {
      if (p->isOwner) {
        RTObject_ptr self = owner_->getObjRef();
        if (!CORBA::is_nil(self) && self->_is_equivalent(comp)) {
          return p.get();
        }
      } else if (p->ref->_is_equivalent(comp)) {
        return p.get();
      }
    } catch (const CORBA::SystemException&) {
    }
  }
  return nullptr;
}

CORBA::Boolean PeriodicExecutionContext::is_running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

// The startup callbacks go out first and their results are ignored; only then is running_ set and
// the worker created, so no request is accepted before every participant has had on_startup.
ReturnCode_t PeriodicExecutionContext::start() {
  std::vector<Participant*> ps;
  std::thread old;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_ || starting_) {
      return PRECONDITION_NOT_MET;
    }
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      // Stopped in a callback of this very thread: it has to end first.
      return PRECONDITION_NOT_MET;
    }
    // Holds off a second start() during the unlocked join and startup callbacks, when running_ is
    // still false.
    starting_ = true;
    old = std::move(thread_);
  }
  // A worker stopped from its own callback may still be finishing its
  // step, which needs the lock: wait for it without holding the lock.
  if (old.joinable()) {
    old.join();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : participants_) {
      ps.push_back(p.get());
    }
  }
  for (Participant* p : ps) {
    call(*p, kStartup);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = true;
  starting_ = false;
  // Cleared only after the old worker has been joined; earlier, that worker could have missed the
  // order to end.
  quit_ = false;
  thread_ = std::thread(&PeriodicExecutionContext::run, this);
  return RTC_OK;
}

// From another thread, this waits for the round in progress before sending the shutdown callbacks.
// From a callback on the worker it cannot join: run() leaves its loop after the current round, and
// a later start(), shutdownAll() or the destructor joins the thread.
ReturnCode_t PeriodicExecutionContext::stop() {
  std::vector<Participant*> ps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!running_) {
      return PRECONDITION_NOT_MET;
    }
    running_ = false;
    quit_ = true;
  }
  wake_.notify_all();
  changed_.notify_all();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    thread_.join();
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& p : participants_) {
      ps.push_back(p.get());
    }
  }
  for (Participant* p : ps) {
    call(*p, kShutdown);
  }
  return RTC_OK;
}

CORBA::Double PeriodicExecutionContext::get_rate() {
  std::lock_guard<std::mutex> lock(mutex_);
  return rate_;
}

ReturnCode_t PeriodicExecutionContext::set_rate(CORBA::Double rate) {
  if (!usableRate(rate)) {
    return BAD_PARAMETER;
  }
  std::vector<Participant*> ps;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // run() reads rate_ when it works out the next deadline, so a wait already under way keeps the
    // old one. After a change from 10 to 100 Hz, a wait of up to 100 ms can still pass.
    rate_ = rate;
    for (auto& p : participants_) {
      ps.push_back(p.get());
    }
  }
  wake_.notify_all();
  for (Participant* p : ps) {
    call(*p, kRateChanged);
  }
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::add_component(LightweightRTObject_ptr comp) {
  if (CORBA::is_nil(comp)) {
    return BAD_PARAMETER;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (find(comp) != nullptr) {
      return PRECONDITION_NOT_MET;
    }
  }
  std::unique_ptr<Participant> p(new Participant());
  try {
    p->ref = ::RTC::LightweightRTObject::_duplicate(comp);
    p->action = ::RTC::ComponentAction::_narrow(comp);
    p->dataflow = ::RTC::DataFlowComponentAction::_narrow(comp);
    if (CORBA::is_nil(p->action.in())) {
      return BAD_PARAMETER;
    }
    // Hands this context's reference to the component, so activate() has to come first.
    p->handle = comp->attach_context(ref_.in());
  } catch (const CORBA::SystemException&) {
    return BAD_PARAMETER;
  }
  if (p->handle < 0) {
    return BAD_PARAMETER;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  participants_.push_back(std::move(p));
  return RTC_OK;
}

ReturnCode_t PeriodicExecutionContext::remove_component(LightweightRTObject_ptr comp) {
  std::unique_ptr<Participant> removed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Participant* p = find(comp);
    // The owner cannot be removed, which also keeps it at the front of the list, where
    // ownerState() reads it.
    if (p == nullptr || p->isOwner) {
      return BAD_PARAMETER;
    }
    // A pending request can mean that a caller in request() still holds a pointer to this entry,
    // which erasing would leave dangling.
    if (p->state != INACTIVE_STATE || p->request != Request::None) {
      return PRECONDITION_NOT_MET;
    }
    for (auto it = participants_.begin(); it != participants_.end(); ++it) {
      if (it->get() == p) {
        removed = std::move(*it);
        participants_.erase(it);
        break;
      }
    }
  }
  try {
    removed->ref->detach_context(removed->handle);
  } catch (const CORBA::SystemException&) {
  }
  return RTC_OK;
}

// Shared path of the three transitions: checks the starting state, posts the request and waits for
// the worker to clear it. The outcome is read from the state: an activation whose on_activated
// fails ends in ERROR_STATE, not ACTIVE_STATE, and returns RTC_ERROR.
ReturnCode_t PeriodicExecutionContext::request(LightweightRTObject_ptr comp, Request req, LifeCycleState required,
                                               LifeCycleState target) {
  std::unique_lock<std::mutex> lock(mutex_);
  Participant* p = find(comp);
  if (p == nullptr) {
    return BAD_PARAMETER;
  }
  if (!running_ || p->state != required || p->request != Request::None) {
    return PRECONDITION_NOT_MET;
  }
  p->request = req;
  wake_.notify_all();
  bool done =
      changed_.wait_for(lock, std::chrono::duration<double>(timeout_), [&] { return p->request == Request::None; });
  // A timeout does not withdraw the request. The worker may still carry it out, and until then
  // further requests for this component get PRECONDITION_NOT_MET.
  if (!done) {
    return RTC_ERROR;
  }
  return p->state == target ? RTC_OK : RTC_ERROR;
}

ReturnCode_t PeriodicExecutionContext::activate_component(LightweightRTObject_ptr comp) {
  return request(comp, Request::Activate, INACTIVE_STATE, ACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::deactivate_component(LightweightRTObject_ptr comp) {
  return request(comp, Request::Deactivate, ACTIVE_STATE, INACTIVE_STATE);
}

ReturnCode_t PeriodicExecutionContext::reset_component(LightweightRTObject_ptr comp) {
  return request(comp, Request::Reset, ERROR_STATE, INACTIVE_STATE);
}

LifeCycleState PeriodicExecutionContext::get_component_state(LightweightRTObject_ptr comp) {
  std::lock_guard<std::mutex> lock(mutex_);
  Participant* p = find(comp);
  return p != nullptr ? p->state : CREATED_STATE;
}

LifeCycleState PeriodicExecutionContext::ownerState() {
  std::lock_guard<std::mutex> lock(mutex_);
  return participants_.front()->state;
}

ExecutionKind PeriodicExecutionContext::get_kind() { return PERIODIC; }

ExecutionContextProfile* PeriodicExecutionContext::get_profile() {
  ExecutionContextProfile* prof = new ExecutionContextProfile();
  std::lock_guard<std::mutex> lock(mutex_);
  prof->kind = PERIODIC;
  prof->rate = rate_;
  prof->owner = ::RTC::RTObject::_duplicate(owner_->getObjRef());
  CORBA::ULong n = 0;
  for (auto& p : participants_) {
    if (p->isOwner) {
      continue;
    }
    // A participant that is no RTObject, or does not answer, stays in the list as nil.
    RTObject_var r = ::RTC::RTObject::_nil();
    try {
      r = ::RTC::RTObject::_narrow(p->ref.in());
    } catch (const CORBA::SystemException&) {
    }
    prof->participants.length(n + 1);
    prof->participants[n++] = r._retn();
  }
  std::ostringstream rate;
  rate << rate_;
  std::ostringstream timeout;
  timeout << timeout_;
  detail::appendString(prof->properties, "type", "PeriodicExecutionContext");
  detail::appendString(prof->properties, "rate", rate.str());
  detail::appendString(prof->properties, "sync_transition", "YES");
  detail::appendString(prof->properties, "transition_timeout", timeout.str());
  return prof;
}

// Tells run() whether a round is needed; call with mutex_ held. ERROR_STATE counts because step()
// calls on_error in each round until a reset.
bool PeriodicExecutionContext::busy() const {
  for (const auto& p : participants_) {
    if (p->request != Request::None || p->state == ACTIVE_STATE || p->state == ERROR_STATE) {
      return true;
    }
  }
  return false;
}

void PeriodicExecutionContext::step(Participant& p) {
  // Runs without the lock: callbacks may call back into the context.
  Request req;
  LifeCycleState state;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    req = p.request;
    state = p.state;
  }
  LifeCycleState next = state;
  // A request is checked against the state it was made for: the state may
  // have changed since (an onExecute that failed meanwhile).
  if ((req == Request::Activate && state != INACTIVE_STATE) || (req == Request::Deactivate && state != ACTIVE_STATE) ||
      (req == Request::Reset && state != ERROR_STATE)) {
    {
      // Dropped without a callback. For example, a Deactivate is posted while on_execute runs and
      // on_execute then fails: the next round lands here, and request() returns RTC_ERROR because
      // the state is ERROR_STATE, not INACTIVE_STATE.
      std::lock_guard<std::mutex> lock(mutex_);
      p.request = Request::None;
    }
    changed_.notify_all();
    return;
  }
  switch (req) {
    case Request::Activate:
      if (call(p, kActivated) == RTC_OK) {
        next = ACTIVE_STATE;
      } else {
        call(p, kAborting);
        next = ERROR_STATE;
      }
      break;
    case Request::Deactivate:
      call(p, kDeactivated);
      next = INACTIVE_STATE;
      break;
    case Request::Reset:
      next = call(p, kReset) == RTC_OK ? INACTIVE_STATE : ERROR_STATE;
      break;
    case Request::None:
      if (state == ACTIVE_STATE) {
        if (call(p, kExecute) != RTC_OK || call(p, kStateUpdate) != RTC_OK) {
          call(p, kAborting);
          next = ERROR_STATE;
        }
      } else if (state == ERROR_STATE) {
        call(p, kError);
      }
      break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // shutdownAll() called from on_execute sets INACTIVE_STATE itself; writing ACTIVE_STATE over
    // it would revive the component.
    if (p.state == state) {  // unless a callback changed it meanwhile
      p.state = next;
    }
    // A request made while onExecute ran stays for the next step.
    if (req != Request::None) {
      p.request = Request::None;
    }
  }
  if (req != Request::None) {
    changed_.notify_all();
  }
}

void PeriodicExecutionContext::run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    if (!busy()) {
      // Nothing active: sleep until a request arrives.
      wake_.wait(lock, [this] { return quit_ || busy(); });
      next = std::chrono::steady_clock::now();
      continue;
    }
    std::vector<Participant*> ps;
    for (auto& p : participants_) {
      ps.push_back(p.get());
    }
    lock.unlock();
    for (Participant* p : ps) {
      step(*p);
    }
    lock.lock();
    auto period =
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate_));
    // Deadlines advance from the previous deadline, not from the end of the round, so the time
    // spent working does not lower the rate. At 100 Hz a round of 3 ms is followed by a wait of 7
    // ms; one of 25 ms has passed its deadline, and the next starts at once.
    next += period;
    auto now = std::chrono::steady_clock::now();
    if (next < now) {
      next = now;  // overrun: do not try to catch up
    }
    // A request is served at once, not at the next period.
    wake_.wait_until(lock, next, [this] {
      if (quit_) {
        return true;
      }
      // Looks for requests only. busy() would be true for an ACTIVE participant and end the wait
      // immediately, so rounds would follow each other without pause.
      for (const auto& p : participants_) {
        if (p->request != Request::None) {
          return true;
        }
      }
      return false;
    });
  }
}

// Deactivates the ACTIVE participants, then stops the context. From another thread the worker does
// the deactivations, and the wait for them has no timeout, so it lasts as long as their callbacks
// do.
void PeriodicExecutionContext::shutdownAll() {
  const bool onWorker = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
  std::vector<Participant*> active;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
      for (auto& p : participants_) {
        if (p->state == ACTIVE_STATE && p->request == Request::None) {
          // On the worker no request is posted: step() would find it later, on top of the direct
          // on_deactivated call below.
          if (!onWorker) {
            p->request = Request::Deactivate;
          }
          active.push_back(p.get());
        }
      }
    }
  }
  if (onWorker) {
    // Called from a callback (a component ending itself in onExecute):
    // the worker cannot wait for itself, so the transitions run here.
    for (Participant* p : active) {
      call(*p, kDeactivated);
      std::lock_guard<std::mutex> lock(mutex_);
      p->state = INACTIVE_STATE;
    }
  } else if (!active.empty()) {
    wake_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      for (Participant* p : active) {
        if (p->request != Request::None) {
          return false;
        }
      }
      return true;
    });
  }
  stop();
  // Needed when the context was already stopped from its own callback: stop() then returns early
  // because running_ is false, with the thread still joinable.
  if (!onWorker && thread_.joinable()) {
    thread_.join();
  }
}
}  // namespace RTC
