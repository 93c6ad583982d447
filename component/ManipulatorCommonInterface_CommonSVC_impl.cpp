/*
 * Answers the common service's calls by going through the module state to the simulator link.
 * Commands pass as an encoding to sendAndReturn or sendAndRemember; the getters open an Operation,
 * and those that need the arm's data read through its link and copy the reading into CORBA out
 * values. getManipInfo answers from the model instead, apart from the gripper.
 */
#include "ManipulatorCommonInterface_CommonSVC_impl.h"

#include <link/CommandCodes.h>

#include <cstring>
#include <vector>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

ManipulatorCommonInterface_CommonSVC_impl::ManipulatorCommonInterface_CommonSVC_impl(ModuleState& state)
    : state_(state), manufacturer_(utf8ToSjis(state.model.manufacturer)) {}

ManipulatorCommonInterface_CommonSVC_impl::~ManipulatorCommonInterface_CommonSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_CommonSVC_impl::_is_a(const char* id) {
  // Only the exact scoped id is matched here; other ids, null included, are left to the generated
  // skeleton.
  if (id && std::strcmp(id, kScopedCommonId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Common::_is_a(id);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::command(int c) { return sendAndReturn(state_, plainCommand(c)); }

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::clearAlarms() { return command(code::clearAlarms); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoOFF() { return command(code::servoOFF); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoON() { return command(code::servoON); }

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getActiveAlarm(AlarmSeq_out alarms) {
  Operation op(state_);
  // Allocated before the first return because CORBA requires a variable-length out value to be a
  // real object even when the result reports an error; the caller then gets an empty sequence.
  alarms = new AlarmSeq;
  const Reading r = op.link().read(Query::alarms);
  if (r.kind == Reading::Kind::unfit) {
    raiseTooShort();
  }
  if (r.kind != Reading::Kind::ready) {
    return makeResult(kNotReady);
  }
  alarms->length(static_cast<CORBA::ULong>(r.alarms.size()));
  for (std::size_t i = 0; i < r.alarms.size(); ++i) {
    Alarm& a = (*alarms)[static_cast<CORBA::ULong>(i)];
    a.code = r.alarms[i].code;
    a.type = FAULT;
    // The sequence element takes ownership of its string, so it gets a copy of its own rather than
    // a pointer into r.
    a.description = CORBA::string_dup(r.alarms[i].description.c_str());
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getFeedbackPosJoint(JointPos_out position) {
  Operation op(state_);
  position = new JointPos;
  const Reading r = op.link().read(Query::joints);
  if (r.kind != Reading::Kind::ready) {
    return makeResult(kNotReady);
  }
  position->length(static_cast<CORBA::ULong>(r.joints.size()));
  for (std::size_t i = 0; i < r.joints.size(); ++i) {
    (*position)[static_cast<CORBA::ULong>(i)] = r.joints[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getManipInfo(ManipInfo_out info) {
  Operation op(state_);
  info = new ManipInfo;
  info->manufactur = CORBA::string_dup(manufacturer_.c_str());
  info->type = CORBA::string_dup(state_.model.manipType);
  info->axisNum = state_.model.axisNum;
  info->cmdCycle = 16;
  // Only a live simulator's arm can carry a gripper (one of its work cell).
  LiveLink* live = op.live();
  // Asking for the gripper is a query to the simulator; one that does not answer reads as no
  // gripper, and the call still returns kAccepted.
  info->isGripper = live != nullptr && live->gripper();
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getSoftLimitJoint(LimitSeq_out limits) {
  Operation op(state_);
  limits = new LimitSeq;
  const std::optional<ArmSettings> s = op.link().settings(state_.settings);
  if (!s) {
    return makeResult(kNotReady);
  }
  const int n = state_.model.arm.jointCount;
  limits->length(n);
  for (int i = 0; i < n; ++i) {
    (*limits)[i].upper = s->softLimitUpper[i];
    (*limits)[i].lower = s->softLimitLower[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getState(ULONG& state) {
  Operation op(state_);
  // Set first, so that a failed read leaves the caller with 0 instead of an undefined value.
  state = 0;
  const Reading r = op.link().read(Query::state);
  if (r.kind != Reading::Kind::ready) {
    return makeResult(kNotReady);
  }
  state = r.state;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::setSoftLimitJoint(const LimitSeq& limits) {
  std::vector<Limit> given(limits.length());
  for (CORBA::ULong i = 0; i < limits.length(); ++i) {
    given[i] = {limits[i].upper, limits[i].lower};
  }
  const int n = state_.model.arm.jointCount;
  // The lambda captures given and n by reference, so it may run only during this call. It reads
  // jointCount entries and must not run for a shorter list; entries past jointCount are not
  // remembered.
  return sendAndRemember(state_, encodeSoftLimitJoint(state_.model, given), [&](ModuleSettings& s) {
    for (int i = 0; i < n; ++i) {
      s.softLimitUpper[i] = given[i].upper;
      s.softLimitLower[i] = given[i].lower;
    }
  });
}
