/*
 * Implements the middle-level manipulator interface as a thin layer between CORBA calls and the
 * component's link. A command or move converts its arguments, lets an encoder build either a
 * message or a reason not to send one, and hands the result to sendAndReturn. Settings that are
 * read back later go through sendAndRemember instead, with a lambda that copies the values into
 * state_.settings. The getters open an Operation on the shared state before reading anything. Some
 * answer from state_.settings alone; others ask the link and return kNotReady, with their outputs
 * already set to defaults, when it has no answer.
 */
#include "ManipulatorCommonInterface_MiddleSVC_impl.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <cstring>

#include "ServiceSupport.h"

using namespace corvena;
using namespace corvena::component;

namespace {

// A DoubleSeq or JointPos as a vector.
template <class Sequence>
std::vector<double> toVector(const Sequence& s) {
  // Sized from the sequence, because the encoders compare size() with the model's counts. An empty
  // sequence gives an empty vector, which they report as tooShort for a model that needs values.
  std::vector<double> v(s.length());
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    v[i] = s[i];
  }
  return v;
}

}  // namespace

// Keeps only a reference, so the state must outlive this servant.
ManipulatorCommonInterface_MiddleSVC_impl::ManipulatorCommonInterface_MiddleSVC_impl(ModuleState& state)
    : state_(state) {}

ManipulatorCommonInterface_MiddleSVC_impl::~ManipulatorCommonInterface_MiddleSVC_impl() = default;

CORBA::Boolean ManipulatorCommonInterface_MiddleSVC_impl::_is_a(const char* id) {
  // The null test must come first, since strcmp may not be given a null pointer. Ids other than
  // the scoped one are left to the generated base class.
  if (id && std::strcmp(id, kScopedMiddleId) == 0) {
    return true;
  }
  return POA_ManipulatorCommonInterface_Middle::_is_a(id);
}

