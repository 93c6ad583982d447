/*
 * Runs one thread per activation that moves the simulator's live status to three out ports. Each
 * round of the loop refreshes the target, connects if needed, takes the frames that have come,
 * writes what the schedule calls due and then sleeps until the nearest deadline. New frames are
 * written as they are taken, while repeats and writes for new connections go through the
 * schedule's due(). Other threads reach the loop through two atomics, the stop flag and the mask
 * of newly connected ports, and set them before they signal the eventfd that ends its sleep.
 */
#include "ArmStatePorts.h"

#include <link/CommandCodes.h>
#include <link/Live.h>
#include <poll.h>
#include <rtm/ConnectorListener.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "LiveLink.h"

namespace corvena::component {

namespace {

using Clock = StatePortSchedule::Clock;

// Applies after a failed attempt as well as after a lost link, so an absent simulator is not
// hammered by the loop.
constexpr std::chrono::seconds kRetryPause{1};
// The configuration is looked at this often: a new simulator name takes effect.
constexpr std::chrono::milliseconds kTargetCheck{500};
// A live simulator that does not notify is asked once a frame.
constexpr std::chrono::nanoseconds kFramePeriod{1000000000 / 60};

struct Stamp {
  CORBA::ULong sec = 0, nsec = 0;
};

// Ports carry calendar time, hence CLOCK_REALTIME; the deadlines of the loop use Clock instead.
Stamp wallClockNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return {static_cast<CORBA::ULong>(ts.tv_sec), static_cast<CORBA::ULong>(ts.tv_nsec)};
}

template <class T>
void stamp(T& data, const Stamp& s) {
  data.tm.sec = s.sec;
  data.tm.nsec = s.nsec;
}

// Runs its callback when a connector is made and leaves the connector's settings alone, which
// NO_CHANGE reports. The callback sets a bit and wakes the thread, so the port is written by the
// follower and not by the connecting thread.
class ConnectionAdded : public RTC::ConnectorListener {
 public:
  explicit ConnectionAdded(std::function<void()> added) : added_(std::move(added)) {}
  ReturnCode operator()(RTC::ConnectorInfo&) override {
    added_();
    return NO_CHANGE;
  }

 private:
  std::function<void()> added_;
};

}  // namespace

// One activation's loop: the simulator's connection, its frames and the
// schedule of the writes.
class ArmStatePorts::Follower {
 public:
  // The target outlives an activation, so its last time-out applies until the first look at the
  // configuration.
  Follower(ArmStatePorts& ports, ModuleState& state) : ports_(ports), state_(state) {
    link_.setAnswerLimit(ports_.target_.limit);
  }

  void run() {
    while (!ports_.stopping_) {
      Clock::time_point now = Clock::now();
      if (now >= nextTarget_) lookAtTarget(now);
      if (!link_.isOpen() && wantsLink() && now >= nextAttempt_) connect(now);
      if (link_.isOpen()) takeFrames(now);
      now = Clock::now();
      // exchange takes and clears the mask in one step. A connection added just after it stays in
      // the mask for the next round, and its wake-up cuts the coming sleep short.
      const unsigned due = schedule_.due(ports_.connected_.exchange(0), now);
      if (due != 0) write(due, schedule_.sample(), wallClockNow());
      // Deadlines that do not matter at the moment are left out below; a past nextAttempt_ on an
      // open link would otherwise make the loop spin.
      Clock::time_point until = std::min(schedule_.next(), nextTarget_);
      if (!link_.isOpen() && wantsLink()) until = std::min(until, nextAttempt_);
      if (link_.isOpen() && polling_) until = std::min(until, nextPoll_);
      waitUntil(until);
    }
    link_.close();
  }

 private:
  bool wantsLink() const { return ports_.target_.known && ports_.target_.valid && ports_.target_.channel != notLive_; }

