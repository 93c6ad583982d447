// The pure parts of the component's simulator link added for time limits,
// live settings and configuration notes: when a classic answer is waited
// for, how a live status's settings become the getters' values, and which
// configuration keys are said at start.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ClassicLink.h"
#include "ConfigurationNotes.h"
#include "LiveLink.h"
#include "ModelList.h"

using namespace corvena;
using namespace corvena::component;

namespace {

using Probe = AnswerWaiter::Probe;
using ms = std::chrono::milliseconds;

}  // namespace

// Each step is one period gone without the answer: the probe's finding, the
// time since the start, and whether the waiter waits one more period.
TEST(AnswerWaiter, WaitsWhileTheSimulatorIsBusyAndGivesUpOnSilenceOrStillness) {
  struct Step {
    Probe probe;
    int atMs;
    bool waitOn;
  };
  struct Case {
    const char* name;
    bool motion;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"a long motion", true, {{Probe::moving, 500, true}, {Probe::moving, 1000, true}, {Probe::moving, 60000, true}}},
      {"silent at once", false, {{Probe::silent, 500, false}}},
      {"silent mid-motion", true, {{Probe::moving, 500, true}, {Probe::silent, 1000, false}}},
      {"still twice in a row", false, {{Probe::still, 500, true}, {Probe::still, 1000, false}}},
      {"moving between two stills",
       true,
       {{Probe::still, 500, true},
        {Probe::moving, 1000, true},
        {Probe::still, 1500, true},
        {Probe::still, 2000, false}}},
      // Not live-capable: the limit (1 s) for a command, the longest motion (3 s) plus it for a move.
      {"no live queries, a command", false, {{Probe::notLive, 500, true}, {Probe::notLive, 1000, false}}},
      {"no live queries, a move",
       true,
       {{Probe::notLive, 500, true}, {Probe::notLive, 3500, true}, {Probe::notLive, 4000, false}}},
  };
  for (const Case& c : cases) {
    AnswerWaiter w(ms(1000), c.motion, ms(3000));
    const auto start = AnswerWaiter::Clock::now();
    EXPECT_EQ(w.period(), ms(500)) << c.name;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      EXPECT_EQ(w.waitOn(s.probe, start + ms(s.atMs)), s.waitOn) << c.name << ", step " << i;
    }
  }
}

TEST(LiveSettings, AreTheSimulatorsAtTheWiresResolutionWithTheRestRemembered) {
  const ModelDescription& model = model6Axes();
  ArmSettings remembered;
  for (int i = 0; i < kMaxSpeedValues; ++i) remembered.maxSpeedJoint[i] = 1000 + i;
  remembered.homeJoints[0] = -1;
  LiveStatus status;
  EXPECT_EQ(liveSettings(model, status, remembered).homeJoints[0], -1) << "a record without settings";

  status.hasSettings = true;
  LiveSettings& held = status.settings;
  held.jointCount = 6;
  for (int i = 0; i < 6; ++i) {
    held.home[i] = i == 2 ? 89.99999999999999 : 0.0;
    held.jointUpper[i] = 170.00000000000003;
    held.jointLower[i] = -170.004;
    held.maxSpeedJoint[i] = 187.00000000000003;
  }
  held.cartesianLimits = {1500, -1500, 1400.001, -1400, 1300, -0.004};
  held.baseOffset = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const ArmSettings s = liveSettings(model, status, remembered);
  EXPECT_EQ(s.homeJoints[2], 90);
  EXPECT_EQ(s.softLimitUpper[0], 170);
  EXPECT_EQ(s.softLimitLower[5], -170);
  EXPECT_EQ(s.maxSpeedJoint[5], 187);
  EXPECT_EQ(s.maxSpeedJoint[6], 1006) << "the value the simulator does not keep";
  EXPECT_EQ(s.cartesianLimits[1].upper, 1400);
  EXPECT_EQ(s.cartesianLimits[2].lower, 0);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(s.baseOffset[r][c], r == c ? 1 : 0, 1e-12) << r << c;
  }
}

// The simulator's transform of a base offset, given back as the matrix
// setBaseOffset takes: a matrix sent comes back as it was, for the angles
// each arm applies. (At B = +-90 degrees the matrix-to-angles conversion of
// setBaseOffset itself keeps no C, so such a matrix is not sent as it is.)
TEST(LiveSettings, ABaseOffsetComesBackAsTheMatrixThatWasSent) {
  const Pose poses[] = {{100.5, -200, 50, 0, 0, -90},
                        {0, 0, 0, 0, 0, 0},
                        {10, 20, 30, 15, -25, 40},
                        {1, 2, 3, -170, 60, 135},
                        {0, 0, 0, 0, 89.5, 30}};
  for (const Pose& p : poses) {
    SCOPED_TRACE(::testing::Message() << p.a << " " << p.b << " " << p.c);
    const Matrix34 sent = poseToMatrix(p);
    // What the simulator keeps: Trans * Rx(A) * Ry(B) * Rz(C) of the pose sent.
    const Pose wire = matrixToPose(sent, PoseForm::plain);
    const double a = toRadians(wire.a), b = toRadians(wire.b), c = toRadians(wire.c);
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                 sc = std::sin(c);
    const std::array<double, 12> held = {cb * cc,
                                         -cb * sc,
                                         sb,
                                         wire.x,
                                         sa * sb * cc + ca * sc,
                                         -sa * sb * sc + ca * cc,
                                         -sa * cb,
                                         wire.y,
                                         -ca * sb * cc + sa * sc,
                                         ca * sb * sc + sa * cc,
                                         ca * cb,
                                         wire.z};
    const Matrix34 back = poseToMatrix(heldBaseOffset(held));
    for (int r = 0; r < 3; ++r) {
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(back[r][k], sent[r][k], 1e-4) << r << k;
    }
  }
}

TEST(ConfigurationNotes, SayKeysThatNameNoParameterWithTheCloseOnes) {
  const std::vector<std::string> parameters = {"mode", "simulator", "simulator_timeout"};
  const std::vector<std::string> keys = {"default.mode",      "default.mdoe",   "__widget__.mode",
                                         "__constraints__.x", "left.simulater", "default.simulator_timeout",
                                         "default.colour",    "nodot"};
  const std::vector<std::string> notes = strayParameterNotes("Arm0", keys, parameters);
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0],
            "Arm0: configuration: conf.default.mdoe names no parameter (did you mean mode?); the parameters are "
            "mode, simulator, simulator_timeout; the value is not used");
  EXPECT_NE(notes[1].find("conf.left.simulater names no parameter (did you mean simulator?)"), std::string::npos)
      << notes[1];
  EXPECT_NE(notes[2].find("conf.default.colour names no parameter; the parameters are"), std::string::npos) << notes[2];
}
