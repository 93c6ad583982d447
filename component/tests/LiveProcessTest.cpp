// End to end in live mode: component processes with the real simulators of
// every model, driven as a client application would drive them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentSession.h"
#include "corvena/StateWord.h"
#include "LiveLink.h"
#include "ModelList.h"
#include "ServiceChecks.h"
#include "Texts.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

// The state word's bits, as a client names them.
constexpr std::uint32_t kServoOn = client::state::servoOn, kMoving = client::state::moving,
                        kAlarm = client::state::alarm, kQueueFull = client::state::queueFull;

std::string liveOption(const ModelDescription& m) {
  return std::string("IndustrialRobot.") + m.arm.componentType + ".conf.default.mode:live";
}

using Joints = std::vector<double>;

JointPos toJointPos(const Joints& v) {
  JointPos p;
  p.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) p[static_cast<CORBA::ULong>(i)] = v[i];
  return p;
}

Joints joints(const Target& t) {
  JointPos_var p;
  RETURN_ID_var r = t.common->getFeedbackPosJoint(p.out());
  EXPECT_EQ(r->id, 0);
  Joints v(p->length());
  for (CORBA::ULong i = 0; i < p->length(); ++i) v[i] = p[i];
  return v;
}

std::uint32_t stateWord(const Target& t) {
  CORBA::ULong w = 0;
  RETURN_ID_var r = t.common->getState(w);
  EXPECT_EQ(r->id, 0);
  return w;
}

int move(const Target& t, const Joints& v, std::string* comment = nullptr) {
  RETURN_ID_var r = t.middle->movePTPJointAbs(toJointPos(v));
  if (comment) *comment = static_cast<const char*>(r->comment);
  return r->id;
}

bool near(const Joints& a, const Joints& b, double tolerance) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::fabs(a[i] - b[i]) > tolerance) return false;
  }
  return true;
}

// Strictly between a and b on every joint that differs.
bool between(const Joints& x, const Joints& a, const Joints& b) {
  bool inside = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double lo = std::min(a[i], b[i]), hi = std::max(a[i], b[i]);
    if (hi - lo > 1e-9) {
      if (x[i] <= lo + 1e-9 || x[i] >= hi - 1e-9) return false;
      inside = true;
    }
  }
  return inside;
}

bool waitIdle(const Target& t) {
  return testsupport::waitFor([&] { return (stateWord(t) & kMoving) == 0; }, 60);
}

constexpr double kCos30 = 0.8660254037844387;

struct LiveCase {
  const ModelDescription* model;
  const char* program;
  Joints goal;
  Joints beyond;                // outside the soft limits
  bool cartesian;               // the model offers Cartesian moves
  std::array<double, 12> hand;  // a Cartesian target, row by row
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.model->arm.componentType; }

const LiveCase kCases[] = {
    {&model6Axes(),
     "CorvenaGUI_6Axes",
     {10, 20, 30, 0, 45, 30},
     {1000, 0, 90, 0, 90, 0},
     true,
     {kCos30, 0.5, 0, 300, -0.5, kCos30, 0, 50, 0, 0, 1, 450}},
    {&model4Axes(),
     "CorvenaGUI_4Axes",
     {10, 20, 150, 30},
     {1000, 1000, 1000, 1000},
     true,
     {kCos30, 0.5, 0, 300, -0.5, kCos30, 0, 100, 0, 0, 1, 90}},
    {&model2Axes(), "CorvenaGUI_2Axes", {50, 30}, {1000, 1000}, false, {}},
    {&model1Axis(), "CorvenaGUI_1Axis", {120.5}, {1000}, false, {}},
};

class LiveModels : public ::testing::TestWithParam<LiveCase> {};

std::string caseName(const ::testing::TestParamInfo<LiveCase>& info) { return info.param.model->arm.componentType; }

}  // namespace

