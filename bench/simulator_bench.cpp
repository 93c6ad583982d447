// Simulator benchmarks: kinematics, motion steps, and the real program
// driven through the channel (paced and unpaced). Not run by ctest.
#include "engine/Engine.h"
#include "models/Models.h"

#include <benchmark/benchmark.h>

namespace corvena {
namespace {

void BM_SixAxisForward(benchmark::State& st) {
  double q[6] = {0.3, -0.2, 1.0, 0.1, 0.7, 0.3};
  ForwardResult r;
  for (auto _ : st) {
    sixAxisForward(q, identity4(), r);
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
    sixAxisForward(q, identity4(), r);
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

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
