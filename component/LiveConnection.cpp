#include "LiveConnection.h"

#include <iostream>

namespace corvena::component {

LiveConnection::Sent LiveConnection::send(const std::string& typeName, const std::string& channel,
                                          const CommandValues& values, LiveAnswer& answer, bool report) {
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

void LiveConnection::close() { client_.close(); }

}  // namespace corvena::component
