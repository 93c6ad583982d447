// The seventh-order motion profile and the step-count rule shared by every motion.
#pragma once

namespace corvena {

constexpr int kMinimumSteps = 30;
constexpr double kJointStepFactor = 0.06668;

// Fraction of the motion completed at step i of n:
// s(x) = 35x^4 - 84x^5 + 70x^6 - 20x^7 with x = i/n.
double motionProfile(int i, int n);

// One candidate of the step count: trunc(distance*875 / (ratio*factor*maxSpeed)).
// Returns 0 when the candidate does not count (not a finite positive int).
int stepCandidate(double distance, double ratio, double factor, double maxSpeed);

// Accumulates candidates: the largest, but never below kMinimumSteps.
class StepCount {
 public:
  void add(double distance, double ratio, double factor, double maxSpeed);
  int value() const { return n_; }

 private:
  int n_ = kMinimumSteps;
};

}  // namespace corvena
