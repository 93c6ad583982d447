#include "ManipulatorCommonInterface_MiddleSVC_impl.h"

#include <link/CommandCodes.h>

#include <cstring>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

namespace {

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
    : state_(state) {}

ManipulatorCommonInterface_MiddleSVC_impl::~ManipulatorCommonInterface_MiddleSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_MiddleSVC_impl::_is_a(const char* id) {
  if (id && std::strcmp(id, kScopedMiddleId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Middle::_is_a(id);
}

// Sends what the encoding allows and tells the result; raises the
// bound-check error for a too-short sequence.
Result ManipulatorCommonInterface_MiddleSVC_impl::send(Operation& op, const Encoded& e) {
  switch (e.kind) {
    case Encoded::Kind::tooShort:
      raiseTooShort();
    case Encoded::Kind::refused:
      return op.live() ? liveRefusal(e.kind) : Result{kRefused, Text::refused};
    case Encoded::Kind::badArgument:
      return {kBadArgument, Text::badArgument};
    case Encoded::Kind::send:
      break;
  }
  return op.send(e.values);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::sendAndReturn(const Encoded& e) {
  Operation op(state_);
  return makeResult(send(op, e));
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
  Operation op(state_);
  return makeResult(send(op, encodeJoints(state_.model, code::movePTPJointAbs, toVector(joints))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPJointRel(const JointPos& joints) {
  Operation op(state_);
  return makeResult(send(op, encodeJoints(state_.model, code::movePTPJointRel, toVector(joints))));
}

// Settings with a remembered copy: remembered only once the simulator has the message.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedCartesian(const CartesianSpeed& speed) {
  Operation op(state_);
  const Result id = send(op, encodeMaxSpeedCartesian(speed.translation, speed.rotation));
  if (id.id == kAccepted) {
    state_.settings.maxSpeedCartesianTranslation = speed.translation;
    state_.settings.maxSpeedCartesianRotation = speed.rotation;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedJoint(const DoubleSeq& speeds) {
  Operation op(state_);
  const std::vector<double> v = toVector(speeds);
  const Result id = send(op, encodeMaxSpeedJoint(state_.model, v));
  if (id.id == kAccepted) {
    for (int i = 0; i < state_.model.maxSpeedCount; ++i) {
      state_.settings.maxSpeedJoint[i] = v[i];
    }
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeCartesian(CORBA::Double time) {
  Operation op(state_);
  const Result id = send(op, encodeTime(code::setAccelTimeCartesian, time));
  if (id.id == kAccepted) {
    state_.settings.accelTimeCartesian = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeJoint(CORBA::Double time) {
  Operation op(state_);
  const Result id = send(op, encodeTime(code::setAccelTimeJoint, time));
  if (id.id == kAccepted) {
    state_.settings.accelTimeJoint = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeCartesian(CORBA::Double time) {
  Operation op(state_);
  const Result id = send(op, encodeTime(code::setMinAccelTimeCartesian, time));
  if (id.id == kAccepted) {
    state_.settings.accelTimeCartesian = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeJoint(CORBA::Double time) {
  Operation op(state_);
  const Result id = send(op, encodeTime(code::setMinAccelTimeJoint, time));
  if (id.id == kAccepted) {
    state_.settings.accelTimeJoint = time;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSoftLimitCartesian(const LimitValue& limitX,
                                                                            const LimitValue& limitY,
                                                                            const LimitValue& limitZ) {
  Operation op(state_);
  const Limit x{limitX.upper, limitX.lower}, y{limitY.upper, limitY.lower}, z{limitZ.upper, limitZ.lower};
  const Result id = send(op, encodeSoftLimitCartesian(x, y, z));
  if (id.id == kAccepted) {
    state_.settings.cartesianLimits[0] = x;
    state_.settings.cartesianLimits[1] = y;
    state_.settings.cartesianLimits[2] = z;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setHome(const JointPos& joints) {
  Operation op(state_);
  const std::vector<double> v = toVector(joints);
  const Result id = send(op, encodeJoints(state_.model, code::setHome, v));
  if (id.id == kAccepted) {
    for (int i = 0; i < state_.model.jointCount; ++i) {
      state_.settings.homeJoints[i] = v[i];
    }
  }
  return makeResult(id);
}

// Getters of the remembered copies.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedCartesian(CartesianSpeed& speed) {
  Operation op(state_);
  speed.translation = state_.settings.maxSpeedCartesianTranslation;
  speed.rotation = state_.settings.maxSpeedCartesianRotation;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedJoint(DoubleSeq_out speeds) {
  Operation op(state_);
  const int n = state_.model.maxSpeedCount;
  speeds = new DoubleSeq;
  speeds->length(n);
  for (int i = 0; i < n; ++i) {
    (*speeds)[i] = state_.settings.maxSpeedJoint[i];
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMinAccelTimeCartesian(CORBA::Double& time) {
  Operation op(state_);
  time = state_.settings.accelTimeCartesian;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMinAccelTimeJoint(CORBA::Double& time) {
  Operation op(state_);
  time = state_.settings.accelTimeJoint;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getSoftLimitCartesian(LimitValue& limitX, LimitValue& limitY,
                                                                            LimitValue& limitZ) {
  Operation op(state_);
  LimitValue* out[3] = {&limitX, &limitY, &limitZ};
  for (int i = 0; i < 3; ++i) {
    out[i]->upper = state_.settings.cartesianLimits[i].upper;
    out[i]->lower = state_.settings.cartesianLimits[i].lower;
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getHome(JointPos_out joints) {
  Operation op(state_);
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
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeSingleTarget(code::moveLinearCartesianAbs, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveLinearCartesianRel(const CarPosWithElbow& target) {
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeSingleTarget(code::moveLinearCartesianRel, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianAbs(const CarPosWithElbow& target) {
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeSingleTarget(code::movePTPCartesianAbs, toMatrix(target.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianRel(const CarPosWithElbow& target) {
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeSingleTarget(code::movePTPCartesianRel, toMatrix(target.carPos))));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianAbs(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeCircle(code::moveCircularCartesianAbs, toMatrix(viaPoint.carPos),
                                                   toMatrix(endPoint.carPos))));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianRel(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  Operation op(state_);
  return makeResult(send(op, state_.model.encodeCircle(code::moveCircularCartesianRel, toMatrix(viaPoint.carPos),
                                                   toMatrix(endPoint.carPos))));
}

// Offsets and the Cartesian feedback.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setBaseOffset(const HgMatrix offset) {
  Operation op(state_);
  const Matrix34 m = toMatrix(offset);
  const Result id = send(op, encodeOffset(code::setBaseOffset, m));
  if (id.id == kAccepted) {
    state_.settings.baseOffset = m;
  }
  return makeResult(id);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setControlPointOffset(const HgMatrix offset) {
  Operation op(state_);
  return makeResult(send(op, encodeOffset(code::setControlPointOffset, toMatrix(offset))));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getBaseOffset(HgMatrix offset) {
  Operation op(state_);
  fromMatrix(state_.settings.baseOffset, offset);
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getFeedbackPosCartesian(CarPosWithElbow& position) {
  Operation op(state_);
  fromMatrix(Matrix34{}, position.carPos);
  position.elbow = 0;
  position.structFlag = 0;
  if (op.live()) {
    LiveStatus status;
    if (!op.liveQuery(code::getFeedbackPosCartesian, status)) {
      return makeResult(kNotReady);
    }
    fromMatrix(liveHandMatrix(state_.model, status), position.carPos);
    return makeResult(kAccepted);
  }
  SimulatorClient client(state_.model, op.target().channel);
  client.resetCommand(code::getFeedbackPosCartesian);
  if (!op.target().valid) {
    return makeResult(kNotReady);
  }
  const StatusRead read = client.readStatus(op.lock());
  state_.health.note(read, state_.model.typeName, client.channel(), kStatusFilePath);
  if (read != StatusRead::fresh) {
    return makeResult(kNotReady);
  }
  const auto& l1 = client.status().line1;
  fromMatrix(poseToMatrix(Pose{l1[0], l1[1], l1[2], l1[3], l1[4], l1[5]}), position.carPos);
  return makeResult(kAccepted);
}
