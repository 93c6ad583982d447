// Replay page and video benchmarks, printed beside their targets: the page of
// a 60-second run (size beyond the inlined library, time to write it, in
// process and at the real program's exit), and --video's cost to a paced
// motion and to unpaced frames. Not run by ctest.
#include "../simulator/tests/ProcessSupport.h"
#include "../simulator/tests/TestSupport.h"
#include "link/Channel.h"
#include "engine/Profile.h"
#include "link/CommandCodes.h"
#include "replay/ReplayPage.h"
#include "shell/ArmModels.h"
#include "shell/ProgramScene.h"
#include "shell/ReplayRecorder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace corvena {
namespace {

using Clock = std::chrono::steady_clock;
// Sixty seconds at 60 frames a second, 3600 frames; RecordedMinute numbers them 0 to 3599.
constexpr long kSixtySeconds = 60 * 60;  // frames

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// A six-axis arm that has drawn 60 seconds of motion frames, recorded for its page.
struct RecordedMinute {
  // Drives an Engine directly in this process, with no channel and no pacing: each step() is
  // followed by frameDrawn(), as a frame loop would do, so the recorder ends up holding 3600
  // frames ready to be written.
  RecordedMinute() : model(*findArmModel("6Axes")), engine(model) {
    std::string error;
    if (!recorder.open(dir.file("minute.html"), model, programScene(model, ""), engine.state(), error))
      std::fprintf(stderr, "%s\n", error.c_str());
    long frame = 0;
    // Frame 0 shows the arm before any command and is the one frame passed with false; the frames
    // that follow a step pass true.
    recorder.frameDrawn(frame++, false, engine);
    send(test::cmd(code::servoON));
    send(test::cmd(code::setSpeedJoint, {5}));
    // Only the frame count ends this loop, so the commands must keep starting motions. The targets
    // see to that: joint 1 swings between 60 and -60 degrees, joint 2 goes through 0, 10 and 20,
    // and joint 6 alternates between -90 and 90, so the sequence repeats after six commands.
    for (int k = 0; frame < kSixtySeconds; ++k) {
      send(test::cmd(code::movePTPJointAbs, {k % 2 ? -60.0 : 60.0, k % 3 * 10.0, 80, 20, 70, k % 2 ? 90.0 : -90.0}));
      // The second condition cuts the last motion off in the middle when frame reaches 3600, so
      // the run has the same length whatever the length of a motion.
      while (engine.stepping() && frame < kSixtySeconds) {
        const bool last = engine.step();
        recorder.frameDrawn(frame++, true, engine);
        // The motion is finished only after its last frame has been recorded, so the recorder sees
        // the engine before the motion is closed.
        if (last) engine.finishMotion();
      }
    }
  }
  // The running id is read in a statement of its own because engine.command() may change it, and
  // C++ does not fix the order in which the arguments of one call are evaluated.
  void send(const CommandValues& v) {
    const long before = engine.running().id;
    recorder.commandHandled(v, engine.command(v, Origin::live), before, engine);
  }
  // Members are initialised in this order: engine is built from model, so model must stay above
  // it. dir stands above recorder so that the directory outlives it.
  const ArmModel& model;
  testsupport::TempDir dir{"replay-bench"};
  Engine engine;
  ReplayRecorder recorder;
};

// The recording is made once, outside the measured time; the five iterations each write the same
// run to the same page, and the size is read from the last one.
void BM_ReplayPageOfASixtySecondRun(benchmark::State& st) {
  RecordedMinute run;
  std::string error;
  for (auto _ : st) {
    const auto t0 = Clock::now();
    if (!run.recorder.write(error)) st.SkipWithError(error.c_str());
    st.SetIterationTime(seconds(t0));
  }
  const double bytes = double(testsupport::readFile(run.dir.file("minute.html")).size());
  st.counters["frames"] = double(run.recorder.run().frameNumbers.size());
  st.counters["data_MB"] = (bytes - double(replay::pageTemplate().size())) / 1e6;
  st.counters["target_MB"] = 2;
  st.counters["library_MB"] = double(replay::pageTemplate().size()) / 1e6;
  st.counters["target_ms"] = 200;
}
BENCHMARK(BM_ReplayPageOfASixtySecondRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Values are in physical units: 30 means 30 degrees for a joint, and 5 means 5 % for the speed.
std::string message(int code, std::initializer_list<double> physical = {}) {
  return encodeCommand(test::cmd(code, physical));
}

// Probes with a pause command until one is delivered. With 3000 tries and 10 ms between them it
// gives up after 30 seconds at the least.
bool waitServing(const std::string& cls) {
  for (int i = 0; i < 3000; ++i) {
    if (deliver(cls, message(code::pause)) == Delivery::delivered) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The real program: a minute of motion frames (unpaced), then SIGTERM; the
// time from the signal to its end is the time it takes to write the page.
void BM_ReplayWrittenAtTheEndOfASixtySecondRun(benchmark::State& st) {
  for (auto _ : st) {
    Sandbox box;
    const fs::path page = box.root() / "run.html";
    Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--replay", page.string()});
    if (!waitServing("RV_3SD")) {
      st.SkipWithError("the simulator does not serve");
      return;
    }
    deliver("RV_3SD", message(code::servoON));
    deliver("RV_3SD", message(code::setSpeedJoint, {1}));
    // The answer to a motion comes after its last frame, so the whole minute is recorded before
    // the signal is sent.
    deliver("RV_3SD", message(code::movePTPJointAbs, {68, 0, 90, 0, 90, 0}));  // about 3600 frames
    const auto t0 = Clock::now();
    const int status = sim.stop(SIGTERM);
    st.SetIterationTime(seconds(t0));
    if (status != 0) st.SkipWithError("the simulator did not end well");
    const std::string err = sim.err();
    const std::size_t at = err.find("replay of ");
    // The number follows the 10 characters of "replay of "; atof stops at the first character that
    // does not belong to it. Without that text the counter is 0.
    st.counters["frames"] = at == std::string::npos ? 0 : std::atof(err.c_str() + at + 10);
    st.counters["data_MB"] = (double(readFile(page).size()) - double(replay::pageTemplate().size())) / 1e6;
  }
  st.counters["target_ms"] = 200;
}
BENCHMARK(BM_ReplayWrittenAtTheEndOfASixtySecondRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// An offscreen six-axis simulator, servo on, with `args`.
struct Offscreen {
  explicit Offscreen(std::vector<std::string> args)
      : process(box.start("CorvenaGUI_6Axes", std::move(args),
                          {{"CORVENA_FONT", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"}})) {
    // A failed start is not thrown but left in ready, which callers must check before they send.
    ready = waitServing("RV_3SD") && deliver("RV_3SD", message(code::servoON)) == Delivery::delivered;
  }
  double send(const std::string& text) {
    const auto t0 = Clock::now();
    deliver("RV_3SD", text);
    return seconds(t0);
  }
  // box must stay above process: the constructor starts the process from it, and it is destroyed
  // after the process.
  Sandbox box;
  Process process;
  bool ready = false;
};

// A paced 30-step motion with and without --video: 31 frames, 0.517 s.
void pacedMotion(benchmark::State& st, bool video) {
  Offscreen sim(video ? std::vector<std::string>{"--offscreen", "--video", "paced.mp4"}
                      : std::vector<std::string>{"--offscreen"});
  if (!sim.ready) {
    st.SkipWithError("the simulator does not serve");
    return;
  }
  // A relative motion without values leaves the arm where it is, so every iteration does the same
  // work.
  const std::string still = message(code::movePTPJointRel);  // 30 steps, the least a motion takes
  double total = 0;
  for (auto _ : st) {
    const double t = sim.send(still);
    st.SetIterationTime(t);
    total += t;
  }
  const double mean = total / double(st.iterations());
  st.counters["frames"] = mean * 60.0;
  st.counters["target_frames"] = 31;
  // For example, a mean of 0.525 s against 31/60 = 0.5167 s gives about 1.6 %.
  st.counters["deviation_%"] = 100.0 * (mean / (31.0 / 60.0) - 1.0);
  st.counters["allowed_%"] = 3;
}
void BM_PacedMotionOffscreen(benchmark::State& st) { pacedMotion(st, false); }
void BM_PacedMotionWithVideo(benchmark::State& st) { pacedMotion(st, true); }
// The work happens in another process, so the CPU time of this one would say little; the time set
// by hand is what counts.
BENCHMARK(BM_PacedMotionOffscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PacedMotionWithVideo)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Unpaced frames a second offscreen, without a video (the floor set by
// rendering) and with each format.
void unpacedFrames(benchmark::State& st, const char* video) {
  std::vector<std::string> args{"--offscreen", "--unpaced"};
  if (video) args.insert(args.end(), {"--video", video});
  Offscreen sim(args);
  if (!sim.ready) {
    st.SkipWithError("the simulator does not serve");
    return;
  }
  sim.send(message(code::setSpeedJoint, {5}));
  const std::string forth = message(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0});
  const std::string back = message(code::movePTPJointAbs, {0, 0, 90, 0, 90, 0});
  StepCount n;
  // Works out the steps of the motion below from its 30 degrees, 5 % speed and joint 1's top
  // speed. These must agree with the commands sent above, or the frame rate comes out wrong.
  n.add(degToRad(30), 5, kJointStepFactor, degToRad(findArmModel("6Axes")->joints[0].maxSpeed));
  bool flip = false;
  double frames = 0;
  for (auto _ : st) {
    st.SetIterationTime(sim.send(flip ? back : forth));
    // A motion draws one frame more than it has steps, as with the 31 frames of a 30-step motion.
    frames += n.value() + 1;
    flip = !flip;
  }
  st.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  // 0 stands for no target: the run without video only shows the floor.
  st.counters["target"] = video ? 100 : 0;
}
void BM_UnpacedOffscreen(benchmark::State& st) { unpacedFrames(st, nullptr); }
void BM_UnpacedWithVideoMp4(benchmark::State& st) { unpacedFrames(st, "unpaced.mp4"); }
void BM_UnpacedWithVideoWebm(benchmark::State& st) { unpacedFrames(st, "unpaced.webm"); }
void BM_UnpacedWithVideoGif(benchmark::State& st) { unpacedFrames(st, "unpaced.gif"); }
BENCHMARK(BM_UnpacedOffscreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_UnpacedWithVideoMp4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_UnpacedWithVideoWebm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_UnpacedWithVideoGif)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
