// End to end: a six-axis simulator with a gripper in its work cell renders
// offscreen; the two fingers are drawn at the hand, and a held box between them.
#include "ProgramHarness.h"
#include "SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace corvena {
namespace {

using testing::Picture;
using testing::Simulator;

// Where a robot-frame point shows in the six-axis arm's first camera.
void pixelOf(const Vec3f& robot, int& x, int& y) {
  SceneConstants scene;
  const CameraSetup cam = cameraSetup(scene, -20 * M_PI / 180, M_PI / 6);
  const Vec3f ndc = projectPoint(cam.viewProjection, robot);
  x = static_cast<int>(std::lround((ndc.x + 1) / 2 * kScreenWidth));
  y = static_cast<int>(std::lround((1 - ndc.y) / 2 * kScreenHeight));
}

// The fingers' blue-grey, lit; the box's green.
bool isFinger(const std::uint8_t* c) { return c[2] > c[0] + 40 && c[2] > c[1] + 30; }
bool isBox(const std::uint8_t* c) { return c[1] > c[0] + 50 && c[1] > c[2] + 50; }

int around(const Picture& p, const Vec3f& robot, int r, bool (*pred)(const std::uint8_t*)) {
  int x = 0, y = 0;
  pixelOf(robot, x, y);
  return p.count(x - r, y - r, x + r + 1, y + r + 1, pred);
}

// Hand tip to (x, y, z) pointing down, wire values (x100).
std::vector<int> downTo(int x, int y, int z) { return {212, x * 100, y * 100, z * 100, 0, 18000, 0}; }

TEST(GripperPicture, TheFingersAreDrawnAtTheHandWithTheHeldBoxBetweenThem) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  const std::string cell = sim.root() + "/cell.yaml";
  std::ofstream(cell) << "objects:\n"
                         "  - {name: table, shape: box, size: [200, 200, 230], position: [400, 100, 115]}\n"
                         "  - {name: box1, shape: box, size: [40, 40, 40], position: [400, 100, 250], "
                         "color: [40, 200, 40], workpiece: true}\n"
                         "gripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n";
  ASSERT_TRUE(sim.start({"--offscreen", "--unpaced", "--cell", cell}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  sim.send({108});
  sim.send(downTo(400, 100, 330));
  sim.send(downTo(400, 100, 250));
  sim.send({201});
  const Picture held = sim.send(downTo(400, 100, 400));
  // Held at 40 mm: the fingers' outer halves at y = 100 +- 30, from z 400 up to 450; the box between.
  for (const float y : {70.0f, 130.0f}) EXPECT_GT(around(held, {400, y, 425}, 3, isFinger), 30) << "finger at y " << y;
  EXPECT_GT(around(held, {400, 100, 395}, 8, isBox), 40) << "the box between the fingers";
}

}  // namespace
}  // namespace corvena
