#include "ManipulatorCommonInterface_CommonSVC_impl.h"

#include <link/CommandCodes.h>

#include <cmath>
#include <cstring>
#include <iostream>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

namespace {
using Guard = std::lock_guard<std::mutex>;
}

ManipulatorCommonInterface_CommonSVC_impl::ManipulatorCommonInterface_CommonSVC_impl(ModuleState& state)
    : state_(state), client_(state.model), manufacturer_(utf8ToSjis(state.model.manufacturer)) {}

ManipulatorCommonInterface_CommonSVC_impl::~ManipulatorCommonInterface_CommonSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_CommonSVC_impl::_is_a(const char* id) {
  if (id && std::strcmp(id, kScopedCommonId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Common::_is_a(id);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::command(int c) {
  Guard g(state_.lock);
  client_.resetCommand(c);
  return makeResult(client_.sendCommand() == Delivery::delivered ? kAccepted : kNotReady);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::clearAlarms() { return command(code::clearAlarms); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoOFF() { return command(code::servoOFF); }
RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::servoON() { return command(code::servoON); }

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getActiveAlarm(AlarmSeq_out alarms) {
  Guard g(state_.lock);
  alarms = new AlarmSeq;
  client_.resetCommand(code::getActiveAlarm);
  const StatusRead read = client_.readStatus();
  if (state_.model.statusRecordKept > 0 && client_.statusFileOpened()) {
    std::cout << statusRecordText(state_.model, client_.status()) << std::flush;
  }
  if (read != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const auto list = alarmList(client_.status());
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
  Guard g(state_.lock);
  position = new JointPos;
  client_.resetCommand(code::getFeedbackPosJoint);
  if (client_.readStatus() != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const int n = state_.model.feedbackLength;
  position->length(n);
  for (int i = 0; i < n; ++i) {
    (*position)[i] = client_.status().line2[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getManipInfo(ManipInfo_out info) {
  Guard g(state_.lock);
  info = new ManipInfo;
  info->manufactur = CORBA::string_dup(manufacturer_.c_str());
  info->type = CORBA::string_dup(state_.model.manipType);
  info->axisNum = state_.model.axisNum;
  info->cmdCycle = 16;
  info->isGripper = false;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::getSoftLimitJoint(LimitSeq_out limits) {
  Guard g(state_.lock);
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
  Guard g(state_.lock);
  state = 0;
  client_.resetCommand(code::getState);
  if (client_.readStatus() != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  state = stateWord(client_.status());
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_CommonSVC_impl::setSoftLimitJoint(const LimitSeq& limits) {
  Guard g(state_.lock);
  std::vector<Limit> given(limits.length());
  for (CORBA::ULong i = 0; i < limits.length(); ++i) {
    given[i] = {limits[i].upper, limits[i].lower};
  }
  const Encoded e = encodeSoftLimitJoint(state_.model, given);
  if (e.kind == Encoded::Kind::tooShort) {
    raiseTooShort();
  }
  client_.setCommand(e.values);
  if (client_.sendCommand() != Delivery::delivered) {
    return makeResult(kNotReady);
  }
  for (int i = 0; i < state_.model.jointCount; ++i) {
    state_.settings.softLimitUpper[i] = given[i].upper;
    state_.settings.softLimitLower[i] = given[i].lower;
  }
  return makeResult(kAccepted);
}
