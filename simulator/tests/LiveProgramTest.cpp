// End to end: the real simulator programs driven over live connections
// (LiveClient), beside classic clients, named side by side.
#include "ProcessSupport.h"
#include "TestSupport.h"
#include "arms/Catalogue.h"
#include "link/Channel.h"
#include "link/ChannelName.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/StatusFile.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>

namespace corvena {
namespace {

// One live connection; every command must be delivered.
struct Live {
  LiveClient client;
  int version = -1;
  // Succeeds only if the handshake was delivered and answered with a positive version. A version
  // of 0 counts as a failure, because such a connection stays classic.
  bool open(const std::string& channel) {
    return client.open(channelAddress(channel), &version) == Delivery::delivered && version > 0;
  }
  // A delivery failure is recorded but does not end the test. The caller then gets an answer that
  // may still hold its defaults, so callers check the outcome or status themselves.
  LiveAnswer send(int code, std::initializer_list<double> physical = {}) {
    LiveAnswer a;
    EXPECT_EQ(client.send(test::cmd(code, physical), a), Delivery::delivered) << code;
    return a;
  }
  LiveStatus status() {
    const LiveAnswer a = send(code::getState);
    EXPECT_TRUE(a.hasStatus);
    return a.status;
  }
  // Polls until the arm is idle (generous guard, not a time assertion).
  LiveStatus waitIdle() {
    LiveStatus st;
    // The assignment inside the condition keeps the last polled status, so the status returned is
    // the very one that ended the wait, not a later query.
    testsupport::waitFor([&] { return !((st = status()).state & state::moving); });
    EXPECT_EQ(st.state & state::moving, 0u);
    return st;
  }
  // Polls until the running motion has drawn `step` steps.
  LiveStatus waitStep(int step) {
    LiveStatus st;
    // Nothing is checked here: if the guard runs out, the last status polled is returned. Polling
    // can also see a step past the one asked for, so tests use this only as a lower bound.
    testsupport::waitFor([&] { return (st = status()).step >= step; });
    return st;
  }
};

// Opens a live connection once the program serves its channel.
bool startLive(Process& p, const std::string& channel, Live& live) {
  bool open = false;
  // Also stops when the program has exited, so a failed start is reported at once with its error
  // output instead of after the full guard time. In that case open stays false.
  testsupport::waitFor([&] { return !p.running() || (open = live.open(channel)); });
  return open;
}

// ---------------------------------------------------------------- handshake and outcomes, per model

// A refused command and its outcome.
struct Refusal {
  CommandValues command;
  Outcome outcome;
};

// With the servo off: a joint move, and the Cartesian and circular moves the
// arm offers (else they are not offered at all).
std::vector<Refusal> servoOffRefusals(const arms::ArmEntry& arm) {
  // An arm that lacks a kind of move refuses it as not offered even though the servo is off as
  // well, so that outcome takes precedence over servoOff.
  const auto offered = [](bool offers) { return offers ? Outcome::servoOff : Outcome::notOffered; };
  return {{test::cmd(code::movePTPJointAbs, {10}), Outcome::servoOff},
          {test::cmd(code::moveGripper), Outcome::servoOff},
          {test::cmd(code::movePTPCartesianAbs, {10, 10, 0}), offered(arm.cartesianMoves)},
          {test::cmd(code::moveCircularCartesianRel, {1, 0, 0, 0, 0, 0, 2}), offered(arm.circularMoves)}};
}

// The parameter is one catalogue entry, so the test below runs once for each simulated model with
// its own program and channel name.
class LiveEveryProgram : public ::testing::TestWithParam<arms::ArmEntry> {};

TEST_P(LiveEveryProgram, ShakesHandsAndAnswersOutcomesAndStatus) {
  const arms::ArmEntry& arm = GetParam();
  // Declared before the process, so it is destroyed after it.
  Sandbox box;
  Process sim = box.start(arm.simulatorProgram, {"--headless", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, arm.channelName, live)) << sim.err();
  EXPECT_EQ(live.version, kLiveProtocolVersion);

  // The ignored pause must leave no alarm behind either: the first pass of the loop expects
  // exactly one alarm after its own refusal.
  EXPECT_EQ(live.send(code::pause).outcome, Outcome::ignored);  // nothing to pause
  for (const Refusal& m : servoOffRefusals(arm)) {
    // The first value of a command is its code, which tells in a failure message which refusal was
    // being tried.
    SCOPED_TRACE(m.command[0]);
    LiveAnswer a;
    // The client is used directly because the whole answer is needed below, and a lost connection
    // should end the test rather than be carried on with.
    ASSERT_EQ(live.client.send(m.command, a), Delivery::delivered);
    EXPECT_EQ(a.outcome, m.outcome);
    // A refusal carries its outcome alone; the status has to be asked for with getState.
    EXPECT_FALSE(a.hasStatus);
    const LiveStatus st = live.status();
    // A move the model does not offer raises no alarm, while a servo-off refusal raises one.
    const bool alarm = m.outcome != Outcome::notOffered;
    ASSERT_EQ(st.alarms.size(), alarm ? 1u : 0u);
    if (alarm) {
      // The alarm's code is the numeric value of the outcome that was answered, so a client can
      // match the two.
      EXPECT_EQ(st.alarms[0].code, static_cast<int>(m.outcome));
      EXPECT_NE(st.alarms[0].text.find("AlarmError"), std::string::npos);
      EXPECT_NE(st.state & state::alarm, 0u);
    }
    EXPECT_FALSE(fs::exists(box.statusFile())) << "a live query writes no status file";
    // The alarms must be emptied before the next pass, which again expects a list of one or none.
    // With the alarm of the previous refusal left in, the count would be one too high.
    EXPECT_EQ(live.send(code::clearAlarms).outcome, Outcome::done);
    EXPECT_TRUE(live.status().alarms.empty());
  }
  EXPECT_EQ(sim.stop(), 0);
  // Read after the stop, so anything written while shutting down counts too. Without --trace,
  // refusals leave the error output empty.
  EXPECT_EQ(sim.err(), "");
}

// Each test instance is named after the arm's key. GoogleTest requires these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Models, LiveEveryProgram, ::testing::ValuesIn(arms::allArms()),
                         [](const auto& info) { return std::string(info.param.key); });

// The handshake over a plain socket: the version answered, and a connection
// whose handshake wants no version it knows stays classic.
TEST(LiveProgram, HandshakeAnswersTheVersionAndAFailedOneLeavesTheConnectionClassic) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  // Serves only to wait until the channel is up. It stays open during the loop, so the plain
  // sockets below connect beside an existing live connection.
  Live probe;
  ASSERT_TRUE(startLive(sim, "RV_3SD", probe)) << sim.err();
  struct Case {
    int wanted;
    std::int32_t answer;
  };
  // Wanted versions 0 and -3 are answered 0, which means no live protocol. Version 1 is answered
  // 1, and 7 is also answered 1: a client that wants more than the program speaks is given the
  // version it does speak.
  for (const Case c : {Case{0, 0}, Case{-3, 0}, Case{1, 1}, Case{7, 1}}) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = channelAddress("RV_3SD");
    // The address was zeroed and one byte is left out of the copy, so the path stays
    // zero-terminated whatever its length.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    auto roundTrip = [&](const std::string& text, std::size_t want) {
      // The terminating zero byte is sent along with the text, hence size() + 1.
      EXPECT_EQ(::write(fd, text.c_str(), text.size() + 1), ssize_t(text.size() + 1));
      std::string got(want, '\0');
      std::size_t have = 0;
      // A stream socket may hand over fewer bytes than asked for, so reading goes on until the
      // wanted count is reached. End of stream or an error breaks out, and the count check below
      // then fails.
      while (have < want) {
        const ssize_t k = ::read(fd, &got[have], want - have);
        if (k <= 0) break;
        have += std::size_t(k);
      }
      EXPECT_EQ(have, want);
      return got;
    };
    const std::string a = roundTrip(liveHandshakeText(c.wanted), 4);
    std::int32_t v = 0;
    std::memcpy(&v, a.data(), 4);  // little-endian hosts
    EXPECT_EQ(v, c.answer) << c.wanted;
    // The classic cases write this file. Removing it before each query makes the checks below
    // speak about this query alone; otherwise the file from case -3 would fail the live case that
    // follows.
    fs::remove(box.statusFile());
    if (c.answer == 0) {
      // On a classic connection the same getState gets just a four-byte zero, and the status
      // itself goes to the file.
      EXPECT_EQ(roundTrip(encodeCommand(test::cmd(code::getState)), 4), std::string(4, '\0'));
      EXPECT_TRUE(fs::exists(box.statusFile())) << "a classic query writes the file";
    } else {
      // On a live connection the answer starts with a four-byte length, followed by that many
      // bytes of payload. The length is read first because the payload's size is not known
      // beforehand.
      const std::string length = roundTrip(encodeCommand(test::cmd(code::getState)), 4);
      std::uint32_t n = 0;
      std::memcpy(&n, length.data(), 4);
      LiveAnswer answer;
      std::string payload(n, '\0');
      std::size_t have = 0;
      while (have < n) {
        const ssize_t k = ::read(fd, &payload[have], n - have);
        if (k <= 0) break;
        have += std::size_t(k);
      }
      ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), answer)) << payload;
      EXPECT_TRUE(answer.hasStatus);
      EXPECT_FALSE(fs::exists(box.statusFile())) << "a live query writes no file";
    }
    ::close(fd);
  }
  EXPECT_EQ(sim.stop(), 0);
}

