/*
 * Computes the share of a motion done at a given step and how many steps a motion gets.
 */
#include "Profile.h"

#include <climits>
#include <cmath>

namespace corvena {

double motionProfile(int i, int n) {
  const double N = n, I = i;
  const double i4 = I * I * I * I, i5 = i4 * I, i6 = i5 * I, i7 = i6 * I;
  const double n2 = N * N, n3 = n2 * N, n7 = n3 * n3 * N;
  return (840.0 / n7) * (N * i6 / 12.0 - i7 / 42.0 - n2 * i5 / 10.0 + n3 * i4 / 24.0);
}

int stepCandidate(double distance, double ratio, double factor, double maxSpeed) {
  const double c = distance * 875.0 / (ratio * factor * maxSpeed);
  // A zero ratio or speed gives infinity or NaN; the 0 returned then leaves the running maximum in
  // StepCount unchanged.
  if (!std::isfinite(c) || c <= 0 || c > static_cast<double>(INT_MAX)) return 0;
  return static_cast<int>(std::trunc(c));
}

void StepCount::add(double distance, double ratio, double factor, double maxSpeed) {
  const int c = stepCandidate(distance, ratio, factor, maxSpeed);
  if (c > n_) n_ = c;
}

}  // namespace corvena