TEST_P(LiveModels, RefusalsAnswerTheirCodesAndRaiseAlarmsUntilCleared) {
  const LiveCase& c = GetParam();
  Session s(orbs.orb(), *c.model, Host::standalone, {}, {liveOption(*c.model)});
  auto sim = s.simulator(c.program, true);
  const Target t = s.target();
  const Joints start = joints(t);
  ASSERT_EQ(start.size(), c.model->axisNum);

  std::string comment;
  EXPECT_EQ(move(t, c.goal, &comment), kNotServoOn);
  EXPECT_EQ(comment, sjisText(Text::servoOff));
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(move(t, c.beyond, &comment), kBadArgument);
  EXPECT_EQ(comment, sjisText(Text::jointRange));
  CarPosWithElbow far{};
  far.carPos[0][0] = far.carPos[1][1] = far.carPos[2][2] = 1;
  far.carPos[2][3] = 99999;
  RETURN_ID_var r = t.middle->moveLinearCartesianAbs(far);
  EXPECT_EQ(r->id, c.cartesian ? kBadArgument : kNotImplemented);
  EXPECT_EQ(std::string(r->comment), sjisText(c.cartesian ? Text::cartesianRange : Text::notImplemented));
  EXPECT_TRUE(near(joints(t), start, 1e-9)) << "a refused move does not move the arm";

  // One motion runs, eight wait, the tenth is refused; the queue is full.
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(5))->id, 0);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(move(t, i % 2 == 0 ? c.goal : start), 0) << "move " << i;
  }
  EXPECT_EQ(move(t, c.goal, &comment), kFullMotionQueue);
  EXPECT_EQ(comment, sjisText(Text::motionQueueFull));
  const std::uint32_t full = stateWord(t);
  EXPECT_EQ(full & (kServoOn | kMoving | kAlarm | kQueueFull), kServoOn | kMoving | kAlarm | kQueueFull) << full;

  // Every refusal the simulator saw is listed, oldest first.
  AlarmSeq_var alarms;
  EXPECT_EQ(RETURN_ID_var(t.common->getActiveAlarm(alarms.out()))->id, 0);
  std::vector<ULONG> codes;
  for (CORBA::ULong i = 0; i < alarms->length(); ++i) {
    codes.push_back(alarms[i].code);
    EXPECT_EQ(alarms[i].type, FAULT);
    EXPECT_FALSE(std::string(alarms[i].description).empty());
  }
  const std::vector<ULONG> expected = c.cartesian ? std::vector<ULONG>{1, 2, 3, 4} : std::vector<ULONG>{1, 2, 4};
  EXPECT_EQ(codes, expected);
  if (alarms->length() > 0) {
    EXPECT_NE(sjisToUtf8(std::string(alarms[0].description)).find("全軸サーボがOFFです。"), std::string::npos);
  }

  // Stop drops the queue; clearing empties the list.
  EXPECT_EQ(RETURN_ID_var(t.middle->stop())->id, 0);
  ASSERT_TRUE(waitIdle(t));
  EXPECT_EQ(stateWord(t) & kQueueFull, 0u);
  EXPECT_EQ(RETURN_ID_var(t.common->clearAlarms())->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.common->getActiveAlarm(alarms.out()))->id, 0);
  EXPECT_EQ(alarms->length(), 0u);
  EXPECT_EQ(stateWord(t), kServoOn);
}

