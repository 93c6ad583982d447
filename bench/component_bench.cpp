// Component latency and memory through the RT-middleware, against the real
// six-axis simulator running headless and unpaced.
//
//   command: setSpeedJoint, one message, no status file     (goal: p50 < 0.5 ms)
//   query:   getFeedbackPosJoint, message + status file     (goal: p50 < 12 ms)
//   memory:  resident size of the component process        (goal: < 40 MB),
//            before and after 10 000 calls                  (goal: no growth)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ComponentSession.h"

using namespace corvena;
using namespace corvena::testing;

namespace {

CORBA::ORB_var orb;

struct Setup {
  Setup() {
    int argc = 0;
    orb = CORBA::ORB_init(argc, nullptr);
    session = std::make_unique<Session>(orb, component::sixAxesModel());
    simulator = session->simulator("CorvenaGUI_6Axes");
  }
  std::unique_ptr<Session> session;
  std::unique_ptr<Process> simulator;
};

Setup& setup() {
  static Setup s;
  return s;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

void report(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
}

template <typename F>
void timed(benchmark::State& state, F call) {
  std::vector<double> ms;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    call();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  report(state, ms);
}

void BM_Command(benchmark::State& state) {
  const Target t = setup().session->target();
  timed(state, [&] {
    RETURN_ID_var r = t.middle->setSpeedJoint(50);
    if (r->id != 0) state.SkipWithError("command not accepted");
  });
}
BENCHMARK(BM_Command)->Iterations(3000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_Query(benchmark::State& state) {
  const Target t = setup().session->target();
  timed(state, [&] {
    JointPos_var pos;
    RETURN_ID_var r = t.common->getFeedbackPosJoint(pos.out());
    if (r->id != 0) state.SkipWithError("query not ready");
  });
}
BENCHMARK(BM_Query)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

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
  Setup& s = setup();
  const Target t = s.session->target();
  const pid_t pid = s.session->componentPid();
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
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  setup().simulator.reset();
  setup().session.reset();
  orb->destroy();
  return 0;
}
