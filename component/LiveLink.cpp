/*
 * Turns exchanges over the live connection into the interface's results, readings and settings.
 * LiveLink sends a command or query through the LiveConnection it was given, and the free
 * functions convert what came back without keeping state of their own. liveReading and armSample
 * share liveJointCount and liveHandMatrix, so operations and state ports give the same values for
 * one status. Without a valid target or an answer, a command ends as kNotReady and a query as a
 * default reading or no settings.
 */
#include "LiveLink.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <cmath>

namespace corvena::component {

// Only the ignored outcome looks at code: an ignored stop is accepted, pause and resume answer
// kNotReady, and other commands kRefused. The return after the switch catches a value outside the
// listed outcomes.
Result liveResult(Outcome outcome, int code) {
  switch (outcome) {
    case Outcome::done:
      return {kAccepted, Text::accepted};
    case Outcome::servoOff:
      return {kNotServoOn, Text::servoOff};
    case Outcome::jointLimit:
      return {kBadArgument, Text::jointRange};
    case Outcome::cartesianLimit:
      return {kBadArgument, Text::cartesianRange};
    case Outcome::queueFull:
      return {kFullMotionQueue, Text::motionQueueFull};
    case Outcome::notOffered:
      return {kNotImplemented, Text::notImplemented};
    case Outcome::collision:
      return {kBadArgument, Text::alarmCollision};
    case Outcome::ignored:
      // Stopping an arm that stands still leaves it standing: done.
      if (code == code::stop) return {kAccepted, Text::accepted};
      if (code == code::pause || code == code::resume) return {kNotReady, Text::nothingToAct};
      return {kRefused, Text::refused};
  }
  return {kRefused, Text::refused};
}

Result liveRefusal(Encoded::Kind kind) {
  switch (kind) {
    case Encoded::Kind::refused:
      return {kNotImplemented, Text::notImplemented};
    case Encoded::Kind::badArgument:
      return {kBadArgument, Text::badArgument};
    default:
      return {kAccepted, Text::accepted};
  }
}

// Takes the smallest of the model's axes, the count the status states and the values it holds, so
// that begin() + n in the callers stays inside joints. With 6 axes and a status of 7 joints it
// gives 6; a negative count gives 0.
int liveJointCount(const ModelDescription& model, const LiveStatus& status) {
  const int n = std::min<int>(static_cast<int>(model.axisNum), status.jointCount);
  return std::max(0, std::min(n, static_cast<int>(status.joints.size())));
}

Matrix34 liveHandMatrix(const ModelDescription& model, const LiveStatus& status) {
  // At the wire's resolution (0.01 mm, 0.01 degree): the simulator's hand
  // carries single-precision noise, which a move would truncate into a step
  // of 0.01 each time the pose goes round.
  double v[6];
  for (int i = 0; i < 6; ++i) {
    // 249.99998 becomes 25000 hundredths and then 250.0, where truncation would give 249.99.
    v[i] = std::round(status.hand[static_cast<std::size_t>(i)] * 100.0) / 100.0;
  }
  return model.handMatrix(Pose{v[0], v[1], v[2], v[3], v[4], v[5]});
}

Reading liveReading(const ModelDescription& model, Query what, const LiveStatus& status) {
  Reading r;
  r.kind = Reading::Kind::ready;
  switch (what) {
    case Query::joints:
      r.joints.assign(status.joints.begin(), status.joints.begin() + liveJointCount(model, status));
      break;
    case Query::hand:
      r.hand = liveHandMatrix(model, status);
      break;
    case Query::state:
      r.state = status.state;
      break;
    case Query::alarms:
      r.alarms.reserve(status.alarms.size());
      for (const LiveAlarm& a : status.alarms) {
        r.alarms.push_back({static_cast<std::uint32_t>(a.code), utf8ToSjis(a.text)});
      }
      break;
  }
  return r;
}

ArmSample armSample(const ModelDescription& model, const LiveStatus& status) {
  ArmSample s;
  const int n = liveJointCount(model, status);
  s.joints.assign(status.joints.begin(), status.joints.begin() + n);
  const Matrix34 m = liveHandMatrix(model, status);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      s.hand[static_cast<std::size_t>(r * 4 + c)] = m[r][c];
    }
  }
  s.state = status.state;
  s.seconds = status.seconds;
  s.nanoseconds = status.nanoseconds;
  return s;
}

