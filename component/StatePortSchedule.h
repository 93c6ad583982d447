// When the state ports are written: a port when a frame changes its value,
// every port of a connection just added, and each port again once a second
// while its value stays (a heartbeat, so that a reader that comes late learns
// the pose).
#pragma once

#include <chrono>

#include "LiveLink.h"

namespace corvena::component {

class StatePortSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration kHeartbeat = std::chrono::seconds(1);

  // The ports, as bits of a set.
  enum Port : unsigned { joints = 1, hand = 2, state = 4, all = 7 };

  // A frame's sample seen at `now`: the ports whose value it changes (all
  // of them for the first sample), counted as written.
  unsigned frame(const ArmSample& s, Clock::time_point now);
  // The ports to write again at `now` with the last sample: those whose
  // connection was added (`connected`) and those whose heartbeat is due,
  // counted as written. None before the first sample.
  unsigned due(unsigned connected, Clock::time_point now);
  // When due() has a heartbeat to give next (max when there is no sample).
  Clock::time_point next() const;

  // The simulator is gone: no sample until the next frame.
  void reset() { have_ = false; }
  bool hasSample() const { return have_; }
  const ArmSample& sample() const { return last_; }

 private:
  bool have_ = false;
  ArmSample last_;
  Clock::time_point written_[3]{};
};

}  // namespace corvena::component
