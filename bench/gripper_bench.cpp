// Gripper benchmarks: a whole pick and place of a six-axis arm in a cell
// (eight commands: approach, open, descend, close, lift, carry, lower, open)
// run unpaced, each motion's path checked before it starts; and arm steps
// with idle fingers beside the same steps without a gripper. Each figure is
// printed beside its floor. Not run by ctest.
#include "engine/Engine.h"
#include "link/CommandCodes.h"
#include "shell/ArmModels.h"
#include "shell/CellGripper.h"
#include "shell/ProgramScene.h"
#include "shell/WorkCell.h"
#include "world/CellFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace corvena {
namespace {

const char* kCell =
    "objects:\n"
    "  - {name: table, shape: box, size: [200, 200, 230], position: [400, 100, 115]}\n"
    "  - {name: conveyor, shape: box, size: [120, 120, 200], position: [400, -150, 100]}\n"
    "  - {name: fixture, shape: cylinder, size: [40, 300], position: [150, -300, 150]}\n"
    "  - {name: box1, shape: box, size: [40, 40, 40], position: [400, 100, 250], workpiece: true}\n";
const char* kGripper = "gripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n";

struct CellEngine {
  explicit CellEngine(bool gripper) : model(*findArmModel("6Axes")), engine(model) {
    std::string error;
    if (!world::parseCell(std::string(kCell) + (gripper ? kGripper : ""), "cell.yaml", cell.cell, error) ||
        !loadArmShapes(programScene(model, ""), cell.arm, error)) {
      std::fprintf(stderr, "bench gripper: %s\n", error.c_str());
      std::exit(1);
    }
    cell.checker = std::make_unique<world::CollisionChecker>(cell.arm, cell.cell);
    fitGripper(engine, cell, "bench");
    attachWorkCell(engine, cell);
    engine.command(values(code::servoON, {}), Origin::live);
    start = engine.state();
  }
  static CommandValues values(int code, std::initializer_list<double> p) {
    CommandValues v{};
    v[0] = code;
    int k = 1;
    for (double x : p) v[k++] = x * kWireScale;
    return v;
  }
  // One command run to its end as the unpaced frame loop runs it; false when refused.
  bool run(int code, std::initializer_list<double> p = {}) {
    if (engine.command(values(code, p), Origin::live) != Outcome::done) return false;
    while (engine.busy()) {
      if (engine.step()) engine.finishMotion();
    }
    return true;
  }
  bool to(double x, double y, double z) { return run(code::movePTPCartesianAbs, {x, y, z, 0, 180, 0}); }

  const ArmModel& model;
  WorkCell cell;
  Engine engine;
  ControllerState start;
};

// The floor of a pick and place of eight commands: 50 ms on one core.
constexpr double kPickAndPlaceFloorMs = 50;

void BM_PickAndPlaceEightCommandsUnpaced(benchmark::State& st) {
  CellEngine c(true);
  long steps = 0;
  for (auto _ : st) {
    c.engine.state() = c.start;
    const bool ok = c.to(400, 100, 330) && c.run(code::openGripper) && c.to(400, 100, 250) &&
                    c.run(code::closeGripper) && c.to(400, 100, 330) && c.to(400, -150, 330) && c.to(400, -150, 240) &&
                    c.run(code::openGripper);
    if (!ok || c.engine.state().gripper->held != -1) {
      st.SkipWithError("the pick and place was refused");
      break;
    }
    steps += c.engine.lastMotion().stepCount;
  }
  st.counters["ms/pick_and_place"] =
      benchmark::Counter(double(st.iterations()) / 1000.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["floor_ms"] = kPickAndPlaceFloorMs;
}
BENCHMARK(BM_PickAndPlaceEightCommandsUnpaced)->Unit(benchmark::kMillisecond);

// Arm steps of one long joint motion, the path check left out, with or
// without a gripper whose fingers stand still.
void armSteps(benchmark::State& st, bool gripper) {
  CellEngine c(gripper);
  c.engine.setPathCheck(nullptr);
  const CommandValues far = CellEngine::values(code::movePTPJointAbs, {160, 30, 90, 150, 100, 300});
  const CommandValues back = CellEngine::values(code::movePTPJointAbs, {-160, -30, 40, -150, -100, -300});
  bool there = false;
  c.engine.command(far, Origin::live);
  for (auto _ : st) {
    if (c.engine.step()) {
      c.engine.finishMotion();
      c.engine.command(there ? far : back, Origin::live);
      there = !there;
    }
  }
  st.counters["steps/s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
  st.counters["floor_steps/s"] = 1000000;
}
void BM_ArmStepsIdleFingers(benchmark::State& st) { armSteps(st, true); }
void BM_ArmStepsWithoutAGripper(benchmark::State& st) { armSteps(st, false); }
BENCHMARK(BM_ArmStepsIdleFingers);
BENCHMARK(BM_ArmStepsWithoutAGripper);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
