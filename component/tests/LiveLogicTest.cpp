// Live mode's pure parts: outcomes to result codes, the feedback in the
// convention of the commands, and what the configuration selects.
#include <gtest/gtest.h>
#include <link/CommandCodes.h>

#include <cmath>
#include <sstream>

#include "LiveLink.h"
#include "ModelList.h"
#include "ModelLogic.h"
#include "ModuleState.h"
#include "StatePortSchedule.h"

using namespace corvena;
using namespace corvena::component;

namespace {

struct OutcomeCase {
  Outcome outcome;
  int code;
  int id;
  const char* text;  // UTF-8
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << outcomeName(c.outcome) << " of " << c.code; }

class LiveOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

}  // namespace

TEST_P(LiveOutcomes, AnswerTheirStandardCodeAndText) {
  const OutcomeCase& c = GetParam();
  const Result r = liveResult(c.outcome, c.code);
  EXPECT_EQ(r.id, c.id);
  EXPECT_STREQ(utf8Text(r.text), c.text);
  EXPECT_EQ(sjisToUtf8(sjisText(r.text)), c.text);  // the comment goes out as Shift_JIS
}

INSTANTIATE_TEST_SUITE_P(
    Codes, LiveOutcomes,
    ::testing::Values(
        OutcomeCase{Outcome::done, code::movePTPJointAbs, 0, "オペレーションを正常に受け付け."},
        OutcomeCase{Outcome::servoOff, code::movePTPJointAbs, -4, "全軸サーボがOFFです。"},
        OutcomeCase{Outcome::jointLimit, code::movePTPJointRel, -3, "関節角ソフトリミット値の範囲外です。"},
        OutcomeCase{Outcome::cartesianLimit, code::moveLinearCartesianAbs, -3,
                    "直交座標ソフトリミット値の範囲外です。"},
        OutcomeCase{Outcome::queueFull, code::movePTPJointAbs, -5, "動作キューが一杯です。"},
        OutcomeCase{Outcome::notOffered, code::moveLinearCartesianAbs, -6, "このモデルにはないオペレーション."},
        OutcomeCase{Outcome::collision, code::movePTPJointAbs, -3, "衝突検知"},
        OutcomeCase{Outcome::ignored, code::pause, -2, "中断または再開する動作がない."},
        OutcomeCase{Outcome::ignored, code::resume, -2, "中断または再開する動作がない."},
        OutcomeCase{Outcome::ignored, code::stop, 0, "オペレーションを正常に受け付け."},
        OutcomeCase{Outcome::ignored, 999, -1, "オペレーション拒否."}));

TEST(LiveRefusals, OperationsAModelLacksAreNotImplemented) {
  EXPECT_EQ(liveRefusal(Encoded::Kind::refused).id, kNotImplemented);
  EXPECT_EQ(liveRefusal(Encoded::Kind::badArgument).id, kBadArgument);
}

// A hand read back from the live record and sent again as
// moveLinearCartesianAbs carries the same values the simulator gave.
TEST(LiveFeedback, HandReadBackIsTheTargetOfTheSameMove) {
  struct Row {
    const ModelDescription& model;
    std::array<double, 6> hand;
    std::vector<int> sent;  // message positions that carry x, y, z, A, B, C (0: not sent)
  };
  const Row rows[] = {
      {model6Axes(), {300, 0, 500, 0, 180, 0}, {1, 2, 3, 4, 5, 6}},
      {model6Axes(), {250.5, -120.25, 410, 30, 150, -45}, {1, 2, 3, 4, 5, 6}},
      {model6Axes(), {-200, 100, 300, -60, 200, 120}, {1, 2, 3, 4, 5, 6}},
      {model4Axes(), {350, 100, 80, 0, 0, 35}, {1, 2, 3, 0, 0, 6}},
      {model4Axes(), {-150, 300, 20, 0, 0, -170}, {1, 2, 3, 0, 0, 6}},
      // Single-precision noise around 377.70, 66.60, 849.79.
      {model6Axes(), {377.7005310058594, 66.59879302978516, 849.7850952148438, 0, 180, 0}, {1, 2, 3, 4, 5, 6}},
      {model4Axes(), {299.99998474121094, 100.00000762939453, 89.999992370605469, 0, 0, 30.000001}, {1, 2, 3, 0, 0, 6}},
  };
  for (const Row& row : rows) {
    LiveStatus status;
    status.hand = row.hand;
    const Encoded e = row.model.encodeSingleTarget(code::moveLinearCartesianAbs, liveHandMatrix(row.model, status));
    ASSERT_EQ(e.kind, Encoded::Kind::send) << row.model.arm.componentType;
    for (int i = 0; i < 6; ++i) {
      if (row.sent[i] != 0) {
        EXPECT_EQ(e.values[row.sent[i]], std::round(row.hand[i] * 100))
            << row.model.arm.componentType << " value " << i;
      }
    }
  }
}

