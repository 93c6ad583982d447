#include "ManipulatorCommonInterface_MiddleSVC_impl.h"

#include <link/CommandCodes.h>

#include <cstring>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

namespace {

using Guard = std::lock_guard<std::mutex>;

std::vector<double> toVector(const DoubleSeq& s) {
  std::vector<double> v(s.length());
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    v[i] = s[i];
  }
  return v;
}

std::vector<double> toVector(const JointPos& s) {
  std::vector<double> v(s.length());
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    v[i] = s[i];
  }
  return v;
}

}  // namespace

ManipulatorCommonInterface_MiddleSVC_impl::ManipulatorCommonInterface_MiddleSVC_impl(ModuleState& state)
    : state_(state), client_(state.model) {}

ManipulatorCommonInterface_MiddleSVC_impl::~ManipulatorCommonInterface_MiddleSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_MiddleSVC_impl::_is_a(const char* id) {
  if (id && std::strcmp(id, kScopedMiddleId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Middle::_is_a(id);
}

// Called with the lock held. Sends what the encoding allows and tells the
// result id; raises the bound-check error for a too-short sequence.
int ManipulatorCommonInterface_MiddleSVC_impl::send(const Encoded& e) {
  switch (e.kind) {
    case Encoded::Kind::tooShort:
      raiseTooShort();
    case Encoded::Kind::refused:
      return kRefused;
    case Encoded::Kind::badArgument:
      return kBadArgument;
    case Encoded::Kind::send:
      break;
  }
  client_.setCommand(e.values);
  return client_.sendCommand() == Delivery::delivered ? kAccepted : kNotReady;
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::sendAndReturn(const Encoded& e) {
  Guard g(state_.lock);
  return makeResult(send(e));
}

// Plain commands.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::closeGripper() {
  return sendAndReturn(plainCommand(code::closeGripper));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::openGripper() {
  return sendAndReturn(plainCommand(code::openGripper));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::pause() { return sendAndReturn(plainCommand(code::pause)); }
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::resume() { return sendAndReturn(plainCommand(code::resume)); }
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::stop() { return sendAndReturn(plainCommand(code::stop)); }
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::goHome() { return sendAndReturn(plainCommand(code::goHome)); }

// Ratios.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveGripper(ULONG ratio) {
  return sendAndReturn(encodeRatio(code::moveGripper, ratio));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSpeedCartesian(ULONG ratio) {
  return sendAndReturn(encodeRatio(code::setSpeedCartesian, ratio));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSpeedJoint(ULONG ratio) {
  return sendAndReturn(encodeRatio(code::setSpeedJoint, ratio));
}

// Joint moves.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPJointAbs(const JointPos& joints) {
  Guard g(state_.lock);
  return makeResult(send(encodeJoints(state_.model, code::movePTPJointAbs, toVector(joints))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPJointRel(const JointPos& joints) {
  Guard g(state_.lock);
  return makeResult(send(encodeJoints(state_.model, code::movePTPJointRel, toVector(joints))));
}

// Settings with a remembered copy: remembered only once the simulator has the message.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedCartesian(const CartesianSpeed& speed) {
  Guard g(state_.lock);
  const int id = send(encodeMaxSpeedCartesian(speed.translation, speed.rotation));
  if (id == kAccepted) {
    state_.settings.maxSpeedCartesianTranslation = speed.translation;
    state_.settings.maxSpeedCartesianRotation = speed.rotation;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedJoint(const DoubleSeq& speeds) {
  Guard g(state_.lock);
  const std::vector<double> v = toVector(speeds);
  const int id = send(encodeMaxSpeedJoint(state_.model, v));
  if (id == kAccepted) {
    for (int i = 0; i < state_.model.maxSpeedCount; ++i) {
      state_.settings.maxSpeedJoint[i] = v[i];
    }
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeCartesian(CORBA::Double time) {
  Guard g(state_.lock);
  const int id = send(encodeTime(code::setAccelTimeCartesian, time));
  if (id == kAccepted) {
    state_.settings.accelTimeCartesian = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeJoint(CORBA::Double time) {
  Guard g(state_.lock);
  const int id = send(encodeTime(code::setAccelTimeJoint, time));
  if (id == kAccepted) {
    state_.settings.accelTimeJoint = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeCartesian(CORBA::Double time) {
  Guard g(state_.lock);
  const int id = send(encodeTime(code::setMinAccelTimeCartesian, time));
  if (id == kAccepted) {
    state_.settings.accelTimeCartesian = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeJoint(CORBA::Double time) {
  Guard g(state_.lock);
  const int id = send(encodeTime(code::setMinAccelTimeJoint, time));
  if (id == kAccepted) {
    state_.settings.accelTimeJoint = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSoftLimitCartesian(const LimitValue& limitX,
                                                                            const LimitValue& limitY,
                                                                            const LimitValue& limitZ) {
  Guard g(state_.lock);
  const Limit x{limitX.upper, limitX.lower}, y{limitY.upper, limitY.lower}, z{limitZ.upper, limitZ.lower};
  const int id = send(encodeSoftLimitCartesian(x, y, z));
  if (id == kAccepted) {
    state_.settings.cartesianLimits[0] = x;
    state_.settings.cartesianLimits[1] = y;
    state_.settings.cartesianLimits[2] = z;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setHome(const JointPos& joints) {
  Guard g(state_.lock);
  const std::vector<double> v = toVector(joints);
  const int id = send(encodeJoints(state_.model, code::setHome, v));
  if (id == kAccepted) {
    for (int i = 0; i < state_.model.jointCount; ++i) {
      state_.settings.homeJoints[i] = v[i];
    }
  }
  return makeResult(id);
}

// Getters of the remembered copies.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedCartesian(CartesianSpeed& speed) {
  Guard g(state_.lock);
  speed.translation = state_.settings.maxSpeedCartesianTranslation;
  speed.rotation = state_.settings.maxSpeedCartesianRotation;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedJoint(DoubleSeq_out speeds) {
  Guard g(state_.lock);
  const int n = state_.model.maxSpeedCount;
  speeds = new DoubleSeq;
  speeds->length(n);
  for (int i = 0; i < n; ++i) {
    (*speeds)[i] = state_.settings.maxSpeedJoint[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMinAccelTimeCartesian(CORBA::Double& time) {
  Guard g(state_.lock);
  time = state_.settings.accelTimeCartesian;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMinAccelTimeJoint(CORBA::Double& time) {
  Guard g(state_.lock);
  time = state_.settings.accelTimeJoint;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getSoftLimitCartesian(LimitValue& limitX, LimitValue& limitY,
                                                                            LimitValue& limitZ) {
  Guard g(state_.lock);
  LimitValue* out[3] = {&limitX, &limitY, &limitZ};
  for (int i = 0; i < 3; ++i) {
    out[i]->upper = state_.settings.cartesianLimits[i].upper;
    out[i]->lower = state_.settings.cartesianLimits[i].lower;
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getHome(JointPos_out joints) {
  Guard g(state_.lock);
  const int n = state_.model.jointCount;
  joints = new JointPos;
  joints->length(n);
  for (int i = 0; i < n; ++i) {
    (*joints)[i] = state_.settings.homeJoints[i];
  }
  return makeResult(kAccepted);
}

// Cartesian moves.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveLinearCartesianAbs(const CarPosWithElbow& target) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeSingleTarget(code::moveLinearCartesianAbs, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveLinearCartesianRel(const CarPosWithElbow& target) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeSingleTarget(code::moveLinearCartesianRel, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianAbs(const CarPosWithElbow& target) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeSingleTarget(code::movePTPCartesianAbs, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianRel(const CarPosWithElbow& target) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeSingleTarget(code::movePTPCartesianRel, toMatrix(target.carPos))));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianAbs(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeCircle(code::moveCircularCartesianAbs, toMatrix(viaPoint.carPos),
                                                   toMatrix(endPoint.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianRel(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  Guard g(state_.lock);
  return makeResult(send(state_.model.encodeCircle(code::moveCircularCartesianRel, toMatrix(viaPoint.carPos),
                                                   toMatrix(endPoint.carPos))));
}

// Offsets and the Cartesian feedback.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setBaseOffset(const HgMatrix offset) {
  Guard g(state_.lock);
  const Matrix34 m = toMatrix(offset);
  const int id = send(encodeOffset(code::setBaseOffset, m));
  if (id == kAccepted) {
    state_.settings.baseOffset = m;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setControlPointOffset(const HgMatrix offset) {
  Guard g(state_.lock);
  return makeResult(send(encodeOffset(code::setControlPointOffset, toMatrix(offset))));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getBaseOffset(HgMatrix offset) {
  Guard g(state_.lock);
  fromMatrix(state_.settings.baseOffset, offset);
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getFeedbackPosCartesian(CarPosWithElbow& position) {
  Guard g(state_.lock);
  fromMatrix(Matrix34{}, position.carPos);
  position.elbow = 0;
  position.structFlag = 0;
  client_.resetCommand(code::getFeedbackPosCartesian);
  if (client_.readStatus() != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const auto& l1 = client_.status().line1;
  fromMatrix(poseToMatrix(Pose{l1[0], l1[1], l1[2], l1[3], l1[4], l1[5]}), position.carPos);
  return makeResult(kAccepted);
}
