// rtctl ls -l of a naming service with 20 components: the wall time of the
// whole program (start, ORB, naming walk, every component's profile, states
// and port counts) until it has printed everything. Target: under 0.5 s.
//
// The components are GreeterProvider instances in ten rtcd processes (two
// each, the module's max_instance), bound below ten naming contexts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>

#include "corvena/testsupport/Rtc.h"

using namespace corvena::testsupport;

namespace {

constexpr int kManagers = 10;
constexpr int kPerManager = 2;

struct System {
  TempDir dir{"corvena-rtctl-bench"};
  NameService names;
  std::vector<std::unique_ptr<Process>> managers;

  System() {
    std::string precreate;
    for (int i = 0; i < kPerManager; ++i) {
      precreate += (i ? "," : "") + std::string("GreeterProvider");
    }
    for (int m = 0; m < kManagers; ++m) {
      const std::string work = dir.dir("m" + std::to_string(m));
      writeFile(work + "/rtc.conf", "corba.nameservers: " + names.address() + "\ncorba.endpoints: 127.0.0.1\n");
      managers.push_back(std::make_unique<Process>(
          programPath("rtcd"),
          std::vector<std::string>{"-o", "manager.modules.load_path:" + binDir(), "-o",
                                   "manager.modules.preload:GreeterProvider.so", "-o",
                                   "manager.components.precreate:" + precreate, "-o",
                                   "naming.formats:manager" + std::to_string(m) + ".host_cxt/%n.rtc"},
          work, work + "/rtcd"));
    }
    for (int m = 0; m < kManagers; ++m) {
      for (int i = 0; i < kPerManager; ++i) {
        const std::string name =
            "manager" + std::to_string(m) + ".host_cxt/GreeterProvider" + std::to_string(i) + ".rtc";
        RTC::RTObject_var rtc = waitForComponent(names, name);
        if (CORBA::is_nil(rtc.in())) {
          throw std::runtime_error(name + " did not appear: " + managers[static_cast<std::size_t>(m)]->err());
        }
      }
    }
  }
};

void BM_LsLongOf20Components(benchmark::State& state) {
  static System system;
  int run = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Process p(programPath("rtctl"), {"-n", system.names.address(), "ls", "-l"}, system.dir.path(),
              system.dir.file("ls" + std::to_string(run++ % 4)));
    const int code = p.wait(60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    const std::string out = p.out();
    if (code != 0 || countLinesWith(out, " Inactive ") != kManagers * kPerManager) {
      state.SkipWithError(("rtctl ls -l failed: " + out + p.err()).c_str());
      break;
    }
  }
  state.counters["components"] = kManagers * kPerManager;
}
BENCHMARK(BM_LsLongOf20Components)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