TEST(LiveFeedback, JointsAreExactlyAxisNumValues) {
  for (const ModelDescription* m : allModels()) {
    LiveStatus status;
    status.jointCount = m->arm.jointCount;
    EXPECT_EQ(liveJointCount(*m, status), static_cast<int>(m->axisNum)) << m->arm.componentType;
    status.jointCount = 0;  // a record without joints gives none
    EXPECT_EQ(liveJointCount(*m, status), 0);
  }
}

TEST(Configuration, SimulatorNames) {
  for (const char* good : {"arm2", "A", "left_arm-1", "0"}) {
    EXPECT_TRUE(validSimulatorName(good)) << good;
  }
  for (const char* bad : {"", "../x", "a/b", "a.b", "a b", "arm;rm", "名前", std::string(65, 'a').c_str()}) {
    EXPECT_FALSE(validSimulatorName(bad)) << bad;
  }
}

TEST(Configuration, SelectsModeAndChannelAndSaysOnceWhatItCannotUse) {
  std::ostringstream log;
  ModuleState state(model6Axes(), &log);
  int updates = 0;
  state.updateConfiguration = [&] { ++updates; };
  struct Row {
    const char* mode;
    const char* simulator;
    bool live, valid;
    const char* channel;  // when valid
    bool says;
  };
  const Row rows[] = {
      {"classic", "", false, true, "RV_3SD", false},      {"live", "", true, true, "RV_3SD", false},
      {"live", "arm2", true, true, "RV_3SD.arm2", false}, {"classic", "arm2", false, true, "RV_3SD.arm2", false},
      {"classic", "../../x", false, false, "", true},     {"classic", "../../x", false, false, "", false},  // said once
      {"fast", "", false, true, "RV_3SD", true},          {"fast", "", false, true, "RV_3SD", false},
      {"live", "", true, true, "RV_3SD", false},
  };
  int n = 0;
  for (const Row& row : rows) {
    state.config.mode = row.mode;
    state.config.simulator = row.simulator;
    log.str("");
    const LinkTarget t = state.begin();
    EXPECT_EQ(updates, ++n);
    EXPECT_EQ(t.live, row.live) << row.mode << " " << row.simulator;
    EXPECT_EQ(t.valid, row.valid) << row.mode << " " << row.simulator;
    if (row.valid) {
      EXPECT_EQ(t.channel, row.channel);
    }
    EXPECT_EQ(!log.str().empty(), row.says) << log.str();
  }
}

