// End to end in live mode with a gripper in the work cell: a component
// process and the real headless simulator started with --cell, driven as a
// client application would, the workpiece read back over the simulator's
// live connection.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include <link/ChannelName.h>
#include <link/CommandCodes.h>
#include <link/Live.h>
#include <link/RuntimeFolder.h>

#include "ComponentSession.h"
#include "LiveLink.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

// Positions are box centres. The table reaches up to 115 + 230 / 2 = 230, and the 40 mm workpiece
// standing on it has its centre at 230 + 20 = 250, the height the hand goes to for the grasp.
const char* const kCell =
    "objects:\n"
    "  - {name: table, shape: box, size: [200, 200, 230], position: [400, 100, 115]}\n"
    "  - {name: box1, shape: box, size: [40, 40, 40], position: [400, 100, 250], workpiece: true}\n"
    "gripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n";

std::string liveOption(const ModelDescription& m) {
  return std::string("IndustrialRobot.") + m.arm.componentType + ".conf.default.mode:live";
}

// The simulator's live status, read over a connection of the test's own.
LiveStatus liveStatus(const ModelDescription& m) {
  LiveClient client;
  int version = 0;
  LiveStatus s;
  // Version 0 is treated like a failed delivery. The failure is recorded without stopping the
  // test, and the caller gets a default status.
  if (client.open(channelAddress(m.arm.channelName), &version) != Delivery::delivered || version == 0) {
    ADD_FAILURE() << "no live connection to " << m.arm.channelName;
    return s;
  }
  CommandValues v{};
  v[0] = code::getState;
  LiveAnswer a;
  EXPECT_EQ(client.send(v, a), Delivery::delivered);
  EXPECT_TRUE(a.hasStatus);
  return a.status;
}

CORBA::ULong stateWord(const Target& t) {
  CORBA::ULong w = 0;
  EXPECT_EQ(RETURN_ID_var(t.common->getState(w))->id, 0);
  return w;
}

// Only the moving bit is looked at, so an alarm or a servo that is off does not keep the wait
// going. It gives up after 60 s and returns false.
bool waitIdle(const Target& t) {
  return testsupport::waitFor([&] { return (stateWord(t) & corvena::state::moving) == 0; }, 60);
}

// A move of the hand to (x, y, z) pointing down, waited for.
int moveDown(const Target& t, const ModelDescription& m, double x, double y, double z) {
  const Matrix34 goal = m.handMatrix(Pose{x, y, z, 0, 180, 0});
  CarPosWithElbow p;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) p.carPos[r][c] = goal[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
  p.elbow = 1;
  p.structFlag = 1;
  // The result code belongs to the request and is kept while the motion is waited for, so the next
  // command starts from an arm at rest.
  const int id = RETURN_ID_var(t.middle->movePTPCartesianAbs(p))->id;
  EXPECT_TRUE(waitIdle(t));
  return id;
}

int gripper(const Target& t, int code) {
  // A code other than openGripper closes the gripper.
  const int id = RETURN_ID_var(code == code::openGripper ? t.middle->openGripper() : t.middle->closeGripper())->id;
  EXPECT_TRUE(waitIdle(t));
  return id;
}

}  // namespace

