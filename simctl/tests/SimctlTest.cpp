// End to end: simctl and the test controls against real simulator programs
// (lock-step time, step and run, faults), beside live and classic clients.
#include "ProcessSupport.h"
#include "Simctl.h"
#include "TestSupport.h"
#include "engine/Faults.h"
#include "link/ChannelSender.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/Live.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace corvena {
namespace {

using Clock = std::chrono::steady_clock;

// What one finished simctl process left behind; code holds -1 until the exit code is known.
struct Ran {
  int code = -1;
  std::string out, err;
};

// simctl run as a program.
Ran simctl(Sandbox& box, const std::vector<std::string>& args) {
  // The wait comes before out() and err(), so both are read after the program has ended and hold
  // all it printed.
  Process p = box.start("simctl", args);
  Ran r;
  r.code = p.wait();
  r.out = p.out();
  r.err = p.err();
  return r;
}

// A live connection that a test holds open while simctl processes come and go beside it. Its
// helpers fail the test when a command is not delivered, but leave the outcome in the answer for
// the caller to check, since some tests expect a refusal.
struct Live {
  LiveClient client;
  bool open(const std::string& channel) {
    int version = 0;
    // version starts at 0, so a delivered open that brings no version does not count as a live
    // connection.
    return client.open(channelAddress(channel), &version) == Delivery::delivered && version > 0;
  }
  LiveAnswer send(int code, std::initializer_list<double> physical = {}) {
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed delivery the caller goes on with whatever the answer then holds.
    LiveAnswer a;
    EXPECT_EQ(client.send(test::cmd(code, physical), a), Delivery::delivered) << code;
    return a;
  }
  // A control with raw integer values.
  LiveAnswer control(int code, long p1 = 0, long p2 = 0, long p3 = 0) {
    // Slot 0 carries the code and slots 1 to 3 the parameters; v{} zeroes the others. The values
    // go in as they are, without test::cmd.
    CommandValues v{};
    v[0] = code;
    v[1] = static_cast<double>(p1);
    v[2] = static_cast<double>(p2);
    v[3] = static_cast<double>(p3);
    LiveAnswer a;
    EXPECT_EQ(client.send(v, a), Delivery::delivered) << code;
    return a;
  }
  // Asking for the state grants no frame, so under lock-step it can be called between grants
  // without moving time.
  LiveStatus status() { return send(code::getState).status; }
};

// Polls until the simulator accepts a live client or its process has ended. The early end spares a
// test the full wait when the program dies at start; open is then still false, and the callers
// print the simulator's err().
bool startLive(Process& p, const std::string& channel, Live& live) {
  bool open = false;
  testsupport::waitFor([&] { return !p.running() || (open = live.open(channel)); });
  return open;
}

// The channel of a 6Axes simulator started without --name; a name is appended after a dot, as in
// "RV_3SD.t".
const char* const kChannel = "RV_3SD";

// ---------------------------------------------------------------- usage and errors

TEST(Simctl, UsageErrorsAndAMissingSimulator) {
  Sandbox box;
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string said;
  };
  // No simulator is started here, so exit 2 also shows that the arguments are judged before one is
  // looked for; the other order would give 3. The last two command lines are well formed and fail
  // only for want of a simulator.
  const std::vector<Case> cases = {
      {{"status"}, 2, "--model is needed"},
      {{"--model", "7Axes", "status"}, 2, "no arm '7Axes'"},
      {{"--model", "6Axes"}, 2, "no command"},
      {{"--model", "6Axes", "jump"}, 2, "no command 'jump'"},
      {{"--model", "6Axes", "step", "0"}, 2, "the frame count must be"},
      {{"--model", "6Axes", "step", "2", "3"}, 2, "too many arguments"},
      {{"--model", "6Axes", "run", "--max-frames", "x"}, 2, "--max-frames must be"},
      {{"--model", "6Axes", "fault", "noise", "0.5"}, 2, "needs --seed"},
      {{"--model", "6Axes", "fault", "melt"}, 2, "no fault 'melt'"},
      {{"--model", "6Axes", "--name", "../x", "status"}, 2, "bad simulator name"},
      {{"--model", "6Axes", "status", "--xml"}, 2, "unknown option '--xml'"},
      {{"--model", "6Axes", "status"}, 3, "no simulator CorvenaGUI_6Axes serves the channel RV_3SD"},
      {{"--model", "6Axes", "--name", "left", "step"}, 3, "RV_3SD.left"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    // These cases call run() in this process; the last argument labels a failing one.
    EXPECT_EQ(simctl::run(c.args, out, err), c.code) << c.args.back();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    // Errors leave out empty, so a script that reads standard output does not take a message for a
    // result.
    EXPECT_EQ(out, "");
  }
  // Help goes through the real program, so main's printing and its return code are covered as
  // well.
  const Ran help = simctl(box, {"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* word : {"status", "step", "run", "--until-idle", "--max-frames", "servo-trip", "noise", "freeze",
                           "drop", "clear", "Exit status"})
    EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

TEST(Simctl, StepAndRunAreRefusedWithoutLockstepAndStatusStillAnswers) {
  // The simulator is started without --lockstep, so its frames advance by themselves and there is
  // nothing to grant. The refusals must give exit 1 and not 3, since a simulator did answer.
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--model", "6Axes", "step"}, {"--model", "6Axes", "run", "--until-idle"}}) {
    const Ran r = simctl(box, args);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not in lock-step"), std::string::npos) << r.err;
  }
  const Ran st = simctl(box, {"--model", "6Axes", "status"});
  EXPECT_EQ(st.code, 0) << st.err;
  // The arm was never switched on, so no bit is set and the names shrink to "-".
  EXPECT_NE(st.out.find("state 0x00 -"), std::string::npos) << st.out;
  EXPECT_EQ(sim.stop(), 0);
}

// ---------------------------------------------------------------- lock-step time

TEST(Lockstep, FramesAdvanceOnlyWhenGrantedAndRunTakesTheStepCountPlusOne) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--lockstep", "--unpaced", "--name", "t"});
  Live live;
  ASSERT_TRUE(startLive(sim, "RV_3SD.t", live)) << sim.err();
  LiveStatus st = live.status();
  EXPECT_EQ(st.frame, 0);
  EXPECT_EQ(st.seconds, 0);
  EXPECT_EQ(st.nanoseconds, 0);

