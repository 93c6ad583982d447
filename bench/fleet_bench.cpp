// The CPU a fleet of arms costs: 32 named headless simulators (paced), each
// with its own live six-axis component, active, so its state ports follow
// the frames (no reader connected). Figures are percent of one core per arm (simulator and
// component together), summed from the scheduler's nanosecond counts of
// every thread over 5 s windows, each printed beside its goal and its floor:
//
//   BM_FleetIdle     the arms at rest                      goal: < 0.2 % per arm
//   BM_FleetMoving   every arm in a long paced motion      goal: < 1 % per arm
//
// Floor: a process that does nothing but wake once per display period
// (60 Hz), measured in the same run: what being woken per frame costs on
// this machine. A moving arm has two such processes (the simulator draws the
// frame, the component takes its notification), so twice that is its floor.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"

using namespace corvena;
using namespace corvena::testing;

namespace {

constexpr int kArms = 32;
constexpr double kWindowSeconds = 5.0;
using Clock = std::chrono::steady_clock;

CORBA::ORB_var orb;

double cpuSeconds(pid_t pid) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  return total;
}

double cpuSeconds(const std::vector<pid_t>& pids) {
  double total = 0;
  for (pid_t p : pids) total += cpuSeconds(p);
  return total;
}

// Percent of one core the processes used together over a window.
double corePercent(const std::vector<pid_t>& pids, double seconds) {
  const double c0 = cpuSeconds(pids);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (cpuSeconds(pids) - c0) / elapsed;
}

// A child that wakes at every 1/60 s deadline and does nothing else.
struct WakeLoop {
  WakeLoop() {
    pid = ::fork();
    if (pid == 0) {
      timespec next{};
      ::clock_gettime(CLOCK_MONOTONIC, &next);
      for (;;) {
        next.tv_nsec += 16666667;
        if (next.tv_nsec >= 1000000000) {
          next.tv_nsec -= 1000000000;
          ++next.tv_sec;
        }
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
    }
  }
  ~WakeLoop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
};

double wakeFloorPercent() {
  WakeLoop loop;
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return corePercent({loop.pid}, kWindowSeconds);
}

// Each arm in a session of its own (its naming service, runtime folder and
// component process), its simulator named as the component's configuration says.
struct Fleet {
  Fleet() {
    for (int k = 0; k < kArms; ++k) {
      const std::string name = "arm" + std::to_string(k);
      try {
        sessions.push_back(std::make_unique<Session>(
            orb, component::model6Axes(), Host::standalone, std::vector<const component::ModelDescription*>{},
            std::vector<std::string>{"IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live",
                                     "IndustrialRobot.CorvenaRTC_6Axes.conf.default.simulator:" + name}));
        simulators.push_back(sessions.back()->simulator("CorvenaGUI_6Axes", true, {"--name", name}));
      } catch (const std::exception& e) {
        error = name + ": " + e.what();
        return;
      }
      Session& s = *sessions.back();
      if (testsupport::activate(s.rtc()) != RTC::RTC_OK) {
        error = name + ": not activated";
        return;
      }
      RETURN_ID_var r = s.target().common->servoON();
      if (r->id != 0) {
        error = name + ": servoON answered " + std::to_string(r->id);
        return;
      }
      pids.push_back(s.componentPid());
      pids.push_back(simulators.back()->pid());
    }
  }

  // A long paced motion on every arm: 170 degrees on the first joint at 5 %.
  bool moveAll(bool out) {
    JointPos far;
    far.length(6);
    const double v[6] = {out ? 85.0 : -85.0, 10, 80, 0, 45, 0};
    for (CORBA::ULong i = 0; i < 6; ++i) far[i] = v[i];
    bool all = true;
    for (auto& s : sessions) {
      const Target t = s->target();
      RETURN_ID_var r = t.middle->setSpeedJoint(5);
      r = t.middle->movePTPJointAbs(far);
      all = all && r->id == 0;
    }
    return all;
  }
  bool allMoving() {
    for (auto& s : sessions) {
      CORBA::ULong word = 0;
      RETURN_ID_var r = s->target().common->getState(word);
      if ((word & 0x02) == 0) return false;
    }
    return true;
  }

  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::unique_ptr<Process>> simulators;
  std::vector<pid_t> pids;
  std::string error;  // why the fleet did not come up
};

std::unique_ptr<Fleet> fleet;
double floorPercent = -1;

Fleet& theFleet() {
  if (!fleet) fleet = std::make_unique<Fleet>();
  if (floorPercent < 0) floorPercent = wakeFloorPercent();
  return *fleet;
}

void report(benchmark::State& state, double total, double goal, double floor) {
  state.counters["arms"] = kArms;
  state.counters["core_pct_all"] = total;
  state.counters["core_pct_per_arm"] = total / kArms;
  state.counters["goal_pct_per_arm"] = goal;
  state.counters["floor_pct_per_arm"] = floor;
  state.counters["wake60_pct"] = floorPercent;
}

void BM_FleetIdle(benchmark::State& state) {
  Fleet& f = theFleet();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // settled after start-up
  double total = 0;
  for (auto _ : state) total = corePercent(f.pids, kWindowSeconds);
  // At rest nothing is due per frame: the floor is no wake-up at all.
  report(state, total, 0.2, 0.0);
}
BENCHMARK(BM_FleetIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FleetMoving(benchmark::State& state) {
  Fleet& f = theFleet();
  if (!f.error.empty()) {
    state.SkipWithError(f.error.c_str());
    return;
  }
  if (!f.moveAll(true)) {
    state.SkipWithError("a move was refused");
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double total = 0;
  for (auto _ : state) total = corePercent(f.pids, kWindowSeconds);
  if (!f.allMoving()) state.SkipWithError("an arm stopped before the window ended");
  report(state, total, 1.0, 2 * floorPercent);
}
BENCHMARK(BM_FleetMoving)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int orbArgc = 0;
  orb = CORBA::ORB_init(orbArgc, nullptr, "omniORB4");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fleet.reset();
  orb->destroy();
  return 0;
}
