// A simulator that stops answering (SIGSTOP), idle or in the middle of a
// motion, costs an operation at most the component's limit: -2 (classic) or
// STATUS_ERR (live), said once on the component's output, and answers again
// once it runs on. A motion longer than the limit is no silent simulator.
#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/omniORB.h>
#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

using Clock = std::chrono::steady_clock;
constexpr double kLimit = 0.5;  // the component's simulator_timeout in these tests

std::string option(const std::string& name, const std::string& value) {
  return "IndustrialRobot.CorvenaRTC_6Axes.conf.default." + name + ":" + value;
}

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Continues a stopped process however the test ends.
struct Stopped {
  explicit Stopped(pid_t p) : pid(p) { kill(pid, SIGSTOP); }
  ~Stopped() { resume(); }
  void resume() {
    if (pid > 0) kill(pid, SIGCONT);
    pid = -1;
  }
  pid_t pid;
};

// The test's own calls are bounded too: a component that hangs fails the test.
Target bounded(Target t) {
  omniORB::setClientCallTimeout(t.common, 20000);
  omniORB::setClientCallTimeout(t.middle, 20000);
  return t;
}

int getState(const Target& t, CORBA::ULong* word = nullptr) {
  CORBA::ULong w = 0;
  const int id = RETURN_ID_var(t.common->getState(w))->id;
  if (word) *word = w;
  return id;
}

JointPos joints(const std::vector<double>& v) {
  JointPos p;
  p.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) p[static_cast<CORBA::ULong>(i)] = v[i];
  return p;
}

// Joint 1 across 170 degrees at full speed ratio: 89 steps, about 1.5 s paced.
const std::vector<double> kFar{170, 0, 90, 0, 0, 0};
const std::vector<double> kNear{0, 0, 90, 0, 0, 0};

struct Mode {
  const char* name;
  bool live;
};

class FrozenSimulator : public ::testing::TestWithParam<Mode> {
 protected:
  std::vector<std::string> options() const {
    std::vector<std::string> o{option("simulator_timeout", "0.5")};
    if (GetParam().live) o.push_back(option("mode", "live"));
    return o;
  }
};

// Stopped while idle: each operation that needs the simulator is answered
// -2 within the limit, one line says why, one line says it answers again.
TEST_P(FrozenSimulator, AnswersNotReadyWithinTheLimitAndRecovers) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, options());
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const Target t = bounded(s.target());
  ASSERT_EQ(getState(t), 0);
  {
    Stopped frozen(sim->pid());
    struct Call {
      const char* what;
      std::function<int()> call;
    };
    const Call calls[] = {
        {"getState", [&] { return getState(t); }},
        {"servoON", [&] { return RETURN_ID_var(t.common->servoON())->id; }},
        {"getFeedbackPosJoint",
         [&] {
           JointPos_var p;
           return RETURN_ID_var(t.common->getFeedbackPosJoint(p.out()))->id;
         }},
        {"setSpeedJoint", [&] { return RETURN_ID_var(t.middle->setSpeedJoint(50))->id; }},
    };
    for (const Call& c : calls) {
      const auto start = Clock::now();
      EXPECT_EQ(c.call(), kNotReady) << c.what;
      EXPECT_LT(since(start), kLimit + 1.0) << c.what;
    }
    const std::string log = s.componentLog();
    EXPECT_EQ(testsupport::countLinesWith(log, "did not answer within 0.5 s"), 1) << log;
    EXPECT_EQ(testsupport::countLinesWith(log, "channel RV_3SD"), 1) << log;
  }
  EXPECT_TRUE(waitFor([&] { return getState(t) == 0; }, 10));
  const std::string log = s.componentLog();
  EXPECT_EQ(testsupport::countLinesWith(log, GetParam().live ? "simulator found at channel RV_3SD" : "answers again"),
            1)
      << log;
}

// Stopped in the middle of a motion: the move (classic) or the next query
// (live) is answered -2 within the limit of the moment it stopped.
TEST_P(FrozenSimulator, MidMotionAnswersNotReadyWithinTheLimit) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, options());
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const Target t = bounded(s.target());
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(100))->id, 0);
  auto moving =
      std::async(std::launch::async, [&] { return RETURN_ID_var(t.middle->movePTPJointAbs(joints(kFar)))->id; });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  Stopped frozen(sim->pid());
  const auto stopped = Clock::now();
  if (GetParam().live) {
    EXPECT_EQ(moving.get(), 0);  // answered once accepted
    EXPECT_EQ(getState(t), kNotReady);
  } else {
    EXPECT_EQ(moving.get(), kNotReady);
  }
  EXPECT_LT(since(stopped), kLimit + 1.0);
  frozen.resume();
  CORBA::ULong word = 0;
  EXPECT_TRUE(waitFor([&] { return getState(t, &word) == 0 && (word & 0x02) == 0; }, 20));
}

// A motion three times as long as the limit, and a query that waits for it
// behind the module lock, are answered as usual: the simulator answers the
// live questions asked meanwhile.
TEST_P(FrozenSimulator, AMotionLongerThanTheLimitIsWaitedFor) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, options());
  auto sim = s.simulator("CorvenaGUI_6Axes", true);
  const Target t = bounded(s.target());
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(100))->id, 0);
  for (const auto* goal : {&kFar, &kNear}) {
    const auto start = Clock::now();
    EXPECT_EQ(RETURN_ID_var(t.middle->movePTPJointAbs(joints(*goal)))->id, 0);
    if (GetParam().live) {
      CORBA::ULong word = 0;
      EXPECT_TRUE(waitFor([&] { return getState(t, &word) == 0 && (word & 0x02) == 0; }, 20));
    }
    EXPECT_GT(since(start), 2 * kLimit);  // paced: about 1.5 s
  }
  JointPos_var p;
  EXPECT_EQ(RETURN_ID_var(t.common->getFeedbackPosJoint(p.out()))->id, 0);
  ASSERT_GE(p->length(), 1u);
  EXPECT_NEAR(p[0], 0, 0.01);
  EXPECT_EQ(testsupport::countLinesWith(s.componentLog(), "did not answer"), 0) << s.componentLog();
}

INSTANTIATE_TEST_SUITE_P(Modes, FrozenSimulator, ::testing::Values(Mode{"classic", false}, Mode{"live", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