  // The configuration's simulator, when no service call holds the module
  // lock; else the one known (a classic motion holds it to its end).
  void lookAtTarget(Clock::time_point now) {
    nextTarget_ = now + kTargetCheck;
    // On failure the known target stays in force and the next try comes 500 ms later, so frames
    // keep flowing during a long service call.
    std::unique_lock<std::mutex> lock(state_.lock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    const LinkTarget t = state_.begin();
    lock.unlock();
    Target& known = ports_.target_;
    // A new channel or validity ends the old link and allows an attempt in this same round. If
    // just the time-out changed, the link stays up and takes the new limit below.
    if (!known.known || t.valid != known.valid || t.channel != known.channel) {
      dropLink();
      nextAttempt_ = now;
      notLive_.clear();
    }
    known = Target{true, t.valid, t.channel, t.limit};
    // The handshake, the subscription and the rest of a notification that
    // has begun to come take at most the configured simulator time-out.
    link_.setAnswerLimit(t.limit);
  }

  void connect(Clock::time_point now) {
    // Set before anything can fail, so the early returns below need no pause of their own: an
    // attempt at 10.0 s that fails is repeated from 11.0 s on.
    nextAttempt_ = now + kRetryPause;
    int version = 0;
    if (link_.open(channelAddress(ports_.target_.channel), &version) != Delivery::delivered) return;
    if (version < 1) {
      notLive_ = ports_.target_.channel;  // asked again when the channel changes
      return;
    }
    LiveAnswer answer;
    if (link_.subscribe(answer) != Delivery::delivered) return;
    // The answer to the subscription already carries a status, which is published at once instead
    // of waiting for the first notification.
    if (answer.outcome == Outcome::done && answer.hasStatus) {
      polling_ = false;
      frame(answer.status);
    } else if (answer.outcome == Outcome::ignored) {
      polling_ = true;  // a simulator that does not notify
      nextPoll_ = now;
    } else {
      link_.close();
    }
  }

  // Polling sends at most one query per frame period; with notifications, everything that has
  // already come is taken and the call never waits for more.
  void takeFrames(Clock::time_point now) {
    if (polling_) {
      if (now < nextPoll_) return;
      nextPoll_ = now + kFramePeriod;
      // The joint query is just the carrier: what gets used is the status that comes with its
      // answer.
      CommandValues values{};
      values[0] = code::getFeedbackPosJoint;
      LiveAnswer answer;
      if (link_.send(values, answer) != Delivery::delivered || answer.outcome != Outcome::done || !answer.hasStatus) {
        lost(now);
      } else if (answer.status.frame != lastFrame_) {
        frame(answer.status);
      }
      return;
    }
    LiveStatus status;
    // Loops until no notice is left, so a backlog is worked off in order within one round. The
    // continue belongs to this loop, not to the switch.
    for (;;) {
      switch (link_.nextNotice(status, std::chrono::milliseconds(0))) {
        case LiveClient::Notice::frame:
          frame(status);
          continue;
        case LiveClient::Notice::none:
          return;
        case LiveClient::Notice::lost:
          lost(now);
          return;
      }
    }
  }

  // The schedule compares the sample with what it knows and returns the ports to write now. These
  // carry the frame's own time, unlike the repeats written from run().
  void frame(const LiveStatus& status) {
    lastFrame_ = status.frame;
    const ArmSample s = armSample(state_.model, status);
    const unsigned changed = schedule_.frame(s, Clock::now());
    if (changed != 0) {
      write(changed, s, Stamp{static_cast<CORBA::ULong>(s.seconds), static_cast<CORBA::ULong>(s.nanoseconds)});
    }
  }

  void lost(Clock::time_point now) {
    dropLink();
    nextAttempt_ = now + kRetryPause;
  }

  // Clears what belonged to the old connection. With lastFrame_ back at -1, a polled simulator
  // that restarts its numbering does not have its first frame taken for one already seen.
  void dropLink() {
    link_.close();
    schedule_.reset();
    polling_ = false;
    lastFrame_ = -1;
  }

  // Fills, stamps and writes each port whose bit is set. The out ports are bound to these data
  // members, so the values and the stamp must be in place before write().
  void write(unsigned ports, const ArmSample& s, const Stamp& at) {
    if (ports & StatePortSchedule::joints) {
      ports_.jointPosition.data.length(static_cast<CORBA::ULong>(s.joints.size()));
      for (std::size_t i = 0; i < s.joints.size(); ++i) {
        ports_.jointPosition.data[static_cast<CORBA::ULong>(i)] = s.joints[i];
      }
      stamp(ports_.jointPosition, at);
      ports_.jointPositionOut.write();
    }
    if (ports & StatePortSchedule::hand) {
      ports_.handPose.data.length(12);
      for (CORBA::ULong i = 0; i < 12; ++i) {
        ports_.handPose.data[i] = s.hand[i];
      }
      stamp(ports_.handPose, at);
      ports_.handPoseOut.write();
    }
    if (ports & StatePortSchedule::state) {
      ports_.stateWord.data = s.state;
      stamp(ports_.stateWord, at);
      ports_.stateOut.write();
    }
  }

  // Until `until`, a notification, a connection added or stop().
  void waitUntil(Clock::time_point until) {
    // A notice already read into the link no longer makes the descriptor readable, so poll could
    // sleep on top of it.
    if (link_.noticeKept()) return;
    pollfd fds[2] = {{ports_.wakeFd_, POLLIN, 0}, {link_.descriptor(), POLLIN, 0}};
    // The second entry counts just for a subscribed link. When polling or unconnected, the eventfd
    // and the time-out end the wait.
    const nfds_t count = link_.isOpen() && !polling_ ? 2 : 1;
    // Rounded up: with 0.3 ms left, poll waits 1 ms, whereas rounding down would give 0 and a busy
    // loop until the deadline. The cap of 60000 keeps the value within int.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    const int timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 60000));
    if (::poll(fds, count, timeout) > 0 && (fds[0].revents & POLLIN)) {
      // Reading resets the eventfd's counter, so several wake-ups collapse into one. Left unread,
      // it would make every later poll return at once.
      std::uint64_t n = 0;
      [[maybe_unused]] const ssize_t r = ::read(ports_.wakeFd_, &n, sizeof n);
    }
  }

  ArmStatePorts& ports_;
  ModuleState& state_;
  LiveClient link_;
  StatePortSchedule schedule_;
  std::string notLive_;
  bool polling_ = false;
  long lastFrame_ = -1;
  // They start at the clock's epoch, so the first round looks at the target and may connect
  // without delay.
  Clock::time_point nextTarget_{}, nextAttempt_{}, nextPoll_{};
};

ArmStatePorts::ArmStatePorts()
    : jointPositionOut("jointPosition", jointPosition),
      handPoseOut("handPose", handPose),
      stateOut("state", stateWord),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  const std::pair<RTC::OutPortBase*, unsigned> ports[] = {{&jointPositionOut, StatePortSchedule::joints},
                                                          {&handPoseOut, StatePortSchedule::hand},
                                                          {&stateOut, StatePortSchedule::state}};
  for (const auto& p : ports) {
    // A copy for the lambda to hold, since the listener outlives this loop and its array.
    const unsigned bit = p.second;
    p.first->addConnectorListener(RTC::ConnectorListenerType::ON_CONNECT,
                                  new ConnectionAdded([this, bit] { connectionAdded(bit); }));
  }
}