  // Commands are answered at frame 0 too: servo on and the accepted move need no granted frame.
  EXPECT_EQ(live.send(code::servoON).outcome, Outcome::done);
  EXPECT_EQ(live.send(code::movePTPJointAbs, {30, 20, 10, 0, 40, 0}).outcome, Outcome::done);
  // 100 ms is about six frame periods at 60 frames per second, long enough for a frame drawn
  // without a grant to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  st = live.status();
  EXPECT_EQ(st.frame, 0) << "no frame without a grant";
  EXPECT_EQ(st.step, 0);
  const int steps = st.stepCount;
  // The motion must be much longer than the 7 frames granted next, or the run after them would
  // have nothing left to do.
  ASSERT_GE(steps, 30);

  // 7 / 60 s is 0.11666666666..., and the status cuts it to whole nanoseconds instead of rounding
  // up to ...667.
  const Ran step = simctl(box, {"--model", "6Axes", "--name", "t", "step", "7"});
  EXPECT_EQ(step.code, 0) << step.err;
  EXPECT_NE(step.out.find("frame 7\ntime 0.116666666\n"), std::string::npos) << step.out;
  EXPECT_EQ(live.status().step, 6) << "the first frame draws step 0";

  // With 40 steps, for example, the whole motion takes 41 frames; 7 are spent, so this run takes
  // 34 and reports 34 / 60 = 0.566667 s.
  const Ran run = simctl(box, {"--model", "6Axes", "--name", "t", "run", "--until-idle"});
  EXPECT_EQ(run.code, 0) << run.err;
  // 7 frames drew steps 0 to 6; the rest of the motion and its last frame remain.
  EXPECT_EQ(
      run.out.substr(0, run.out.find('\n')), "ran " + std::to_string(steps + 1 - 7) + " frames " + [&] {
        char b[32];
        std::snprintf(b, sizeof b, "%.6f", (steps - 6) / 60.0);
        return std::string(b);
      }() + " s");
  st = live.status();
  // Frame 1 drew step 0, so frame steps + 1 draws the last step, and the moving bit is clear after
  // it.
  EXPECT_EQ(st.frame, steps + 1);
  EXPECT_EQ(st.state & state::moving, 0u);
  EXPECT_NEAR(st.joints[0], 30, 1e-9);

