// One frame per display period, on a deadline timer.
#pragma once

#include "shell/StopSignal.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace corvena {

// Simulated time under lock-step: frame x 1/60 s, from 0.
inline timespec simulatedTime(long frame) {
  const long long ns = static_cast<long long>(frame) * 1000000000LL / 60;
  return timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
}
inline double simulatedMilliseconds(long frame) { return static_cast<double>(frame) * 1000.0 / 60.0; }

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
