// Work cell benchmarks: the check of a motion's whole path against a cell,
// beside the same path stepped without one; motion steps and idle frames with
// a cell loaded. Each figure is printed beside its floor. Not run by ctest.
#include "engine/Engine.h"
#include "engine/Kinematics.h"
#include "engine/PathCheck.h"
#include "engine/Planners.h"
#include "engine/Stepping.h"
#include "link/CommandCodes.h"
#include "shell/ArmModels.h"
#include "shell/ProgramScene.h"
#include "shell/WorkCell.h"
#include "engine/Stepping.h"
#include "view/FrameComposer.h"
#include "world/CellFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

namespace corvena {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Twenty objects around a six-axis arm, none on the benchmark's path: a
// table under it, posts and boxes around it, balls above, a wall and a
// fixture near the hand; the arm's own links checked too.
std::string twentyObjects() {
  std::ostringstream s;
  s << "objects:\n";
  s << "  - {name: table, shape: box, size: [1400, 1400, 20], position: [0, 0, -10]}\n";
  for (int k = 0; k < 6; ++k) {
    const double a = k * kPi / 3;
    s << "  - {name: post" << k << ", shape: cylinder, size: [40, 1200], position: [" << 750 * std::cos(a) << ", "
      << 750 * std::sin(a) << ", 600]}\n";
  }
  for (int k = 0; k < 6; ++k) {
    const double a = kPi / 6 + k * kPi / 3;
    s << "  - {name: crate" << k << ", shape: box, size: [120, 120, 120], position: [" << 520 * std::cos(a) << ", "
      << 520 * std::sin(a) << ", 60], rotation: [" << 15 * k << ", 0, 0]}\n";
  }
  for (int k = 0; k < 4; ++k) {
    const double a = k * kPi / 2 + kPi / 4;
    s << "  - {name: ball" << k << ", shape: sphere, size: [50], position: [" << 450 * std::cos(a) << ", "
      << 450 * std::sin(a) << ", 1050]}\n";
  }
  s << "  - {name: wall, shape: box, size: [20, 600, 500], position: [560, 0, 450]}\n";
  s << "  - {name: fixture, shape: cylinder, size: [60, 300], position: [250, -330, 150]}\n";
  s << "  - {name: shelf, shape: box, size: [300, 200, 20], position: [-350, 0, 820]}\n";
  s << "self_collision: true\n";
  return s.str();
}

std::unique_ptr<WorkCell> sixAxisCell(const std::string& text) {
  const ArmModel& model = *findArmModel("6Axes");
  auto c = std::make_unique<WorkCell>();
  std::string error;
  if (!world::parseCell(text, "bench.yaml", c->cell, error) || !loadArmShapes(programScene(model, ""), c->arm, error)) {
    std::fprintf(stderr, "bench cell: %s\n", error.c_str());
    std::abort();
  }
  c->checker = std::make_unique<world::CollisionChecker>(c->arm, c->cell);
  return c;
}

// A 300-step six-axis joint motion sweeping the arm round past the objects.
Motion sweep(const ArmModel& model, ControllerState& s) {
  s.servoOn = true;
  s.startJointAngle = s.jointAngle;
  s.goalJointAngle = s.jointAngle;
  const double goal[6] = {100, 15, 110, 40, 60, 90};
  for (int j = 0; j < 6; ++j) s.goalJointAngle[j] = toInternal(model, j, goal[j]);
  Motion m = planJoint(model, s);
  m.count = m.info.stepCount = 300;
  return m;
}

// The floor of the check of a 300-step motion: 5 ms on one core.
constexpr double kCheckFloorMs = 5;

double milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void BM_CheckPath300StepsTwentyObjectsSelfCollision(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  const auto cell = sixAxisCell(twentyObjects());
  ControllerState s = initialState(model);
  const Motion m = sweep(model, s);
  if (const auto hit = checkPath(model, s, m, *cell->checker)) {
    st.SkipWithError(("the benchmark's path meets the cell: " + world::collisionText(*hit)).c_str());
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) benchmark::DoNotOptimize(checkPath(model, s, m, *cell->checker));
  st.counters["ms/check"] = milliseconds(t0) / double(st.iterations());
  st.counters["floor_ms"] = kCheckFloorMs;
}
BENCHMARK(BM_CheckPath300StepsTwentyObjectsSelfCollision)->Unit(benchmark::kMillisecond);

// The same path with a margin of 2 mm: pairs closer than their boxes plus
// the margin take a distance query.
void BM_CheckPath300StepsTwentyObjectsSelfCollisionMargin2(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  const auto cell = sixAxisCell(twentyObjects() + "margin: 2\n");
  ControllerState s = initialState(model);
  const Motion m = sweep(model, s);
  if (const auto hit = checkPath(model, s, m, *cell->checker)) {
    st.SkipWithError(("the benchmark's path meets the cell: " + world::collisionText(*hit)).c_str());
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) benchmark::DoNotOptimize(checkPath(model, s, m, *cell->checker));
  st.counters["ms/check"] = milliseconds(t0) / double(st.iterations());
  st.counters["floor_ms"] = kCheckFloorMs;
}
BENCHMARK(BM_CheckPath300StepsTwentyObjectsSelfCollisionMargin2)->Unit(benchmark::kMillisecond);

// Twenty balls, each put as close under the hand at one step of the sweep as
// the whole path stays clear (5 mm apart): every step meets near misses, so
// the boxes of links and balls overlap and the exact tests run.
std::string twentyNearMisses(const ArmModel& model) {
  ControllerState s = initialState(model);
  const Motion m = sweep(model, s);
  std::vector<Vec3f> tips;
  {
    ControllerState copy = s;
    Motion run = m;
    for (int k = 1; k <= 20; ++k) {
      run.next = 15 * k;
      advance(model, copy, run);
      tips.push_back(handRobot(copy));
    }
  }
  std::string accepted = "objects:\n";
  for (std::size_t k = 0; k < tips.size(); ++k) {
    for (double below = 26; below < 400; below += 5) {
      std::ostringstream ball;
      ball << "  - {name: near" << k << ", shape: sphere, size: [25], position: [" << tips[k].x << ", " << tips[k].y
           << ", " << tips[k].z - below << "]}\n";
      const auto cell = sixAxisCell(accepted + ball.str() + "self_collision: true\n");
      ControllerState copy = s;
      if (!checkPath(model, copy, m, *cell->checker)) {
        accepted += ball.str();
        break;
      }
    }
  }
  return accepted + "self_collision: true\n";
}

void BM_CheckPath300StepsTwentyNearMissesSelfCollision(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  const auto cell = sixAxisCell(twentyNearMisses(model));
  ControllerState s = initialState(model);
  const Motion m = sweep(model, s);
  if (cell->cell.objects.size() != 20 || checkPath(model, s, m, *cell->checker)) {
    st.SkipWithError("the near misses could not be placed");
    return;
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) benchmark::DoNotOptimize(checkPath(model, s, m, *cell->checker));
  st.counters["ms/check"] = milliseconds(t0) / double(st.iterations());
  st.counters["floor_ms"] = kCheckFloorMs;
}
BENCHMARK(BM_CheckPath300StepsTwentyNearMissesSelfCollision)->Unit(benchmark::kMillisecond);

// Beside it: the same 300 steps stepped on a copy of the state, nothing checked.
void BM_StepPath300StepsWithoutACell(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  ControllerState s = initialState(model);
  const Motion m = sweep(model, s);
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    ControllerState copy = s;
    Motion run = m;
    std::vector<world::Pose> placements;
    for (int i = 1; i <= run.count; ++i) {
      run.next = i;
      advance(model, copy, run);
      robotPlacements(copy.fk, placements);
    }
    benchmark::DoNotOptimize(placements.data());
  }
  st.counters["ms/path"] = milliseconds(t0) / double(st.iterations());
}
BENCHMARK(BM_StepPath300StepsWithoutACell)->Unit(benchmark::kMillisecond);

