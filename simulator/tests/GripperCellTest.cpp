// The gripper in a work cell with the arms' own meshes: the hand is the
// fingers within their length, a held workpiece is checked as part of the
// last link, and the checks follow where workpieces are put down.
#include "TestSupport.h"
#include "link/CommandCodes.h"
#include "models/Models.h"
#include "shell/CellGripper.h"
#include "shell/Recorder.h"
#include "shell/ProgramScene.h"
#include "shell/WorkCell.h"
#include "world/CellFile.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <unistd.h>
#include <string>

namespace corvena {
namespace {

using test::Rig;

struct GripperCellRig {
  GripperCellRig(const ArmModel& model, const std::string& text) : cell(std::make_unique<WorkCell>()), rig(model) {
    std::string error;
    EXPECT_TRUE(world::parseCell(text, "cell.yaml", cell->cell, error)) << error;
    EXPECT_TRUE(loadArmShapes(programScene(model, ""), cell->arm, error)) << error;
    cell->checker = std::make_unique<world::CollisionChecker>(cell->arm, cell->cell);
    fitGripper(rig.engine, *cell, "test");
    attachWorkCell(rig.engine, *cell);
    rig.send(code::servoON);
  }
  Outcome moveTo(double x, double y, double z, double b) {
    rig.engine.command(test::cmd(code::movePTPCartesianAbs, {x, y, z, 0, b, 0}), Origin::live);
    const Outcome o = rig.engine.state().alarmState == alarmCollision ? Outcome::collision : Outcome::done;
    while (rig.engine.stepping()) rig.stepMotion();
    return o;
  }
  void send(int code) {
    rig.engine.command(test::cmd(code), Origin::live);
    while (rig.engine.stepping()) rig.stepMotion();
  }
  std::string reason() const {
    const auto& hit = rig.engine.state().world.hit;
    return hit ? world::collisionText(*hit) : "";
  }
  std::unique_ptr<WorkCell> cell;
  Rig rig;
};

struct ArmCase {
  const char* name;
  const ArmModel& (*model)();
  const char* cell;
  double b;  // hand pointing down
  std::array<double, 3> pick, fixtureSide;
};

const ArmCase kArms[] = {
    {"SixAxis",
     sixAxisModel,
     "objects:\n"
     "  - {name: table, shape: box, size: [200, 200, 230], position: [400, 100, 115]}\n"
     "  - {name: fixture, shape: box, size: [60, 60, 300], position: [400, -150, 150]}\n"
     "  - {name: box1, shape: box, size: [40, 40, 40], position: [400, 100, 250], workpiece: true}\n"
     "gripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n",
     180,
     {400, 100, 250},
     {400, -150, 330}},
    {"Scara",
     scaraModel,
     "objects:\n"
     "  - {name: table, shape: box, size: [200, 200, 100], position: [250, 100, 50]}\n"
     "  - {name: fixture, shape: box, size: [60, 60, 200], position: [250, -150, 100]}\n"
     "  - {name: box1, shape: box, size: [40, 40, 40], position: [250, 100, 120], workpiece: true}\n"
     "gripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n",
     0,
     {250, 100, 120},
     {250, -150, 230}},
};

class GripperCell : public ::testing::TestWithParam<ArmCase> {};

TEST_P(GripperCell, OpenFingersAroundThePieceTouchNothingAndAHeldPieceSwungIntoTheFixtureIsRefused) {
  const ArmCase& a = GetParam();
  GripperCellRig r(a.model(), a.cell);
  ASSERT_TRUE(r.rig.engine.hasGripper());
  ASSERT_EQ(r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b), Outcome::done) << r.reason();
  // Down around box1: the hand's mesh within the finger length is the fingers.
  ASSERT_EQ(r.moveTo(a.pick[0], a.pick[1], a.pick[2], a.b), Outcome::done) << r.reason();
  r.send(code::closeGripper);
  ASSERT_EQ(r.rig.engine.state().gripper->held, 2);
  ASSERT_EQ(r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b), Outcome::done) << r.reason();
  // Over to the fixture low enough that the box, not the hand, meets it.
  const auto joints = r.rig.engine.state().jointAngle;
  EXPECT_EQ(r.moveTo(a.fixtureSide[0], a.fixtureSide[1], a.fixtureSide[2] - 20, a.b), Outcome::collision);
  EXPECT_NE(r.reason().find("box1 on link"), std::string::npos) << r.reason();
  EXPECT_NE(r.reason().find("with fixture"), std::string::npos) << r.reason();
  EXPECT_EQ(r.rig.engine.state().jointAngle, joints);  // nothing moved
  EXPECT_EQ(r.rig.engine.state().gripper->held, 2);
}