TEST(GripperCell, ASixAxisPickAndPlacePutsBox1OnTheTableAndTheHeldBitIsSetOnlyWhileHeld) {
  const ModelDescription& m = model6Axes();
  Session s(orbs.orb(), m, Host::standalone, {}, {liveOption(m)});
  const std::string cellFile = s.root().root() + "/cell.yaml";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the simulator is started with it.
  std::ofstream(cellFile) << kCell;
  auto sim = s.simulator("CorvenaGUI_6Axes", false, {"--cell", cellFile});
  const Target t = s.target();

  ManipInfo_var info;
  ASSERT_EQ(RETURN_ID_var(t.common->getManipInfo(info.out()))->id, 0);
  EXPECT_TRUE(info->isGripper);
  // These two calls must come before servoON, since they check the refusal while the servo is off.
  EXPECT_EQ(RETURN_ID_var(t.middle->closeGripper())->id, kNotServoOn) << "servo off";
  EXPECT_EQ(RETURN_ID_var(t.middle->openGripper())->id, kNotServoOn) << "servo off";

  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  ASSERT_EQ(gripper(t, code::openGripper), 0);
  // The hand comes in from above with open fingers and then goes down to the box's centre, so that
  // the fingers pass on either side of it.
  ASSERT_EQ(moveDown(t, m, 400, 100, 330), 0);
  ASSERT_EQ(moveDown(t, m, 400, 100, 250), 0);
  EXPECT_EQ(stateWord(t) & corvena::state::holding, 0u) << "open fingers around box1 hold nothing";
  ASSERT_EQ(gripper(t, code::closeGripper), 0);
  EXPECT_NE(stateWord(t) & corvena::state::holding, 0u);
  LiveStatus held = liveStatus(m);
  EXPECT_EQ(held.held, "box1");
  // The fingers stop at the width of the box, 40 mm, instead of closing fully.
  EXPECT_NEAR(held.gripperOpening, 40, 0.5) << "closed on the box's 40 mm";

  // Lift, carry and lower are separate moves. The box was gripped with the hand at its centre, so
  // at 270 its underside is at 250, still 20 mm above the table; the final height of 250 therefore
  // shows that it came to rest after the release.
  ASSERT_EQ(moveDown(t, m, 400, 100, 330), 0);
  ASSERT_EQ(moveDown(t, m, 400, 150, 330), 0);
  ASSERT_EQ(moveDown(t, m, 400, 150, 270), 0);
  EXPECT_NE(stateWord(t) & corvena::state::holding, 0u) << "still held when carried";
  ASSERT_EQ(gripper(t, code::openGripper), 0);
  EXPECT_EQ(stateWord(t) & corvena::state::holding, 0u);

  // The status is read again because the earlier one is a snapshot taken while the box was held.
  const LiveStatus placed = liveStatus(m);
  ASSERT_TRUE(placed.hasGripper);
  EXPECT_TRUE(placed.held.empty());
  // The table is not marked as a workpiece, so only box1 is listed.
  ASSERT_EQ(placed.workpieces.size(), 1u);
  const LiveWorkpiece& box = placed.workpieces[0];
  EXPECT_EQ(box.name, "box1");
  EXPECT_EQ(box.holder, "none");
  const std::array<double, 3> onTable{400, 150, 250};  // resting on the table's top at 230
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(box.pose[i], onTable[i], 0.5) << "axis " << i;
}

// Without a gripper in the arm's cell (a linear model given one), the
// component says so and the gripper commands are not implemented.
TEST(GripperCell, ALinearModelGivenAGripperCellHasNoGripperAndAnswersNotImplemented) {
  const ModelDescription& m = model1Axis();
  Session s(orbs.orb(), m, Host::standalone, {}, {liveOption(m)});
  const std::string cellFile = s.root().root() + "/cell.yaml";
  std::ofstream(cellFile) << "objects:\n  - {name: box1, shape: box, size: [40, 40, 40], position: [170, 0, 300], "
                             "workpiece: true}\ngripper: {stroke: 60, finger: [10, 20, 50], speed: 100}\n";
  auto sim = s.simulator("CorvenaGUI_1Axis", false, {"--cell", cellFile});
  const Target t = s.target();
  ManipInfo_var info;
  ASSERT_EQ(RETURN_ID_var(t.common->getManipInfo(info.out()))->id, 0);
  EXPECT_FALSE(info->isGripper);
  // The servo is turned on first, so that the answers below cannot be the servo-off refusal.
  ASSERT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.middle->openGripper())->id, kNotImplemented);
  EXPECT_EQ(RETURN_ID_var(t.middle->closeGripper())->id, kNotImplemented);
  EXPECT_EQ(RETURN_ID_var(t.middle->moveGripper(50))->id, kNotImplemented);
  EXPECT_EQ(stateWord(t) & corvena::state::holding, 0u);
}