TEST_P(LiveModels, MovesReturnAtOnceWithFeedbackDuringTheMotionPauseResumeAndStop) {
  const LiveCase& c = GetParam();
  Session s(orbs.orb(), *c.model, Host::standalone, {}, {liveOption(*c.model)});
  auto sim = s.simulator(c.program, true);
  const Target t = s.target();
  const Joints start = joints(t);
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(15))->id, 0);

  ASSERT_EQ(move(t, c.goal), 0);
  EXPECT_NE(stateWord(t) & kMoving, 0u) << "the move returned before the motion ended";
  // Feedback during the motion: several distinct poses between start and goal.
  std::vector<Joints> seen;
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        const Joints j = joints(t);
        if (between(j, start, c.goal) && (seen.empty() || !near(j, seen.back(), 1e-12))) seen.push_back(j);
        return seen.size() >= 3;
      },
      60));

  EXPECT_EQ(RETURN_ID_var(t.middle->pause())->id, 0);
  const Joints held = joints(t);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // about twelve frames
  EXPECT_TRUE(near(joints(t), held, 1e-12)) << "paused";
  EXPECT_NE(stateWord(t) & kMoving, 0u) << "a paused motion still counts as moving";
  EXPECT_EQ(RETURN_ID_var(t.middle->resume())->id, 0);
  ASSERT_TRUE(waitIdle(t));
  EXPECT_TRUE(near(joints(t), c.goal, 1e-6));

  // Stop: the arm stays where it was when stopped.
  ASSERT_EQ(move(t, start), 0);
  ASSERT_TRUE(testsupport::waitFor([&] { return between(joints(t), c.goal, start); }, 60));
  EXPECT_EQ(RETURN_ID_var(t.middle->stop())->id, 0);
  ASSERT_TRUE(waitIdle(t));
  const Joints stopped = joints(t);
  EXPECT_TRUE(between(stopped, c.goal, start));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(near(joints(t), stopped, 1e-12));
  // With nothing to act on.
  EXPECT_EQ(RETURN_ID_var(t.middle->pause())->id, kNotReady);
  EXPECT_EQ(RETURN_ID_var(t.middle->resume())->id, kNotReady);
  EXPECT_EQ(RETURN_ID_var(t.middle->stop())->id, 0);

  if (c.cartesian) {
    // The hand pose read back and sent again does not move the arm: after a
    // joint move, then after a Cartesian move.
    ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(100))->id, 0);
    ASSERT_EQ(move(t, c.goal), 0);
    ASSERT_TRUE(waitIdle(t));
    {
      // The hand stays where it is (the joints may differ by the wire's
      // resolution, or take the arm's other elbow configuration).
      CarPosWithElbow p, q;
      ASSERT_EQ(RETURN_ID_var(t.middle->getFeedbackPosCartesian(p))->id, 0);
      EXPECT_EQ(RETURN_ID_var(t.middle->moveLinearCartesianAbs(p))->id, 0);
      ASSERT_TRUE(waitIdle(t));
      ASSERT_EQ(RETURN_ID_var(t.middle->getFeedbackPosCartesian(q))->id, 0);
      for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(q.carPos[i / 4][i % 4], p.carPos[i / 4][i % 4], i % 4 == 3 ? 0.02 : 1e-3) << "value " << i;
      }
    }
    ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedCartesian(100))->id, 0);
    CarPosWithElbow target{};
    for (int i = 0; i < 12; ++i) target.carPos[i / 4][i % 4] = c.hand[static_cast<std::size_t>(i)];
    ASSERT_EQ(RETURN_ID_var(t.middle->moveLinearCartesianAbs(target))->id, 0);
    ASSERT_TRUE(waitIdle(t));
    const Joints before = joints(t);
    for (int round = 0; round < 3; ++round) {
      CarPosWithElbow p;
      ASSERT_EQ(RETURN_ID_var(t.middle->getFeedbackPosCartesian(p))->id, 0);
      EXPECT_EQ(RETURN_ID_var(t.middle->moveLinearCartesianAbs(p))->id, 0);
      ASSERT_TRUE(waitIdle(t));
      const Joints after = joints(t);
      EXPECT_TRUE(near(after, before, 0.01)) << "round " << round << ": " << ::testing::PrintToString(after)
                                             << " after " << ::testing::PrintToString(before);
      for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(p.carPos[i / 4][i % 4], c.hand[static_cast<std::size_t>(i)], 0.01) << "value " << i;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Models, LiveModels, ::testing::ValuesIn(kCases), caseName);

