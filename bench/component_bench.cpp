// Component latency, throughput and memory through the RT-middleware, against
// the real six-axis simulator running headless and unpaced. Every figure is
// printed beside its floor or its reference, measured in the same run.
//
//   BM_Command            setSpeedJoint, classic           p50 near floor, p99 < 3 x p50
//                         floor: raw channel round trip + raw omniORB call (getManipInfo), p50 and p99
//   BM_CommandWithinLimits  setSpeedJoint with the client's call limit and without, and the raw
//                         channel round trip with the component's answer limit and without,
//                         taken in turn: p50 ratios within 1.05 (the limits add nothing)
//   BM_Query              getFeedbackPosJoint, classic     p50 < 11 ms (floor: the 10 ms wait)
//   BM_CommandWhilePolling  setSpeedJoint while another client polls queries: p50 < 0.5 ms, p99 < 2 ms
//   BM_QueryThroughput    classic queries per second, 8 clients >= 8 x 1 client
//   BM_LiveCommand        setSpeedJoint, live              p50 no worse than classic's (taken in turn)
//   BM_LiveQuery          getFeedbackPosJoint, live        p50 < 1 ms and < 2 x live command p50 (in turn)
//   BM_LiveMove           movePTPJointAbs, live            returns in p50 < 1 ms
//   BM_Streaming60Hz      the state ports following a paced 60 Hz motion, connected to a
//                         consumer: CPU of the component process      (goal: < 2 % of one core)
//                         reference: the same component inactive (no streaming)
//   BM_ComponentMemory    resident size before and after 10 000 calls (no growth)
#include <benchmark/benchmark.h>
#include <link/Channel.h>
#include <link/CommandCodes.h>
#include <omniORB4/CORBA.h>
#include <omniORB4/omniORB.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "ModelLogic.h"

using namespace corvena;
using namespace corvena::testing;

namespace {

CORBA::ORB_var orb;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

struct Arm {
  explicit Arm(bool live, bool paced = false) {
    std::vector<std::string> options;
    if (live) {
      options.push_back("IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live");
    }
    session = std::make_unique<Session>(orb, component::model6Axes(), Host::standalone,
                                        std::vector<const component::ModelDescription*>{}, options);
    simulator = session->simulator("CorvenaGUI_6Axes", paced);
  }
  ~Arm() {
    simulator.reset();
    session.reset();
  }
  std::unique_ptr<Session> session;
  std::unique_ptr<Process> simulator;
};

std::unique_ptr<Arm> classicArm, liveArm;

Arm& classic() {
  if (!classicArm) classicArm = std::make_unique<Arm>(false);
  return *classicArm;
}
Arm& live() {
  if (!liveArm) liveArm = std::make_unique<Arm>(true);
  return *liveArm;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end());
}

template <typename F>
std::vector<double> sample(int n, F call) {
  std::vector<double> ms;
  ms.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const auto t0 = Clock::now();
    call();
    ms.push_back(msSince(t0));
  }
  return ms;
}

template <typename F>
void timed(benchmark::State& state, F call) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    call();
    ms.push_back(msSince(t0));
  }
  report(state, ms);
}

bool command(const Target& t) {
  RETURN_ID_var r = t.middle->setSpeedJoint(50);
  return r->id == 0;
}

bool query(const Target& t) {
  JointPos_var pos;
  RETURN_ID_var r = t.common->getFeedbackPosJoint(pos.out());
  return r->id == 0;
}

// The floor of a non-motion command: the raw channel round trip of the same
// message plus a raw omniORB call that does not reach the simulator.
struct Floor {
  double p50, p99;
};
Floor commandFloor(const Target& t) {
  const std::string text = encodeCommand(component::encodeRatio(code::setSpeedJoint, 50).values);
  for (int i = 0; i < 100; ++i) deliver("RV_3SD", text);
  const std::vector<double> channel = sample(2000, [&] { deliver("RV_3SD", text); });
  const std::vector<double> orbCall = sample(2000, [&] {
    ManipInfo_var info;
    RETURN_ID_var r = t.common->getManipInfo(info.out());
  });
  return {percentile(channel, 0.5) + percentile(orbCall, 0.5), percentile(channel, 0.99) + percentile(orbCall, 0.99)};
}

