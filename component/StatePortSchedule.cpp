/*
 * Decides which state ports need writing from the last sample and one write time per port. frame()
 * takes in a new sample, due() adds new connections and lapsed heartbeats, and next() tells when
 * to call due() again. The first two restart the clock of each port they return.
 */
#include "StatePortSchedule.h"

namespace corvena::component {

namespace {
constexpr unsigned kBits[3] = {StatePortSchedule::joints, StatePortSchedule::hand, StatePortSchedule::state};
}  // namespace

unsigned StatePortSchedule::frame(const ArmSample& s, Clock::time_point now) {
  unsigned changed = all;
  if (have_) {
    // A frame that changes joints and state gives 1 | 4 = 5.
    changed = (s.joints != last_.joints ? joints : 0u) | (s.hand != last_.hand ? hand : 0u) |
              (s.state != last_.state ? state : 0u);
  }
  for (int i = 0; i < 3; ++i) {
    if (changed & kBits[i]) written_[i] = now;
  }
  have_ = true;
  last_ = s;
  return changed;
}

unsigned StatePortSchedule::due(unsigned connected, Clock::time_point now) {
  if (!have_) return 0;
  unsigned ports = connected & all;
  for (int i = 0; i < 3; ++i) {
    if (now - written_[i] >= kHeartbeat) ports |= kBits[i];
  }
  for (int i = 0; i < 3; ++i) {
    if (ports & kBits[i]) written_[i] = now;
  }
  return ports;
}

StatePortSchedule::Clock::time_point StatePortSchedule::next() const {
  if (!have_) return Clock::time_point::max();
  Clock::time_point oldest = written_[0];
  for (int i = 1; i < 3; ++i) {
    if (written_[i] < oldest) oldest = written_[i];
  }
  return oldest + kHeartbeat;
}

}  // namespace corvena::component