TEST(LiveMode, AgainstASimulatorThatIsNotLiveCapableAnswersNotReadyAndSaysSoOnce) {
  Session s(orbs.orb(), model6Axes(), Host::standalone, {}, {liveOption(model6Axes())});
  auto sim = s.standIn();
  const Target t = s.target();
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, kNotReady);
  CORBA::ULong w = 0;
  EXPECT_EQ(RETURN_ID_var(t.common->getState(w))->id, kNotReady);
  JointPos_var p;
  EXPECT_EQ(RETURN_ID_var(t.common->getFeedbackPosJoint(p.out()))->id, kNotReady);
  const std::string log = s.componentLog();
  const std::string line = "CorvenaRTC_6Axes: live mode: the simulator at channel RV_3SD is not live-capable";
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(log.find(line), log.rfind(line)) << log;
  // Nothing but handshakes reached it.
  for (const std::string& m : sim->messages()) {
    EXPECT_EQ(m.rfind("900 ", 0), 0u) << m;
  }
}

namespace {

// Sets one parameter of the set "default" and activates it, as RT tools do.
void setParameter(RTC::RTObject_ptr rtc, const char* name, const char* value) {
  SDOPackage::Configuration_var conf = rtc->get_configuration();
  SDOPackage::ConfigurationSet_var set = conf->get_configuration_set("default");
  bool found = false;
  for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
    if (std::string(set->configuration_data[i].name) == name) {
      set->configuration_data[i].value <<= value;
      found = true;
    }
  }
  ASSERT_TRUE(found) << name << " is not listed";
  ASSERT_TRUE(conf->set_configuration_set_values(set.in()));
  ASSERT_TRUE(conf->activate_configuration_set("default"));
}

}  // namespace

static void switchedAtRunTime();

TEST(LiveMode, SwitchedAtRunTimeThroughTheConfigurationInterface) {
  try {
    switchedAtRunTime();
  } catch (const CORBA::Exception& e) {
    FAIL() << "CORBA exception " << e._name();
  }
}

static void switchedAtRunTime() {
  Session s(orbs.orb(), model6Axes());
  auto sim = s.simulator("CorvenaGUI_6Axes");
  auto named = s.simulator("CorvenaGUI_6Axes", false, {"--name", "arm2"});
  const Target t = s.target();
  const Joints goal{10, 20, 30, 0, 45, 30};
  EXPECT_EQ(move(t, goal), 0) << "classic: refused by the simulator, answered 0";
  setParameter(s.rtc(), "mode", "live");
  EXPECT_EQ(move(t, goal), kNotServoOn);
  // A bad simulator name is refused where it is set; the component keeps its channel.
  {
    SDOPackage::Configuration_var conf = s.rtc()->get_configuration();
    SDOPackage::ConfigurationSet_var set = conf->get_configuration_set("default");
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
      if (std::string(set->configuration_data[i].name) == "simulator") {
        set->configuration_data[i].value <<= "../../etc";
      }
    }
    bool accepted = true;
    try {
      accepted = conf->set_configuration_set_values(set.in());
    } catch (const SDOPackage::InvalidParameter&) {
      accepted = false;
    }
    EXPECT_FALSE(accepted);
  }
  EXPECT_EQ(move(t, goal), kNotServoOn);
  // The named simulator: servo on there only.
  setParameter(s.rtc(), "simulator", "arm2");
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(stateWord(t) & kServoOn, kServoOn);
  setParameter(s.rtc(), "simulator", "");
  EXPECT_EQ(stateWord(t) & kServoOn, 0u);
  setParameter(s.rtc(), "mode", "classic");
  EXPECT_EQ(move(t, goal), 0);
  JointPos_var p;
  EXPECT_EQ(RETURN_ID_var(t.common->getFeedbackPosJoint(p.out()))->id, 0);
  EXPECT_EQ(p->length(), 7u) << "classic feedback";
}