TEST(LiveProgram, RefusalsOfAMotionInTheLimits) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  // The servo is on, so the refusal comes from the goal itself: 175 for the first joint is out of
  // range, while 90 is accepted for that joint in other tests.
  EXPECT_EQ(live.send(code::movePTPJointAbs, {175, 0, 90, 0, 90, 0}).outcome, Outcome::jointLimit);
  EXPECT_EQ(live.send(code::moveLinearCartesianAbs, {1600, 0, 600, 0, 180, 0}).outcome, Outcome::cartesianLimit);
  // An unknown code is ignored, not refused, and so adds no alarm. That is why only two alarms are
  // expected below after three unsuccessful commands.
  EXPECT_EQ(live.send(999).outcome, Outcome::ignored);
  const LiveStatus st = live.status();
  ASSERT_EQ(st.alarms.size(), 2u);
  // Alarms are listed in the order they arose, so index 1 is the later, Cartesian refusal.
  EXPECT_EQ(st.alarms[1].code, static_cast<int>(Outcome::cartesianLimit));
  EXPECT_EQ(sim.stop(), 0);
}

// ---------------------------------------------------------------- motions between frames

TEST(LiveProgram, QueriesDuringAMotionMoveTowardsTheGoal) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless"});  // paced: 31 frames
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  ASSERT_EQ(live.send(code::movePTPJointAbs, {60, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  double previous = 0;
  long previousFrame = -1;
  int distinct = 0;
  LiveStatus st;
  testsupport::waitFor([&] {
    st = live.status();
    // The first joint goes from 0 up to 60, so its polled values may repeat but must not fall. The
    // same holds for the frame number.
    EXPECT_GE(st.joints[0], previous);
    EXPECT_GE(st.frame, previousFrame);
    if (st.joints[0] != previous) ++distinct;
    previous = st.joints[0];
    previousFrame = st.frame;
    if (!(st.state & state::moving)) return true;
    // Checked only while moving: 31 frames make 30 steps, since the first frame shows the start.
    // Once the arm is idle the step count goes back to 0, as checked after the wait.
    EXPECT_EQ(st.stepCount, 30);
    return false;
  });
  // The bound is well below the 31 frames because polling may miss some. It still fails if queries
  // show only the start and the goal.
  EXPECT_GE(distinct, 5) << "the values of frames drawn during the motion";
  EXPECT_NEAR(st.joints[0], 60, 1e-9);
  EXPECT_EQ(st.stepCount, 0);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(LiveProgram, PauseHoldsOverManyFramesAndResumeEndsAtTheGoalWithTheSameSteps) {
  Sandbox box;
  const fs::path rec = box.root() / "motion.csv";
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--record", rec.string()});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  ASSERT_EQ(live.send(code::movePTPJointAbs, {45, 10, 80, 5, 70, 10}).outcome, Outcome::done);
  // Makes sure the pause falls inside the motion, with steps already drawn and others still to
  // come.
  live.waitStep(5);
  ASSERT_EQ(live.send(code::pause).outcome, Outcome::done);
  const LiveStatus held = live.status();
  // A paused motion still counts as moving, so a client must not take the flag as a sign that the
  // joints are changing.
  ASSERT_NE(held.state & state::moving, 0u);
  // Polled until 20 frames later, or until the arm moves.
  LiveStatus later = held;
  testsupport::waitFor([&] {
    later = live.status();
    // Any change of joints, step or moving flag ends the polling early, and the assertions below
    // then name what changed. Otherwise it runs until the frame counter is 20 further, which shows
    // that frames go on during the pause.
    return later.frame >= held.frame + 20 || later.joints != held.joints || later.step != held.step ||
           !(later.state & state::moving);
  });
  ASSERT_EQ(later.joints, held.joints);
  ASSERT_EQ(later.step, held.step);
  ASSERT_NE(later.state & state::moving, 0u);
  EXPECT_GE(later.frame, held.frame + 20);
  ASSERT_EQ(live.send(code::resume).outcome, Outcome::done);
  const LiveStatus end = live.waitIdle();
  const double goal[6] = {45, 10, 80, 5, 70, 10};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(end.joints[i], goal[i], 1e-9) << i;
  // 31 motion frames in the record, whatever the pause.
  const std::string text = readFile(rec);
  // One line of column names plus 31 frames, so the frames held by the pause are not recorded. The
  // file is read while the program still runs, so its rows must have been written out by the time
  // the arm is idle.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 31) << text;
  EXPECT_EQ(sim.stop(), 0);
}

TEST(LiveProgram, StopEndsEarlyAndDropsTheQueueAndAFullQueueRefuses) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  ASSERT_EQ(live.send(code::movePTPJointAbs, {90, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  // The running motion does not take a place in the queue: one motion runs and a full queue waits
  // behind it. The program is paced so that the first motion is still running while the queue is
  // filled.
  for (int k = 0; k < kMotionQueueCapacity; ++k)
    ASSERT_EQ(live.send(code::movePTPJointRel, {-5, 0, 0, 0, 0, 0}).outcome, Outcome::done) << k;
  // One more than the capacity is refused and raises an alarm, and the motions already queued
  // stay.
  EXPECT_EQ(live.send(code::movePTPJointRel, {-5, 0, 0, 0, 0, 0}).outcome, Outcome::queueFull);
  LiveStatus st = live.status();
  EXPECT_EQ(st.queueLength, 8);
  EXPECT_NE(st.state & state::queueFull, 0u);
  ASSERT_EQ(st.alarms.size(), 1u);
  EXPECT_EQ(st.alarms[0].code, static_cast<int>(Outcome::queueFull));
  // Lets the first joint leave 0 before the stop, which the check for a value strictly between 0
  // and 90 relies on.
  live.waitStep(3);
  ASSERT_EQ(live.send(code::stop).outcome, Outcome::done);
  // The stop has taken effect by the time it is answered: the first query after it already shows
  // no motion and an empty queue.
  st = live.status();
  EXPECT_EQ(st.state & state::moving, 0u);
  EXPECT_EQ(st.queueLength, 0);
  EXPECT_GT(st.joints[0], 0);
  EXPECT_LT(st.joints[0], 90);
  // Several display frames pass in this time, so a queued motion that was still to run would show
  // as changed joints.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(live.status().joints, st.joints);
  // With nothing running, a second stop is ignored, as a pause is at rest.
  EXPECT_EQ(live.send(code::stop).outcome, Outcome::ignored);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(LiveProgram, ClassicClientWaitsForTheLiveMotionAndGetsItsStatusFile) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  ASSERT_EQ(live.send(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  ASSERT_EQ(live.send(code::movePTPJointRel, {10, 0, 0, 0, 0, 0}).outcome, Outcome::done);  // queued
  std::atomic<bool> answered{false};
  std::int32_t answer = -1;
  // Starts as a failure, like the answer of -1 above, so the checks after the join pass only if
  // the thread really stored its results.
  Delivery delivery = Delivery::lost;
  // A classic delivery blocks until it is answered, so it needs its own thread while this one
  // keeps polling the live connection.
  std::thread classic([&] {
    delivery = deliver("RV_3SD", encodeCommand(test::cmd(code::getFeedbackPosJoint)), &answer);
    answered = true;
  });
  // While the live motions run, the classic message waits.
  int movingPolls = 0;
  testsupport::waitFor([&] {
    // Read before the status on purpose. If the answer was already there and a later status still
    // shows motion, it came too early. Read the other way round, the motion could end between the
    // two and give a false failure.
    const bool before = answered;
    const LiveStatus st = live.status();
    if (!(st.state & state::moving)) return true;
    EXPECT_FALSE(before) << "answered while live motions ran";
    ++movingPolls;
    return false;
  });
  // The delivery and answer are plain variables written by the thread, so they may be read only
  // after this join.
  classic.join();
  // Shows that the wait was really observed, and not that the motions were over before polling
  // began.
  EXPECT_GT(movingPolls, 10);
  EXPECT_EQ(delivery, Delivery::delivered);
  EXPECT_EQ(answer, 0);
  StatusRecord r;
  ASSERT_TRUE(readStatusFile(box.statusFile().string(), 7, r));
  // The classic query is served after both live motions, so it reports 30 + 10 = 40 for the first
  // joint.
  EXPECT_NEAR(r.line2[0], 40, 0.005);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(LiveProgram, LiveConnectionIsServedDuringAClassicMotion) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  std::atomic<bool> answered{false};
  std::thread classic([&] {
    deliver("RV_3SD", encodeCommand(test::cmd(code::movePTPJointAbs, {50, 0, 90, 0, 90, 0})));
    answered = true;
  });
  LiveStatus st;
  // The thread sends its command at an unknown moment, so wait until the motion is seen running
  // before checking that the classic client is still blocked.
  testsupport::waitFor([&] { return ((st = live.status()).state & state::moving) != 0; });
  ASSERT_NE(st.state & state::moving, 0u);
  EXPECT_FALSE(answered);
  // A live motion sent now waits behind the classic one.
  ASSERT_EQ(live.send(code::movePTPJointRel, {-20, 0, 0, 0, 0, 0}).outcome, Outcome::done);
  // Only the live motion is counted; the classic one is running, not queued.
  EXPECT_EQ(live.status().queueLength, 1);
  classic.join();  // answered after its own last frame
  const LiveStatus end = live.waitIdle();
  // The relative move starts from where the classic motion ended: 50 - 20 = 30.
  EXPECT_NEAR(end.joints[0], 30, 1e-9);
  EXPECT_EQ(sim.stop(), 0);
}

// ---------------------------------------------------------------- names, trace, shutdown

TEST(LiveProgram, TwoNamedSimulatorsOfOneModelRunSideBySide) {
  Sandbox box;
  // The name is given once as a separate argument and once with an equals sign, so both spellings
  // are covered. The channel is then the model's name, a dot and the given name.
  Process left = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--name", "left"});
  Process right = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--name=right"});
  Live l, r;
  ASSERT_TRUE(startLive(left, "RV_3SD.left", l)) << left.err();
  ASSERT_TRUE(startLive(right, "RV_3SD.right", r)) << right.err();
  l.send(code::servoON);
  ASSERT_EQ(l.send(code::movePTPJointAbs, {20, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  EXPECT_NEAR(l.waitIdle().joints[0], 20, 1e-9);
  // The other simulator has not moved, so the two share no arm state although they run the same
  // program.
  EXPECT_EQ(r.status().joints[0], 0);
  Process again = box.start("CorvenaGUI_6Axes", {"--headless", "--name", "left"});
  // A name already in use makes the second program exit with 1 and name the channel. The first
  // must survive this, which its stop with 0 below confirms.
  EXPECT_EQ(again.wait(), 1);
  EXPECT_NE(again.err().find("RV_3SD.left"), std::string::npos) << again.err();
  // Named simulators do not create the plain channel of the model as well.
  EXPECT_FALSE(fs::exists(box.root() / "rt" / "RV_3SD.sock"));
  EXPECT_EQ(left.stop(), 0);
  EXPECT_EQ(right.stop(), 0);
}

TEST(LiveProgram, TraceTellsEveryCommandAndItsOutcome) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_2Axes", {"--headless", "--unpaced", "--trace"});
  Live live;
  ASSERT_TRUE(startLive(sim, "T412BK_200_AND_T512BK_100", live)) << sim.err();
  live.send(code::movePTPJointAbs, {50, 20});
  live.send(code::moveLinearCartesianAbs, {1, 2, 3});
  ASSERT_EQ(deliver("T412BK_200_AND_T512BK_100", encodeCommand(test::cmd(code::stop))), Delivery::delivered);
  live.send(code::servoON);
  // The trace is read only after the program has ended, so all its lines are there.
  EXPECT_EQ(sim.stop(), 0);
  const std::string err = sim.err();
  for (const char* want :
       {"(live): 214 50 20 0 0 0 0 0 0 0 0 0 0 -> refused: servo off\n",
        "(live): 210 1 2 3 0 0 0 0 0 0 0 0 0 -> refused: not offered by this model\n",
        "(classic): 219 0 0 0 0 0 0 0 0 0 0 0 0 -> ignored\n", "(live): 108 0 0 0 0 0 0 0 0 0 0 0 0 -> accepted\n"})
    EXPECT_NE(err.find(want), std::string::npos) << want << "\nin:\n" << err;
  // Exactly one line for each of the four commands; opening the live connection leaves no line of
  // its own.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;
}

TEST(LiveProgram, TerminatesDuringALiveMotion) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  live.send(code::servoON);
  live.send(code::setSpeedJoint, {1});  // a motion of many seconds
  ASSERT_EQ(live.send(code::movePTPJointAbs, {90, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  // Confirms that the signal arrives in the middle of a motion; at rest the test would prove
  // nothing about interrupting one.
  ASSERT_NE(live.status().state & state::moving, 0u);
  EXPECT_EQ(sim.stop(SIGTERM, 10), 0);
}

struct NameCase {
  std::string name;
  bool valid;
};

// A valid name here has 1 to 64 characters out of letters, digits, hyphen and underscore. Dots and
// slashes are refused since the name becomes part of the channel's name, and so are spaces, bytes
// outside ASCII and the empty name.
TEST(LiveProgram, NamesThatCouldChangeTheSocketPathAreRefused) {
  for (const NameCase& c :
       {NameCase{"cell-1_A", true}, NameCase{"../x", false}, NameCase{"a/b", false}, NameCase{"", false},
        NameCase{"a b", false}, NameCase{"a.b", false}, NameCase{"\xe3\x81\x82", false},
        NameCase{std::string(64, 'n'), true}, NameCase{std::string(65, 'n'), false}}) {
    EXPECT_EQ(validSimulatorName(c.name), c.valid) << c.name;
  }
  Sandbox box;
  Process p = box.start("CorvenaGUI_1Axis", {"--headless", "--name", "../evil"});
  // A malformed name exits with 2, unlike a name already in use, which exits with 1.
  EXPECT_EQ(p.wait(), 2);
  const std::string err = p.err();
  EXPECT_NE(err.find("../evil"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

#ifdef CORVENA_HAVE_WINDOW_VIEW
// The picture numbered for a command shows the state after it: a refusal's
// alarm lines are in the picture of the refused command, not one command later.
TEST(Snapshots, OfARefusedCommandShowItsAlarm) {
  Sandbox box;
  const fs::path pattern = box.root() / "shot_%d.png";
  // The %d is replaced by the command's number, counted from 0 over live and classic commands
  // together. Status queries count too, so getState below gets picture 2.
  Process sim = box.start("CorvenaGUI_1Axis", {"--offscreen", "--unpaced", "--snapshot", pattern.string()});
  Live live;
  ASSERT_TRUE(startLive(sim, "T412BK_200", live)) << sim.err();
  auto shot = [&](int i) { return readFile(box.root() / ("shot_" + std::to_string(i) + ".png")); };
  ASSERT_EQ(live.send(code::setSpeedJoint, {50}).outcome, Outcome::done);  // 0
  ASSERT_EQ(deliver("T412BK_200", encodeCommand(test::cmd(code::movePTPJointAbs, {100}))),
            Delivery::delivered);                                                                   // 1: servo off
  ASSERT_EQ(deliver("T412BK_200", encodeCommand(test::cmd(code::getState))), Delivery::delivered);  // 2
  ASSERT_EQ(live.send(code::servoON).outcome, Outcome::done);                                       // 3
  ASSERT_EQ(live.send(code::movePTPJointAbs, {300}).outcome, Outcome::jointLimit);                  // 4
  const std::string s0 = shot(0), s1 = shot(1), s2 = shot(2), s3 = shot(3), s4 = shot(4);
  // Empty contents would compare equal, so the comparisons below mean something only if pictures
  // were really written. They compare whole files, so the same state must give the same bytes.
  ASSERT_FALSE(s0.empty());
  EXPECT_NE(s1, s0) << "the refusal's alarm lines";
  EXPECT_EQ(s2, s1) << "nothing changed";
  EXPECT_EQ(s3, s1) << "servo on keeps the classic alarm lines";
  EXPECT_NE(s4, s3) << "another alarm";
  EXPECT_EQ(sim.stop(), 0);
}
#endif

// ---------------------------------------------------------------- frame notifications

// The joint values of each frame a --record file holds, by frame number.
std::map<long, std::vector<double>> recordedJoints(const fs::path& file, int joints) {
  // Ordered by frame number, which lets the subscriber test walk it in step with the notifications
  // it received.
  std::map<long, std::vector<double>> frames;
  std::istringstream in(readFile(file));
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) v.push_back(std::atof(cell.c_str()));
    // The frame number is in column 0 and the joints start at column 2; column 1 is skipped. With
    // 6 joints a row needs at least 8 cells, and a shorter one is left out.
    if (static_cast<int>(v.size()) >= 2 + joints)
      frames[static_cast<long>(v[0])] = std::vector<double>(v.begin() + 2, v.begin() + 2 + joints);
  }
  return frames;
}

// A subscriber is told of every frame of a classic (blocking) motion, with
// the frame's number and values, and of nothing while the arm rests; a
// headless arm at rest still counts its frames, one per display period.
TEST(LiveProgram, SubscribersAreToldOfEveryFrameThatChangesAndOfNoOther) {
  Sandbox box;
  const fs::path rec = box.root() / "motion.csv";
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--record", rec.string()});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD", live)) << sim.err();
  LiveAnswer a;
  // Subscribing is answered with the current status, which gives the starting frame for the count
  // at rest.
  ASSERT_EQ(live.client.subscribe(a), Delivery::delivered);
  ASSERT_EQ(a.outcome, Outcome::done);
  ASSERT_TRUE(a.hasStatus);
  const LiveStatus first = a.status;

  LiveStatus n;
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(live.client.nextNotice(n, std::chrono::milliseconds(700)), LiveClient::Notice::none) << n.frame;
  // The time is measured rather than taken as 700 ms, because the wait may last longer. At 60
  // frames a second, 0.7 s gives about 42 frames, with 12 either way allowed for delays.
  const double rested = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const LiveStatus later = live.status();
  EXPECT_NEAR(static_cast<double>(later.frame - first.frame), rested * 60, 12) << "frames counted at rest";

  ASSERT_EQ(deliver("RV_3SD", encodeCommand(test::cmd(code::servoON))), Delivery::delivered);
  // Servo on moves no joint but changes the state, and that alone brings a notification. It is
  // taken here so that it does not end up among those of the motion.
  ASSERT_EQ(live.client.nextNotice(n, std::chrono::milliseconds(5000)), LiveClient::Notice::frame);
  EXPECT_EQ(n.state & state::servoOn, state::servoOn);
  const std::initializer_list<double> goal = {40, 10, 80, 0, 60, 20};
  Delivery moved = Delivery::lost;
  std::thread classic([&] { moved = deliver("RV_3SD", encodeCommand(test::cmd(code::movePTPJointAbs, goal))); });
  std::vector<LiveStatus> told;
  while (live.client.nextNotice(n, std::chrono::milliseconds(5000)) == LiveClient::Notice::frame) {
    told.push_back(n);
    // The notification of the motion's end is the first with the arm idle at the goal. Five
    // seconds of silence also ends the loop, and the count below then shows what is missing.
    if (!(n.state & state::moving) && n.joints[0] == 40) break;
  }
  classic.join();
  ASSERT_EQ(moved, Delivery::delivered);
  EXPECT_EQ(live.client.nextNotice(n, std::chrono::milliseconds(300)), LiveClient::Notice::none) << n.frame;

  // One notification per frame of the motion, as recorded, and one for the
  // motion's end; each frame once, in order.
  const auto recorded = recordedJoints(rec, 6);
  ASSERT_GE(recorded.size(), 30u);
  // The extra notification tells that the moving flag was cleared after the last recorded frame.
  // It is left out of the loop below and checked as told.back().
  ASSERT_EQ(told.size(), recorded.size() + 1);
  std::size_t i = 0;
  for (const auto& [frame, joints] : recorded) {
    EXPECT_EQ(told[i].frame, frame) << i;
    EXPECT_NE(told[i].state & state::moving, 0u) << i;
    // The record holds the values as decimal text, so the tolerance is wider than the 1e-9 used
    // for values from the live connection.
    for (int j = 0; j < 6; ++j) EXPECT_NEAR(told[i].joints[j], joints[j], 1e-4) << i << " joint " << j;
    if (i > 0) {
      // Seconds and nanoseconds are joined into one number, since the nanoseconds alone start over
      // at each full second. Equal times are accepted, going back is not.
      EXPECT_GE(told[i].seconds * 1000000000 + told[i].nanoseconds,
                told[i - 1].seconds * 1000000000 + told[i - 1].nanoseconds);
    }
    ++i;
  }
  const LiveStatus& end = told.back();
  EXPECT_EQ(end.state & state::moving, 0u);
  int j = 0;
  for (double g : goal) EXPECT_NEAR(end.joints[j++], g, 1e-9);
  EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace corvena