  // A whole motion from rest: n steps, n + 1 frames; an idle arm runs 0 frames.
  EXPECT_EQ(live.send(code::movePTPJointAbs, {0, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  // Read before the run, while the count still belongs to the motion just accepted.
  const int n = live.status().stepCount;
  const LiveAnswer whole = live.control(kLiveRunCode);
  EXPECT_EQ(whole.ran, n + 1);
  EXPECT_EQ(live.control(kLiveRunCode).ran, 0);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Lockstep, PauseResumeStopAndTheQueueUnderGrantedFrames) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--lockstep", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  live.send(code::servoON);
  // The first move starts and the second waits in the queue behind it; the queue length of 1
  // checked below is that second move.
  live.send(code::movePTPJointAbs, {40, 0, 90, 0, 90, 0});
  live.send(code::movePTPJointAbs, {0, 0, 90, 0, 90, 0});
  // Ten frames draw steps 0 to 9.
  EXPECT_EQ(live.control(kLiveStepCode, 10).status.step, 9);
  EXPECT_EQ(live.send(code::pause).outcome, Outcome::done);
  // Time and motion are separate: the frame number goes from 10 to 35 while the step stays at 9.
  LiveAnswer a = live.control(kLiveStepCode, 25);
  EXPECT_EQ(a.status.step, 9) << "paused: frames pass, the motion holds";
  EXPECT_EQ(a.status.frame, 35);
  EXPECT_EQ(a.status.queueLength, 1);
  // A run while paused ends at once: nothing would change.
  a = live.control(kLiveRunCode);
  // Without this early end a run until idle would never finish, as a paused motion keeps its
  // moving bit and no frame brings it nearer its end.
  EXPECT_EQ(a.ran, 0);
  EXPECT_NE(a.status.state & state::moving, 0u);
  EXPECT_EQ(live.send(code::resume).outcome, Outcome::done);
  // The motion goes on with the very next step, without skipping the 25 frames that passed in the
  // pause.
  EXPECT_EQ(live.control(kLiveStepCode, 1).status.step, 10);
  EXPECT_EQ(live.send(code::stop).outcome, Outcome::done);
  // Stop also empties the queue: had the second move survived, it would be under way within these
  // frames and the moving bit set.
  a = live.control(kLiveStepCode, 3);
  EXPECT_EQ(a.status.state & state::moving, 0u);
  EXPECT_EQ(a.status.queueLength, 0);
  const double stoppedAt = a.status.joints[0];
  // Strictly between start and goal, so the arm neither jumped back nor completed the move.
  EXPECT_GT(stoppedAt, 0);
  EXPECT_LT(stoppedAt, 40);
  // The run of a bounded grant ends not idle: simctl says so with exit 1.
  live.send(code::movePTPJointAbs, {-40, 0, 90, 0, 90, 0});
  // Four frames are far too few for this move. The frames that did run are still reported on out
  // (4 / 60 s = 0.066667 s), and only the verdict goes to err.
  const Ran bounded = simctl(box, {"--model", "6Axes", "run", "--max-frames", "4"});
  EXPECT_EQ(bounded.code, 1);
  EXPECT_NE(bounded.out.find("ran 4 frames 0.066667 s"), std::string::npos) << bounded.out;
  EXPECT_NE(bounded.err.find("not idle after 4 frames"), std::string::npos) << bounded.err;
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Lockstep, AClassicMoveIsAnsweredOnceTheGrantedFramesRunItToItsEnd) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--lockstep", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  ASSERT_EQ(deliver(kChannel, encodeCommand(test::cmd(code::servoON))), Delivery::delivered);
  // Written by the classic client's thread and read by this one, hence atomic.
  std::atomic<bool> answered{false};
  // deliver() returns only once the move is answered, and that takes frames granted from here, so
  // the classic client needs a thread of its own.
  std::thread classic([&] {
    EXPECT_EQ(deliver(kChannel, encodeCommand(test::cmd(code::movePTPJointAbs, {20, 0, 90, 0, 90, 0}))),
              Delivery::delivered);
    answered = true;
  });
  // The move comes from another thread; until the simulator has taken it the step count is 0, and
  // n would be useless for the grants below.
  testsupport::waitFor([&] { return live.status().stepCount > 0; });
  const int n = live.status().stepCount;
  live.control(kLiveStepCode, n);  // the last step drawn, the motion not yet finished
  // Gives a premature answer time to arrive; without the pause the check could pass merely by
  // being early.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(answered) << "answered before its last frame";
  // The one frame left of the n + 1 ends the motion and releases the classic client. It has to
  // come before join(), which would otherwise wait for an answer that cannot come.
  EXPECT_EQ(live.control(kLiveRunCode).ran, 1);
  classic.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Lockstep, PacedGrantsKeepThePaceAndUnpacedOnesDoNot) {
  for (const bool unpaced : {false, true}) {
    SCOPED_TRACE(unpaced ? "unpaced" : "paced");
    Sandbox box;
    std::vector<std::string> args = {"--headless", "--lockstep"};
    if (unpaced) args.push_back("--unpaced");
    Process sim = box.start("CorvenaGUI_6Axes", args);
    Live live;
    ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
    // The clock starts after the connection is up, so the simulator's start does not count as
    // pacing.
    const auto t0 = Clock::now();
    const LiveAnswer a = live.control(kLiveStepCode, 12);
    const double took = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_EQ(a.status.frame, 12);
    // 12 / 60 s is 0.2 s of simulated time in both modes; pacing changes only how long the grant
    // takes on the wall clock. That is checked from below only, so a slow machine cannot fail it.
    EXPECT_EQ(a.status.nanoseconds, 200000000);
    if (!unpaced) {
      // The first granted frame may be due at once (the start frame was drawn a
      // period or more before the grant), the next one right after it.
      EXPECT_GE(took, 10 / 60.0) << "12 paced frames take at least 10 periods after the grant";
    }
    EXPECT_EQ(sim.stop(), 0);
  }
}

// One script of commands and grants; what it leaves: the record file and every answer.
std::string runScript(bool loaded) {
  // Runs a fixed script and returns everything observable as one string for comparison. With
  // loaded set, one spinning thread per hardware thread, and at least two as
  // hardware_concurrency() may return 0, competes with the simulator for the processor.
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  if (loaded)
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      load.emplace_back([&] {
        // volatile keeps the compiler from dropping arithmetic whose result nobody reads.
        volatile double x = 1;
        while (!stop) x = x * 1.0000001 + 1e-9;
      });
  Sandbox box;
  std::string seen;
  {
    Process sim = box.start("CorvenaGUI_6Axes",
                            {"--headless", "--lockstep", "--unpaced", "--record", (box.root() / "rec.csv").string()});
    Live live;
    EXPECT_TRUE(startLive(sim, kChannel, live)) << sim.err();
    // Whole answers are kept, not chosen fields, so a difference in any formatted value shows up
    // in the comparison.
    const auto keep = [&](const LiveAnswer& a) { seen += formatLiveAnswer(a) + "--\n"; };
    keep(live.send(code::servoON));
    keep(live.send(code::movePTPJointAbs, {30, 20, 60, 0, 45, 10}));
    keep(live.control(kLiveStepCode, 9));
    keep(live.send(code::getFeedbackPosJoint));
    keep(live.send(code::pause));
    keep(live.control(kLiveStepCode, 4));
    keep(live.send(code::resume));
    keep(live.send(code::movePTPJointAbs, {-10, 0, 90, 0, 90, 0}));
    // Noise stays on for the rest of the script, so the compared answers include disturbed
    // feedback and not just exact positions.
    keep(live.control(kLiveFaultCode, static_cast<int>(LiveFault::noise), 50, 7));
    keep(live.control(kLiveStepCode, 20));
    keep(live.control(kLiveRunCode));
    keep(live.send(code::getState));
    // The simulator is stopped before its record is read below, so the file is complete.
    EXPECT_EQ(sim.stop(), 0);
  }
  // The flag must be set before the joins, as the load threads have no other way to end.
  stop = true;
  for (std::thread& t : load) t.join();
  return seen + "== record\n" + readFile((box.root() / "rec.csv").string());
}

TEST(Lockstep, OneScriptGivesByteIdenticalRecordsAndAnswersAlsoUnderLoad) {
  const std::string quiet = runScript(false);
  const std::string loaded = runScript(true);
  // Guards the comparison below: two empty or cut-off results would be equal too.
  EXPECT_GT(std::count(quiet.begin(), quiet.end(), '\n'), 100);
  EXPECT_EQ(quiet, loaded);
  // The record's ms column is simulated: frame 1 at 16.667 ms.
  EXPECT_NE(quiet.find("\n1,16.667,"), std::string::npos);
}

// ---------------------------------------------------------------- faults

TEST(Faults, ServoTripStopsTheMotionWhereItIsAndRefusesMovesUntilServoOn) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--lockstep", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  // No frame passes between setting the fault and the run, so the 12 frames are counted from the
  // first frame of the motion.
  const Ran set = simctl(box, {"--model", "6Axes", "fault", "servo-trip", "--after", "12"});
  ASSERT_EQ(set.code, 0) << set.err;
  live.send(code::servoON);
  live.send(code::movePTPJointAbs, {40, 0, 90, 0, 90, 0});
  // The run is granted without a bound; it ends because the trip clears the moving bit, not
  // because the goal is reached.
  const LiveAnswer run = live.control(kLiveRunCode);
  EXPECT_EQ(run.ran, 13) << "12 frames of the motion, then the trip's frame";
  const LiveStatus& st = run.status;
  EXPECT_EQ(st.state & (state::servoOn | state::moving), 0u);
  EXPECT_NE(st.state & state::alarm, 0u);
  ASSERT_EQ(st.alarms.size(), 1u);
  EXPECT_EQ(st.alarms[0].code, kServoTripAlarm);
  EXPECT_EQ(st.alarms[0].text, "servo trip");
  EXPECT_GT(st.joints[0], 0);
  EXPECT_LT(st.joints[0], 40);
  EXPECT_EQ(live.send(code::movePTPJointAbs, {0, 0, 90, 0, 90, 0}).outcome, Outcome::servoOff);
  // The trip is spent: after servo on the arm moves to its end.
  live.send(code::clearAlarms);
  // The refused move and the trip left the servo off, so it has to be switched on again before a
  // move is accepted.
  live.send(code::servoON);
  EXPECT_EQ(live.send(code::movePTPJointAbs, {40, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  live.control(kLiveRunCode);
  const LiveStatus end = live.status();
  EXPECT_NEAR(end.joints[0], 40, 1e-9);
  // The list was cleared before this move, so an empty one shows that the second motion raised
  // nothing.
  EXPECT_TRUE(end.alarms.empty());
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Faults, NoiseIsSeededFreezeHoldsTheFeedbackAndClearRemovesThem) {
  Sandbox box;
  Process sim = box.start("CorvenaGUI_6Axes",
                          {"--headless", "--lockstep", "--unpaced", "--record", (box.root() / "rec.csv").string()});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  // The undisturbed pose of the resting arm, against which the noise, the clear and the freeze are
  // all measured.
  const LiveStatus exact = live.status();
  ASSERT_EQ(simctl(box, {"--model", "6Axes", "fault", "noise", "0.5", "--seed", "42"}).code, 0);
  const LiveAnswer first = live.send(code::getState), second = live.send(code::getState);
  EXPECT_EQ(formatLiveAnswer(first), formatLiveAnswer(second)) << "one frame, one noise";
  const LiveStatus& a = first.status;
  // Summed over all six joints, because a single joint's noise may happen to be close to zero. The
  // upper bound of 18 allows a mean of 3.0 per joint, six times the 0.5 asked for.
  double moved = 0;
  for (int i = 0; i < 6; ++i) moved += std::abs(a.joints[i] - exact.joints[i]);
  EXPECT_GT(moved, 0.05);
  EXPECT_LT(moved, 6 * 3.0);
  EXPECT_EQ(a.line2Count, exact.line2Count);
  EXPECT_EQ(a.record.line2, exact.record.line2) << "only the joints and hand lines carry noise";
  // The next frame draws other noise; the same seed again gives the same.
  const LiveStatus c = live.control(kLiveStepCode, 1).status;
  EXPECT_NE(c.joints[0], a.joints[0]);

  ASSERT_EQ(simctl(box, {"--model", "6Axes", "fault", "clear"}).code, 0);
  // Exact equality is right here: the arm has not moved, and noise touches only what is reported,
  // so clearing it must bring back the same values.
  EXPECT_EQ(live.status().joints, exact.joints);

  live.send(code::servoON);
  // Set after servo on but before the move, so the feedback is held at the resting pose.
  ASSERT_EQ(simctl(box, {"--model", "6Axes", "fault", "freeze"}).code, 0);
  live.send(code::movePTPJointAbs, {40, 0, 90, 0, 90, 0});
  const LiveAnswer ran = live.control(kLiveRunCode);
  EXPECT_GT(ran.ran, 30);
  EXPECT_EQ(ran.status.joints, exact.joints) << "frozen feedback";
  // The extra frame is the one granted above for the second noise sample.
  EXPECT_EQ(ran.status.frame, 1 + ran.ran);
  ASSERT_EQ(simctl(box, {"--model", "6Axes", "fault", "clear"}).code, 0);
  // The arm itself moved all along; with the freeze gone the feedback shows the goal at once,
  // without another frame.
  EXPECT_NEAR(live.status().joints[0], 40, 1e-9);
  // The record stays exact: its last line is the goal.
  const std::string rec = readFile((box.root() / "rec.csv").string());
  // Searching from size - 2 skips the newline that ends the file and finds the one before the last
  // line.
  const std::string last = rec.substr(rec.rfind('\n', rec.size() - 2) + 1);
  EXPECT_NE(last.find(",40.0000,"), std::string::npos) << last;
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Faults, DropServesNobodyForItsTimeThenServesAgain) {
  Sandbox box;
  // Runs without --lockstep, as the drop is measured in real seconds.
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  Live live;
  ASSERT_TRUE(startLive(sim, kChannel, live)) << sim.err();
  // Taken before the drop is set, so the time measured can only be longer than the drop itself and
  // the bound of 2.0 s holds.
  const auto t0 = Clock::now();
  ASSERT_EQ(simctl(box, {"--model", "6Axes", "fault", "drop", "2"}).code, 0);
  // A client with a shorter time limit gives up; one without waits it out.
  const Ran impatient = simctl(box, {"--model", "6Axes", "--timeout", "0.2", "status"});
  EXPECT_EQ(impatient.code, 3);
  EXPECT_NE(impatient.err.find("time limit"), std::string::npos) << impatient.err;
  // Sent during the drop on the connection opened before it; the call returns once the simulator
  // serves again.
  const LiveStatus st = live.status();
  EXPECT_EQ(st.line2Count, 7);
  EXPECT_GE(std::chrono::duration<double>(Clock::now() - t0).count(), 2.0);
  // A new client gets through as well, not just the connection that waited.
  EXPECT_EQ(simctl(box, {"--model", "6Axes", "status"}).code, 0);
  EXPECT_EQ(sim.stop(), 0);
}

}  // namespace
}  // namespace corvena