TEST(LiveMode, AClassicAndALiveComponentOfTwoModelsShareOneFolderTree) {
  Session s(orbs.orb(), model6Axes(), Host::daemon, {&model4Axes()}, {liveOption(model4Axes())});
  auto six = s.simulator("CorvenaGUI_6Axes");
  auto four = s.simulator("CorvenaGUI_4Axes", false, {}, &model4Axes());
  const client::Manipulator scara = client::connectManipulator(orbs.orb(), s.nameserver(), "CorvenaRTC_4Axes0", "test");
  const Target live{scara.common.in(), scara.middle.in(), model4Axes()};
  const Target classic = s.target();
  EXPECT_EQ(RETURN_ID_var(classic.common->servoON())->id, 0);
  EXPECT_EQ(RETURN_ID_var(live.common->servoON())->id, 0);
  EXPECT_EQ(move(classic, {10, 20, 30, 0, 45, 30}), 0);
  EXPECT_EQ(move(live, {10, 20, 150, 30}), 0);
  ASSERT_TRUE(waitIdle(live));
  // Both query at once from two threads, many times: each reads its own arm.
  std::atomic<int> wrong{0};
  std::thread other([&] {
    for (int i = 0; i < 200; ++i) {
      if (!near(joints(live), {10, 20, 150, 30}, 1e-6)) ++wrong;
    }
  });
  for (int i = 0; i < 20; ++i) {
    EXPECT_TRUE(near(joints(classic), {10, 20, 30, 0, 45, -30, 100}, 1e-6));
  }
  other.join();
  EXPECT_EQ(wrong.load(), 0);
}

namespace {

struct Printed {
  double stamp;
  Joints values;
};

// The lines "SeqConsumer0: SEC.NSEC [v1, v2, ...]" of the consumer's output.
std::vector<Printed> printedValues(const std::string& out) {
  std::vector<Printed> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(": "), open = line.find('['), close = line.rfind(']');
    if (line.rfind("SeqConsumer0: ", 0) != 0 || open == std::string::npos || close == std::string::npos) continue;
    Printed p;
    p.stamp = std::atof(line.substr(colon + 2, open - colon - 3).c_str());
    std::istringstream values(line.substr(open + 1, close - open - 1));
    std::string v;
    while (std::getline(values, v, ',')) p.values.push_back(std::atof(v.c_str()));
    lines.push_back(p);
  }
  return lines;
}

// The joint values of each frame in a --record file (after its header line).
std::vector<Joints> recordedFrames(const std::string& file, std::size_t joints) {
  std::vector<Joints> frames;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream cells(line);
    std::string cell;
    std::vector<double> v;
    while (std::getline(cells, cell, ',')) v.push_back(std::atof(cell.c_str()));
    if (v.size() >= 2 + joints) frames.emplace_back(v.begin() + 2, v.begin() + 2 + static_cast<long>(joints));
  }
  return frames;
}

// The printed values without the heartbeat's repeats: a value equal to the
// one before it, written a second or more after it.
std::vector<Printed> withoutRepeats(const std::vector<Printed>& printed) {
  std::vector<Printed> kept;
  for (const Printed& p : printed) {
    if (!kept.empty() && near(p.values, kept.back().values, 1e-12) && p.stamp - kept.back().stamp >= 0.99) continue;
    kept.push_back(p);
  }
  return kept;
}

// Connects two data ports for pull, as a tool does.
RTC::ReturnCode_t connectPull(RTC::PortService_ptr out, RTC::PortService_ptr in) {
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("corvena_pull");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  prof.ports[0] = RTC::PortService::_duplicate(out);
  prof.ports[1] = RTC::PortService::_duplicate(in);
  prof.properties.length(2);
  prof.properties[0].name = CORBA::string_dup("dataport.dataflow_type");
  prof.properties[0].value <<= "pull";
  prof.properties[1].name = CORBA::string_dup("dataport.interface_type");
  prof.properties[1].value <<= "corba_cdr";
  return out->connect(prof);
}

