/*
 * Carries one operation to the simulator as a classic message and turns the outcome into a Result
 * or a Reading. Both send() and read() hand the client an AnswerLimit whose callback is asked
 * after a period without an answer. That callback queries the live connection and lets an
 * AnswerWaiter decide whether to go on. Outcomes are noted in the health record, and a fresh
 * status record goes through classicReading().
 */
#include "ClassicLink.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <iostream>
#include <memory>

#include "ModelLogic.h"

namespace corvena::component {

Reading classicReading(const ModelDescription& model, Query what, const StatusRecord& record) {
  Reading r;
  r.kind = Reading::Kind::ready;
  switch (what) {
    case Query::joints: {
      // The shorter of the model's length and the record's line bounds the copy, so a short line
      // gives fewer joints rather than a read past its end.
      const int n = std::min(model.feedbackLength, static_cast<int>(record.line2.size()));
      r.joints.assign(record.line2.begin(), record.line2.begin() + n);
      break;
    }
    case Query::hand: {
      const auto& l1 = record.line1;
      r.hand = poseToMatrix(Pose{l1[0], l1[1], l1[2], l1[3], l1[4], l1[5]});
      break;
    }
    case Query::state:
      r.state = stateWord(record);
      break;
    case Query::alarms: {
      // A record without a usable list yields unfit, which differs from a list with no alarms in
      // it.
      const auto list = alarmList(record);
      if (!list) {
        r.kind = Reading::Kind::unfit;
        break;
      }
      r.alarms.reserve(list->size());
      for (const auto& entry : *list) {
        // An empty entry still takes a place, so the later alarms keep their positions in the
        // list.
        r.alarms.push_back(entry ? AlarmReading{entry->code, sjisText(entry->text)} : AlarmReading{});
      }
      break;
    }
  }
  return r;
}

// Returns true to wait one more period. The still count must be unbroken: still, moving, still,
// still ends at the fourth probe, because moving sets it back to 0. One still answer is not
// enough, as the classic answer may be just on its way.
bool AnswerWaiter::waitOn(Probe probe, Clock::time_point now) {
  switch (probe) {
    case Probe::moving:
      still_ = 0;
      return true;
    case Probe::still:
      return ++still_ < 2;
    case Probe::notLive:
      // Measured from construction. With a limit of 3000 ms and a longest motion of 10000 ms, a
      // move is given up from 13000 ms on and another message from 3000 ms on.
      return now - start_ < (motion_ ? longest_ + limit_ : limit_);
    case Probe::silent:
      break;
  }
  return false;
}

AnswerLimit ClassicLink::answerLimit(int code) {
  AnswerLimit limit;
  // Without a positive limit the default AnswerLimit goes back, with no probe attached.
  if (target_.limit.count() <= 0) {
    return limit;
  }
  // Shared because the callback outlives this function and may be copied; all copies must advance
  // the same still count.
  auto waiter = std::make_shared<AnswerWaiter>(
      target_.limit, isMotionCode(code),
      std::chrono::milliseconds(static_cast<long long>(model_.longestMotionSeconds * 1000.0)));
  limit.period = waiter->period();
  // Captures this, so the limit must not be used after the link is gone. The probe itself waits no
  // longer than one period: with a limit of 3000 ms, 1500 ms for the answer and 1500 ms for a
  // silent probe use it up.
  limit.keepWaiting = [this, waiter] {
    CommandValues values{};
    values[0] = code::getState;
    LiveAnswer answer;
    AnswerWaiter::Probe probe = AnswerWaiter::Probe::silent;
    switch (live_.send(model_.arm.componentType, target_.channel, values, answer, false, waiter->period())) {
      case LiveConnection::Sent::answered:
        // An answer that carries no status counts as still, so it cannot prolong the wait for
        // ever.
        probe = answer.hasStatus && (answer.status.state & state::moving) ? AnswerWaiter::Probe::moving
                                                                          : AnswerWaiter::Probe::still;
        break;
      case LiveConnection::Sent::notLiveCapable:
        probe = AnswerWaiter::Probe::notLive;
        break;
      default:
        break;
    }
    return waiter->waitOn(probe, AnswerWaiter::Clock::now());
  };
  return limit;
}

Result ClassicLink::send(const CommandValues& values) {
  // An invalid target is refused before a client exists, so nothing is sent and the health record
  // stays untouched.
  if (!target_.valid) {
    return {kNotReady, Text::notReady};
  }
  SimulatorClient client(model_, target_.channel);
  client.setCommand(values);
  const Delivery d = client.sendCommand(answerLimit(static_cast<int>(values[0])));
  health_.noteCommand(client.timedOut(), model_.arm.componentType, client.channel(), target_.limit);
  return d == Delivery::delivered ? Result{kAccepted, Text::accepted} : Result{kNotReady, Text::notReady};
}

Reading ClassicLink::read(Query what) {
  SimulatorClient client(model_, target_.channel);
  client.resetCommand(static_cast<int>(what));
  if (!target_.valid) {
    return {};
  }
  // held_ goes along so that the module lock can be released during the wait; guarded state may
  // have changed once this returns.
  const StatusRead read = client.readStatus(held_, answerLimit(static_cast<int>(what)));
  health_.note(read, model_.arm.componentType, client.channel(), kStatusFilePath, target_.limit);
  const bool alarms = what == Query::alarms;
  // Depends on the file having been opened, not on a fresh read, so the record is printed even
  // when the query then fails below.
  if (alarms && model_.statusRecordKept > 0 && client.statusFileOpened()) {
    std::cout << statusRecordText(model_, client.status()) << std::flush;
  }
  if (read != StatusRead::fresh) {
    return {};
  }
  Reading r = classicReading(model_, what, client.status());
  // An unfit list prints no "Return OK", though its record may have been printed above.
  if (alarms && r.kind == Reading::Kind::ready) {
    std::cout << "Return OK" << std::endl;
  }
  return r;
}

}  // namespace corvena::component
