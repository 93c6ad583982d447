// Simulator benchmarks: kinematics, motion steps, and the real program
// driven through the channel (paced and unpaced). Not run by ctest.
#include "../simulator/tests/ProcessSupport.h"
#include "engine/Engine.h"
#include "engine/Profile.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "models/Models.h"
#include "view/FrameComposer.h"

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

// A motion step as the frame loop takes it: the step, then its frame composed.
void stepAndCompose(Engine& engine, FrameHistory& frames, const Camera& camera) {
  const bool last = engine.step();
  composeFrame(frames, engine.model(), engine.state(), camera);
  if (last) engine.finishMotion();
}

// One step of a linear motion: profile, inverse and forward kinematics, frame content.
void BM_LinearMotionStep(benchmark::State& st) {
  Engine engine(sixAxisModel());
  FrameHistory frames = startFrames(engine.model());
  const Camera camera = initialCamera(engine.model().scene);
  engine.command(CommandValues{108});
  CommandValues a{210, 30000, 10000, 40000, 0, 18000, 0};
  CommandValues b{210, 36500, 0, 64500, 0, 18000, 0};
  bool flip = false;
  for (auto _ : st) {
    engine.command(flip ? a : b);  // 31 steps each
    while (engine.stepping()) stepAndCompose(engine, frames, camera);
    flip = !flip;
  }
  st.counters["steps/s"] = benchmark::Counter(double(frames.drawn), benchmark::Counter::kIsRate);
  st.counters["us/step"] =
      benchmark::Counter(double(frames.drawn), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LinearMotionStep)->Unit(benchmark::kMicrosecond);

// One joint motion step as a headless program draws it (no read-out panels):
// profile, forward kinematics, frame content. Target: 1 000 000 steps per second.
void BM_HeadlessJointMotionStep(benchmark::State& st) {
  Engine engine(sixAxisModel());
  FrameHistory frames = startFrames(engine.model(), false);
  const Camera camera = initialCamera(engine.model().scene);
  engine.command(CommandValues{108});
  engine.command(CommandValues{230, 100});  // 1 %: long motions
  const CommandValues forth{214, 9000, 0, 9000, 0, 9000, 0}, back{214, 0, 0, 9000, 0, 9000, 0};
  bool flip = false;
  for (auto _ : st) {
    if (!engine.stepping()) {
      engine.command(flip ? back : forth);
      flip = !flip;
    }
    stepAndCompose(engine, frames, camera);
  }
  st.counters["steps/s"] = benchmark::Counter(double(frames.drawn), benchmark::Counter::kIsRate);
  st.counters["target"] = 1e6;
}
BENCHMARK(BM_HeadlessJointMotionStep);

// ---------------------------------------------------------------- the real program

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * double(v.size())))];
}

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
  st.counters["target"] = 1e6;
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
  std::vector<double> us;
  for (auto _ : st) {
    const double t = sim.send(text);
    us.push_back(t * 1e6);
    st.SetIterationTime(t);
  }
  // The channel is served up to each frame's deadline: no command waits out a blind sleep.
  st.counters["p50_us"] = percentile(us, 0.5);
  st.counters["p99_us"] = percentile(us, 0.99);
  st.counters["max_us"] = percentile(us, 1.0);
}
BENCHMARK(BM_IdleCommandLatency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);

// CPU use of an idle, paced simulator (target: under 2 % of a core).
void BM_IdleCpu(benchmark::State& st) {
  Simulator sim({"--headless"});
  const pid_t pid = sim.process.pid();
  double percent = 0;
  for (auto _ : st) {
    const long t0 = testsupport::cpuTicks(pid);
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    percent = 100.0 * double(testsupport::cpuTicks(pid) - t0) / double(::sysconf(_SC_CLK_TCK)) / wall;
    st.SetIterationTime(wall);
  }
  st.counters["cpu%"] = percent;
}
BENCHMARK(BM_IdleCpu)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// ---------------------------------------------------------------- live connections

// The floor of a query round trip: a message and a reply of the live status
// record's size between two processes over a plain socket pair.
double rawRoundTripP50Us(std::size_t replySize, int rounds) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(sv[0]);
    std::vector<char> reply(replySize, 'x'), buf(512);
    for (;;) {
      if (::read(sv[1], buf.data(), buf.size()) <= 0) ::_exit(0);
      if (::write(sv[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) ::_exit(0);
    }
  }
  ::close(sv[1]);
  const std::string text = message(code::getState);
  std::vector<char> buf(replySize);
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (::write(sv[0], text.c_str(), text.size() + 1) <= 0) break;
    std::size_t have = 0;
    while (have < replySize) {
      const ssize_t k = ::read(sv[0], buf.data() + have, replySize - have);
      if (k <= 0) break;
      have += static_cast<std::size_t>(k);
    }
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  ::close(sv[0]);
  ::waitpid(child, nullptr, 0);
  return percentile(us, 0.5);
}

