/*
 * Exchanges commands with the simulator over one connection that is opened on demand, kept between
 * calls and closed when an exchange fails. send drives the client and maps each failure to a Sent
 * value; note turns changes of health into log lines, so a lasting failure is not repeated at each
 * call.
 */
#include "LiveConnection.h"

#include <iostream>

#include "SimulatorClient.h"

namespace corvena::component {

LiveConnection::Sent LiveConnection::send(const std::string& typeName, const std::string& channel,
                                          const CommandValues& values, LiveAnswer& answer, bool report,
                                          std::chrono::milliseconds limit) {
  // A new channel drops the old connection and forgets the reported failure, so a failure there is
  // said afresh.
  if (channel != channel_) {
    client_.close();
    channel_ = channel;
    reported_ = Health::unknown;
  }
  used_ = limit.count() > 0 ? limit : limit_;
  client_.setAnswerLimit(used_);
  if (!client_.isOpen()) {
    int version = 0;
    if (client_.open(channelAddress(channel), &version) != Delivery::delivered) {
      const bool silent = client_.timedOut();
      note(silent ? Health::silent : Health::noSimulator, typeName, channel, report);
      return silent ? Sent::silent : Sent::noSimulator;
    }
    if (version < 1 || !client_.isOpen()) {
      client_.close();
      note(Health::notLiveCapable, typeName, channel, report);
      return Sent::notLiveCapable;
    }
  }
  answer = LiveAnswer{};
  if (client_.send(values, answer) != Delivery::delivered) {
    const bool silent = client_.timedOut();
    client_.close();
    // A connection that breaks without a time-out is not logged here, as report && silent is then
    // false. The next send finds the client closed, tries to open it and can report a missing
    // simulator then.
    note(silent ? Health::silent : Health::noSimulator, typeName, channel, report && silent);
    return silent ? Sent::silent : Sent::lost;
  }
  note(Health::fine, typeName, channel, report);
  return Sent::answered;
}

void LiveConnection::note(Health now, const std::string& typeName, const std::string& channel, bool report) {
  std::ostream& out = log_ ? *log_ : std::cerr;
  if (now == Health::fine) {
    // reported_ doubles as the flag that a failure was printed, so recovery is said once and an
    // ordinary success prints nothing.
    if (reported_ != Health::unknown) {
      out << typeName << ": live mode: simulator found at channel " << channel << std::endl;
      reported_ = Health::unknown;
    }
    return;
  }
  if (!report || now == reported_) {
    return;
  }
  switch (now) {
    case Health::noSimulator:
      out << typeName << ": live mode: no simulator at channel " << channel << " (" << channelPlace(channel)
          << "); operations that need it answer STATUS_ERR (-2)" << std::endl;
      break;
    case Health::notLiveCapable:
      out << typeName << ": live mode: the simulator at channel " << channel
          << " is not live-capable; operations that need it answer STATUS_ERR (-2)" << std::endl;
      break;
    case Health::silent:
      out << typeName << ": live mode: the simulator at channel " << channel << " did not answer within "
          << secondsText(used_) << " (stopped?); operations that need it answer STATUS_ERR (-2) until it does"
          << std::endl;
      break;
    default:
      break;
  }
  reported_ = now;
}

void LiveConnection::close() { client_.close(); }

}  // namespace corvena::component
