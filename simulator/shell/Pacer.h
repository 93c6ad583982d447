// One frame per display period, on a deadline timer.
#pragma once

#include "shell/StopSignal.h"

#include <chrono>
#include <thread>

namespace corvena {

class Pacer {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::nanoseconds kPeriod{16666667};  // one display period at 60 Hz

  Pacer() : deadline_(Clock::now()) {}

  // Time left until the next frame is due (negative when it is late).
  std::chrono::nanoseconds remaining() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline_ - Clock::now());
  }
  // Sleeps until the frame is due, or a stop signal arrives.
  void sleepUntilDeadline() const {
    while (!stopRequested() && Clock::now() < deadline_) std::this_thread::sleep_until(deadline_);
  }
  // A frame was shown. An unpaced frame leaves the cadence of the paced ones alone.
  void presented(bool paced) {
    if (!paced) return;
    const auto now = Clock::now();
    deadline_ += kPeriod;
    if (deadline_ < now) deadline_ = now;  // fell behind: no burst of catch-up frames
  }

 private:
  Clock::time_point deadline_;
};

}  // namespace corvena
