// End to end: faults set on a lock-step simulator, as a live component's
// client sees them (result codes, the state word, active alarms, feedback).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"
#include "Texts.h"
#include "link/Channel.h"
#include "link/Live.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

// The state word's bits (the component passes the simulator's on).
constexpr std::uint32_t kServoOn = state::servoOn, kMoving = state::moving, kAlarm = state::alarm;

// The test's own live connection to the simulator, which grants the frames and sets the faults.
struct Controls {
  LiveClient client;
  // A delivered answer with version 0 still counts as not open; start() calls this repeatedly
  // until it succeeds.
  bool open(const std::string& channel) {
    int version = 0;
    return client.open(channelAddress(channel), &version) == Delivery::delivered && version > 0;
  }
  // The code and its three parameters travel as doubles in slots 0 to 3, and the remaining slots
  // stay zero. A failed delivery is recorded as a non-fatal failure, and the test goes on with
  // whatever the answer holds.
  LiveAnswer control(int code, long p1 = 0, long p2 = 0, long p3 = 0) {
    CommandValues v{};
    v[0] = code;
    v[1] = static_cast<double>(p1);
    v[2] = static_cast<double>(p2);
    v[3] = static_cast<double>(p3);
    LiveAnswer a;
    EXPECT_EQ(client.send(v, a), Delivery::delivered) << code;
    return a;
  }
  // The fault itself takes the first parameter, so its own arguments start at the second:
  // fault(LiveFault::noise, 100, 3) sends the fault code, noise, 100 and 3.
  LiveAnswer fault(LiveFault f, long p2 = 0, long p3 = 0) {
    return control(kLiveFaultCode, static_cast<int>(f), p2, p3);
  }
  long run() { return control(kLiveRunCode).ran; }
};

using Joints = std::vector<double>;

JointPos toJointPos(const Joints& v) {
  JointPos p;
  // A CORBA sequence must be given its length before its elements are assigned.
  p.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) p[static_cast<CORBA::ULong>(i)] = v[i];
  return p;
}

Joints joints(const Target& t) {
  JointPos_var p;
  EXPECT_EQ(RETURN_ID_var(t.common->getFeedbackPosJoint(p.out()))->id, 0);
  Joints v(p->length());
  for (CORBA::ULong i = 0; i < p->length(); ++i) v[i] = p[i];
  return v;
}

std::uint32_t stateWord(const Target& t) {
  CORBA::ULong w = 0;
  EXPECT_EQ(RETURN_ID_var(t.common->getState(w))->id, 0);
  return w;
}

int move(const Target& t, const Joints& v) { return RETURN_ID_var(t.middle->movePTPJointAbs(toJointPos(v)))->id; }

// The members are destroyed in reverse order: the test's connection first, then the simulator,
// then the session whose folder the simulator runs in.
struct Started {
  std::unique_ptr<Session> session;
  std::unique_ptr<testsupport::Process> sim;
  Controls controls;
};

// The ASSERT here leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// the test as well. The session must exist before the simulator, which is started from it.
void start(Started& s) {
  const ModelDescription& m = model6Axes();
  s.session = std::make_unique<Session>(
      orbs.orb(), m, Host::standalone, std::vector<const ModelDescription*>{},
      std::vector<std::string>{std::string("IndustrialRobot.") + m.arm.componentType + ".conf.default.mode:live"});
  s.sim = s.session->simulator("CorvenaGUI_6Axes", false, {"--lockstep"});
  ASSERT_TRUE(waitFor([&] { return s.controls.open(m.arm.channelName); }));
}

const Joints kGoal{40, 0, 90, 0, 90, 0};

