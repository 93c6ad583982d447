// Time of one complete frame of the window view at 640 x 480, rendered
// offscreen (Mesa's software renderer on machines without a GPU), and the CPU
// an idle simulator with a picture costs.
#include "WindowView.h"
#include "corvena/testsupport/Support.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <chrono>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <sys/resource.h>

#ifndef CORVENA_MESH_DIR
// A relative fallback, so the meshes are then looked up from the directory the benchmark is
// started in.
#define CORVENA_MESH_DIR "simulator/models/meshes"
#endif

namespace {

using corvena::FrameContent;
using corvena::Mat4;

// Written row by row: the offsets land at elements 3, 7 and 11, and the rest is the identity.
Mat4 translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

corvena::SceneConstants sixAxisScene() {
  corvena::SceneConstants s;
  s.title = "view benchmark";
  // Angles are in radians: -20 degrees here, 30 degrees for the elevation.
  s.cameraAzimuth = -0.3490658503988659;
  s.cameraElevation = 0.5235987755982988;
  const std::string dir = std::string(CORVENA_MESH_DIR) + "/CorvenaGUI_6Axes/Model/";
  // The numbers 0 to 5 match the indices of the six placements busyFrame supplies; local0 carries
  // -1, which matches none of them.
  s.meshes = {{dir + "local0.mqo", -1}, {dir + "local1.mqo", 0}, {dir + "local2.mqo", 1},  {dir + "local3.mqo", 2},
              {dir + "local4.mqo", 3},  {dir + "local5.mqo", 4}, {dir + "HandBase.mqo", 5}};
  return s;
}

// Only the azimuth depends on i, so successive frames differ by 0.01 rad of view angle while the
// amount of content stays the same.
FrameContent busyFrame(int i) {
  FrameContent f;
  f.cameraAzimuth = -0.349 + 0.01 * i;
  f.cameraElevation = 0.5236;
  // The last placement, (365, 0, 645), is also where the trail starts and what the hand panel
  // prints; change them together.
  f.placements = {translation(0, 0, 350),   translation(95, 0, 350),  translation(95, 0, 595),
                  translation(155, 0, 730), translation(365, 0, 730), translation(365, 0, 645)};
  // Fills the trail to its full length: point 0 is (365, 0, 645), point 10 is about (355, 24,
  // 645).
  for (int k = 0; k < corvena::kTrailLength; ++k)
    f.trail[k] = {static_cast<float>(365 - k), static_cast<float>(50 * std::sin(k * 0.05)), 645.0f};
  corvena::Panel hand{{0, 0, 150, 80},
                      {{0, 0, "手先位置"}, {0, 20, " x:365.00[mm]"}, {0, 40, " y:0.00[mm]"}, {0, 60, " z:645.00[mm]"}}};
  corvena::Panel joints{{440, 0, 640, 140}, {{440, 0, "関節値"}}};
  // Rows are 20 apart, so Joint1 sits at y 20 and Joint6 at 120, above the panel's lower edge at
  // 140.
  for (int j = 1; j <= 6; ++j) joints.lines.push_back({440, 20 * j, " Joint" + std::to_string(j) + ":12.34[deg]"});
  f.panels = {hand, joints};
  f.alarmLines = {{0, 400, "AlarmError1:"}, {0, 440, "　全軸サーボがOFFです。"}};
  return f;
}

// User plus system time in seconds; 2 s and 500000 us give 2.5.
double processCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

void BM_FrameOffscreen(benchmark::State& state) {
  corvena::WindowViewOptions o;
  o.offscreen = true;
  auto view = corvena::createWindowView(o);
  std::string error;
  if (!view->open(sixAxisScene(), &error)) {
    state.SkipWithError(("cannot open the offscreen view: " + error).c_str());
    // SkipWithError only records the failure, so the function has to return by itself.
    return;
  }
  int i = 0;
  // These ten frames come before the CPU baseline, which keeps first-frame work out of both the
  // timed loop and the counter.
  for (int warm = 0; warm < 10; ++warm) view->present(busyFrame(warm));
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) {
    // Building the frame is inside the timed loop, so its cost counts as part of the result.
    const FrameContent f = busyFrame(i++);
    view->present(f);
  }
  // CPU of all the process's threads (the renderer's included) per frame:
  // steadier than the wall time on a busy machine.
  state.counters["process_cpu_ms"] =
      1000.0 * (processCpuSeconds() - cpuStart) / static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
  view->close();
}
BENCHMARK(BM_FrameOffscreen)->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(9)->ReportAggregatesOnly(true);

// CPU share of an idle, paced six-axis simulator showing its picture
// offscreen (range 0) or in a window under a private Xvfb (range 1), all its
// threads included. Target: under 5 % of one core.
void BM_IdleCpu(benchmark::State& state) {
  namespace ts = corvena::testsupport;
  const bool windowed = state.range(0) != 0;
  ts::TempDir root("view-idle");
  const std::string work = root.dir("a/b"), runtime = root.dir("run"), shots = root.dir("shots");
  chmod(runtime.c_str(), 0700);
  ts::Process::Env env{{"CORVENA_RUNTIME_DIR", runtime},
                       {"CORVENA_FONT", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf"}};
  // Declared before sim, so it is destroyed after it and the display object outlives its client.
  std::unique_ptr<ts::Process> xvfb;
  if (windowed) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
      state.SkipWithError("Xvfb is not installed");
      return;
    }
    // With -displayfd 1 Xvfb picks a free display itself and writes the number to its standard
    // output, which is read back below.
    xvfb = std::make_unique<ts::Process>(
        "/usr/bin/Xvfb", std::vector<std::string>{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
        root.path(), root.file("xvfb"));
    // Waits for the newline, not the first digit, so that a half-written number is not taken; an
    // early exit of Xvfb ends the wait too.
    ts::waitFor([&] { return xvfb->out().find('\n') != std::string::npos || !xvfb->running(); });
    const std::string number = xvfb->out();
    if (number.find('\n') == std::string::npos) {
      state.SkipWithError("Xvfb did not start");
      return;
    }
    // An output of "99" and a newline becomes the display ":99".
    env["DISPLAY"] = ":" + number.substr(0, number.find('\n'));
  }
  std::vector<std::string> args{"--snapshot", shots + "/s_%d.png"};
  if (!windowed) args.insert(args.begin(), "--offscreen");
  ts::Process sim(ts::programPath("CorvenaGUI_6Axes"), args, work, root.file("sim"), env, {"WAYLAND_DISPLAY"});
  const std::string first = shots + "/s_first.png";
  // The wait also ends when the process dies, and running() is asked once more because a picture
  // may exist although its process has since exited.
  if (!ts::waitFor([&] { return access(first.c_str(), F_OK) == 0 || !sim.running(); }) || !sim.running()) {
    state.SkipWithError(("the simulator did not start: " + sim.err()).c_str());
    return;
  }
  // Past start-up and the first 200 frames, in which the hand-tip trail fills
  // with the resting position (those frames differ and are drawn).
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  double percent = 0;
  for (auto _ : state) {
    const long t0 = ts::cpuTicks(sim.pid());
    const auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    // Ticks become seconds, then a share of the wall time: at 100 ticks per second, 9 ticks in 3 s
    // are 3 %.
    percent =
        100.0 * static_cast<double>(ts::cpuTicks(sim.pid()) - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu%"] = percent;
  sim.stop();
}
// One iteration is enough because percent keeps only the latest window; manual time reports the
// measured wall time of that window.
BENCHMARK(BM_IdleCpu)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
