#include "ManipulatorCommonInterface_CommonSVC_impl.h"

#include <link/CommandCodes.h>

#include <cmath>
#include <cstring>
#include <iostream>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

ManipulatorCommonInterface_CommonSVC_impl::ManipulatorCommonInterface_CommonSVC_impl(ModuleState& state)
    : state_(state), manufacturer_(utf8ToSjis(state.model.manufacturer)) {}

ManipulatorCommonInterface_CommonSVC_impl::~ManipulatorCommonInterface_CommonSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_CommonSVC_impl::_is_a(const char* id) {
  if (id && std::strcmp(id, kScopedCommonId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Common::_is_a(id);
}

namespace {

// A classic query of `code` for this operation: the status file it makes
// the simulator write, with the failure report kept up to date.
StatusRead classicQuery(ModuleState& state, Operation& op, SimulatorClient& client, int code) {
  client.resetCommand(code);
  if (!op.target().valid) {
    return StatusRead::notDelivered;
  }
  const StatusRead read = client.readStatus(op.lock());
  state.health.note(read, state.model.typeName, client.channel(), kStatusFilePath);
  return read;
}

}  // namespace

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::command(int c) {
  Operation op(state_);
  CommandValues values{};
  values[0] = c;
  return makeResult(op.send(values));
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::clearAlarms() { return command(code::clearAlarms); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoOFF() { return command(code::servoOFF); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoON() { return command(code::servoON); }

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getActiveAlarm(AlarmSeq_out alarms) {
  Operation op(state_);
  alarms = new AlarmSeq;
  if (op.live()) {
    LiveStatus status;
    if (!op.liveQuery(code::getActiveAlarm, status)) {
      return makeResult(kNotReady);
    }
    alarms->length(static_cast<CORBA::ULong>(status.alarms.size()));
    for (std::size_t i = 0; i < status.alarms.size(); ++i) {
      Alarm& a = (*alarms)[static_cast<CORBA::ULong>(i)];
      a.code = static_cast<ULONG>(status.alarms[i].code);
      a.type = FAULT;
      a.description = CORBA::string_dup(utf8ToSjis(status.alarms[i].text).c_str());
    }
    return makeResult(kAccepted);
  }
  SimulatorClient client(state_.model, op.target().channel);
  const StatusRead read = classicQuery(state_, op, client, code::getActiveAlarm);
  if (state_.model.statusRecordKept > 0 && client.statusFileOpened()) {
    std::cout << statusRecordText(state_.model, client.status()) << std::flush;
  }
  if (read != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const auto list = alarmList(client.status());
  if (!list) {
    raiseTooShort();
  }
  alarms->length(static_cast<CORBA::ULong>(list->size()));
  for (std::size_t i = 0; i < list->size(); ++i) {
    Alarm& a = (*alarms)[static_cast<CORBA::ULong>(i)];
    if ((*list)[i]) {
      a.code = (*list)[i]->code;
      a.type = FAULT;
      a.description = CORBA::string_dup(sjisText((*list)[i]->text).c_str());
    } else {
      a.code = 0;
      a.type = FAULT;
      a.description = CORBA::string_dup("");
    }
  }
  std::cout << "Return OK" << std::endl;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getFeedbackPosJoint(JointPos_out position) {
  Operation op(state_);
  position = new JointPos;
  if (op.live()) {
    LiveStatus status;
    if (!op.liveQuery(code::getFeedbackPosJoint, status)) {
      return makeResult(kNotReady);
    }
    const int n = liveJointCount(state_.model, status);
    position->length(static_cast<CORBA::ULong>(n));
    for (int i = 0; i < n; ++i) {
      (*position)[static_cast<CORBA::ULong>(i)] = status.joints[static_cast<std::size_t>(i)];
    }
    return makeResult(kAccepted);
  }
  SimulatorClient client(state_.model, op.target().channel);
  if (classicQuery(state_, op, client, code::getFeedbackPosJoint) != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const int n = state_.model.feedbackLength;
  position->length(n);
  for (int i = 0; i < n; ++i) {
    (*position)[i] = client.status().line2[i];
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
  info->isGripper = false;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getSoftLimitJoint(LimitSeq_out limits) {
  Operation op(state_);
  const int n = state_.model.jointCount;
  limits = new LimitSeq;
  limits->length(n);
  for (int i = 0; i < n; ++i) {
    (*limits)[i].upper = state_.settings.softLimitUpper[i];
    (*limits)[i].lower = state_.settings.softLimitLower[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getState(ULONG& state) {
  Operation op(state_);
  state = 0;
  if (op.live()) {
    LiveStatus status;
    if (!op.liveQuery(code::getState, status)) {
      return makeResult(kNotReady);
    }
    state = status.state;
    return makeResult(kAccepted);
  }
  SimulatorClient client(state_.model, op.target().channel);
  if (classicQuery(state_, op, client, code::getState) != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  state = stateWord(client.status());
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::setSoftLimitJoint(const LimitSeq& limits) {
  Operation op(state_);
  std::vector<Limit> given(limits.length());
  for (CORBA::ULong i = 0; i < limits.length(); ++i) {
    given[i] = {limits[i].upper, limits[i].lower};
  }
  const Encoded e = encodeSoftLimitJoint(state_.model, given);
  if (e.kind == Encoded::Kind::tooShort) {
    raiseTooShort();
  }
  const Result r = op.send(e.values);
  if (r.id == kAccepted) {
    for (int i = 0; i < state_.model.jointCount; ++i) {
      state_.settings.softLimitUpper[i] = given[i].upper;
      state_.settings.softLimitLower[i] = given[i].lower;
    }
  }
  return makeResult(r);
}
