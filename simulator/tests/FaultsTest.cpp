// The faults' pure parts: seeded feedback noise, freezing, the servo trip's count.
#include "engine/Engine.h"
#include "engine/Faults.h"
#include "models/Models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

// The draws are fixed by seed 42, so the result is the same on every run. With 20000 draws the
// mean of a true normal strays by about 0.007, so the 0.03 tolerance leaves roughly four standard
// errors.
TEST(FaultParts, NoiseIsAStandardNormalDrawnFromSeedFrameAndIndexAlone) {
  double sum = 0, squares = 0;
  int beyond3 = 0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    // Ten indices per frame: i = 57 is frame 5, index 7, so no pair of frame and index repeats.
    const double v = feedbackNoise(42, i / 10, i % 10);
    sum += v;
    squares += v * v;
    if (std::fabs(v) > 3) ++beyond3;
  }
  EXPECT_NEAR(sum / n, 0, 0.03);
  // The root mean square stands for the deviation only because the mean was just shown to be near
  // 0.
  EXPECT_NEAR(std::sqrt(squares / n), 1, 0.03);
  EXPECT_LT(beyond3, n / 100);  // 0.27 % for a normal distribution
  EXPECT_EQ(feedbackNoise(7, 120, 3), feedbackNoise(7, 120, 3));
  EXPECT_NE(feedbackNoise(7, 120, 3), feedbackNoise(8, 120, 3));
  EXPECT_NE(feedbackNoise(7, 120, 3), feedbackNoise(7, 121, 3));
  EXPECT_NE(feedbackNoise(7, 120, 3), feedbackNoise(7, 120, 4));
}

TEST(FaultParts, FeedbackFaultsTouchOnlyJointsAndHand) {
  LiveStatus s;
  s.frame = 5;
  s.jointCount = 2;
  s.joints = {10, 20};
  s.hand = {1, 2, 3, 4, 5, 6};
  s.record.line1 = {1, 2, 3, 4, 5, 6};
  s.state = state::servoOn | state::moving;
  Faults f;
  freezeFeedback(f, s);
  LiveStatus later = s;
  later.joints = {30, 40};
  later.hand = {9, 9, 9, 9, 9, 9};
  applyFeedbackFaults(f, later);
  EXPECT_EQ(later.joints, s.joints);
  EXPECT_EQ(later.hand, s.hand);
  EXPECT_EQ(later.state, s.state);

  Faults noisy;
  noisy.noise = true;
  noisy.noiseSigma = 0.5;
  noisy.noiseSeed = 1;
  LiveStatus a = s;
  applyFeedbackFaults(noisy, a);
  EXPECT_DOUBLE_EQ(a.joints[0], 10 + 0.5 * feedbackNoise(1, 5, 0));
  // The hand's noise indices follow the joints': with 2 joints, hand[5] draws index 2 + 5 = 7, so
  // no joint and hand value share a draw.
  EXPECT_DOUBLE_EQ(a.hand[5], 6 + 0.5 * feedbackNoise(1, 5, 7));
  EXPECT_EQ(a.joints[2], 0) << "past the arm's joints nothing changes";
  EXPECT_EQ(a.record.line1, s.record.line1);
}

TEST(FaultParts, TheServoTripComesAfterItsFramesOnceAndStopsTheArmWhereItIs) {
  struct Case {
    int after;
    int frames;  // frames drawn before the trip
  };
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{12, 12}}) {
    Faults f;
    f.tripAfter = c.after;
    int drawn = 0;
    while (!tripDue(f)) ++drawn;
    // The call that returns true is not counted, so tripAfter = 0 trips before any frame.
    EXPECT_EQ(drawn, c.frames) << c.after;
    EXPECT_FALSE(tripDue(f)) << "spent";
  }
  Engine e(sixAxisModel());
  CommandValues on{};
  on[0] = 108;
  e.command(on, Origin::live);
  CommandValues move{};
  move[0] = 214;
  move[1] = 4000;
  move[3] = 9000;
  move[5] = 9000;
  ASSERT_EQ(e.command(move, Origin::live), Outcome::done);
  // Stepped five times instead of until idle, so that the trip comes while the motion is under
  // way.
  for (int i = 0; i < 5; ++i) e.step();
  tripServo(e);
  EXPECT_FALSE(e.busy());
  EXPECT_FALSE(e.state().servoOn);
  ASSERT_EQ(e.activeAlarms().size(), 1u);
  EXPECT_EQ(e.activeAlarms()[0].code, kServoTripAlarm);
  EXPECT_EQ(e.liveStatus().state & state::alarm, state::alarm);
  EXPECT_EQ(e.command(move, Origin::live), Outcome::servoOff);
}

}  // namespace
}  // namespace corvena
