#include "LiveLink.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <cmath>

namespace corvena::component {

Result liveResult(Outcome outcome, int code) {
  switch (outcome) {
    case Outcome::done: return {kAccepted, Text::accepted};
    case Outcome::servoOff: return {kNotServoOn, Text::servoOff};
    case Outcome::jointLimit: return {kBadArgument, Text::jointRange};
    case Outcome::cartesianLimit: return {kBadArgument, Text::cartesianRange};
    case Outcome::queueFull: return {kFullMotionQueue, Text::motionQueueFull};
    case Outcome::notOffered: return {kNotImplemented, Text::notImplemented};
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
    case Encoded::Kind::refused: return {kNotImplemented, Text::notImplemented};
    case Encoded::Kind::badArgument: return {kBadArgument, Text::badArgument};
    default: return {kAccepted, Text::accepted};
  }
}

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
  return liveResult(answer.outcome, static_cast<int>(values[0]));
}

Reading LiveLink::read(Query what) {
  if (!target_.valid) {
    return {};
  }
  CommandValues values{};
  values[0] = static_cast<int>(what);
  LiveAnswer answer;
  if (connection_.send(model_.arm.componentType, target_.channel, values, answer) != LiveConnection::Sent::answered ||
      answer.outcome != Outcome::done || !answer.hasStatus) {
    return {};
  }
  return liveReading(model_, what, answer.status);
}

}  // namespace corvena::component
