// The live controller of the engine: motions as values advanced one step per
// frame, outcomes, the motion queue, pause, resume, stop, active alarms and the
// live status record. No sockets, no windows.
#include "TestSupport.h"
#include "link/CommandCodes.h"
#include "models/Models.h"
#include "shell/ArmModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvena {
namespace {

using test::cmd;
using test::Rig;

// A command in the units a person would write, such as degrees or millimetres; values() turns it
// into what the engine takes, so the tables below stay readable.
struct Command {
  int code;
  std::vector<double> values;  // physical
};

// The code goes into slot 0 unscaled and the values follow from slot 1, each scaled and rounded,
// so with a wire in hundredths 30 becomes 3000 and anything finer is lost. Slots without a value
// stay zero, which lets a case leave out trailing values. The list must fit behind the code slot,
// as the loop writes without checking a bound.
CommandValues values(const Command& c) {
  CommandValues v{};
  v[0] = c.code;
  for (std::size_t k = 0; k < c.values.size(); ++k) v[k + 1] = std::round(c.values[k] * kWireScale);
  return v;
}

// An engine driven the way the frame loop drives it: live commands, then one
// frame per call of frame() (a motion step, or an idle frame).
struct LiveRig : Rig {
  using Rig::Rig;
  // Returns as soon as the engine has judged the command; an accepted motion has drawn nothing yet
  // and needs frame() or runOut() to advance.
  Outcome live(const Command& c) { return engine.command(values(c), Origin::live); }
  // Runs a motion to its end before returning, so its frames are already in `frames` afterwards,
  // unlike with live().
  void classic(const Command& c) { send(values(c)); }
  // A paused arm is not stepping, so it takes the idle branch just as a resting one does; its
  // frames are recorded with motion false.
  void frame() {
    if (engine.stepping())
      stepMotion();
    else
      drawFrame(false);
  }
  // Frames until the arm is idle; the number of motion frames drawn.
  int runOut() {
    // Runs through queued motions as well, since the engine stays busy until the queue is empty.
    // The guard keeps a motion that never ends from hanging the test run; the check after the loop
    // then reports it.
    int motionFrames = 0;
    for (int guard = 0; engine.busy() && guard < 1000000; ++guard) {
      // Read before the frame is drawn: the frame that completes a motion also ends the stepping,
      // so asking afterwards would miss the last one.
      const bool stepping = engine.stepping();
      frame();
      motionFrames += stepping;
    }
    EXPECT_FALSE(engine.busy());
    return motionFrames;
  }
  // Leaves out the idle frames, so a run that was paused can be compared index by index with one
  // that was not.
  std::vector<test::DrawnFrame> motionFrames() const {
    std::vector<test::DrawnFrame> out;
    for (const auto& f : frames)
      if (f.motion) out.push_back(f);
    return out;
  }
};

// The model of a catalogue key.
const ArmModel& modelNamed(const std::string& key) {
  const ArmModel* model = findArmModel(key);
  // A mistyped key in a case table stops that test with the key in its message instead of
  // dereferencing null.
  if (model == nullptr) throw std::invalid_argument("no arm model " + key);
  return *model;
}

// ---------------------------------------------------------------- a live motion is the classic motion

struct SameMotionCase {
  // Becomes the suffix of the generated test name, so it must be unique within its suite and hold
  // only characters GoogleTest accepts there, without spaces or hyphens.
  const char* name;
  const char* model;
  std::vector<Command> setup;  // sent the classic way first
  Command motion;
};

class LiveMotionEqualsClassic : public ::testing::TestWithParam<SameMotionCase> {};

// Brings two rigs to the same state, runs the motion the classic way on one and live on the other,
// and compares each drawn frame. The comparison is by bytes, with no tolerance: both ways must do
// the same arithmetic in the same order, and even a zero of the other sign would fail.
TEST_P(LiveMotionEqualsClassic, FrameForFrame) {
  const SameMotionCase& c = GetParam();
  LiveRig a(modelNamed(c.model)), b(modelNamed(c.model));
  for (const Command& s : c.setup) {
    a.classic(s);
    b.classic(s);
  }
  // Setup motions draw frames too; dropping them makes index 0 the first frame of the motion under
  // test on both rigs.
  a.frames.clear();
  b.frames.clear();
  a.classic(c.motion);
  ASSERT_EQ(b.live(c.motion), Outcome::done);
  EXPECT_TRUE(b.frames.empty());  // accepted: nothing drawn yet
  EXPECT_EQ(b.runOut(), int(a.frames.size()));
  // Keeps the comparison from passing on two empty or very short runs.
  ASSERT_GT(a.frames.size(), 30u);
  const auto drawn = b.motionFrames();
  ASSERT_EQ(drawn.size(), a.frames.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    EXPECT_EQ(std::memcmp(&drawn[i].joints, &a.frames[i].joints, sizeof(JointVector)), 0) << "step " << i;
    EXPECT_EQ(std::memcmp(&drawn[i].hand, &a.frames[i].hand, sizeof(Vec3f)), 0) << "step " << i;
  }
  // The end state has to agree as well, because the next motion starts from it: the step count
  // reported for the motion and the stored orientation angles.
  EXPECT_EQ(b.engine.lastMotion().stepCount, a.engine.lastMotion().stepCount);
  EXPECT_EQ(std::memcmp(&b.engine.state().orientation.angles, &a.engine.state().orientation.angles,
                        sizeof(a.engine.state().orientation.angles)),
            0);
}

const Command servoOn{code::servoON, {}};

// In the circles the first three values are the point passed through and values 6 to 8 the end
// point. SixAxisCircle starts at (300, 0, 400), passes (300, 100, 500) and ends at (300, 0, 600):
// half a circle of radius 100 about (300, 0, 500). Its setup line matters, since the start point
// is wherever the hand stands.
INSTANTIATE_TEST_SUITE_P(
    Motions, LiveMotionEqualsClassic,
    ::testing::Values(
        SameMotionCase{"SixAxisJoint", "6Axes", {servoOn}, {code::movePTPJointAbs, {30, 10, 100, 5, 80, -20}}},
        SameMotionCase{"SixAxisLine", "6Axes", {servoOn}, {code::moveLinearCartesianAbs, {300, 100, 400, 0, 180, 0}}},
        SameMotionCase{
            "SixAxisPtpCartesian", "6Axes", {servoOn}, {code::movePTPCartesianAbs, {300, -100, 500, 0, 180, 0}}},
        SameMotionCase{"SixAxisCircle",
                       "6Axes",
                       {servoOn, {code::moveLinearCartesianAbs, {300, 0, 400, 0, 180, 0}}},
                       {code::moveCircularCartesianAbs, {300, 100, 500, 0, 0, 0, 300, 0, 600}}},
        SameMotionCase{
            "SixAxisGoHome", "6Axes", {servoOn, {code::movePTPJointAbs, {40, 0, 90, 0, 90, 0}}}, {code::goHome, {}}},
        SameMotionCase{"ScaraLineTurningTheHand",
                       "4Axes",
                       {servoOn, {code::moveLinearCartesianAbs, {200, 150, 100, 0, 0, 30}}},
                       {code::moveLinearCartesianRel, {0, 0, 0, 0, 0, 60}}},
        SameMotionCase{"ScaraCircle",
                       "4Axes",
                       {servoOn, {code::moveLinearCartesianAbs, {300, 0, 100, 0, 0, 0}}},
                       {code::moveCircularCartesianAbs, {250, 50, 100, 0, 0, 0, 200, 0, 100, 0, 0, 45}}},
        SameMotionCase{"TwoAxisCircleInTheJointPlane",
                       "2Axes",
                       {servoOn},
                       {code::moveCircularCartesianAbs, {50, 50, 0, 0, 0, 0, 90, 30, 0}}},
        SameMotionCase{"SingleAxisJoint", "1Axis", {servoOn}, {code::movePTPJointAbs, {150}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- outcomes

struct OutcomeCase {
  const char* name;
  const char* model;
  std::vector<Command> setup;  // live
  Command command;
  Outcome outcome;
  // Given apart from the outcome because some refusals, such as notOffered, show no alarm at all.
  int alarmShown;  // the code of the alarm lines afterwards (0: none)
};

class LiveOutcomes : public ::testing::TestWithParam<OutcomeCase> {};

// Sends one command to an idle arm and checks everything its outcome implies: whether the arm is
// busy, whether the joints stayed put, which active alarm was raised and what the next frame
// shows. A new case must have a setup whose commands are all accepted.
TEST_P(LiveOutcomes, PerModel) {
  const OutcomeCase& c = GetParam();
  LiveRig rig(modelNamed(c.model));
  for (const Command& s : c.setup) ASSERT_EQ(rig.live(s), Outcome::done) << s.code;
  rig.runOut();
  const JointVector before = rig.engine.state().jointAngle;
  EXPECT_EQ(rig.live(c.command), c.outcome);
  // An ignored command is not counted as a refusal: it has no effect to refuse, and it raises no
  // alarm.
  const bool refused = c.outcome != Outcome::done && c.outcome != Outcome::ignored;
  // Relies on the numeric order of the codes: the line and point-to-point motions lie in one
  // unbroken range, while the circle has a code outside it and is named separately. Gripper
  // commands are not motions here, as these rigs have no gripper fitted.
  const bool motion = (c.command.code >= code::moveLinearCartesianAbs && c.command.code <= code::movePTPJointRel) ||
                      c.command.code == code::moveCircularCartesianAbs;
  EXPECT_EQ(rig.engine.busy(), motion && c.outcome == Outcome::done) << "a motion accepted runs; nothing else does";
  if (refused) {
    EXPECT_EQ(rig.engine.state().jointAngle, before);
  }
  // Covers the outcomes in this table that raise an alarm. A full queue raises one too, but cannot
  // occur with an idle arm and is tested further down.
  const bool alarm =
      c.outcome == Outcome::servoOff || c.outcome == Outcome::jointLimit || c.outcome == Outcome::cartesianLimit;
  ASSERT_EQ(rig.engine.activeAlarms().size(), alarm ? 1u : 0u);
  if (alarm) {
    // The active alarm carries the number of the outcome itself, so renumbering Outcome would
    // change the alarm codes clients see.
    EXPECT_EQ(rig.engine.activeAlarms()[0].code, static_cast<int>(c.outcome));
  }
  // Alarm lines belong to a drawn frame, so one has to be drawn before rig.last can show them.
  rig.frame();
  if (c.alarmShown == 0) {
    EXPECT_TRUE(rig.last.alarmLines.empty());
  } else {
    ASSERT_EQ(rig.last.alarmLines.size(), 2u);
    EXPECT_EQ(rig.last.alarmLines[0].text, "AlarmError" + std::to_string(c.alarmShown) + ":");
  }
}

// The limit cases sit on either side of a check. For the six-axis arm x = 1200 is inside the
// Cartesian box of 1500 but out of reach, which counts as a joint limit, while x = 1600 fails the
// box itself. SixAxisSetHomeOutside gives joint 2 an angle of 150 against an upper limit of 135
// and is refused with the servo off, so setHome checks limits without needing the servo. The
// single axis ends at 200, hence 201.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiveOutcomes,
    ::testing::Values(
        OutcomeCase{"SixAxisMotionAccepted",
                    "6Axes",
                    {servoOn},
                    {code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}},
                    Outcome::done,
                    0},
        OutcomeCase{
            "SixAxisServoOff", "6Axes", {}, {code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}}, Outcome::servoOff, 1},
        OutcomeCase{"SixAxisGripperServoOff", "6Axes", {}, {code::closeGripper, {}}, Outcome::servoOff, 1},
        OutcomeCase{"SixAxisJointLimit",
                    "6Axes",
                    {servoOn},
                    {code::movePTPJointAbs, {175, 0, 90, 0, 90, 0}},
                    Outcome::jointLimit,
                    2},
        OutcomeCase{"SixAxisUnreachable",
                    "6Axes",
                    {servoOn},
                    {code::moveLinearCartesianAbs, {1200, 0, 600, 0, 180, 0}},
                    Outcome::jointLimit,
                    2},
        OutcomeCase{"SixAxisCartesianLimit",
                    "6Axes",
                    {servoOn},
                    {code::moveLinearCartesianAbs, {1600, 0, 600, 0, 180, 0}},
                    Outcome::cartesianLimit,
                    3},
        OutcomeCase{
            "SixAxisSetHomeOutside", "6Axes", {}, {code::setHome, {0, 150, 90, 0, 90, 0}}, Outcome::jointLimit, 2},
        OutcomeCase{"SixAxisSetting", "6Axes", {}, {code::setSpeedJoint, {20}}, Outcome::done, 0},
        OutcomeCase{"SixAxisQuery", "6Axes", {}, {code::getState, {}}, Outcome::done, 0},
        OutcomeCase{"SixAxisPauseWhileIdle", "6Axes", {servoOn}, {code::pause, {}}, Outcome::ignored, 0},
        OutcomeCase{"SixAxisStopWhileIdle", "6Axes", {servoOn}, {code::stop, {}}, Outcome::ignored, 0},
        OutcomeCase{"SixAxisNoSuchCode", "6Axes", {}, {999, {}}, Outcome::ignored, 0},
        OutcomeCase{"ScaraCartesianLimit",
                    "4Axes",
                    {servoOn},
                    {code::moveLinearCartesianAbs, {300, 0, -10, 0, 0, 0}},
                    Outcome::cartesianLimit,
                    3},
        OutcomeCase{"ScaraUnreachable",
                    "4Axes",
                    {servoOn},
                    {code::movePTPCartesianAbs, {1200, 0, 100, 0, 0, 0}},
                    Outcome::jointLimit,
                    2},
        OutcomeCase{
            "ScaraJointLimit", "4Axes", {servoOn}, {code::movePTPJointAbs, {0, 0, 250, 0}}, Outcome::jointLimit, 2},
        OutcomeCase{"TwoAxisLineNotOffered",
                    "2Axes",
                    {servoOn},
                    {code::moveLinearCartesianAbs, {100, 0, 0, 0, 0, 0}},
                    Outcome::notOffered,
                    0},
        OutcomeCase{"TwoAxisCircleAccepted",
                    "2Axes",
                    {servoOn},
                    {code::moveCircularCartesianAbs, {50, 50, 0, 0, 0, 0, 90, 30, 0}},
                    Outcome::done,
                    0},
        OutcomeCase{"TwoAxisJointLimit", "2Axes", {servoOn}, {code::movePTPJointAbs, {250, 0}}, Outcome::jointLimit, 2},
        OutcomeCase{"SingleAxisCircleNotOffered",
                    "1Axis",
                    {servoOn},
                    {code::moveCircularCartesianAbs, {1, 0, 0, 0, 0, 0, 2}},
                    Outcome::notOffered,
                    0},
        OutcomeCase{"SingleAxisPtpCartesianNotOffered",
                    "1Axis",
                    {servoOn},
                    {code::movePTPCartesianAbs, {1, 0, 0}},
                    Outcome::notOffered,
                    0},
        OutcomeCase{
            "SingleAxisSpeedCartesianNotOffered", "1Axis", {}, {code::setSpeedCartesian, {50}}, Outcome::notOffered, 0},
        OutcomeCase{
            "SingleAxisJointLimit", "1Axis", {servoOn}, {code::movePTPJointAbs, {201}}, Outcome::jointLimit, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- queue, pause, resume, stop

class LiveSixAxis : public ::testing::Test {
 protected:
  LiveRig rig{sixAxisModel()};
  // Each test starts with the servo on and no frame drawn, because a live servoON only changes
  // state; the status test further down counts its frames from there.
  void SetUp() override { ASSERT_EQ(rig.live(servoOn), Outcome::done); }
  // The index counts from 0 and the result is in the units commands use, so joint(0) is what the
  // comments call joint 1.
  double joint(int i) const { return rig.outside(i); }
};

TEST_F(LiveSixAxis, QueueTakesEightAndRefusesTheNinthWithoutQueueingIt) {
  // Starts at once on the idle arm and takes no place in the queue, so eight more fit behind it.
  ASSERT_EQ(rig.live({code::movePTPJointAbs, {1, 0, 90, 0, 90, 0}}), Outcome::done);  // runs
  for (int k = 0; k < kMotionQueueCapacity; ++k)
    ASSERT_EQ(rig.live({code::movePTPJointRel, {1, 0, 0, 0, 0, 0}}), Outcome::done) << k;
  EXPECT_EQ(rig.engine.queued(), 8);
  EXPECT_NE(rig.engine.liveStatus().state & state::queueFull, 0u);
  // The 50 degrees make a wrongly queued motion visible: the arm would end at 59 instead of 9.
  EXPECT_EQ(rig.live({code::movePTPJointRel, {50, 0, 0, 0, 0, 0}}), Outcome::queueFull);
  EXPECT_EQ(rig.engine.queued(), 8);
  ASSERT_EQ(rig.engine.activeAlarms().size(), 1u);
  EXPECT_EQ(rig.engine.activeAlarms()[0].code, static_cast<int>(Outcome::queueFull));
  // Nine motions of 31 frames, each relative to the pose at its start.
  EXPECT_EQ(rig.runOut(), 9 * 31);
  // 1 from the absolute motion plus eight times 1. Had the relative motions been resolved when
  // they were queued, each would have been worked out from the same pose and the sum would not
  // come out at 9.
  EXPECT_NEAR(joint(0), 9, 1e-9);
  rig.frame();
  ASSERT_EQ(rig.last.alarmLines.size(), 2u);
  EXPECT_EQ(rig.last.alarmLines[0].text, "AlarmError4:");
}

TEST_F(LiveSixAxis, QueuedMotionRefusedAtItsStartRaisesItsAlarmAndDropsTheRest) {
  ASSERT_EQ(rig.live({code::movePTPJointAbs, {100, 0, 90, 0, 90, 0}}), Outcome::done);
  // Checked when it starts: 100 + 100 is past joint 1's limit of 170.
  ASSERT_EQ(rig.live({code::movePTPJointRel, {100, 0, 0, 0, 0, 0}}), Outcome::done);
  // Valid on its own, yet it must not run: it was planned to follow a motion that never took
  // place.
  ASSERT_EQ(rig.live({code::movePTPJointAbs, {0, 0, 90, 0, 90, 0}}), Outcome::done);
  EXPECT_EQ(rig.engine.queued(), 2);
  int refusals = 0;
  // A queued command was already answered with done when it was accepted, so this callback is how
  // its later refusal is learnt. It gets the refused command, the reason and the number of motions
  // dropped behind it, here 1. It refers to a local of this test, so no frame may run after the
  // body ends.
  rig.engine.setQueuedRefusalCallback([&](const CommandValues& v, Outcome o, int dropped) {
    ++refusals;
    EXPECT_EQ(v[0], code::movePTPJointRel);
    EXPECT_EQ(o, Outcome::jointLimit);
    EXPECT_EQ(dropped, 1);
  });
  // The refused motion draws no motion frame, not even one at its starting pose.
  EXPECT_EQ(rig.runOut(), 31);  // only the first ran
  EXPECT_EQ(refusals, 1);
  EXPECT_NEAR(joint(0), 100, 1e-9);
  EXPECT_EQ(rig.engine.queued(), 0);
  ASSERT_EQ(rig.engine.activeAlarms().size(), 1u);
  EXPECT_EQ(rig.engine.activeAlarms()[0].code, static_cast<int>(Outcome::jointLimit));
  // A refusal at the start of a queued motion sets the classic alarm state as well as the active
  // alarm.
  EXPECT_EQ(rig.alarm(), alarmJointLimit);
}

// A pause must leave no trace in the motion. A second rig runs the same move without a break, and
// after the resume both must have drawn the same motion frames, byte for byte.
TEST_F(LiveSixAxis, PauseHoldsTheStepAndResumeEndsAtTheGoalWithTheSameSteps) {
  const Command move{code::movePTPJointAbs, {60, 20, 100, 10, 70, 30}};
  LiveRig reference(sixAxisModel());
  reference.classic(servoOn);
  reference.frames.clear();
  reference.classic(move);

  ASSERT_EQ(rig.live(move), Outcome::done);
  for (int i = 0; i < 12; ++i) rig.frame();
  ASSERT_EQ(rig.live({code::pause, {}}), Outcome::done);
  EXPECT_EQ(rig.live({code::pause, {}}), Outcome::ignored);  // already paused
  const JointVector held = rig.engine.state().jointAngle;
  const LiveStatus paused = rig.engine.liveStatus();
  EXPECT_NE(paused.state & state::moving, 0u);
  // The first frame draws step 0, so twelve frames end on step 11.
  EXPECT_EQ(paused.step, 11);
  for (int i = 0; i < 200; ++i) {
    rig.frame();
    ASSERT_EQ(rig.engine.state().jointAngle, held) << "frame " << i;
    // Frames go on being drawn during the pause, but as idle ones, which is why motionFrames() can
    // filter them out below.
    ASSERT_FALSE(rig.frames.back().motion);
  }
  EXPECT_EQ(rig.engine.liveStatus().step, 11);
  ASSERT_EQ(rig.live({code::resume, {}}), Outcome::done);
  EXPECT_EQ(rig.live({code::resume, {}}), Outcome::ignored);
  rig.runOut();
  const auto drawn = rig.motionFrames();
  ASSERT_EQ(drawn.size(), reference.frames.size());
  for (std::size_t i = 0; i < drawn.size(); ++i)
    ASSERT_EQ(std::memcmp(&drawn[i].joints, &reference.frames[i].joints, sizeof(JointVector)), 0) << i;
  EXPECT_EQ(rig.engine.state().jointAngle, reference.engine.state().jointAngle);
}

struct StopCase {
  const char* name;
  int code;
  // Both codes end the motion in the same way; they differ only in whether the servo is still on
  // afterwards.
  bool servoAfter;
};

// LiveSixAxis is a plain fixture, so the parameter comes in through WithParamInterface; SetUp()
// still turns the servo on before each case.
class LiveStop : public LiveSixAxis, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LiveStop, EndsWhereTheArmStandsAndDropsTheQueue) {
  // One motion running and one waiting, so the stop has both a motion to cut short and a queue to
  // empty.
  ASSERT_EQ(rig.live({code::moveLinearCartesianAbs, {300, 100, 400, 0, 180, 0}}), Outcome::done);
  ASSERT_EQ(rig.live({code::movePTPJointAbs, {0, 0, 90, 0, 90, 0}}), Outcome::done);
  for (int i = 0; i < 10; ++i) rig.frame();
  const JointVector at = rig.engine.state().jointAngle;
  ASSERT_EQ(rig.live({GetParam().code, {}}), Outcome::done);
  EXPECT_FALSE(rig.engine.busy());
  EXPECT_EQ(rig.engine.queued(), 0);
  EXPECT_EQ(rig.engine.state().servoOn, GetParam().servoAfter);
  // The goal is drawn back to the present pose, for the joints and for the hand's target point. If
  // the old goal were kept, the state would still name a place the arm never reached.
  EXPECT_EQ(rig.engine.state().goalJointAngle, at);
  const Vec3f hand = rig.engine.handRobot(), target = rig.engine.state().targetPoint;
  EXPECT_EQ(std::memcmp(&hand, &target, sizeof hand), 0);
  // Further frames show that nothing resumes, neither the rest of the line nor the motion that was
  // queued.
  for (int i = 0; i < 50; ++i) rig.frame();
  EXPECT_EQ(rig.engine.state().jointAngle, at);
  const LiveStatus st = rig.engine.liveStatus();
  EXPECT_EQ(st.state & state::moving, 0u);
  EXPECT_EQ(st.stepCount, 0);
  // Dropping the queue on request is not a fault, so unlike a refused queued motion it raises no
  // alarm.
  EXPECT_EQ(rig.engine.activeAlarms().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Codes, LiveStop,
                         ::testing::Values(StopCase{"Stop", code::stop, true},
                                           StopCase{"ServoOff", code::servoOFF, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The origin of a command decides, not its code: the same three codes that act on a live motion
// are ignored from a classic connection, even while a live motion is running.
TEST_F(LiveSixAxis, ClassicConnectionsKeepIgnoringPauseResumeStop) {
  rig.live({code::movePTPJointAbs, {30, 0, 90, 0, 90, 0}});
  rig.frame();
  for (int c : {code::pause, code::resume, code::stop})
    EXPECT_EQ(rig.engine.command(cmd(c), Origin::classic), Outcome::ignored) << c;
  EXPECT_TRUE(rig.engine.stepping());
}

// ---------------------------------------------------------------- alarms and the status record

TEST_F(LiveSixAxis, AlarmsStayUntilClearedAndTheLinesShowTheNewest) {
  // Two different refusals, so the order can be checked: the record lists the older alarm first,
  // code 2 and then 3, while the drawn lines show only the newest.
  EXPECT_EQ(rig.live({code::movePTPJointAbs, {175, 0, 90, 0, 90, 0}}), Outcome::jointLimit);
  EXPECT_EQ(rig.live({code::moveLinearCartesianAbs, {1600, 0, 600, 0, 180, 0}}), Outcome::cartesianLimit);
  // A motion accepted later clears the classic alarm state, not the active alarms.
  EXPECT_EQ(rig.live({code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}}), Outcome::done);
  EXPECT_EQ(rig.alarm(), alarmNone);
  rig.runOut();
  const LiveStatus st = rig.engine.liveStatus();
  ASSERT_EQ(st.alarms.size(), 2u);
  EXPECT_EQ(st.alarms[0].code, 2);
  EXPECT_EQ(st.alarms[1].code, 3);
  EXPECT_NE(st.alarms[1].text.find("AlarmError3:"), std::string::npos);
  EXPECT_NE(st.state & state::alarm, 0u);
  ASSERT_EQ(rig.last.alarmLines.size(), 2u);
  EXPECT_EQ(rig.last.alarmLines[0].text, "AlarmError3:");
  EXPECT_EQ(rig.live({code::clearAlarms, {}}), Outcome::done);
  // rig.last keeps the previous frame, so the cleared lines show only once a new one is drawn.
  rig.frame();
  EXPECT_TRUE(rig.engine.activeAlarms().empty());
  EXPECT_TRUE(rig.last.alarmLines.empty());
  EXPECT_EQ(rig.engine.liveStatus().state & state::alarm, 0u);
}

// Classic refusals set only the alarm state. The list of active alarms belongs to live commands,
// and a classic client has no part in filling it.
TEST_F(LiveSixAxis, ClassicRefusalsRaiseNoActiveAlarm) {
  rig.classic({code::servoOFF, {}});
  rig.classic({code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}});
  EXPECT_EQ(rig.alarm(), alarmServoOff);
  EXPECT_TRUE(rig.engine.activeAlarms().empty());
}

TEST_F(LiveSixAxis, StatusRecordDuringAMotionMovesTowardsTheGoal) {
  ASSERT_EQ(rig.live({code::movePTPJointAbs, {90, 0, 90, 0, 90, 0}}), Outcome::done);
  // Below the starting angle of 0, so the first comparison holds.
  double previous = -1;
  int samples = 0;
  while (rig.engine.busy()) {
    rig.frame();
    const LiveStatus st = rig.engine.liveStatus();
    // Holds only if nothing was drawn before the loop; a frame added to SetUp() would shift this
    // count.
    EXPECT_EQ(rig.framesDrawn(), samples + 1);  // one frame a pass (the record's frame number is the loop's)
    EXPECT_EQ(st.jointCount, 6);
    EXPECT_GE(st.joints[0], previous);
    EXPECT_EQ(st.record.line2[0], st.joints[0]);
    // The last frame already leaves the arm idle with its step counters back at zero, so these
    // checks apply only while the motion runs.
    if (rig.engine.busy()) {
      EXPECT_EQ(st.state, state::servoOn | state::moving);
      EXPECT_EQ(st.step, samples);
      EXPECT_EQ(st.stepCount, 30);
    }
    previous = st.joints[0];
    ++samples;
  }
  // A motion of 30 steps draws 31 frames, steps 0 to 30, as the start pose is drawn too.
  EXPECT_EQ(samples, 31);
  EXPECT_NEAR(previous, 90, 1e-9);
  const LiveStatus idle = rig.engine.liveStatus();
  EXPECT_EQ(idle.state, state::servoOn);
  EXPECT_EQ(idle.step, 0);
  EXPECT_EQ(idle.stepCount, 0);
  EXPECT_NEAR(idle.hand[4], 180, 1e-9);  // the commanded B, in degrees
}

// ---------------------------------------------------------------- the hand pose read back

struct PoseCase {
  const char* name;
  const char* model;
  Command motion;  // puts the arm somewhere
};

class HandPoseReadBack : public ::testing::TestWithParam<PoseCase> {};

// The status record's hand pose, sent back as a straight-line target (as the
// wire carries it, in hundredths), leaves the arm where it is.
TEST_P(HandPoseReadBack, SentAgainDoesNotMoveTheArm) {
  const PoseCase& c = GetParam();
  LiveRig rig(modelNamed(c.model));
  rig.classic(servoOn);
  rig.classic(c.motion);
  // Without this a refused motion would leave the arm at its starting pose, and the case would
  // pass without testing the pose it is named for.
  ASSERT_EQ(rig.alarm(), alarmNone);
  const JointVector before = rig.engine.state().jointAngle;
  const LiveStatus st = rig.engine.liveStatus();
  // All six pose values are sent, and values() rounds them to the wire's resolution, so the arm
  // cannot come back exactly. The 0.01 allowed for each joint below takes up that rounding.
  const Command back{code::moveLinearCartesianAbs,
                     {st.hand[0], st.hand[1], st.hand[2], st.hand[3], st.hand[4], st.hand[5]}};
  ASSERT_EQ(rig.live(back), Outcome::done);
  rig.runOut();
  for (int i = 0; i < rig.engine.model().arm.jointCount; ++i)
    EXPECT_NEAR(rig.engine.toOutside(i, rig.engine.state().jointAngle[i]), rig.engine.toOutside(i, before[i]), 0.01)
        << "joint " << i + 1;
}

// The joint moves end in orientations that no command gave, so the pose read back must describe
// what the angles produce; the straight lines end in an orientation that was commanded. Both kinds
// must survive the round trip.
INSTANTIATE_TEST_SUITE_P(
    Poses, HandPoseReadBack,
    ::testing::Values(PoseCase{"SixAxisAfterAJointMove", "6Axes", {code::movePTPJointAbs, {30, 10, 100, 5, 80, -20}}},
                      PoseCase{"SixAxisWristTurned", "6Axes", {code::movePTPJointAbs, {-45, 20, 60, 40, 30, 70}}},
                      PoseCase{"SixAxisHandDown", "6Axes", {code::moveLinearCartesianAbs, {300, 0, 400, 0, 180, 0}}},
                      PoseCase{"SixAxisTilted", "6Axes", {code::moveLinearCartesianAbs, {300, 100, 400, 30, 150, 20}}},
                      PoseCase{"ScaraAfterAJointMove", "4Axes", {code::movePTPJointAbs, {30, -40, 150, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings of the live record are those the controller holds, in the
// units the setting commands take: the model's own on a fresh arm, the new
// ones once a command changed them (and a refused one changes nothing).
TEST(LiveSettings, AreTheControllersOwnAndFollowItsCommands) {
  LiveRig rig(sixAxisModel());
  LiveStatus st = rig.engine.liveStatus();
  ASSERT_TRUE(st.hasSettings);
  // Refers into st, so it shows the changed settings once st is assigned again below; use it only
  // before that.
  const LiveSettings& fresh = st.settings;
  ASSERT_EQ(fresh.jointCount, 6);
  const double home[] = {0, 0, 90, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const JointSpec& j = sixAxisModel().joints[i];
    EXPECT_NEAR(fresh.home[i], home[i], 1e-9) << i;
    EXPECT_NEAR(fresh.jointUpper[i], j.upperLimit, 1e-9) << i;
    EXPECT_NEAR(fresh.jointLower[i], j.lowerLimit, 1e-9) << i;
    EXPECT_NEAR(fresh.maxSpeedJoint[i], j.maxSpeed, 1e-9) << i;
  }
  // Written as numbers on purpose: the loop above compares with the model's own table and would
  // follow any change made there.
  EXPECT_NEAR(fresh.jointUpper[1], 135, 1e-9);
  EXPECT_NEAR(fresh.jointUpper[2], 171, 1e-9);  // kept without the joint's 90 degree offset
  // Upper before lower for each axis, the same order setSoftLimitCartesian takes.
  const double box[] = {1500, -1500, 1500, -1500, 1500, -1500};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(fresh.cartesianLimits[k], box[k]) << k;
  // The first three rows of a 4 x 4 transform, row by row, with the translation in elements 3, 7
  // and 11.
  const double identity[] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(fresh.baseOffset[k], identity[k]) << k;

  // Pairs of upper and lower limit, joint by joint. The limits must come before the homes: 170 for
  // joint 1 is refused below because of the new limit of 160, and the home accepted before it has
  // to stay.
  rig.classic({code::setSoftLimitJoint, {160, -150, 120, -80, 150, -10, 150, -150, 110, -110, 300, -300}});
  rig.classic({code::setSoftLimitCartesian, {1000, -900, 800, -700, 600, -50}});
  rig.classic({code::setMaxSpeedJoint, {100, 90, 80, 70, 60, 50}});
  rig.classic({code::setHome, {10, 20, 30, 40, 50, 60}});
  rig.classic({code::setHome, {170, 0, 90, 0, 0, 0}});            // outside the new limits: refused
  rig.classic({code::setBaseOffset, {100, -200, 50, 0, 0, 90}});  // this arm takes no base offset
  st = rig.engine.liveStatus();
  const LiveSettings& set = st.settings;
  const double upper[] = {160, 120, 150, 150, 110, 300}, lower[] = {-150, -80, -10, -150, -110, -300};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(set.home[i], 10.0 * (i + 1), 1e-9) << i;
    EXPECT_NEAR(set.jointUpper[i], upper[i], 1e-9) << i;
    EXPECT_NEAR(set.jointLower[i], lower[i], 1e-9) << i;
    EXPECT_NEAR(set.maxSpeedJoint[i], 100 - 10.0 * i, 1e-9) << i;
  }
  const double limits[] = {1000, -900, 800, -700, 600, -50};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(set.cartesianLimits[k], limits[k], 1e-9) << k;
  for (int k = 0; k < 12; ++k) EXPECT_EQ(set.baseOffset[k], identity[k]) << k;

  LiveRig scara(scaraModel());
  scara.classic({code::setBaseOffset, {100, -200, 50, 0, 0, 90}});
  const LiveSettings& moved = scara.engine.liveStatus().settings;
  // The quarter turn fills the upper left 3 x 3 part and the offset lands in the fourth column
  // unrotated. The tolerance is needed because the cosine of 90 degrees does not come out as
  // exactly zero in floating point.
  const double turned[] = {0, -1, 0, 100, 1, 0, 0, -200, 0, 0, 1, 50};  // Trans(100, -200, 50) * Rz(90)
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(moved.baseOffset[k], turned[k], 1e-9) << k;
}

// A linear joint's limits and speed are lengths, so the settings must hand them over without any
// conversion of angles; 200 is the end of the travel in millimetres.
TEST(LiveSettings, LinearJointsAreInMillimetres) {
  LiveRig rig(singleAxisModel());
  const LiveSettings& s = rig.engine.liveStatus().settings;
  ASSERT_EQ(s.jointCount, 1);
  EXPECT_EQ(s.jointUpper[0], 200);
  EXPECT_EQ(s.jointLower[0], 0);
  EXPECT_EQ(s.maxSpeedJoint[0], 960);
}

// Two different sets of three angles can describe one orientation, so this checks that the record
// gives back the very angles that were commanded and not an equivalent set.
TEST(HandPose, IsTheCommandedOrientationAfterACartesianMove) {
  LiveRig rig(sixAxisModel());
  rig.classic(servoOn);
  rig.classic({code::moveLinearCartesianAbs, {350, -50, 500, -40, 120, 60}});
  const LiveStatus st = rig.engine.liveStatus();
  EXPECT_NEAR(st.hand[3], -40, 1e-3);
  EXPECT_NEAR(st.hand[4], 120, 1e-3);
  EXPECT_NEAR(st.hand[5], 60, 1e-3);
}

// ---------------------------------------------------------------- circles through coinciding points

struct CoincidingCase {
  const char* name;
  const char* model;
  Command approach;  // puts the hand at `start`
  Vec3f start;
  Command circle;
  // True also means the engine must report the motion as a degenerate circle.
  bool line;  // the straight-line rule applies
};

class CircleThroughCoincidingPoints : public ::testing::TestWithParam<CoincidingCase> {};

// Moves the hand to the start, sends the circle and measures how far the drawn path strays from
// the straight line between start and end. The cases with the middle point off that line prove
// that the measure would notice an arc.
TEST_P(CircleThroughCoincidingPoints, IsAStraightLine) {
  const CoincidingCase& c = GetParam();
  LiveRig rig(modelNamed(c.model));
  rig.classic(servoOn);
  rig.classic(c.approach);
  ASSERT_EQ(rig.alarm(), alarmNone);
  const Vec3f s = rig.engine.handRobot();
  ASSERT_NEAR(s.x, c.start.x, 0.01);
  ASSERT_NEAR(s.y, c.start.y, 0.01);
  ASSERT_NEAR(s.z, c.start.z, 0.01);
  rig.frames.clear();
  rig.classic(c.circle);
  ASSERT_EQ(rig.alarm(), alarmNone);
  EXPECT_EQ(rig.engine.lastMotion().degenerateCircle, c.line);
  // Values 6 to 8 are the end point. It must differ from the start, since the distance below
  // divides by the squared length between them.
  const Vec3f end{float(c.circle.values[6]), float(c.circle.values[7]), float(c.circle.values[8])};
  double off = 0;  // largest distance of a frame from the line start-end
  for (const auto& f : rig.frames) {
    const Vec3f d = end - s, p = f.hand - s;
    // Projects the hand onto the line; what remains is its distance from it. For a hand at (300,
    // 50, 500) between (300, 0, 400) and (300, 0, 600), p is (0, 50, 100), d is (0, 0, 200) and t
    // is 20000 / 40000 = 0.5, which leaves (0, 50, 0): 50 mm off.
    const float t = dot(p, d) / dot(d, d);
    off = std::max<double>(off, norm(p - t * d));
  }
  if (c.line)
    EXPECT_LT(off, 0.05);
  else
    EXPECT_GT(off, 1.0);
  EXPECT_NEAR(rig.engine.handRobot().z, end.z, 0.01);
}

// Each arm has a pair of cases with the same start and end and only the middle point changed.
// ScaraViaOffTheLine puts it at (250, 0), about 35 mm from the line between (300, 0) and (200,
// 100), far above the 1 mm threshold.
INSTANTIATE_TEST_SUITE_P(
    Cases, CircleThroughCoincidingPoints,
    ::testing::Values(CoincidingCase{"SixAxisViaAtTheHand",
                                     "6Axes",
                                     {code::moveLinearCartesianAbs, {300, 0, 400, 0, 180, 0}},
                                     {300, 0, 400},
                                     {code::moveCircularCartesianAbs, {300, 0, 400, 0, 0, 0, 300, 0, 600}},
                                     true},
                      CoincidingCase{"SixAxisViaOffTheLine",
                                     "6Axes",
                                     {code::moveLinearCartesianAbs, {300, 0, 400, 0, 180, 0}},
                                     {300, 0, 400},
                                     {code::moveCircularCartesianAbs, {300, 50, 500, 0, 0, 0, 300, 0, 600}},
                                     false},
                      CoincidingCase{"ScaraViaAtTheHand",
                                     "4Axes",
                                     {code::moveLinearCartesianAbs, {300, 0, 100, 0, 0, 0}},
                                     {300, 0, 100},
                                     {code::moveCircularCartesianAbs, {300, 0, 100, 0, 0, 0, 200, 100, 100}},
                                     true},
                      CoincidingCase{"ScaraViaOffTheLine",
                                     "4Axes",
                                     {code::moveLinearCartesianAbs, {300, 0, 100, 0, 0, 0}},
                                     {300, 0, 100},
                                     {code::moveCircularCartesianAbs, {250, 0, 100, 0, 0, 0, 200, 100, 100}},
                                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- read-outs

TEST(Readouts, AreLeftOutForAViewThatDoesNotShowThemAndNothingElseChanges) {
  // Both rigs get the same commands and differ only in the read-out setting, so any other
  // difference in their frames comes from that setting.
  LiveRig with(sixAxisModel()), without(sixAxisModel());
  without.setReadouts(false);
  for (LiveRig* r : {&with, &without}) {
    r->classic(servoOn);
    r->classic({code::moveLinearCartesianAbs, {300, 100, 400, 0, 180, 0}});
    // Refused, as 175 is past joint 1's limit, so that alarm lines are on show: they must stay
    // even where the panels are left out.
    r->classic({code::movePTPJointAbs, {175, 0, 90, 0, 90, 0}});
    r->frame();
  }
  EXPECT_FALSE(with.last.panels.empty());
  EXPECT_TRUE(without.last.panels.empty());
  EXPECT_EQ(without.last.alarmLines.size(), 2u);
  ASSERT_EQ(with.frames.size(), without.frames.size());
  for (std::size_t i = 0; i < with.frames.size(); ++i)
    ASSERT_EQ(std::memcmp(&with.frames[i].joints, &without.frames[i].joints, sizeof(JointVector)), 0) << i;
  EXPECT_EQ(with.last.trail, without.last.trail);
  EXPECT_EQ(with.last.placements, without.last.placements);
}

}  // namespace
}  // namespace corvena