void BM_Command(benchmark::State& state) {
  Arm& arm = classic();
  const Target t = arm.session->target();
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (!command(t)) state.SkipWithError("command not accepted");
    ms.push_back(msSince(t0));
  }
  report(state, ms);
  // The benchmark process shares the simulator's runtime folder.
  setenv("CORVENA_RUNTIME_DIR", arm.session->root().root().c_str(), 1);
  const Floor floor = commandFloor(t);
  state.counters["floor_p50_ms"] = floor.p50;
  state.counters["floor_p99_ms"] = floor.p99;
  state.counters["p99_over_p50"] = percentile(ms, 0.99) / percentile(ms, 0.5);
  state.counters["p99_over_p50_goal"] = 3;
}
BENCHMARK(BM_Command)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The time limits beside the figures without them, taken in turn in one run:
// the same command with and without the client's call limit on its
// references (as manipctl and a program run set it), and the channel round
// trip with and without the limit the component gives its exchanges (which
// waits in poll() before it reads the answer).
void BM_CommandWithinLimits(benchmark::State& state) {
  Arm& arm = classic();
  const Target t = arm.session->target();
  setenv("CORVENA_RUNTIME_DIR", arm.session->root().root().c_str(), 1);
  CORBA::Object_var limitedRef = orb->string_to_object(CORBA::String_var(orb->object_to_string(t.middle)));
  ManipulatorCommonInterface_Middle_var limited = ManipulatorCommonInterface_Middle::_narrow(limitedRef);
  omniORB::setClientCallTimeout(limited, 10000);
  const std::string text = encodeCommand(component::encodeRatio(code::setSpeedJoint, 50).values);
  const AnswerLimit channelLimit{std::chrono::milliseconds(2500), [] { return true; }};
  std::vector<double> call, callLimited, channel, channelLimited;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (RETURN_ID_var(t.middle->setSpeedJoint(50))->id != 0) state.SkipWithError("command not accepted");
    call.push_back(msSince(t0));
    t0 = Clock::now();
    if (RETURN_ID_var(limited->setSpeedJoint(50))->id != 0) state.SkipWithError("command not accepted");
    callLimited.push_back(msSince(t0));
    t0 = Clock::now();
    deliver("RV_3SD", text);
    channel.push_back(msSince(t0));
    t0 = Clock::now();
    bool timedOut = false;
    if (deliver("RV_3SD", text, nullptr, channelLimit, &timedOut) != Delivery::delivered) {
      state.SkipWithError("channel delivery failed");
    }
    channelLimited.push_back(msSince(t0));
  }
  state.counters["p50_ms"] = percentile(callLimited, 0.5);
  state.counters["p50_without_limit_ms"] = percentile(call, 0.5);
  state.counters["p50_ratio"] = percentile(callLimited, 0.5) / percentile(call, 0.5);
  state.counters["channel_p50_ms"] = percentile(channelLimited, 0.5);
  state.counters["channel_p50_without_limit_ms"] = percentile(channel, 0.5);
  state.counters["channel_p50_ratio"] = percentile(channelLimited, 0.5) / percentile(channel, 0.5);
  state.counters["ratio_goal"] = 1.05;
}
BENCHMARK(BM_CommandWithinLimits)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Query(benchmark::State& state) {
  const Target t = classic().session->target();
  timed(state, [&] {
    if (!query(t)) state.SkipWithError("query not ready");
  });
  state.counters["floor_ms"] = 10;  // the wait between the answer and reading the file
  state.counters["goal_p50_ms"] = 11;
}
BENCHMARK(BM_Query)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommandWhilePolling(benchmark::State& state) {
  const Target t = classic().session->target();
  const double alone = percentile(sample(1000, [&] { command(t); }), 0.5);
  std::atomic<bool> stop{false};
  std::atomic<long> polls{0};
  std::thread poller([&] {
    while (!stop) {
      query(t);
      ++polls;
    }
  });
  while (polls.load() < 2) std::this_thread::yield();
  timed(state, [&] {
    if (!command(t)) state.SkipWithError("command not accepted");
  });
  stop = true;
  poller.join();
  state.counters["alone_p50_ms"] = alone;
  state.counters["goal_p50_ms"] = 0.5;
  state.counters["goal_p99_ms"] = 2;
  state.counters["queries_meanwhile"] = static_cast<double>(polls.load());
}
BENCHMARK(BM_CommandWhilePolling)->Iterations(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

double queriesPerSecond(const Target& t, int clients, double seconds) {
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (Clock::now() < end) {
        if (!query(t)) failed = true;
        ++done;
      }
    });
  }
  for (auto& th : threads) th.join();
  const double elapsed = msSince(t0) / 1000.0;
  return failed ? 0 : static_cast<double>(done.load()) / elapsed;
}

