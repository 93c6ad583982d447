/*
 * Checks the two calculations behind the timing of a motion: the profile that turns a step number
 * into the fraction of the way covered, and the count of steps a motion is divided into. The
 * profile is compared with its polynomial and tested for symmetry and steady rise. The step count
 * is tested with single candidates, including unusable ones, and then with several competing for
 * the largest value.
 */
#include "engine/Profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvena {
namespace {

TEST(MotionProfile, StartsAtZeroEndsAtOneAndIsSymmetric) {
  for (int n : {30, 31, 94, 1000}) {
    EXPECT_EQ(motionProfile(0, n), 0.0);
    EXPECT_NEAR(motionProfile(n, n), 1.0, 1e-12);
    // Symmetry means the arm brakes exactly as it accelerates, so step i and step n - i together
    // cover the whole way.
    for (int i = 0; i <= n; ++i) EXPECT_NEAR(motionProfile(i, n) + motionProfile(n - i, n), 1.0, 1e-12);
  }
  EXPECT_NEAR(motionProfile(15, 30), 0.5, 1e-12);
}

TEST(MotionProfile, MatchesThePolynomialAndRisesMonotonically) {
  const int n = 30;
  for (int i = 0; i <= n; ++i) {
    const double x = double(i) / n;
    const double poly = 35 * std::pow(x, 4) - 84 * std::pow(x, 5) + 70 * std::pow(x, 6) - 20 * std::pow(x, 7);
    EXPECT_NEAR(motionProfile(i, n), poly, 1e-12) << i;
    if (i > 0) {
      EXPECT_GT(motionProfile(i, n), motionProfile(i - 1, n));
    }
  }
  // Largest step at the middle: 2.1875 / N of the motion.
  EXPECT_NEAR((motionProfile(501, 1000) - motionProfile(500, 1000)) * 1000, 2.1875, 1e-3);
}

struct StepCase {
  const char* name;
  double distance, ratio, factor, maxSpeed;
  int steps;
};

class StepCounts : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepCounts, FollowTheRule) {
  const StepCase& c = GetParam();
  StepCount n;
  n.add(c.distance, c.ratio, c.factor, c.maxSpeed);
  EXPECT_EQ(n.value(), c.steps) << c.name;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

// Fractions are cut off, not rounded: 32805.9 gives 32805. Results below 30 are raised to 30, and
// the same 30 is expected where no usable count exists: zero ratio or speed, infinite distance, or
// a count too large for int.
INSTANTIATE_TEST_SUITE_P(Cases, StepCounts,
                         ::testing::Values(StepCase{"ratio 0 does not count", 1.0, 0, 0.06668, 4.36, 30},
                                           StepCase{"joint 1 90 deg at 50 %", 3.14159265358979 / 2, 50, 0.06668,
                                                    250 * 3.14159265358979 / 180, 94},
                                           StepCase{"1000 mm line at 100 % raised to 30", 1000, 100, 0.06668, 5500, 30},
                                           StepCase{"single axis 200 mm at 50 %", 200, 50, 0.06668, 960, 54},
                                           StepCase{"single axis 100 mm at 50 %", 100, 50, 0.06668, 960, 30},
                                           StepCase{"zero maximum speed", 10, 50, 0.06668, 0, 30},
                                           StepCase{"no distance", 0, 50, 0.06668, 100, 30},
                                           StepCase{"infinite distance", kInf, 50, 0.06668, 100, 30},
                                           StepCase{"beyond int", 1e12, 50, 0.06668, 100, 30},
                                           StepCase{"slow and long", 100, 1, 0.06668, 40, 32805}));

TEST(StepCounts, TheLargestCandidateWins) {
  StepCount n;
  // Candidates are compared, not added up, which would give 182. The largest stands in the middle,
  // so keeping only the first or last one would fail too.
  n.add(1, 50, 0.06668, 10);  // 26
  n.add(4, 50, 0.06668, 10);  // 104
  n.add(2, 50, 0.06668, 10);  // 52
  EXPECT_EQ(n.value(), 104);
}

}  // namespace
}  // namespace corvena
