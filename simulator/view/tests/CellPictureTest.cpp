// End to end: a simulator with a work cell renders offscreen; the cell's
// objects are drawn lit in their colour, and the picture of a refused
// command shows the object that was hit in red.
#include "ProgramHarness.h"
#include "SceneMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

namespace corvena {
namespace {

using testing::Picture;
using testing::Simulator;

// Where a robot-frame point shows in the six-axis arm's first camera (GL
// world is the robot frame: the drawing frame mirrored back).
void pixelOf(const Vec3f& robot, int& x, int& y) {
  SceneConstants scene;
  const CameraSetup cam = cameraSetup(scene, -20 * M_PI / 180, M_PI / 6);
  const Vec3f ndc = projectPoint(cam.viewProjection, robot);
  x = static_cast<int>(std::lround((ndc.x + 1) / 2 * kScreenWidth));
  y = static_cast<int>(std::lround((1 - ndc.y) / 2 * kScreenHeight));
}

bool isBlueish(const std::uint8_t* c) { return c[2] > c[0] + 40 && c[2] > c[1] + 20; }

// Red text in a band of rows: rows crossed only by the thin red axis line do not count.
int redText(const Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    const int row = p.count(x0, y, x1, y + 1, testing::isAlarmRed);
    if (row >= 6) n += row;
  }
  return n;
}

TEST(CellPicture, TheObjectHitIsRedInThePictureOfTheRefusal) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  const std::string cell = sim.root() + "/cell.yaml";
  std::ofstream(cell)
      << "objects:\n"
         "  - {name: box, shape: box, size: [80, 80, 80], position: [365, 150, 650], color: [40, 80, 220]}\n";
  ASSERT_TRUE(sim.start({"--offscreen", "--unpaced", "--cell", cell}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  int x = 0, y = 0;
  pixelOf({365, 150, 650}, x, y);
  ASSERT_GT(x, 20);
  ASSERT_LT(x, kScreenWidth - 20);
  ASSERT_GT(y, 100);
  ASSERT_LT(y, 380);
  const int x0 = x - 10, y0 = y - 10, x1 = x + 10, y1 = y + 10;  // inside the box's picture

  const Picture first = sim.first();
  EXPECT_GT(first.count(x0, y0, x1, y1, isBlueish), 300) << "the box in its own colour, lit";
  EXPECT_EQ(first.count(x0, y0, x1, y1, testing::isAlarmRed), 0);

  sim.send({108});  // servo on
  // Joint 1 by +40 degrees sweeps the hand through the box: refused.
  const Picture refused = sim.send({215, 4000});
  EXPECT_GT(refused.count(x0, y0, x1, y1, testing::isAlarmRed), 300) << "the box hit, in red";
  EXPECT_GT(redText(refused, 0, 400, 400, 432), 150) << "the alarm's first line";
  EXPECT_GT(redText(refused, 0, 440, 400, 475), 100) << "the alarm's second line";
  // Between the panels and above the alarm lines nothing but the box changed: the arm did not move.
  int bx0 = kScreenWidth, by0 = kScreenHeight, bx1 = 0, by1 = 0;
  for (int corner = 0; corner < 8; ++corner) {
    int cx = 0, cy = 0;
    pixelOf({365.0f + (corner & 1 ? 41 : -41), 150.0f + (corner & 2 ? 41 : -41), 650.0f + (corner & 4 ? 41 : -41)}, cx,
            cy);
    bx0 = std::min(bx0, cx - 2), by0 = std::min(by0, cy - 2), bx1 = std::max(bx1, cx + 2), by1 = std::max(by1, cy + 2);
  }
  bx0 = std::max(bx0, 150), bx1 = std::min(bx1, 440), by0 = std::max(by0, 0), by1 = std::min(by1, 380);
  ASSERT_LT(bx0, bx1);
  ASSERT_LT(by0, by1);
  EXPECT_GT(refused.differing(first, bx0, by0, bx1, by1), 300);
  EXPECT_EQ(refused.differing(first, 150, 0, 440, 380) - refused.differing(first, bx0, by0, bx1, by1), 0);

  // A move that passes: the red goes, the box keeps its colour.
  const Picture passed = sim.send({215, -2000});
  EXPECT_EQ(passed.count(x0, y0, x1, y1, testing::isAlarmRed), 0);
  EXPECT_GT(passed.count(x0, y0, x1, y1, isBlueish), 300);
  EXPECT_EQ(redText(passed, 0, 400, 400, 480), 0);
}

}  // namespace
}  // namespace corvena