// Plain commands.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::closeGripper() {
  return sendAndReturn(state_, plainCommand(code::closeGripper));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::openGripper() {
  return sendAndReturn(state_, plainCommand(code::openGripper));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::pause() {
  return sendAndReturn(state_, plainCommand(code::pause));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::resume() {
  return sendAndReturn(state_, plainCommand(code::resume));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::stop() { return sendAndReturn(state_, plainCommand(code::stop)); }
// The message carries only the command code, not the joints remembered by setHome. Unlike the
// other plain commands here, isMotionCode counts this one as a motion.
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::goHome() {
  return sendAndReturn(state_, plainCommand(code::goHome));
}

// Ratios.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveGripper(ULONG ratio) {
  // For a ratio above 100, encodeRatio yields badArgument instead of a message, and the same holds
  // for the two speed ratios below.
  return sendAndReturn(state_, encodeRatio(code::moveGripper, ratio));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSpeedCartesian(ULONG ratio) {
  return sendAndReturn(state_, encodeRatio(code::setSpeedCartesian, ratio));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSpeedJoint(ULONG ratio) {
  return sendAndReturn(state_, encodeRatio(code::setSpeedJoint, ratio));
}

// Joint moves.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPJointAbs(const JointPos& joints) {
  // Needs at least arm.jointCount values and ignores extra ones: on a six-joint arm, five values
  // give tooShort, while seven send the first six.
  return sendAndReturn(state_, encodeJoints(state_.model, code::movePTPJointAbs, toVector(joints)));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPJointRel(const JointPos& joints) {
  return sendAndReturn(state_, encodeJoints(state_.model, code::movePTPJointRel, toVector(joints)));
}

// Settings with a remembered copy: remembered only once the simulator has the message.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedCartesian(const CartesianSpeed& speed) {
  // The remembered copy stays in the caller's units and only the message is scaled: a translation
  // of 250 travels as 25000 but is stored as 250. The lambda captures the argument by reference,
  // so it is valid only during this call.
  return sendAndRemember(state_, encodeMaxSpeedCartesian(speed.translation, speed.rotation), [&](ModuleSettings& s) {
    s.maxSpeedCartesianTranslation = speed.translation;
    s.maxSpeedCartesianRotation = speed.rotation;
  });
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMaxSpeedJoint(const DoubleSeq& speeds) {
  const std::vector<double> v = toVector(speeds);
  const int n = state_.model.maxSpeedCount;
  // Copying n values relies on the encoder's length check: a vector shorter than maxSpeedCount
  // becomes tooShort, which is not a message to send, so the copy must run only after a successful
  // send. Values beyond n are neither sent nor remembered.
  return sendAndRemember(state_, encodeMaxSpeedJoint(state_.model, v),
                         [&](ModuleSettings& s) { std::copy(v.begin(), v.begin() + n, s.maxSpeedJoint); });
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeCartesian(CORBA::Double time) {
  return sendAndRemember(state_, encodeTime(code::setAccelTimeCartesian, time),
                         [&](ModuleSettings& s) { s.accelTimeCartesian = time; });
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setAccelTimeJoint(CORBA::Double time) {
  return sendAndRemember(state_, encodeTime(code::setAccelTimeJoint, time),
                         [&](ModuleSettings& s) { s.accelTimeJoint = time; });
}

// Writes the same field as setAccelTimeCartesian, under a different command code. The later
// successful call of the two decides what getMinAccelTimeCartesian returns: after 0.5 from one and
// then 0.2 from the other, it is 0.2.
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeCartesian(CORBA::Double time) {
  return sendAndRemember(state_, encodeTime(code::setMinAccelTimeCartesian, time),
                         [&](ModuleSettings& s) { s.accelTimeCartesian = time; });
}

// Shares accelTimeJoint with setAccelTimeJoint in the same way, so the getter cannot tell which of
// the two set it.
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setMinAccelTimeJoint(CORBA::Double time) {
  return sendAndRemember(state_, encodeTime(code::setMinAccelTimeJoint, time),
                         [&](ModuleSettings& s) { s.accelTimeJoint = time; });
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setSoftLimitCartesian(const LimitValue& limitX,
                                                                            const LimitValue& limitY,
                                                                            const LimitValue& limitZ) {
  // Limit is filled by position, upper before lower, so the order inside the braces must follow
  // its declaration. The three copies serve both the message and the remembered settings, which
  // keeps the two equal.
  const Limit x{limitX.upper, limitX.lower}, y{limitY.upper, limitY.lower}, z{limitZ.upper, limitZ.lower};
  return sendAndRemember(state_, encodeSoftLimitCartesian(x, y, z), [&](ModuleSettings& s) {
    s.cartesianLimits[0] = x;
    s.cartesianLimits[1] = y;
    s.cartesianLimits[2] = z;
  });
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setHome(const JointPos& joints) {
  const std::vector<double> v = toVector(joints);
  const int n = state_.model.arm.jointCount;
  // As with the joint speeds, the copy of n values is valid only because encodeJoints has rejected
  // shorter input before the lambda may run.
  return sendAndRemember(state_, encodeJoints(state_.model, code::setHome, v),
                         [&](ModuleSettings& s) { std::copy(v.begin(), v.begin() + n, s.homeJoints); });
}

// Getters of the remembered copies.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedCartesian(CartesianSpeed& speed) {
  // The Operation comes before the first read of the shared settings. No simulator reading is
  // involved, so there is no kNotReady path, and before any successful set both speeds are the
  // initial 0.
  Operation op(state_);
  speed.translation = state_.settings.maxSpeedCartesianTranslation;
  speed.rotation = state_.settings.maxSpeedCartesianRotation;
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getMaxSpeedJoint(DoubleSeq_out speeds) {
  Operation op(state_);
  // Allocated before the link is asked, because the CORBA mapping does not allow a null pointer
  // for a variable-length out value on a normal return. On kNotReady the caller therefore gets an
  // empty sequence.
  speeds = new DoubleSeq;
  // The link receives the remembered settings and returns the ones to report, so the values below
  // come from s and not directly from state_.settings.
  const std::optional<ArmSettings> s = op.link().settings(state_.settings);
  if (!s) {
    return makeResult(kNotReady);
  }
  const int n = state_.model.maxSpeedCount;
  // The length must be set before the loop, since a new sequence has length 0 and its elements may
  // not be indexed beyond that.
  speeds->length(n);
  for (int i = 0; i < n; ++i) {
    (*speeds)[i] = s->maxSpeedJoint[i];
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
  // Cleared before the link is asked, so a kNotReady answer leaves zeros and not whatever the
  // arguments held.
  for (LimitValue* v : out) {
    v->upper = v->lower = 0;
  }
  const std::optional<ArmSettings> s = op.link().settings(state_.settings);
  if (!s) {
    return makeResult(kNotReady);
  }
  for (int i = 0; i < 3; ++i) {
    out[i]->upper = s->cartesianLimits[i].upper;
    out[i]->lower = s->cartesianLimits[i].lower;
  }
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getHome(JointPos_out joints) {
  Operation op(state_);
  // Allocated first for the same reason as in getMaxSpeedJoint: even the kNotReady return must
  // hand back a valid, here empty, object.
  joints = new JointPos;
  const std::optional<ArmSettings> s = op.link().settings(state_.settings);
  if (!s) {
    return makeResult(kNotReady);
  }
  const int n = state_.model.arm.jointCount;
  joints->length(n);
  for (int i = 0; i < n; ++i) {
    (*joints)[i] = s->homeJoints[i];
  }
  return makeResult(kAccepted);
}

// Cartesian moves.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveLinearCartesianAbs(const CarPosWithElbow& target) {
  // Only carPos reaches the encoder; elbow and structFlag of the target have no influence on the
  // message. An arm whose catalogue entry lacks Cartesian moves gets a refused encoding.
  return sendAndReturn(state_,
                       encodeCartesianMove(state_.model, code::moveLinearCartesianAbs, toMatrix(target.carPos)));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveLinearCartesianRel(const CarPosWithElbow& target) {
  return sendAndReturn(state_,
                       encodeCartesianMove(state_.model, code::moveLinearCartesianRel, toMatrix(target.carPos)));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianAbs(const CarPosWithElbow& target) {
  return sendAndReturn(state_, encodeCartesianMove(state_.model, code::movePTPCartesianAbs, toMatrix(target.carPos)));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::movePTPCartesianRel(const CarPosWithElbow& target) {
  return sendAndReturn(state_, encodeCartesianMove(state_.model, code::movePTPCartesianRel, toMatrix(target.carPos)));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianAbs(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  // Both points travel in one message, via point first. Whether it is built depends on
  // arm.circularMoves, separately from the flag for the other Cartesian moves.
  return sendAndReturn(state_, encodeCircularMove(state_.model, code::moveCircularCartesianAbs,
                                                  toMatrix(viaPoint.carPos), toMatrix(endPoint.carPos)));
}
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::moveCircularCartesianRel(const CarPosWithElbow& viaPoint,
                                                                               const CarPosWithElbow& endPoint) {
  return sendAndReturn(state_, encodeCircularMove(state_.model, code::moveCircularCartesianRel,
                                                  toMatrix(viaPoint.carPos), toMatrix(endPoint.carPos)));
}

// Offsets and the Cartesian feedback.

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setBaseOffset(const HgMatrix offset) {
  // Converted once, so the message and the remembered copy come from the same matrix. The message
  // carries it as a pose, while the settings keep the matrix itself.
  const Matrix34 m = toMatrix(offset);
  return sendAndRemember(state_, encodeOffset(code::setBaseOffset, m), [&](ModuleSettings& s) { s.baseOffset = m; });
}

// Goes through sendAndReturn, so unlike the base offset nothing is written to state_.settings.
RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::setControlPointOffset(const HgMatrix offset) {
  return sendAndReturn(state_, encodeOffset(code::setControlPointOffset, toMatrix(offset)));
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getBaseOffset(HgMatrix offset) {
  Operation op(state_);
  // HgMatrix is an array, so this writes straight into the caller's storage and gives it defined
  // contents before the early return.
  fromMatrix(Matrix34{}, offset);
  const std::optional<ArmSettings> s = op.link().settings(state_.settings);
  if (!s) {
    return makeResult(kNotReady);
  }
  fromMatrix(s->baseOffset, offset);
  return makeResult(kAccepted);
}

RETURN_ID* ManipulatorCommonInterface_MiddleSVC_impl::getFeedbackPosCartesian(CarPosWithElbow& position) {
  Operation op(state_);
  // The pose, elbow and flag get defaults first, so they are defined on kNotReady. After a
  // successful reading only the matrix is replaced; elbow and structFlag stay 0.
  fromMatrix(Matrix34{}, position.carPos);
  position.elbow = 0;
  position.structFlag = 0;
  const Reading r = op.link().read(Query::hand);
  if (r.kind != Reading::Kind::ready) {
    return makeResult(kNotReady);
  }
  fromMatrix(r.hand, position.carPos);
  return makeResult(kAccepted);
}