TEST(LiveFaults, AServoTripStopsTheMotionAndMovesAnswerServoOffUntilServoOn) {
  Started s;
  ASSERT_NO_FATAL_FAILURE(start(s));
  const Target t = s.session->target();
  const Joints start = joints(t);
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  // The trip is set before the move is sent, so that it takes effect during the motion. With the
  // argument 10, the run below ends after 11 frames.
  s.controls.fault(LiveFault::servoTrip, 10);
  ASSERT_EQ(move(t, kGoal), 0);
  EXPECT_EQ(stateWord(t), kServoOn | kMoving) << "no frame yet under lock-step";
  EXPECT_EQ(s.controls.run(), 11);

  // Comparing the whole word shows that the servo and moving bits have both gone, not only that
  // the alarm bit is set.
  EXPECT_EQ(stateWord(t), kAlarm);
  const Joints at = joints(t);
  // Joint 1 lies strictly between its start and 40 degrees, so the arm did move and was stopped on
  // the way.
  EXPECT_GT(at[0], start[0]);
  EXPECT_LT(at[0], kGoal[0]);
  AlarmSeq_var alarms;
  EXPECT_EQ(RETURN_ID_var(t.common->getActiveAlarm(alarms.out()))->id, 0);
  ASSERT_EQ(alarms->length(), 1u);
  EXPECT_EQ(alarms[0].code, static_cast<CORBA::ULong>(8));
  EXPECT_EQ(std::string(alarms[0].description), "servo trip");

  EXPECT_EQ(move(t, kGoal), -4);
  EXPECT_EQ(s.controls.run(), 0) << "nothing accepted";
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(stateWord(t), kServoOn | kAlarm) << "the alarm stays until cleared";
  ASSERT_EQ(move(t, kGoal), 0);
  // The same goal now needs more than the 11 frames of the tripped run, although the arm starts
  // part of the way there.
  EXPECT_GT(s.controls.run(), 11);
  EXPECT_NEAR(joints(t)[0], kGoal[0], 0.01);
  ASSERT_EQ(RETURN_ID_var(t.common->clearAlarms())->id, 0);
  EXPECT_EQ(stateWord(t), kServoOn);
}

TEST(LiveFaults, NoiseIsRepeatableFreezeHoldsTheFeedbackAndADropCostsTheClientItsWait) {
  Started s;
  ASSERT_NO_FATAL_FAILURE(start(s));
  const Target t = s.session->target();
  const Joints exact = joints(t);
  s.controls.fault(LiveFault::noise, 100, 3);  // sigma 1 degree
  // No frame is granted between these two reads, so both must carry the same noise.
  const Joints a = joints(t), b = joints(t);
  EXPECT_EQ(a, b) << "one frame, one noise";
  EXPECT_NE(a, exact);
  // With a sigma of 1 degree, the bound of 6 is six sigma, wide enough that ordinary noise does
  // not fail the test.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_LT(std::fabs(a[i] - exact[i]), 6.0) << i;
  s.controls.control(kLiveStepCode, 1);
  EXPECT_NE(joints(t), a) << "another frame, other noise";
  s.controls.fault(LiveFault::clear);
  EXPECT_EQ(joints(t), exact);

  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  s.controls.fault(LiveFault::freeze);
  ASSERT_EQ(move(t, kGoal), 0);
  // The frames ran, so the unchanged feedback checked next cannot be explained by an arm that
  // stood still.
  EXPECT_GT(s.controls.run(), 30);
  EXPECT_EQ(joints(t), exact) << "frozen while the arm moved";
  EXPECT_EQ(stateWord(t), kServoOn) << "the state word is not feedback";
  s.controls.fault(LiveFault::clear);
  // Clearing the freeze shows the true position, which proves that the move was carried out behind
  // the frozen feedback.
  EXPECT_NEAR(joints(t)[0], kGoal[0], 0.01);

  // A drop shorter than the component's time limit: the call waits it out.
  const auto t0 = std::chrono::steady_clock::now();
  // The clock is read before the drop of 500 ms is set, so a call that waits out the drop measures
  // at least 0.5 s.
  s.controls.fault(LiveFault::drop, 500);
  EXPECT_EQ(stateWord(t), kServoOn);
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);
}

}  // namespace
