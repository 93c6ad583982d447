// Lock-step benchmarks: a step's round trip beside the channel's no-op round
// trip, a run until idle of a 300-step motion, and a paced simulator that
// does not use lock-step. Not run by ctest.
#include "../simulator/tests/ProcessSupport.h"
#include "../simulator/tests/TestSupport.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/Live.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace corvena {
namespace {

using Clock = std::chrono::steady_clock;

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size() - 1) + 0.5))];
}

struct Simulator {
  Sandbox box;
  Process process;
  LiveClient live;
  explicit Simulator(const std::vector<std::string>& args) : process(box.start("CorvenaGUI_6Axes", args)) {
    testsupport::waitFor([&] {
      int version = 0;
      return !process.running() || live.open(channelAddress("RV_3SD"), &version) == Delivery::delivered;
    });
  }
  double send(const CommandValues& v, LiveAnswer* out = nullptr) {
    LiveAnswer a;
    const auto t0 = Clock::now();
    live.send(v, a);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    if (out) *out = a;
    return t;
  }
};

CommandValues raw(int code, long p1 = 0) {
  CommandValues v{};
  v[0] = code;
  v[1] = static_cast<double>(p1);
  return v;
}

// step 1 against a command that does nothing (pause with nothing to pause):
// target within 2 x the no-op round trip.
void BM_StepOneRoundTrip(benchmark::State& st) {
  Simulator sim({"--headless", "--lockstep", "--unpaced"});
  std::vector<double> noop, step;
  for (int i = 0; i < 2000; ++i) noop.push_back(sim.send(raw(code::pause)) * 1e6);
  for (auto _ : st) {
    const double t = sim.send(raw(kLiveStepCode, 1));
    step.push_back(t * 1e6);
    st.SetIterationTime(t);
  }
  st.counters["p50_us"] = percentile(step, 0.5);
  st.counters["noop_p50_us"] = percentile(noop, 0.5);
  st.counters["ratio"] = percentile(step, 0.5) / percentile(noop, 0.5);
  st.counters["target_ratio"] = 2;
}
BENCHMARK(BM_StepOneRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

// run --until-idle of a 300-step motion, headless and unpaced: target under 1 ms.
constexpr double kSwing = 28.5;

void BM_RunUntilIdle300Steps(benchmark::State& st) {
  Simulator sim({"--headless", "--lockstep", "--unpaced"});
  sim.send(test::cmd(code::servoON));
  // About 300 steps: a slow speed ratio and a wide swing (the first move, half as wide, is shorter).
  sim.send(test::cmd(code::setSpeedJoint, {10}));
  double goal = 1;
  int steps = 0;
  for (auto _ : st) {
    st.PauseTiming();
    goal = -goal;
    LiveAnswer a;
    sim.send(test::cmd(code::movePTPJointAbs, {goal * kSwing, 0, 90, 0, 90, 0}));
    sim.send(test::cmd(code::getState), &a);
    steps = a.status.stepCount;
    st.ResumeTiming();
    const double t = sim.send(raw(kLiveRunCode));
    st.SetIterationTime(t);
  }
  st.counters["steps"] = steps;
  st.counters["target_ms"] = 1;
}
BENCHMARK(BM_RunUntilIdle300Steps)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// A paced simulator without --lockstep: a 30-step classic motion still takes
// 31 periods and an idle command is answered at once.
void BM_PacedWithoutLockstep(benchmark::State& st) {
  Simulator sim({"--headless"});
  sim.send(test::cmd(code::servoON));
  double total = 0, goal = 1;
  std::vector<double> idle;
  for (auto _ : st) {
    goal = -goal;
    sim.send(test::cmd(code::movePTPJointAbs, {goal * 0.5, 0, 90, 0, 90, 0}));
    const auto t0 = Clock::now();
    LiveAnswer a;
    do sim.send(test::cmd(code::getState), &a);
    while (a.status.state & state::moving);
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    total += t;
    st.SetIterationTime(t);
    for (int i = 0; i < 50; ++i) idle.push_back(sim.send(test::cmd(code::setSpeedJoint, {100})) * 1e6);
  }
  st.counters["periods"] = total / double(st.iterations()) * 60.0;
  st.counters["target_periods"] = 31;
  st.counters["idle_p50_us"] = percentile(idle, 0.5);
}
BENCHMARK(BM_PacedWithoutLockstep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