// A motion step as a headless program takes it once the motion runs, with
// the twenty-object cell loaded (arg 1) or without a cell (arg 0): the check
// is made when the motion starts, outside the timing; it is reported apart.
void BM_HeadlessMotionStepWithACell(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  const auto cell = sixAxisCell(twentyObjects());
  Engine engine(model);
  if (st.range(0)) attachWorkCell(engine, *cell);
  FrameHistory frames = startFrames(model, false);
  const Camera camera = initialCamera(model.scene);
  engine.command(CommandValues{code::servoON});
  engine.command(CommandValues{code::setSpeedJoint, 100});  // 1 %: long motions
  const CommandValues forth{code::movePTPJointAbs, 9000, 0, 9000, 0, 9000, 0};
  const CommandValues back{code::movePTPJointAbs, 0, 0, 9000, 0, 9000, 0};
  bool flip = false;
  long steps = 0, motions = 0;
  double checkSeconds = 0;
  for (auto _ : st) {
    if (!engine.stepping()) {
      st.PauseTiming();
      const auto t0 = std::chrono::steady_clock::now();
      if (engine.command(flip ? back : forth) != Outcome::done) {
        st.SkipWithError("the motion was refused");
        break;
      }
      checkSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ++motions;
      flip = !flip;
      st.ResumeTiming();
    }
    const bool last = engine.step();
    composeFrame(frames, model, engine.state(), camera);
    if (last) engine.finishMotion();
    ++steps;
  }
  st.counters["steps/s"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  st.counters["floor"] = 1e6;
  if (st.range(0) && motions > 0)
    st.counters["check_us/step"] = checkSeconds * 1e6 / (double(motions) * engine.lastMotion().stepCount);
}
BENCHMARK(BM_HeadlessMotionStepWithACell)->Arg(0)->Arg(1);

// An idle frame composed, without (arg 0) and with (arg 1) the cell's
// twenty objects to place: the floor is the frame without a cell.
void BM_IdleFrameWithACell(benchmark::State& st) {
  const ArmModel& model = *findArmModel("6Axes");
  const auto cell = sixAxisCell(twentyObjects());
  Engine engine(model);
  if (st.range(0)) attachWorkCell(engine, *cell);
  FrameHistory frames = startFrames(model, false);
  const Camera camera = initialCamera(model.scene);
  FrameContent shown = composeFrame(frames, model, engine.state(), camera);
  long same = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : st) {
    const FrameContent& f = composeFrame(frames, model, engine.state(), camera);
    same += f == shown;  // what a view compares before it draws again
  }
  benchmark::DoNotOptimize(same);
  st.counters["ns/frame"] = milliseconds(t0) * 1e6 / double(st.iterations());
}
BENCHMARK(BM_IdleFrameWithACell)->Arg(0)->Arg(1);

}  // namespace
}  // namespace corvena

BENCHMARK_MAIN();