struct LiveLink {
  LiveClient client;
  bool open() {
    int version = 0;
    return client.open(channelAddress("RV_3SD"), &version) == Delivery::delivered && version > 0;
  }
  LiveAnswer send(const CommandValues& v) {
    LiveAnswer a;
    if (client.send(v, a) != Delivery::delivered) std::fprintf(stderr, "live delivery failed\n");
    return a;
  }
};

// Live query round trips (p50, p99) to a paced headless simulator, idle
// (range 0) or during a long motion (range 1), beside a raw socket round trip
// with the same reply size. Target: p50 under 100 us.
void BM_LiveQuery(benchmark::State& st) {
  const bool moving = st.range(0) != 0;
  Simulator sim({"--headless"});
  LiveLink live;
  if (!live.open()) {
    st.SkipWithError("no live connection");
    return;
  }
  const CommandValues query{code::getState};
  if (moving) {
    live.send(CommandValues{code::setSpeedJoint, 100});
    live.send(CommandValues{code::movePTPJointAbs, 9000, 0, 9000, 0, 9000, 0});  // many seconds
  }
  std::vector<double> us;
  std::size_t replySize = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    LiveAnswer a;
    if (live.client.send(query, a) != Delivery::delivered || !a.hasStatus) {
      st.SkipWithError("query failed");
      break;
    }
    const double t = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    us.push_back(t);
    st.SetIterationTime(t / 1e6);
    if (moving && !(a.status.state & state::moving)) {
      st.SkipWithError("the motion ended before the measurement");
      break;
    }
    replySize = formatLiveAnswer(a).size() + 4;
  }
  st.counters["p50_us"] = percentile(us, 0.5);
  st.counters["p99_us"] = percentile(us, 0.99);
  st.counters["floor_p50_us"] = rawRoundTripP50Us(replySize, 2000);
  st.counters["target_us"] = 100;
}
BENCHMARK(BM_LiveQuery)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("moving")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(3000);

// A paced 30-step motion while another live client polls queries at 1 kHz:
// still 31 display periods (0.517 s) within 3 %.
void BM_PacedMotionWithLivePolling(benchmark::State& st) {
  Simulator sim({"--headless"});
  LiveLink poller;
  if (!poller.open()) {
    st.SkipWithError("no live connection");
    return;
  }
  std::atomic<bool> done{false};
  long polls = 0;
  std::thread polling([&] {
    auto next = std::chrono::steady_clock::now();
    while (!done) {
      poller.send(CommandValues{code::getState});
      ++polls;
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  });
  const std::string still = message(code::movePTPJointRel);
  double total = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    const double t = sim.send(still);  // a classic motion: answered after its last frame
    st.SetIterationTime(t);
    total += t;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  done = true;
  polling.join();
  st.counters["periods"] = total / double(st.iterations()) * 60.0;
  st.counters["target_periods"] = 31;
  st.counters["deviation_%"] = 100.0 * (total / double(st.iterations()) / (31.0 / 60.0) - 1.0);
  st.counters["polls/s"] = double(polls) / wall;
}
BENCHMARK(BM_PacedMotionWithLivePolling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

// Unpaced live motions: eight long motions queued behind a running one, until
// the arm is idle. Target: at least 20 000 steps per second.
void BM_UnpacedLiveStepsPerSecond(benchmark::State& st) {
  Simulator sim({"--headless", "--unpaced"});
  LiveLink live;
  if (!live.open()) {
    st.SkipWithError("no live connection");
    return;
  }
  live.send(CommandValues{code::setSpeedJoint, 100});
  StepCount n;
  n.add(kPi / 2, 1, kJointStepFactor, degToRad(250));
  double steps = 0;
  bool flip = false;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 9; ++k, flip = !flip)
      live.send(CommandValues{code::movePTPJointAbs, flip ? 0.0 : 9000.0, 0, 9000, 0, 9000, 0});
    while (live.send(CommandValues{code::getState}).status.state & state::moving)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    steps += 9.0 * (n.value() + 1);
  }
  st.counters["steps/s"] = benchmark::Counter(steps, benchmark::Counter::kIsRate);
  st.counters["target"] = 20000;
}
BENCHMARK(BM_UnpacedLiveStepsPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
