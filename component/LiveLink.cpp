#include "LiveLink.h"

#include <link/CommandCodes.h>

#include <algorithm>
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
  const auto& h = status.hand;
  return model.handMatrix(Pose{h[0], h[1], h[2], h[3], h[4], h[5]});
}

LiveLink::Sent LiveLink::send(const std::string& typeName, const std::string& channel, const CommandValues& values,
                              LiveAnswer& answer) {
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
      if (!reportedNotLive_) {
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
