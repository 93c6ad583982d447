// Simulator benchmarks: kinematics, motion steps, and the real program
// driven through the channel (paced and unpaced). Not run by ctest.
#include "../simulator/tests/ProcessSupport.h"
#include "engine/Engine.h"
#include "engine/Profile.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "models/Models.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>

namespace corvena {
namespace {

void BM_SixAxisForward(benchmark::State& st) {
  double q[6] = {0.3, -0.2, 1.0, 0.1, 0.7, 0.3};
  ForwardResult r;
  for (auto _ : st) {
    sixAxisForward(q, identityTransform(), r);
    benchmark::DoNotOptimize(r.handTip);
    q[0] += 1e-9;
  }
}
BENCHMARK(BM_SixAxisForward);

void BM_SixAxisInverse(benchmark::State& st) {
  Orientation o;
  o.angles = {0, kPi, 0};
  o.rotation = rotationFromAngles(0, kPi, 0);
  Vec3f p{300, 100, 400};
  double q[6];
  for (auto _ : st) {
    benchmark::DoNotOptimize(sixAxisInverse(p, o, q));
    benchmark::DoNotOptimize(q[0]);
    p.x += 1e-4f;
    if (p.x > 320) p.x = 300;
  }
}
BENCHMARK(BM_SixAxisInverse);

void BM_SixAxisForwardAndInverse(benchmark::State& st) {
  Orientation o;
  o.angles = {0, kPi, 0};
  o.rotation = rotationFromAngles(0, kPi, 0);
  Vec3f p{300, 100, 400};
  double q[6];
  ForwardResult r;
  for (auto _ : st) {
    sixAxisInverse(p, o, q);
    sixAxisForward(q, identityTransform(), r);
    benchmark::DoNotOptimize(r.handTip);
    p.x += 1e-4f;
    if (p.x > 320) p.x = 300;
  }
}
BENCHMARK(BM_SixAxisForwardAndInverse);

// One step of a linear motion: profile, inverse and forward kinematics, frame content.
void BM_LinearMotionStep(benchmark::State& st) {
  Engine engine(sixAxisModel());
  long frames = 0;
  engine.setFrameCallback([&](const FrameContent&, bool) { ++frames; });
  CommandValues on{108};
  engine.handleCommand(on);
  CommandValues a{210, 30000, 10000, 40000, 0, 18000, 0};
  CommandValues b{210, 36500, 0, 64500, 0, 18000, 0};
  bool flip = false;
  for (auto _ : st) {
    engine.handleCommand(flip ? a : b);  // 31 steps each
    flip = !flip;
  }
  st.counters["steps/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  st.counters["us/step"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinearMotionStep)->Unit(benchmark::kMicrosecond);


// ---------------------------------------------------------------- the real program

std::string message(int code, std::initializer_list<double> hundredths = {}) {
  CommandValues v{};
  v[0] = code;
  int k = 1;
  for (double p : hundredths) v[k++] = p;
  return encodeCommand(v);
}

// A six-axis simulator in its own sandbox, serving its channel, servo on.
struct Simulator {
  explicit Simulator(std::vector<std::string> args) : process(box.start("CorvenaGUI_6Axes", std::move(args))) {
    for (int i = 0; i < 3000 && deliver("RV_3SD", message(code::pause)) != Delivery::delivered; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    deliver("RV_3SD", message(code::servoON));
  }
  double send(const std::string& text) {  // seconds until the answer
    const auto t0 = std::chrono::steady_clock::now();
    if (deliver("RV_3SD", text) != Delivery::delivered) std::fprintf(stderr, "delivery failed\n");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  Sandbox box;
  Process process;
};

// A 30-step motion, unpaced, end to end through the channel.
void BM_UnpacedMotionThroughTheChannel(benchmark::State& st) {
  Simulator sim({"--headless", "--unpaced"});
  const std::string forth = message(code::movePTPJointAbs, {3000, 0, 9000, 0, 9000, 0});
  const std::string back = message(code::movePTPJointAbs, {0, 0, 9000, 0, 9000, 0});
  bool flip = false;
  for (auto _ : st) {
    st.SetIterationTime(sim.send(flip ? back : forth));
    flip = !flip;
  }
}
BENCHMARK(BM_UnpacedMotionThroughTheChannel)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Motion steps per second of a headless unpaced program: one long joint motion.
void BM_UnpacedStepsPerSecond(benchmark::State& st) {
  Simulator sim({"--headless", "--unpaced"});
  sim.send(message(code::setSpeedJoint, {100}));  // 1 %: many steps
  const std::string forth = message(code::movePTPJointAbs, {9000, 0, 9000, 0, 9000, 0});
  const std::string back = message(code::movePTPJointAbs, {0, 0, 9000, 0, 9000, 0});
  StepCount n;
  n.add(kPi / 2, 1, kJointStepFactor, degToRad(250));
  bool flip = false;
  double steps = 0;
  for (auto _ : st) {
    st.SetIterationTime(sim.send(flip ? back : forth));
    steps += n.value() + 1;
    flip = !flip;
  }
  st.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnpacedStepsPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// A paced 30-step motion: 31 display periods, about 0.517 s.
void BM_PacedMotionDuration(benchmark::State& st) {
  Simulator sim({"--headless"});
  const std::string still = message(code::movePTPJointRel);
  double total = 0;
  for (auto _ : st) {
    const double t = sim.send(still);
    st.SetIterationTime(t);
    total += t;
  }
  st.counters["periods"] = total / st.iterations() * 60.0;
}
BENCHMARK(BM_PacedMotionDuration)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// A non-motion command to an idle, paced simulator.
void BM_IdleCommandLatency(benchmark::State& st) {
  Simulator sim({"--headless"});
  const std::string text = message(code::setSpeedJoint, {1000});
  for (auto _ : st) st.SetIterationTime(sim.send(text));
}
BENCHMARK(BM_IdleCommandLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);

long cpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(in, s);
  std::istringstream f(s.substr(s.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// CPU use of an idle, paced simulator (target: under 2 % of a core).
void BM_IdleCpu(benchmark::State& st) {
  Simulator sim({"--headless"});
  const pid_t pid = sim.process.pid();
  double percent = 0;
  for (auto _ : st) {
    const long t0 = cpuTicks(pid);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    percent = 100.0 * double(cpuTicks(pid) - t0) / double(::sysconf(_SC_CLK_TCK)) / wall;
    st.SetIterationTime(wall);
  }
  st.counters["cpu%"] = percent;
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