void BM_QueryThroughput(benchmark::State& state) {
  const Target t = classic().session->target();
  double one = 0, eight = 0;
  for (auto _ : state) {
    one = queriesPerSecond(t, 1, 2.0);
    eight = queriesPerSecond(t, 8, 2.0);
  }
  if (one == 0 || eight == 0) state.SkipWithError("a query was not ready");
  state.counters["qps_1"] = one;
  state.counters["qps_8"] = eight;
  state.counters["ratio"] = one > 0 ? eight / one : 0;
  state.counters["goal_ratio"] = 8;
}
BENCHMARK(BM_QueryThroughput)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Classic and live commands taken in turn, so both see the same machine.
void BM_LiveCommand(benchmark::State& state) {
  const Target c = classic().session->target();
  const Target t = live().session->target();
  std::vector<double> classicMs, liveMs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!command(c)) state.SkipWithError("classic command not accepted");
    classicMs.push_back(msSince(t0));
    t0 = Clock::now();
    if (!command(t)) state.SkipWithError("command not accepted");
    liveMs.push_back(msSince(t0));
  }
  report(state, liveMs);
  state.counters["classic_p50_ms"] = percentile(classicMs, 0.5);
  state.counters["over_classic"] = percentile(liveMs, 0.5) / percentile(classicMs, 0.5);
  state.counters["goal_over_classic"] = 1;
}
BENCHMARK(BM_LiveCommand)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Live queries and live commands taken in turn.
void BM_LiveQuery(benchmark::State& state) {
  const Target t = live().session->target();
  std::vector<double> queryMs, commandMs;
  for (auto _ : state) {
    auto t0 = Clock::now();
    if (!query(t)) state.SkipWithError("query not ready");
    queryMs.push_back(msSince(t0));
    t0 = Clock::now();
    if (!command(t)) state.SkipWithError("command not accepted");
    commandMs.push_back(msSince(t0));
  }
  report(state, queryMs);
  const double commandP50 = percentile(commandMs, 0.5);
  state.counters["command_p50_ms"] = commandP50;
  state.counters["over_command"] = percentile(queryMs, 0.5) / commandP50;
  state.counters["goal_p50_ms"] = 1;
  state.counters["goal_over_command"] = 2;
}
BENCHMARK(BM_LiveQuery)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LiveMove(benchmark::State& state) {
  const Target t = live().session->target();
  RETURN_ID_var r = t.common->servoON();
  JointPos far;
  far.length(6);
  bool out = false;
  std::vector<double> ms;
  const double commandP50 = percentile(sample(500, [&] { command(t); }), 0.5);
  for (auto _ : state) {
    // A long motion each time: from one side to the other, 170 degrees on the first joint.
    out = !out;
    const double v[6] = {out ? 85.0 : -85.0, 10, 80, 0, 45, 0};
    for (CORBA::ULong i = 0; i < 6; ++i) far[i] = v[i];
    const auto t0 = Clock::now();
    r = t.middle->movePTPJointAbs(far);
    ms.push_back(msSince(t0));
    if (r->id != 0) state.SkipWithError("move not accepted");
    r = t.middle->stop();
  }
  report(state, ms);
  state.counters["command_p50_ms"] = commandP50;
  state.counters["goal_p50_ms"] = 1;
}
BENCHMARK(BM_LiveMove)->Iterations(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// CPU seconds the threads of a process have run so far (nanosecond counts of
// the scheduler, summed over /proc/PID/task/*/schedstat).
double cpuSeconds(pid_t pid) {
  double total = 0;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  return total;
}

// Percent of one core the process used over `seconds` while `during` runs.
template <typename F>
double corePercent(pid_t pid, double seconds, F during) {
  const double c0 = cpuSeconds(pid);
  const auto t0 = Clock::now();
  while (msSince(t0) < seconds * 1000) during();
  return 100.0 * (cpuSeconds(pid) - c0) / (msSince(t0) / 1000.0);
}

void BM_Streaming60Hz(benchmark::State& state) {
  Arm arm(true, true);
  Session& s = *arm.session;
  const Target t = s.target();
  const auto consumer = s.launch("SeqConsumerComp", "consumer.log");
  RTC::RTObject_var in = s.waitForComponent("SeqConsumer0", *consumer);
  if (CORBA::is_nil(in)) {
    state.SkipWithError("no consumer");
    return;
  }
  RTC::PortService_var from = testsupport::findPort(s.rtc(), "jointPosition");
  RTC::PortService_var to = testsupport::findPort(in, "in");
  testsupport::connectPorts(from, to);
  testsupport::activate(in);
  RETURN_ID_var r = t.common->servoON();
  r = t.middle->setSpeedJoint(20);
  // Keeps a motion running: back and forth across the first joint.
  bool out = false;
  auto keepMoving = [&] {
    CORBA::ULong word = 0;
    RETURN_ID_var q = t.common->getState(word);
    if ((word & 0x02) == 0) {
      out = !out;
      JointPos j;
      j.length(6);
      const double v[6] = {out ? 60.0 : -60.0, 10, 80, 0, 45, 0};
      for (CORBA::ULong i = 0; i < 6; ++i) j[i] = v[i];
      q = t.middle->movePTPJointAbs(j);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  };
  const pid_t pid = s.componentPid();
  double inactive = 0, streaming = 0;
  for (auto _ : state) {
    inactive = corePercent(pid, 5.0, keepMoving);
    testsupport::activate(s.rtc());
    streaming = corePercent(pid, 5.0, keepMoving);
  }
  state.counters["inactive_core_pct"] = inactive;
  state.counters["streaming_core_pct"] = streaming;
  state.counters["streaming_cost_pct"] = streaming - inactive;
  state.counters["goal_pct"] = 2;
  std::ifstream log(s.root().root() + "/consumer.log");
  long lines = 0;
  for (std::string line; std::getline(log, line);) lines += line.rfind("SeqConsumer0: ", 0) == 0;
  state.counters["values_received"] = static_cast<double>(lines);
}
BENCHMARK(BM_Streaming60Hz)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

double residentMB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      in >> kb;
      return kb / 1024.0;
    }
    in.ignore(1 << 16, '\n');
  }
  return -1;
}

