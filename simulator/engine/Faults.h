// Faults set on demand by a test: a servo trip during the next motion, noisy
// or frozen feedback. Seeded and counted in frames, so a run repeats exactly.
#pragma once

#include "link/Live.h"

#include <cstdint>

namespace corvena {

class Engine;

// The active alarm of a servo trip (beside the refusal outcomes' codes).
constexpr int kServoTripAlarm = 8;
constexpr const char* kServoTripText = "servo trip";

struct Faults {
  int tripAfter = -1;  // frames of the next motion before the servo trips; -1: none
  int tripFrames = 0;  // frames of that motion drawn so far
  bool noise = false;
  double noiseSigma = 0;  // degrees or mm
  std::uint64_t noiseSeed = 0;
  bool freeze = false;  // the values below are kept
  std::array<double, arms::kMaxJoints> frozenJoints{};
  std::array<double, kLiveHandValueCount> frozenHand{};
};

// A standard normal value drawn from (seed, frame, index) alone, so the
// noise of one frame is the same however often it is read.
double feedbackNoise(std::uint64_t seed, long frame, int index);

// Freezes the feedback at the values of `status`.
void freezeFeedback(Faults& faults, const LiveStatus& status);
// The feedback a client reads: the frozen values while frozen, then noise on
// the joints and the hand. Nothing else of the status changes.
void applyFeedbackFaults(const Faults& faults, LiveStatus& status);

// Called before each frame a motion would draw: true when the servo trips
// instead (the trip is then spent), else the frame is counted.
bool tripDue(Faults& faults);

// The servo turns off where the arm stands: the motion ends there, the queue
// is dropped and the "servo trip" alarm stays active until cleared.
void tripServo(Engine& engine);

}  // namespace corvena