TEST_P(GripperCell, APlacedPieceIsAnObstacleAgainWhereItWasPutDown) {
  const ArmCase& a = GetParam();
  GripperCellRig r(a.model(), a.cell);
  r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b);
  r.moveTo(a.pick[0], a.pick[1], a.pick[2], a.b);
  r.send(code::closeGripper);
  ASSERT_EQ(r.rig.engine.state().gripper->held, 2);
  r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b);
  r.moveTo(a.pick[0] - 60, a.pick[1], a.pick[2] + 80, a.b);
  r.send(code::openGripper);  // falls onto the table's edge or the floor
  ASSERT_EQ(r.rig.engine.state().gripper->held, -1);
  const world::Pose& p = r.rig.engine.state().world.objects[2].pose;
  // Closed fingers driven through where it lies now are refused, naming it.
  r.send(code::closeGripper);
  EXPECT_EQ(r.moveTo(p[3], p[7], p[11], a.b), Outcome::collision);
  EXPECT_NE(r.reason().find("box1"), std::string::npos) << r.reason();
}

TEST_P(GripperCell, TheRecordCarriesTheOpeningAndEachWorkpiecesPositionNamedInTheHeader) {
  const ArmCase& a = GetParam();
  GripperCellRig r(a.model(), a.cell);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("gripper-record-" + std::to_string(::getpid()) + ".csv")).string();
  Recorder rec;
  std::string error;
  ASSERT_TRUE(rec.open(path, r.rig.engine, error)) << error;
  r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b);
  r.moveTo(a.pick[0], a.pick[1], a.pick[2], a.b);
  r.send(code::closeGripper);
  r.moveTo(a.pick[0], a.pick[1], a.pick[2] + 80, a.b);
  rec.motionFrame(7, 116.0, r.rig.engine);
  rec.flush();
  std::ifstream in(path);
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  std::filesystem::remove(path);
  const std::string joints =
      a.model().arm.jointCount == 6 ? "joint1,joint2,joint3,joint4,joint5,joint6" : "joint1,joint2,joint3,joint4";
  EXPECT_EQ(header, "frame,ms," + joints + ",x,y,z,gripper,box1_x,box1_y,box1_z");
  std::vector<double> v;
  std::stringstream cells(line);
  for (std::string c; std::getline(cells, c, ',');) v.push_back(std::stod(c));
  ASSERT_EQ(v.size(), static_cast<std::size_t>(2 + a.model().arm.jointCount + 3 + 1 + 3)) << line;
  const std::size_t g = 2 + static_cast<std::size_t>(a.model().arm.jointCount) + 3;
  EXPECT_NEAR(v[g], 40, 0.5) << "closed on the 40 mm box";
  // Lifted 80 mm with the hand.
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[g + 1 + i], a.pick[i] + (i == 2 ? 80 : 0), 0.5) << line;
}

INSTANTIATE_TEST_SUITE_P(Arms, GripperCell, ::testing::ValuesIn(kArms),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandAboveFingers, KeepsOnlyTrianglesWhollyAboveTheFingerBase) {
  // Hand frame = link frame, z toward the tip: the fingers span z in [-50, 0].
  const world::Pose identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  world::Triangles mesh;
  mesh.vertices = {{0, 0, -80}, {1, 0, -80}, {0, 1, -60},   // above: kept
                   {0, 0, -80}, {1, 0, -40}, {0, 1, -60},   // reaches into the fingers: left out
                   {0, 0, -10}, {1, 0, -10}, {0, 1, -10},   // among the fingers: left out
                   {0, 0, -50}, {1, 0, -50}, {0, 1, -70}};  // on the base plane: kept
  const world::Triangles kept = handAboveFingers(mesh, identity, 50);
  ASSERT_EQ(kept.vertices.size(), 6u);
  EXPECT_EQ(kept.vertices[0][2], -80);
  EXPECT_EQ(kept.vertices[5][2], -70);
  // A hand frame turned over (z down the link's z axis): the other side is kept.
  const world::Pose flipped{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  EXPECT_EQ(handAboveFingers(mesh, flipped, 50).vertices.size(), 0u);
  world::Triangles up;
  up.vertices = {{0, 0, 60}, {1, 0, 60}, {0, 1, 70}};
  EXPECT_EQ(handAboveFingers(up, flipped, 50).vertices.size(), 3u);
}

}  // namespace
}  // namespace corvena