Result LiveLink::send(const CommandValues& values) {
  if (!target_.valid) {
    return {kNotReady, Text::notReady};
  }
  LiveAnswer answer;
  if (connection_.send(model_.arm.componentType, target_.channel, values, answer) != LiveConnection::Sent::answered) {
    return {kNotReady, Text::notReady};
  }
  Result r = liveResult(answer.outcome, static_cast<int>(values[0]));
  // Only the comment is replaced; the result id stays kBadArgument.
  if (answer.outcome == Outcome::collision) r.comment = answer.reason;  // link, object and step
  return r;
}

bool LiveLink::query(int code, LiveAnswer& answer) {
  if (!target_.valid) {
    return false;
  }
  CommandValues values{};
  values[0] = code;
  // An answer counts only when its outcome is done and a status came with it, so callers may use
  // answer.status without checking hasStatus.
  return connection_.send(model_.arm.componentType, target_.channel, values, answer) ==
             LiveConnection::Sent::answered &&
         answer.outcome == Outcome::done && answer.hasStatus;
}

Reading LiveLink::read(Query what) {
  LiveAnswer answer;
  if (!query(static_cast<int>(what), answer)) {
    return {};
  }
  return liveReading(model_, what, answer.status);
}

std::optional<ArmSettings> LiveLink::settings(const ArmSettings& remembered) {
  LiveAnswer answer;
  if (!query(code::getState, answer)) {
    return std::nullopt;
  }
  return liveSettings(model_, answer.status, remembered);
}

ArmSettings liveSettings(const ModelDescription& model, const LiveStatus& status, const ArmSettings& remembered) {
  if (!status.hasSettings) {
    return remembered;
  }
  // The setters send these x100 as integers: a value read back at that
  // resolution is the one that was set, without the noise of its conversions.
  const auto wire = [](double v) { return std::round(v * 100.0) / 100.0; };
  const LiveSettings& held = status.settings;
  ArmSettings s = remembered;
  // Joints from index n on keep the remembered values, as do speeds from index maxSpeedScaled on.
  const int n = std::min(model.arm.jointCount, std::min(held.jointCount, arms::kMaxJoints));
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.homeJoints[i] = wire(held.home[k]);
    s.softLimitUpper[i] = wire(held.jointUpper[k]);
    s.softLimitLower[i] = wire(held.jointLower[k]);
    if (i < model.maxSpeedScaled) {
      s.maxSpeedJoint[i] = wire(held.maxSpeedJoint[k]);
    }
  }
  for (int k = 0; k < 3; ++k) {
    // The limits arrive as a flat list of pairs: k = 2 reads entries 4 and 5.
    s.cartesianLimits[k] = {wire(held.cartesianLimits[static_cast<std::size_t>(2 * k)]),
                            wire(held.cartesianLimits[static_cast<std::size_t>(2 * k + 1)])};
  }
  s.baseOffset = poseToMatrix(heldBaseOffset(held.baseOffset));
  return s;
}

Pose heldBaseOffset(const std::array<double, 12>& m) {
  // R = Rx(A) Ry(B) Rz(C): R02 = sin B, R12 = -sin A cos B, R22 = cos A cos B,
  // R01 = -cos B sin C, R00 = cos B cos C.
  const auto wire = [](double v) { return std::round(v * 100.0) / 100.0; };
  // Rounding noise can push the sine just past 1, for which asin would return NaN.
  const double sinB = std::max(-1.0, std::min(1.0, m[2]));
  double a = 0, c = 0;
  // Near 90 degrees cos B vanishes, and with it the arguments of both atan2 calls below, so only
  // one combined angle can be recovered. With A at 0, m[4] is sin C and m[5] is cos C.
  if (std::fabs(sinB) > 1.0 - 1e-12) {
    c = std::atan2(m[4], m[5]);  // B = +-90 degrees: A and C turn about one axis; A taken as 0
  } else {
    // For A = 90 and B = 0, m[6] is -1 and m[10] is 0, so atan2(1, 0) gives 90 degrees back. cos B
    // need not be divided out: it is positive here and scales both arguments alike.
    a = std::atan2(-m[6], m[10]);
    c = std::atan2(-m[1], m[0]);
  }
  return Pose{wire(m[3]),        wire(m[7]), wire(m[11]), wire(toDegrees(a)), wire(toDegrees(std::asin(sinB))),
              wire(toDegrees(c))};
}

}  // namespace corvena::component
