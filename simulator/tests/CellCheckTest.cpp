// The work cell's check of every motion, through the engine: a table of
// cells and motions per arm, each refusal compared with the same motion run
// frame by frame without the cell, the state a refusal leaves, the frame that
// shows it, and the live queue. No sockets, no windows.
#include "TestSupport.h"
#include "engine/Alarms.h"
#include "engine/Kinematics.h"
#include "engine/PathCheck.h"
#include "engine/Planners.h"
#include "engine/Profile.h"
#include "link/CommandCodes.h"
#include "shell/ArmModels.h"
#include "shell/ProgramScene.h"
#include "shell/WorkCell.h"
#include "view/MqoLoader.h"
#include "world/CellFile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corvena {
namespace {

using test::cmd;
using test::Rig;

// A work cell for `model` from the text of a cell file, the arm's links
// from the model's meshes.
std::unique_ptr<WorkCell> makeCell(const ArmModel& model, const std::string& text) {
  auto c = std::make_unique<WorkCell>();
  std::string error;
  EXPECT_TRUE(world::parseCell(text, "cell.yaml", c->cell, error)) << error;
  EXPECT_TRUE(loadArmShapes(programScene(model, ""), c->arm, error)) << error;
  c->checker = std::make_unique<world::CollisionChecker>(c->arm, c->cell);
  return c;
}

// An engine with the cell attached, driven the way the frame loop drives it.
struct CellRig {
  CellRig(const ArmModel& model, const std::string& text) : cell(makeCell(model, text)), rig(model) {
    attachWorkCell(rig.engine, *cell);
  }
  std::unique_ptr<WorkCell> cell;
  Rig rig;
};

const ArmModel& model(const char* key) {
  const ArmModel* m = findArmModel(key);
  if (!m) throw std::runtime_error(std::string("no model ") + key);
  return *m;
}

// The motion run without a cell, each step as the frame loop shows it.
struct FreeRun {
  int meeting = 0;  // the first frame whose pose meets the cell (frame k shows step k); 0: none
  int steps = 0;    // the motion's step count
};
FreeRun runWithoutCell(const ArmModel& m, const std::vector<CommandValues>& setup, const CommandValues& motion,
                       const world::CollisionChecker& checker) {
  Rig free(m);
  for (const CommandValues& v : setup) free.send(v);
  FreeRun run;
  EXPECT_EQ(free.engine.command(motion, Origin::classic), Outcome::done);
  run.steps = free.engine.lastMotion().stepCount;
  std::vector<world::Pose> placements;
  for (int k = 0; free.engine.stepping(); ++k) {
    free.stepMotion();
    robotPlacements(free.engine.state().fk, placements);
    if (!run.meeting && checker.check(placements)) run.meeting = k;
  }
  return run;
}

struct Row {
  const char* arm;
  const char* what;
  std::string cell;
  std::vector<CommandValues> setup;  // after servo on, each accepted and run to its end
  CommandValues motion;
  std::string hit;  // empty: accepted; else what met ("link 6 with box")
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.arm << ": " << r.what; }

const std::string kBox = "objects:\n  - {name: box, shape: box, size: [80, 80, 80], position: [365, 150, 650]}\n";
const std::string kPlate = "objects:\n  - {name: plate, shape: box, size: [100, 100, 20], position: [250, 0, 633.5]}\n";
const std::string kBall = "objects:\n  - {name: ball, shape: sphere, size: [20], position: [365, 150, 700]}\n";
const std::string kTable = "objects:\n  - {name: table, shape: box, size: [300, 300, 100], position: [350, 0, 50]}\n";
const std::string kBlock2 = "objects:\n  - {name: block, shape: box, size: [30, 40, 50], position: [175, -100, 275]}\n";
const std::string kRail = "objects:\n  - {name: block, shape: box, size: [60, 80, 50], position: [170, 0, 55]}\n";

std::vector<Row> rows() {
  const CommandValues sixSpeeds[] = {cmd(code::setSpeedJoint, {20}), cmd(code::setSpeedCartesian, {20})};
  const std::vector<CommandValues> six(std::begin(sixSpeeds), std::end(sixSpeeds));
  auto then = [](std::vector<CommandValues> v, std::initializer_list<CommandValues> more) {
    v.insert(v.end(), more);
    return v;
  };
  const auto line6 = [](double x, double y, double z) {
    return cmd(code::moveLinearCartesianAbs, {x, y, z, 0, 180, 0});
  };
  return {
      {"6Axes", "a line through a box", kBox, six, line6(365, 300, 645), "link 6 with box"},
      {"6Axes", "the same target reached around the box", kBox, then(six, {line6(250, 0, 645), line6(250, 300, 645)}),
       line6(365, 300, 645), ""},
      {"6Axes", "a point-to-point move through the box", kBox, six,
       cmd(code::movePTPCartesianAbs, {365, 300, 645, 0, 180, 0}), "link 6 with box"},
      {"6Axes", "an arc through a ball", kBall, six,
       cmd(code::moveCircularCartesianAbs, {365, 150, 700, 0, 0, 0, 365, 300, 645}), "link 6 with ball"},
      {"6Axes", "1 mm above a plate, margin 2", kPlate + "margin: 2\n", six, line6(200, 0, 645), "link 6 with plate"},
      {"6Axes", "1 mm above a plate, margin 0", kPlate + "margin: 0\n", six, line6(200, 0, 645), ""},
      {"6Axes", "the forearm folded into the base, self collision on", "objects: []\nself_collision: true\n", six,
       cmd(code::movePTPJointAbs, {0, 90, 160, 0, 90, 0}), "link 6 with link 0"},
      {"6Axes", "the forearm folded into the base, self collision off", "objects: []\n", six,
       cmd(code::movePTPJointAbs, {0, 90, 160, 0, 90, 0}), ""},
      {"6Axes", "a relative joint move into the box", kBox, six, cmd(code::movePTPJointRel, {40, 0, 0, 0, 0, 0}),
       "link 6 with box"},
      {"4Axes",
       "the quill down into a table",
       kTable,
       {},
       cmd(code::movePTPJointAbs, {0, 0, 200, 0}),
       "link 3 with table"},
      {"4Axes",
       "the hand down into a table, in a line",
       kTable,
       {},
       cmd(code::moveLinearCartesianAbs, {350, 0, 50, 0, 0, 0}),
       "link 3 with table"},
      {"4Axes", "the quill down to above the table", kTable, {}, cmd(code::movePTPJointAbs, {0, 0, 130, 0}), ""},
      {"2Axes", "the hand down into a block", kBlock2, {}, cmd(code::movePTPJointAbs, {0, 50}), "link 3 with block"},
      {"2Axes", "the hand down to above the block", kBlock2, {}, cmd(code::movePTPJointAbs, {0, 20}), ""},
      {"1Axis",
       "the slider into a block on its rail",
       kRail,
       {},
       cmd(code::movePTPJointAbs, {150}),
       "link 1 with block"},
      {"1Axis", "the slider to 8 mm before the block", kRail, {}, cmd(code::movePTPJointAbs, {100}), ""},
      {"1Axis",
       "the slider to 8 mm before the block, margin 10",
       kRail + "margin: 10\n",
       {},
       cmd(code::movePTPJointAbs, {100}),
       "link 1 with block"},
  };
}

class CellMotions : public ::testing::TestWithParam<Row> {};

TEST_P(CellMotions, AreRefusedAtTheFirstStepThatMeetsOrRunAsWithoutACell) {
  const Row& row = GetParam();
  const ArmModel& m = model(row.arm);
  CellRig c(m, row.cell);
  Rig& rig = c.rig;
  std::vector<CommandValues> setup{cmd(code::servoON)};
  setup.insert(setup.end(), row.setup.begin(), row.setup.end());
  for (const CommandValues& v : setup) {
    ASSERT_EQ(rig.engine.command(v, Origin::classic), Outcome::done) << v[0];
    while (rig.engine.stepping()) rig.stepMotion();
  }
  const ControllerState before = rig.engine.state();
  const std::size_t framesBefore = rig.frames.size();
  const FreeRun free = runWithoutCell(m, setup, row.motion, *c.cell->checker);

  const Outcome o = rig.engine.command(row.motion, Origin::classic);
  while (rig.engine.stepping()) rig.stepMotion();
  if (row.hit.empty()) {
    EXPECT_EQ(o, Outcome::done);
    EXPECT_EQ(free.meeting, 0) << "no frame of the accepted motion meets the cell";
    EXPECT_GT(rig.frames.size(), framesBefore);
    EXPECT_EQ(rig.alarm(), alarmNone);
    return;
  }
  ASSERT_EQ(o, Outcome::collision);
  const ControllerState& s = rig.engine.state();
  ASSERT_TRUE(s.world.hit);
  const world::CollisionHit& hit = *s.world.hit;
  EXPECT_EQ(world::contactText(hit.contact), row.hit);
  EXPECT_EQ(hit.step, free.meeting) << "the step named is the first the motion would show meeting the cell";
  EXPECT_GT(hit.step, 0);
  EXPECT_EQ(hit.steps, free.steps);
  // Nothing moved and nothing was drawn; the commanded values stay.
  EXPECT_EQ(rig.frames.size(), framesBefore);
  EXPECT_EQ(s.jointAngle, before.jointAngle);
  EXPECT_EQ(s.goalJointAngle, before.goalJointAngle);
  EXPECT_EQ(s.targetPoint, before.targetPoint);
  EXPECT_EQ(s.orientation.angles, before.orientation.angles);
  EXPECT_FALSE(rig.engine.busy());
  EXPECT_EQ(rig.alarm(), alarmCollision);
  EXPECT_TRUE(s.activeAlarms.empty()) << "classic refusals raise no active alarm";
  EXPECT_EQ(refusalReason(s, o),
            "collision: " + row.hit + " at step " + std::to_string(hit.step) + " of " + std::to_string(hit.steps));
}

INSTANTIATE_TEST_SUITE_P(Arms, CellMotions, ::testing::ValuesIn(rows()), [](const auto& info) {
  std::string name = std::string(info.param.arm) + "_" + std::to_string(info.index);
  return name;
});

// The planned step count is the one the motion would run with: the step
// named "of N" counts the same steps as the live status.
TEST(CellRefusal, NamesTheStepCountOfTheMotionAndIsShownInRedUntilAnotherMotionPasses) {
  const ArmModel& m = model("6Axes");
  CellRig c(m, kBox);
  Rig& rig = c.rig;
  rig.send(code::servoON);
  rig.send(code::setSpeedCartesian, {20});
  rig.drawFrame();
  EXPECT_EQ(rig.last.objects.size(), 1u);
  EXPECT_EQ(rig.last.hitObject, -1);
  // The object is drawn where the file puts it (drawing frame: y mirrored).
  EXPECT_EQ(rig.last.objects[0][3], 365);
  EXPECT_EQ(rig.last.objects[0][7], -150);
  EXPECT_EQ(rig.last.objects[0][11], 650);

  Rig free(m);
  free.send(code::servoON);
  free.send(code::setSpeedCartesian, {20});
  const int steps = free.run(code::moveLinearCartesianAbs, {365, 300, 645, 0, 180, 0}) - 1;
  EXPECT_EQ(rig.run(code::moveLinearCartesianAbs, {365, 300, 645, 0, 180, 0}), 0);
  ASSERT_TRUE(rig.engine.state().world.hit);
  EXPECT_EQ(rig.engine.state().world.hit->steps, steps);
  EXPECT_GT(steps, 30);

  rig.drawFrame();
  EXPECT_EQ(rig.last.hitObject, 0);
  ASSERT_EQ(rig.last.alarmLines.size(), 2u);
  const std::string step = std::to_string(rig.engine.state().world.hit->step);
  EXPECT_EQ(rig.last.alarmLines[0].text, "collision: link 6 with box");
  EXPECT_EQ(rig.last.alarmLines[1].text, "at step " + step + " of " + std::to_string(steps));

  // A motion that passes ends the classic alarm and the red.
  EXPECT_GT(rig.run(code::moveLinearCartesianAbs, {365, -100, 645, 0, 180, 0}), 0);
  rig.drawFrame();
  EXPECT_EQ(rig.last.hitObject, -1);
  EXPECT_TRUE(rig.last.alarmLines.empty());
}

// A relative Cartesian move keeps its orientation change only when it runs.
TEST(CellRefusal, LeavesTheCommandedOrientationOfARelativeMove) {
  const ArmModel& m = model("6Axes");
  CellRig c(m, kBox);
  Rig& rig = c.rig;
  rig.send(code::servoON);
  const auto angles = rig.engine.state().orientation.angles;
  EXPECT_EQ(rig.engine.command(cmd(code::moveLinearCartesianRel, {0, 300, 0, 0, 0, 10}), Origin::classic),
            Outcome::collision);
  EXPECT_EQ(rig.engine.state().orientation.angles, angles);
  // The same relative move again is relative to the same pose: refused the same way.
  EXPECT_EQ(rig.engine.command(cmd(code::moveLinearCartesianRel, {0, 300, 0, 0, 0, 10}), Origin::classic),
            Outcome::collision);
  EXPECT_EQ(rig.engine.state().orientation.angles, angles);
}

// Live: the refusal raises an active alarm with the refusal's text until
// clear alarms; a queued motion is checked when it starts, and the queue
// behind a refused one is dropped.
TEST(CellRefusal, LiveAlarmsAndTheQueue) {
  const ArmModel& m = model("6Axes");
  CellRig c(m, kBox);
  Rig& rig = c.rig;
  Engine& e = rig.engine;
  int refusals = 0, dropped = -1;
  Outcome refused = Outcome::done;
  e.setQueuedRefusalCallback([&](const CommandValues&, Outcome o, int d) {
    ++refusals;
    refused = o;
    dropped = d;
  });
  ASSERT_EQ(e.command(cmd(code::servoON), Origin::live), Outcome::done);
  EXPECT_EQ(e.command(cmd(code::moveLinearCartesianAbs, {365, 300, 645, 0, 180, 0}), Origin::live), Outcome::collision);
  ASSERT_EQ(e.activeAlarms().size(), 1u);
  EXPECT_EQ(e.activeAlarms()[0].code, alarmCollision);
  EXPECT_EQ(e.activeAlarms()[0].text, refusalReason(e.state(), Outcome::collision));
  EXPECT_EQ(e.liveStatus().state & state::alarm, state::alarm);
  rig.drawFrame();
  EXPECT_EQ(rig.last.hitObject, 0);
  ASSERT_EQ(e.command(cmd(code::clearAlarms), Origin::live), Outcome::done);
  EXPECT_TRUE(e.activeAlarms().empty());
  rig.drawFrame();
  EXPECT_EQ(rig.last.hitObject, -1);
  EXPECT_TRUE(rig.last.alarmLines.empty());

  // A clear move, then one that starts where the first ends and runs into the
  // box (relative: only checkable at its start), then one more.
  EXPECT_EQ(e.command(cmd(code::moveLinearCartesianAbs, {365, -100, 645, 0, 180, 0}), Origin::live), Outcome::done);
  EXPECT_EQ(e.command(cmd(code::moveLinearCartesianRel, {0, 400, 0, 0, 0, 0}), Origin::live), Outcome::done);
  EXPECT_EQ(e.command(cmd(code::moveLinearCartesianAbs, {300, 0, 700, 0, 180, 0}), Origin::live), Outcome::done);
  EXPECT_EQ(e.queued(), 2);
  while (e.stepping()) rig.stepMotion();
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(refused, Outcome::collision);
  EXPECT_EQ(dropped, 1);
  EXPECT_FALSE(e.busy());
  EXPECT_NEAR(e.handRobot().y, -100, 0.01) << "the arm stands where the first move ended";
  ASSERT_EQ(e.activeAlarms().size(), 1u);
  EXPECT_EQ(e.activeAlarms()[0].text.rfind("collision: link 5 with box at step ", 0), 0u) << e.activeAlarms()[0].text;
}

// Without a cell, nothing is checked: the same motion runs.
TEST(CellRefusal, NoCellNoCheck) {
  Rig rig(model("6Axes"));
  rig.send(code::servoON);
  EXPECT_EQ(rig.engine.command(cmd(code::moveLinearCartesianAbs, {365, 300, 645, 0, 180, 0}), Origin::classic),
            Outcome::done);
  EXPECT_TRUE(rig.engine.state().world.objects.empty());
}

// The arm's links in the checker stand where the picture draws them: a
// vertex of every link mesh, carried by robotPose of its placement, is the
// drawn vertex mirrored into the robot frame.
TEST(ArmShapes, SitInTheRobotFrameWhereTheMeshesAreDrawn) {
  for (const ArmModel* m : allArmModels()) {
    SCOPED_TRACE(m->arm.key);
    world::ArmShapes arm;
    std::string error;
    ASSERT_TRUE(loadArmShapes(programScene(*m, ""), arm, error)) << error;
    ASSERT_EQ(arm.links.size(), m->scene.meshes.size());
    Engine e(*m);
    // A pose off the start, with every joint turned or slid a little.
    for (int j = 0; j < m->arm.jointCount; ++j) e.state().jointAngle[j] += m->joints[j].rotary ? 0.3 : 20;
    forwardKinematics(*m, e.state());
    std::vector<world::Pose> placements;
    robotPlacements(e.state().fk, placements);
    const SceneConstants scene = programScene(*m, "");
    for (std::size_t k = 0; k < arm.links.size(); ++k) {
      MeshData data;
      ASSERT_TRUE(loadMqoFile(scene.meshes[k].file, data, &error)) << error;
      ASSERT_EQ(data.vertices.size(), arm.links[k].mesh.vertices.size());
      const int p = arm.links[k].placement;
      ASSERT_EQ(p, scene.meshes[k].placement);
      const Mat4 drawing = p >= 0 ? e.state().fk.placements[p] : identityTransform();
      const world::Pose robot = p >= 0 ? placements[p] : world::Pose(identityTransform());
      for (std::size_t i = 0; i < data.vertices.size(); i += 7) {
        const Vec3f& v = data.vertices[i].position;
        const Vec3f drawn = mirrorY(transformPoint(drawing, v.x, v.y, v.z));
        const auto& c = arm.links[k].mesh.vertices[i];
        const Vec3f checked = transformPoint(robot, c[0], c[1], c[2]);
        EXPECT_NEAR(checked.x, drawn.x, 1e-3);
        EXPECT_NEAR(checked.y, drawn.y, 1e-3);
        EXPECT_NEAR(checked.z, drawn.z, 1e-3);
      }
    }
  }
}

// A motion longer than the steps checked one by one is checked along its
// whole profile: a box near its end is still found, at a step close to the
// first that meets it.
TEST(PathCheck, ALongMotionIsCheckedAlongItsWholeProfile) {
  const ArmModel& m = model("1Axis");
  CellRig c(m, kRail);
  ControllerState s = c.rig.engine.state();
  s.servoOn = true;
  s.startJointAngle = s.jointAngle;
  s.goalJointAngle = s.jointAngle;
  s.goalJointAngle[0] = 150;
  Motion motion = planJoint(m, s);
  motion.count = 10 * kPathCheckedSteps + 7;
  const std::optional<world::CollisionHit> hit = checkPath(m, s, motion, *c.cell->checker);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->steps, motion.count);
  // The slider's face (x + 32) reaches the block's (140) at x = 108: the
  // profile fraction 108 / 150. The step found is within 1/kPathCheckedSteps of it.
  const double reached = motionProfile(hit->step, motion.count);
  EXPECT_GE(reached, 108.0 / 150 - 1e-3);
  EXPECT_LE(reached, 108.0 / 150 + 1.0 / kPathCheckedSteps + 1e-3);
  // Clear to 100: nothing found over the whole long motion.
  s.goalJointAngle[0] = 100;
  motion = planJoint(m, s);
  motion.count = 10 * kPathCheckedSteps + 7;
  EXPECT_FALSE(checkPath(m, s, motion, *c.cell->checker));
}

}  // namespace
}  // namespace corvena