void BM_ComponentMemory(benchmark::State& state) {
  Arm& arm = classic();
  const Target t = arm.session->target();
  const pid_t pid = arm.session->componentPid();
  // Warm up first: the ORB's thread pool and buffers grow to their working size.
  auto round = [&](int n) {
    for (int i = 0; i < n; ++i) {
      RETURN_ID_var r = t.middle->setSpeedJoint(static_cast<CORBA::ULong>(i % 101));
      JointPos_var home;
      r = t.middle->getHome(home.out());
      ManipInfo_var info;
      r = t.common->getManipInfo(info.out());
      r = t.middle->moveGripper(101);  // refused: -3
    }
  };
  round(500);
  const double before = residentMB(pid);
  for (auto _ : state) {
    round(2500);  // 10 000 calls
  }
  const double after = residentMB(pid);
  state.counters["rss_before_MB"] = before;
  state.counters["rss_after_MB"] = after;
  state.counters["growth_kB"] = (after - before) * 1024.0;
}
BENCHMARK(BM_ComponentMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Eight clients need eight connections to the component at once.
  const char* options[][2] = {{"maxGIOPConnectionPerServer", "32"}, {nullptr, nullptr}};
  int orbArgc = 0;
  orb = CORBA::ORB_init(orbArgc, nullptr, "omniORB4", options);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  liveArm.reset();
  classicArm.reset();
  orb->destroy();
  return 0;
}