ArmStatePorts::~ArmStatePorts() {
  // The thread must be gone before the descriptor it polls is closed.
  stop();
  if (wakeFd_ >= 0) ::close(wakeFd_);
  wakeFd_ = -1;
}

// A second start while the thread runs changes nothing. state is captured by reference and must
// live until stop() returns. Both atomics are reset before the thread exists, so it cannot see the
// last activation's stop flag.
void ArmStatePorts::start(ModuleState& state) {
  std::lock_guard<std::mutex> g(runLock_);
  if (thread_.joinable()) return;
  stopping_ = false;
  connected_ = 0;
  thread_ = std::thread([this, &state] { Follower(*this, state).run(); });
}

void ArmStatePorts::stop() {
  std::lock_guard<std::mutex> g(runLock_);
  if (!thread_.joinable()) return;
  // Flag first, then wake-up: the thread then finds the flag set when its poll returns. The join
  // rules out calling stop() from that thread itself.
  stopping_ = true;
  wake();
  thread_.join();
}

void ArmStatePorts::connectionAdded(unsigned ports) {
  connected_ |= ports;
  wake();
}

// The eventfd keeps its count, so a wake-up sent while the thread is busy is not lost but ends its
// next poll.
void ArmStatePorts::wake() {
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] const ssize_t r = ::write(wakeFd_, &one, sizeof one);
  }
}

}  // namespace corvena::component
