#include "LiveLink.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <cmath>
#include <iostream>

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

LiveLink::Sent LiveLink::send(const std::string& typeName, const std::string& channel, const CommandValues& values,
                              LiveAnswer& answer, bool report) {
  if (channel != channel_) {
    client_.close();
    channel_ = channel;
    reportedNotLive_ = false;
  }
  if (!client_.isOpen()) {
    int version = 0;
    if (client_.open(channelAddress(channel), &version) != Delivery::delivered) {
      return Sent::noSimulator;
    }
    if (version < 1 || !client_.isOpen()) {
      client_.close();
      if (report && !reportedNotLive_) {
        (log_ ? *log_ : std::cerr) << typeName << ": live mode: the simulator at channel " << channel
                                   << " is not live-capable; operations that need it answer STATUS_ERR (-2)"
                                   << std::endl;
        reportedNotLive_ = true;
      }
      return Sent::notLiveCapable;
    }
    reportedNotLive_ = false;
  }
  answer = LiveAnswer{};
  if (client_.send(values, answer) != Delivery::delivered) {
    client_.close();
    return Sent::lost;
  }
  return Sent::answered;
}

void LiveLink::close() { client_.close(); }

}  // namespace corvena::component
