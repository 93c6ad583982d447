/*
 * Produces repeatable faults: noise is hashed from seed, frame and index, with no generator state
 * to keep. Feedback faults alter a finished status, so the controller's own values stay as they
 * are. tripDue counts the frames and tripServo then acts on the engine.
 */
#include "Faults.h"

#include "Engine.h"

#include <cmath>

namespace corvena {

namespace {

std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A uniform value in (0, 1).
double unit(std::uint64_t bits) { return (static_cast<double>(bits >> 11) + 0.5) / 9007199254740992.0; }

}  // namespace

double feedbackNoise(std::uint64_t seed, long frame, int index) {
  const std::uint64_t key =
      splitmix(splitmix(seed) ^ static_cast<std::uint64_t>(frame)) ^ (static_cast<std::uint64_t>(index) << 32);
  // unit adds half a step, so u1 is never 0 and its logarithm stays finite.
  const double u1 = unit(splitmix(key));
  const double u2 = unit(splitmix(key ^ 0x5851f42d4c957f2dULL));
  return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);  // Box-Muller
}

void freezeFeedback(Faults& f, const LiveStatus& s) {
  f.freeze = true;
  f.frozenJoints = s.joints;
  f.frozenHand = s.hand;
}

void applyFeedbackFaults(const Faults& f, LiveStatus& s) {
  if (f.freeze) {
    s.joints = f.frozenJoints;
    s.hand = f.frozenHand;
  }
  if (f.noise && f.noiseSigma > 0) {
    // One running index covers joints and hand, so each value gets its own draw.
    int index = 0;
    for (int i = 0; i < s.jointCount; ++i) s.joints[i] += f.noiseSigma * feedbackNoise(f.noiseSeed, s.frame, index++);
    for (double& v : s.hand) v += f.noiseSigma * feedbackNoise(f.noiseSeed, s.frame, index++);
  }
}

bool tripDue(Faults& f) {
  if (f.tripAfter < 0) return false;
  // With tripAfter = 3, three calls are counted and the fourth trips; 0 trips on the first.
  if (f.tripFrames < f.tripAfter) {
    ++f.tripFrames;
    return false;
  }
  f.tripAfter = -1;
  f.tripFrames = 0;
  return true;
}

void tripServo(Engine& engine) {
  engine.stopMotion();
  ControllerState& s = engine.state();
  s.servoOn = false;
  constexpr std::size_t kKept = 32;  // as the refusals' alarms
  if (s.activeAlarms.size() >= kKept) s.activeAlarms.erase(s.activeAlarms.begin());
  s.activeAlarms.push_back({kServoTripAlarm, kServoTripText});
}

}  // namespace corvena