TEST(LiveFeedback, StatePortSamplesCarryTheFeedbackOfLiveMode) {
  LiveStatus status;
  status.jointCount = 6;
  status.joints = {10, 20, 30, 0, 45, 30};
  status.hand = {300, 50, 450, 0, 180, 30};
  status.state = 0x03;
  status.seconds = 1797865053;
  status.nanoseconds = 648482007;
  const ArmSample s = armSample(model6Axes(), status);
  EXPECT_EQ(s.joints, (std::vector<double>{10, 20, 30, 0, 45, 30}));
  const Matrix34 m = liveHandMatrix(model6Axes(), status);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(s.hand[static_cast<std::size_t>(i)], m[i / 4][i % 4]) << "row by row, value " << i;
  }
  EXPECT_EQ(s.hand[3], 300);
  EXPECT_EQ(s.hand[7], 50);
  EXPECT_EQ(s.hand[11], 450);
  EXPECT_EQ(s.state, 0x03u);
  EXPECT_EQ(s.seconds, 1797865053);
  EXPECT_EQ(s.nanoseconds, 648482007);
  // The linear arms: their axisNum values only.
  status.jointCount = 2;
  EXPECT_EQ(armSample(model1Axis(), status).joints, (std::vector<double>{10}));
}

namespace {

ArmSample portSample(double joint, double x, std::uint32_t word) {
  ArmSample s;
  s.joints = {joint, 2, 3};
  s.hand[3] = x;
  s.state = word;
  return s;
}

}  // namespace

// When the state ports are written: a changed value at once, a connection
// added at once, and each port again once a second while its value stays.
TEST(StatePortSchedule, WritesChangesConnectionsAndHeartbeats) {
  using S = StatePortSchedule;
  using std::chrono::milliseconds;
  const S::Clock::time_point t0{std::chrono::seconds(1000)};
  S sched;
  EXPECT_EQ(sched.due(S::all, t0), 0u) << "nothing to write before the first sample";
  EXPECT_EQ(sched.next(), S::Clock::time_point::max());

  struct Step {
    int ms;     // since t0
    int frame;  // -1: no frame; else the sample of frame(): joint, x, state below
    double joint, x;
    std::uint32_t word;
    unsigned connected;  // connections added, for due()
    unsigned wrote;      // what frame() and due() give together
  };
  const Step steps[] = {
      {0, 1, 10, 100, 1, 0, S::all},                 // the first sample: every port
      {16, 1, 10, 100, 1, 0, 0},                     // the same values again: nothing
      {33, 1, 11, 100, 1, 0, S::joints},             // a joint moved
      {50, 1, 12, 101, 3, 0, S::all},                // everything changed
      {500, -1, 0, 0, 0, S::hand, S::hand},          // a reader came to the hand port
      {1049, -1, 0, 0, 0, 0, 0},                     // a second not yet over
      {1050, -1, 0, 0, 0, 0, S::joints | S::state},  // their heartbeat; the hand's is later
      {1499, -1, 0, 0, 0, 0, 0},
      {1500, -1, 0, 0, 0, 0, S::hand},
      {1600, 1, 12, 101, 1, 0, S::state},  // the servo went off
      {2050, -1, 0, 0, 0, S::joints | S::state, S::joints | S::state},
      {2500, -1, 0, 0, 0, 0, S::hand},
      {5000, -1, 0, 0, 0, 0, S::all},  // long after: one write each, no burst
      {5001, -1, 0, 0, 0, 0, 0},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.ms);
    const auto now = t0 + milliseconds(st.ms);
    unsigned wrote = 0;
    if (st.frame >= 0) wrote |= sched.frame(portSample(st.joint, st.x, st.word), now);
    wrote |= sched.due(st.connected, now);
    EXPECT_EQ(wrote, st.wrote);
    EXPECT_GT(sched.next(), now);
    EXPECT_LE(sched.next(), now + S::kHeartbeat);
  }
  EXPECT_EQ(sched.sample().joints[0], 12);
  EXPECT_EQ(sched.sample().state, 1u);

  // The simulator gone: nothing until a new first sample, which writes every port.
  sched.reset();
  const auto later = t0 + std::chrono::seconds(10);
  EXPECT_EQ(sched.due(S::all, later), 0u);
  EXPECT_EQ(sched.next(), S::Clock::time_point::max());
  EXPECT_EQ(sched.frame(portSample(12, 101, 1), later), static_cast<unsigned>(S::all));
}
