// End to end in live mode with a work cell: a component process and the real
// simulator started with --cell, driven as a client application would.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ComponentSession.h"
#include "corvena/StateWord.h"
#include "LiveLink.h"
#include "ModelList.h"
#include "OrbEnvironment.h"
#include "Texts.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

// Initialised before main, so the environment is registered before the tests run. The ORB is asked
// for inside the test bodies.
const OrbEnvironment& orbs = addOrbEnvironment();

using Joints = std::vector<double>;

JointPos toJointPos(const Joints& v) {
  JointPos p;
  // A CORBA sequence has to get its length before its elements are written.
  p.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) p[static_cast<CORBA::ULong>(i)] = v[i];
  return p;
}

Joints joints(const Target& t) {
  JointPos_var p;
  // The out parameter hands over a new sequence, which the _var frees. The id is tested with
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  RETURN_ID_var r = t.common->getFeedbackPosJoint(p.out());
  EXPECT_EQ(r->id, 0);
  Joints v(p->length());
  for (CORBA::ULong i = 0; i < p->length(); ++i) v[i] = p[i];
  return v;
}

std::vector<std::string> alarmTexts(const Target& t) {
  AlarmSeq_var alarms;
  // The temporary _var owns the returned struct until the end of the statement, so reading the id
  // from it leaks nothing.
  EXPECT_EQ(RETURN_ID_var(t.common->getActiveAlarm(alarms.out()))->id, 0);
  std::vector<std::string> texts;
  // Descriptions arrive in Shift JIS and are converted, so that tests can compare them with UTF-8
  // text.
  for (CORBA::ULong i = 0; i < alarms->length(); ++i) texts.push_back(sjisToUtf8(std::string(alarms[i].description)));
  return texts;
}

bool waitIdle(const Target& t) {
  return testsupport::waitFor(
      [&] {
        CORBA::ULong w = 0;
        RETURN_ID_var r = t.common->getState(w);
        // A getState that fails counts as not idle, so an error cannot be mistaken for a finished
        // move.
        return r->id == 0 && (w & client::state::moving) == 0;
      },
      60);
}

struct CellCase {
  const ModelDescription* model;
  const char* program;
  const char* cell;
  Joints into;      // a goal whose path meets the cell
  const char* met;  // what the comment names
};

// Found by googletest through the namespace of CellCase, so it must stay beside that type;
// failures then show the model instead of raw bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.model->arm.componentType; }

// The CellQueue test uses the first entry too: its box must also block the way from -30 to 40
// degrees on joint 1.
const CellCase kCases[] = {
    {&model6Axes(),
     "CorvenaGUI_6Axes",
     "objects:\n  - {name: box, shape: box, size: [80, 80, 80], position: [365, 150, 650]}\n",
     {40, 0, 90, 0, 90, 0},
     "link 5 with box"},
    {&model1Axis(),
     "CorvenaGUI_1Axis",
     "objects:\n  - {name: block, shape: box, size: [60, 80, 50], position: [170, 0, 55]}\n",
     {150},
     "link 1 with block"},
};

class CellModels : public ::testing::TestWithParam<CellCase> {};

}  // namespace

TEST_P(CellModels, AMoveIntoTheCellIsAValueErrorNamingLinkObjectAndStepWithItsAlarm) {
  const CellCase& c = GetParam();
  Session s(orbs.orb(), *c.model, Host::standalone, {},
            {std::string("IndustrialRobot.") + c.model->arm.componentType + ".conf.default.mode:live"});
  const std::string cellFile = s.root().root() + "/cell.yaml";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the simulator reads it.
  std::ofstream(cellFile) << c.cell;
  auto sim = s.simulator(c.program, false, {"--cell", cellFile});
  const Target t = s.target();
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);
  // Read before the move, to show afterwards that the refusal left the joints exactly as they
  // were.
  const Joints start = joints(t);

  RETURN_ID_var r = t.middle->movePTPJointAbs(toJointPos(c.into));
  EXPECT_EQ(r->id, kBadArgument);
  const std::string comment(r->comment);
  // For the six-axis case this is "collision: link 5 with box at step ". The step numbers are left
  // open; only the " of " between them is looked for.
  const std::string prefix = std::string("collision: ") + c.met + " at step ";
  EXPECT_EQ(comment.rfind(prefix, 0), 0u) << comment;
  EXPECT_NE(comment.find(" of ", prefix.size()), std::string::npos) << comment;
  EXPECT_EQ(joints(t), start) << "a refused move does not move the arm";
  // One alarm and no more, so a refusal that raised it twice would fail here.
  EXPECT_EQ(alarmTexts(t), std::vector<std::string>{comment}) << "the alarm has the comment's text";
  CORBA::ULong w = 0;
  EXPECT_EQ(RETURN_ID_var(t.common->getState(w))->id, 0);
  EXPECT_NE(w & client::state::alarm, 0u);
  // Clearing must empty the list that was just shown to hold the alarm.
  EXPECT_EQ(RETURN_ID_var(t.common->clearAlarms())->id, 0);
  EXPECT_TRUE(alarmTexts(t).empty());
}

INSTANTIATE_TEST_SUITE_P(Models, CellModels, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.model->arm.componentType); });

// A queued move is checked when it starts: it was accepted (0) when queued,
// its refusal shows as the alarm, and the moves queued behind it are dropped.
TEST(CellQueue, AQueuedMoveIntoTheCellIsRefusedAtItsStartAndTheRestDropped) {
  const ModelDescription& m = model6Axes();
  Session s(orbs.orb(), m, Host::standalone, {},
            {std::string("IndustrialRobot.") + m.arm.componentType + ".conf.default.mode:live"});
  const std::string cellFile = s.root().root() + "/cell.yaml";
  std::ofstream(cellFile) << kCases[0].cell;
  auto sim = s.simulator("CorvenaGUI_6Axes", true, {"--cell", cellFile});
  const Target t = s.target();
  EXPECT_EQ(RETURN_ID_var(t.common->servoON())->id, 0);

  // Joint 1 goes to -30, and the relative 70 then aims at 40, the blocked goal of the first case.
  const Joints away{-30, 0, 90, 0, 90, 0};
  EXPECT_EQ(RETURN_ID_var(t.middle->movePTPJointAbs(toJointPos(away)))->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.middle->movePTPJointRel(toJointPos({70, 0, 0, 0, 0, 0})))->id, 0) << "queued";
  // This move would bring joint 1 to 0. If it were not dropped, the arm would not end at -30, so
  // the final position shows that it never ran.
  EXPECT_EQ(RETURN_ID_var(t.middle->movePTPJointAbs(toJointPos({0, 0, 90, 0, 90, 0})))->id, 0) << "queued";
  // The ids above only say that the moves were accepted; where the arm ends and which alarms it
  // has can be read once it is still.
  ASSERT_TRUE(waitIdle(t));
  const Joints end = joints(t);
  ASSERT_EQ(end.size(), away.size());
  for (std::size_t i = 0; i < end.size(); ++i) EXPECT_NEAR(end[i], away[i], 1e-6) << "joint " << i + 1;
  const std::vector<std::string> alarms = alarmTexts(t);
  // A single alarm: the refused move raises it, and the dropped one adds none.
  ASSERT_EQ(alarms.size(), 1u);
  EXPECT_EQ(alarms[0].rfind("collision: link 5 with box at step ", 0), 0u) << alarms[0];
}