// The component's mode: classic (its moves block to the motion's end) or live.
class StatePortsModes : public ::testing::TestWithParam<std::string> {};

}  // namespace

// In both modes, at the component's own context rate: the idle pose, then
// every frame of the motion in order, each once, ending at the goal; while
// the arm rests only the heartbeat repeats the pose, a second after it was
// last written.
TEST_P(StatePortsModes, StreamAMotionFrameByFrameEndingAtTheGoal) {
  const ModelDescription& model = model6Axes();
  const bool live = GetParam() == "live";
  Session s(orbs.orb(), model, Host::standalone, {},
            live ? std::vector<std::string>{liveOption(model)} : std::vector<std::string>{});
  const std::string record = s.root().root() + "/record.csv";
  auto sim = s.simulator("CorvenaGUI_6Axes", true, {"--record", record});
  // The consumer in its own manager, registered in the same naming service.
  const auto consumerProcess = s.launch("SeqConsumerComp", "consumer.log", {"exec_cxt.periodic.rate:500"});
  Process& consumer = *consumerProcess;
  RTC::RTObject_var in = s.waitForComponent("SeqConsumer0", consumer);
  ASSERT_FALSE(CORBA::is_nil(in)) << consumer.out();
  RTC::PortService_var from = testsupport::findPort(s.rtc(), "jointPosition");
  RTC::PortService_var to = testsupport::findPort(in, "in");
  ASSERT_FALSE(CORBA::is_nil(from) || CORBA::is_nil(to));
  ASSERT_EQ(testsupport::connectPorts(from, to), RTC::RTC_OK);
  ASSERT_EQ(testsupport::activate(in), RTC::RTC_OK);
  ASSERT_EQ(testsupport::activate(s.rtc()), RTC::RTC_OK);

  const Target t = s.target();
  // The idle arm: its pose.
  ASSERT_TRUE(testsupport::waitFor([&] { return !printedValues(consumer.out()).empty(); }, 60)) << consumer.out();

  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(RETURN_ID_var(t.middle->setSpeedJoint(50))->id, 0);
  const Joints goal{10, 20, 30, 0, 45, 30};
  ASSERT_EQ(move(t, goal), 0);  // classic: returns at the motion's end, the module lock held meanwhile
  ASSERT_TRUE(waitIdle(t));
  // The goal, then its heartbeat.
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        const auto p = printedValues(consumer.out());
        return p.size() >= 2 && near(p.back().values, goal, 1e-6) && near(p[p.size() - 2].values, goal, 1e-6);
      },
      60))
      << consumer.out();

  const std::vector<Printed> all = printedValues(consumer.out());
  const std::vector<Printed> printed = withoutRepeats(all);
  // The frames whose joints changed: a motion's first frame shows the start pose.
  const std::vector<Joints> recorded = recordedFrames(record, 6);
  ASSERT_FALSE(recorded.empty());
  const Joints start = recorded.front();
  EXPECT_TRUE(near(printed.front().values, start, 1e-4));
  std::vector<Joints> frames;
  for (const Joints& f : recorded) {
    if (!near(f, frames.empty() ? start : frames.back(), 1e-9)) frames.push_back(f);
  }
  ASSERT_GE(frames.size(), 10u);
  ASSERT_EQ(printed.size(), frames.size() + 1) << consumer.out();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_TRUE(near(printed[i + 1].values, frames[i], 0.01))
        << "frame " << i << ": " << ::testing::PrintToString(printed[i + 1].values) << " recorded "
        << ::testing::PrintToString(frames[i]);
    EXPECT_GT(printed[i + 1].stamp, printed[i].stamp) << "frame times increase";
  }
  EXPECT_TRUE(near(printed.back().values, goal, 1e-6));
  // The goal's heartbeat: a second after the goal was written, not much later.
  const Printed& beat = all.back();
  const double gap = beat.stamp - printed.back().stamp;
  EXPECT_GE(gap, 0.99);
  EXPECT_LT(gap, 2.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, StatePortsModes, ::testing::Values("classic", "live"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// A reader connected long after the last motion learns the pose: a push
// reader at once (each time it connects), a pull reader within a second.
TEST(StatePorts, AReaderConnectedLateLearnsThePose) {
  const ModelDescription& model = model6Axes();
  Session s(orbs.orb(), model);
  auto sim = s.simulator("CorvenaGUI_6Axes");
  const auto consumerProcess = s.launch("SeqConsumerComp", "consumer.log", {"exec_cxt.periodic.rate:500"});
  Process& consumer = *consumerProcess;
  RTC::RTObject_var in = s.waitForComponent("SeqConsumer0", consumer);
  ASSERT_FALSE(CORBA::is_nil(in)) << consumer.out();
  RTC::PortService_var from = testsupport::findPort(s.rtc(), "jointPosition");
  RTC::PortService_var to = testsupport::findPort(in, "in");
  ASSERT_FALSE(CORBA::is_nil(from) || CORBA::is_nil(to));
  ASSERT_EQ(testsupport::activate(in), RTC::RTC_OK);
  ASSERT_EQ(testsupport::activate(s.rtc()), RTC::RTC_OK);
  const Target t = s.target();
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  const Joints goal{-20, 15, 70, 5, 40, -10};
  ASSERT_EQ(move(t, goal), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  using Clock = std::chrono::steady_clock;
  auto firstValueAfter = [&](std::size_t before) {
    const auto t0 = Clock::now();
    std::vector<Printed> p;
    testsupport::waitFor([&] { return (p = printedValues(consumer.out())).size() > before; }, 10);
    EXPECT_GT(p.size(), before) << consumer.out();
    if (p.size() > before) EXPECT_TRUE(near(p[before].values, goal, 1e-6)) << consumer.out();
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  // Push: at once, every time; a heartbeat alone would mostly come later.
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    const std::size_t before = printedValues(consumer.out()).size();
    ASSERT_EQ(testsupport::connectPorts(from, to), RTC::RTC_OK);
    EXPECT_LT(firstValueAfter(before), 0.5);
    ASSERT_EQ(from->disconnect_all(), RTC::RTC_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Pull: within the heartbeat.
  const std::size_t before = printedValues(consumer.out()).size();
  ASSERT_EQ(connectPull(from, to), RTC::RTC_OK);
  EXPECT_LT(firstValueAfter(before), 1.5);
}

TEST(LiveMode, WithoutItsSimulatorAnswersNotReadyAndReconnectsWhenItIsBack) {
  const ModelDescription& model = model4Axes();
  Session s(orbs.orb(), model, Host::standalone, {}, {liveOption(model)});
  const Target t = s.target();
  auto sim = s.simulator("CorvenaGUI_4Axes");
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.middle->setHome(toJointPos({1, 2, 3, 4})))->id, 0);
  sim.reset();  // gone: the live connection breaks
  EXPECT_EQ(RETURN_ID_var(t.middle->setHome(toJointPos({5, 6, 7, 8})))->id, kNotReady);
  // The getters answer what the simulator holds: nothing without it.
  JointPos_var home;
  EXPECT_EQ(RETURN_ID_var(t.middle->getHome(home.out()))->id, kNotReady);
  EXPECT_EQ(home->length(), 0u);
  CORBA::ULong w = 0;
  EXPECT_EQ(RETURN_ID_var(t.common->getState(w))->id, kNotReady);
  sim = s.simulator("CorvenaGUI_4Axes");  // a new one: servo off again, its own home
  EXPECT_EQ(stateWord(t) & kServoOn, 0u);
  EXPECT_EQ(RETURN_ID_var(t.middle->getHome(home.out()))->id, 0);
  ASSERT_EQ(home->length(), 4u);
  for (CORBA::ULong i = 0; i < 4; ++i) EXPECT_EQ(home[i], 0) << i;
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(stateWord(t) & kServoOn, kServoOn);
}
