// End to end: the real programs with --cell, headless and unpaced: the start-up
// checks of the cell file, a classic refusal with --trace and --record, and
// live refusals with their reason and alarm, also for a queued motion.
#include "ProcessSupport.h"
#include "TestSupport.h"
#include "arms/Catalogue.h"
#include "engine/Engine.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/StatusFile.h"
#include "shell/ArmModels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvena {
namespace {

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Sends one classic command (physical values) and waits for its answer.
Delivery send(const std::string& cls, int code, std::initializer_list<double> physical = {}) {
  std::int32_t answer = -1;
  const Delivery d = deliver(cls, encodeCommand(test::cmd(code, physical)), &answer);
  if (d == Delivery::delivered) {
    EXPECT_EQ(answer, 0);
  }
  return d;
}

bool waitServing(Process& p, const std::string& cls) {
  bool serving = false;
  testsupport::waitFor([&] { return !p.running() || (serving = send(cls, code::pause) == Delivery::delivered); });
  return serving;
}

// A box of 40 mm around the point where the arm's hand stands at start-up.
std::string boxAtTheHand(const ArmModel& model) {
  const Engine e(model);
  const Vec3f h = e.handRobot();
  std::ostringstream s;
  s << "objects:\n  - name: box\n    shape: box\n    size: [40, 40, 40]\n    position: [" << h.x << ", " << h.y << ", "
    << h.z << "]\n";
  return s.str();
}

struct StartCase {
  const char* what;
  std::string cell;  // the file's text; empty: no file
  std::string said;  // what stderr says after "<program>: <path>"
};

// A cell file with a mistake, or one the start pose meets, ends the program
// at start-up with status 2 and one line "FILE:LINE: what".
TEST(CellStart, MistakesAndAStartPoseThatCollidesEndTheProgramWithStatus2) {
  for (const arms::ArmEntry& arm : arms::allArms()) {
    const ArmModel* model = findArmModel(arm.key);
    ASSERT_NE(model, nullptr);
    const StartCase cases[] = {
        {"unknown key", "objects:\n  - name: a\n    shape: box\n    sise: [1, 2, 3]\n    position: [0, 0, 0]\n",
         ":4: unknown key 'sise' in an object (did you mean size?)"},
        {"missing mesh", "objects:\n  - {name: m, shape: mesh, mesh: gone.stl, position: [0, 0, 0]}\n",
         ":2: object m: mesh "},
        {"duplicate name",
         "objects:\n  - {name: a, shape: sphere, size: [1], position: [900, 900, 0]}\n"
         "  - {name: a, shape: sphere, size: [1], position: [950, 900, 0]}\n",
         ":3: duplicate object name 'a'"},
        {"start pose", boxAtTheHand(*model), ":2: the arm's start pose collides with box: link "},
        {"no file", "", ": cannot be opened"},
    };
    for (const StartCase& c : cases) {
      SCOPED_TRACE(std::string(arm.key) + ": " + c.what);
      Sandbox box;
      const fs::path cell = box.root() / "cell.yaml";
      if (!c.cell.empty()) writeText(cell, c.cell);
      Process p = box.start(arm.simulatorProgram, {"--headless", "--cell", cell.string()});
      EXPECT_EQ(p.wait(), 2);
      const std::string err = p.err();
      EXPECT_EQ(err.rfind(std::string(arm.simulatorProgram) + ": " + cell.string() + c.said, 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(fs::exists(box.root() / "rt" / (std::string(arm.channelName) + ".sock"))) << "nothing served";
    }
  }
}

TEST(CellStart, TheOptionNeedsAFileAndIsInTheHelp) {
  Sandbox box;
  Process p = box.start("CorvenaGUI_6Axes", {"--headless", "--cell"});
  EXPECT_EQ(p.wait(), 2);
  EXPECT_NE(p.err().find("option --cell needs a file name"), std::string::npos) << p.err();
  Process help = box.start("CorvenaGUI_6Axes", {"--help"});
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(help.out().find("--cell FILE"), std::string::npos);
}

const char* kBoxCell = "objects:\n  - {name: box, shape: box, size: [80, 80, 80], position: [365, 150, 650]}\n";

// Classic mode: the refusal is answered 0 at once, moves nothing, records no
// frame, and --trace says what met at which step.
TEST(CellClassic, ARefusalIsTracedRecordsNothingAndLeavesTheArm) {
  Sandbox box;
  writeText(box.root() / "cell.yaml", kBoxCell);
  const fs::path rec = box.root() / "motion.csv";
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--trace", "--record", rec.string(), "--cell",
                                               (box.root() / "cell.yaml").string()});
  ASSERT_TRUE(waitServing(sim, "RV_3SD")) << sim.err();
  ASSERT_EQ(send("RV_3SD", code::servoON), Delivery::delivered);
  ASSERT_EQ(send("RV_3SD", code::movePTPJointRel, {40}), Delivery::delivered);
  ASSERT_EQ(send("RV_3SD", code::getFeedbackPosJoint), Delivery::delivered);
  StatusRecord r;
  ASSERT_TRUE(readStatusFile(box.statusFile().string(), 7, r));
  EXPECT_EQ(r.line2[0], 0) << "joint 1 did not move";
  EXPECT_EQ(r.line2[2], 90);
  const std::string header = testsupport::readFile(rec);
  EXPECT_EQ(std::count(header.begin(), header.end(), '\n'), 1) << "a refused motion records no frames:\n" << header;

  ASSERT_EQ(send("RV_3SD", code::movePTPJointRel, {-20}), Delivery::delivered);
  const std::string recorded = testsupport::readFile(rec);
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 1 + 31) << "a motion that passes records its frames";
  EXPECT_EQ(sim.stop(), 0);
  const std::string err = sim.err();
  EXPECT_NE(err.find("(classic): 215 40 0 0 0 0 0 0 0 0 0 0 0 -> refused: collision: link 5 with box at step "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("(classic): 215 -20 0 0 0 0 0 0 0 0 0 0 0 -> accepted"), std::string::npos) << err;
}

struct Live {
  LiveClient client;
  bool open(const std::string& channel) {
    int version = 0;
    return client.open(channelAddress(channel), &version) == Delivery::delivered && version > 0;
  }
  LiveAnswer send(int code, std::initializer_list<double> physical = {}) {
    LiveAnswer a;
    EXPECT_EQ(client.send(test::cmd(code, physical), a), Delivery::delivered) << code;
    return a;
  }
  LiveStatus status() { return send(code::getState).status; }
};

// Live mode: the outcome collision with its reason, the alarm of the same
// text until clear alarms; a queued motion refused at its start drops the
// rest of the queue and says so in the trace.
TEST(CellLive, RefusalsCarryTheirReasonAndAQueuedOneDropsTheQueue) {
  Sandbox box;
  writeText(box.root() / "cell.yaml", kBoxCell);
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--trace", "--cell", (box.root() / "cell.yaml").string()});
  Live live;
  ASSERT_TRUE(testsupport::waitFor([&] { return !sim.running() || live.open("RV_3SD"); })) << sim.err();
  EXPECT_EQ(live.send(code::servoON).outcome, Outcome::done);
  const LiveAnswer refused = live.send(code::movePTPJointRel, {40});
  EXPECT_EQ(refused.outcome, Outcome::collision);
  EXPECT_EQ(refused.reason.rfind("collision: link 5 with box at step ", 0), 0u) << refused.reason;
  LiveStatus st = live.status();
  ASSERT_EQ(st.alarms.size(), 1u);
  EXPECT_EQ(st.alarms[0].code, static_cast<int>(Outcome::collision));
  EXPECT_EQ(st.alarms[0].text, refused.reason);
  EXPECT_EQ(st.state & (state::alarm | state::moving), state::alarm);
  EXPECT_EQ(st.joints[0], 0);
  EXPECT_EQ(live.send(code::clearAlarms).outcome, Outcome::done);
  EXPECT_TRUE(live.status().alarms.empty());

  // Paced: the first motion runs while the next two wait.
  EXPECT_EQ(live.send(code::movePTPJointAbs, {-30, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  EXPECT_EQ(live.send(code::movePTPJointRel, {70}).outcome, Outcome::done) << "checked when it starts";
  EXPECT_EQ(live.send(code::movePTPJointAbs, {0, 0, 90, 0, 90, 0}).outcome, Outcome::done);
  EXPECT_EQ(live.status().queueLength, 2);
  ASSERT_TRUE(testsupport::waitFor([&] { return !((st = live.status()).state & state::moving); }));
  EXPECT_NEAR(st.joints[0], -30, 1e-9) << "the arm stands where the first motion ended";
  ASSERT_EQ(st.alarms.size(), 1u);
  EXPECT_EQ(st.alarms[0].text.rfind("collision: link 5 with box at step ", 0), 0u) << st.alarms[0].text;
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_NE(sim.err().find("queued motion 215 at its start -> refused: collision: link 5 with box at step "),
            std::string::npos)
      << sim.err();
  EXPECT_NE(sim.err().find("; 1 queued after it dropped"), std::string::npos) << sim.err();
}

}  // namespace
}  // namespace corvena
