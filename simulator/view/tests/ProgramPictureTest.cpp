// End to end: the simulator programs render offscreen; commands go through the
// channel and the saved pictures are checked.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace corvena {
namespace {

using testing::Picture;
using testing::Simulator;
namespace fs = std::filesystem;

const std::vector<std::string> kOffscreen{"--offscreen", "--unpaced"};

bool isFloor(const std::uint8_t* c) { return c[0] == 0 && c[1] == 100 && c[2] == 100; }
bool isXWall(const std::uint8_t* c) { return c[0] == 100 && c[1] == 0 && c[2] == 100; }
bool isYWall(const std::uint8_t* c) { return c[0] == 100 && c[1] == 100 && c[2] == 0; }
bool isRoom(const std::uint8_t* c) { return isFloor(c) || isXWall(c) || isYWall(c); }

// Red text in a band of rows: rows crossed only by the thin red axis line
// (a few pixels each) do not count.
int redText(const Picture& p, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y) {
    const int row = p.count(x0, y, x1, y + 1, testing::isAlarmRed);
    if (row >= 6) n += row;
  }
  return n;
}
// The first alarm line, "AlarmError<n>:" at (0, 400), size 30.
int alarmRed(const Picture& p) { return redText(p, 0, 400, 200, 432); }

void expectPanels(const Picture& p, int jointPanelBottom, const char* what) {
  auto grey = [](const std::uint8_t* c) { return c[0] == c[1] && c[1] == c[2]; };
  EXPECT_EQ(p.count(0, 0, 150, 80, grey), 150 * 80) << what << ": hand panel is a black box with white text";
  EXPECT_EQ(p.count(440, 0, 640, jointPanelBottom, grey), 200 * jointPanelBottom) << what;
  for (int row = 0; row < 4; ++row)
    EXPECT_GT(p.count(0, row * 20, 150, row * 20 + 20, testing::isWhiteish), 30) << what << ": hand panel line " << row;
  for (int row = 0; row * 20 < jointPanelBottom; ++row)
    EXPECT_GT(p.count(440, row * 20, 640, row * 20 + 20, testing::isWhiteish), 30)
        << what << ": joint panel line " << row;
  EXPECT_FALSE(testing::isBlack(p.at(150, 40))) << what;
  EXPECT_FALSE(testing::isBlack(p.at(500, jointPanelBottom))) << what;
}

TEST(ProgramPicture, SixAxisRoomPanelsArmAndAlarmLines) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  ASSERT_TRUE(sim.start(kOffscreen));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();

  // A motion with the servo off is refused: alarm state 1 shows its two red lines.
  sim.send({214, 3000, 2000, 4000, 3000, 4000, 3000});
  Picture alarm;
  ASSERT_TRUE(sim.sendUntil([](const Picture& p) { return alarmRed(p) > 150; }, &alarm)) << sim.output();
  EXPECT_GT(redText(alarm, 30, 440, 240, 475), 300) << "second alarm line";
  EXPECT_EQ(alarm.count(0, 441, 28, 475, testing::isAlarmRed), 0) << "it starts with an ideographic space";

  // Servo on and a valid motion: no alarm lines; the last frame of the motion is shown.
  sim.send({108});
  const Picture moved = sim.send({214, 3000, 2000, 4000, 3000, 4000, 3000});
  EXPECT_EQ(alarmRed(moved), 0);
  EXPECT_EQ(redText(moved, 30, 440, 240, 475), 0);
  EXPECT_GT(moved.differing(alarm, 150, 80, 440, 400), 500) << "the arm moved";

  // The room's faces where they belong, unlit.
  EXPECT_TRUE(isFloor(moved.at(320, 470)));
  EXPECT_TRUE(isYWall(moved.at(5, 200))) << "the wall y = +2500 (robot -y) on the left";
  EXPECT_TRUE(isXWall(moved.at(400, 180))) << "the wall x = -2500 behind the arm";
  EXPECT_GT(moved.count(0, 0, 640, 480, isFloor), 80000);
  // Axis lines: green (robot +y) to the right, blue up the middle.
  EXPECT_GT(
      moved.count(400, 300, 640, 480, [](const std::uint8_t* c) { return c[0] == 0 && c[1] == 255 && c[2] == 0; }), 50);
  EXPECT_GT(moved.count(300, 0, 340, 150, [](const std::uint8_t* c) { return c[0] == 0 && c[1] == 0 && c[2] == 255; }),
            50);
  // The arm is drawn in the middle: plenty of lit, non-room pixels.
  EXPECT_GT(moved.count(200, 100, 440, 420, [](const std::uint8_t* c) { return !isRoom(c); }), 8000);
  expectPanels(moved, 140, "six-axis");

  // Joint 1 beyond its soft limit: alarm state 2, a different second line.
  Picture alarm2;
  sim.send({214, 20000, 0, 9000, 0, 9000, 0});
  ASSERT_TRUE(sim.sendUntil([](const Picture& p) { return alarmRed(p) > 150; }, &alarm2)) << sim.output();
  EXPECT_GT(alarm2.differing(alarm, 0, 440, 640, 480), 100) << "state 2 has its own second line";

  sim.process().signal(SIGTERM);
  EXPECT_EQ(sim.process().wait(), 0) << sim.output();
}

// Copies the six-axis meshes into <work>/Model, leaving out `skip`; writes `replace` instead when given.
void prepareModelDir(const fs::path& work, const std::string& skip, const std::string& replacement = "") {
  const fs::path src = fs::path(CORVENA_MESH_DIR) / "CorvenaGUI_6Axes" / "Model";
  fs::create_directories(work / "Model");
  for (const auto& e : fs::directory_iterator(src)) {
    if (e.path().filename() == skip) {
      if (!replacement.empty()) std::ofstream(work / "Model" / skip) << replacement;
      continue;
    }
    fs::copy_file(e.path(), work / "Model" / e.path().filename());
  }
}

Picture firstFrame(const std::string& skip, const std::string& replacement = "", std::string* output = nullptr) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  if (!skip.empty()) prepareModelDir(sim.work(), skip, replacement);
  EXPECT_TRUE(sim.start(kOffscreen));
  EXPECT_TRUE(sim.waitFirstFrame()) << sim.output();
  const Picture p = sim.first();
  sim.process().signal(SIGTERM);
  EXPECT_EQ(sim.process().wait(), 0);
  if (output) *output = sim.output();
  return p;
}

TEST(ProgramPicture, MissingMeshRemovesOnlyThatLink) {
  const Picture full = firstFrame("");            // the installed meshes
  const Picture copied = firstFrame("none.mqo");  // ./Model with every file
  std::string said;
  const Picture missing = firstFrame("local3.mqo", "", &said);
  const Picture broken =
      firstFrame("local3.mqo", "Metasequoia Document\nFormat Text Ver 1.0\nObject \"x\" {\nvertex 9999999999 {\n");

  EXPECT_EQ(full.differing(copied), 0) << "./Model is used and holds the same meshes";
  EXPECT_NE(said.find("local3.mqo"), std::string::npos) << said;
  EXPECT_EQ(missing.differing(broken), 0) << "a broken file is left out like a missing one";
  const int changed = full.differing(missing);
  EXPECT_GT(changed, 300) << "the elbow link is gone";
  // Everything that changed lies in one compact area around the elbow.
  int x0 = 640, y0 = 480, x1 = 0, y1 = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const std::uint8_t* a = full.at(x, y);
      const std::uint8_t* b = missing.at(x, y);
      if (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) {
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
  EXPECT_LT(x1 - x0, 160);
  EXPECT_LT(y1 - y0, 160);
  EXPECT_GT(x0, 150);
  EXPECT_GT(y0, 80) << "panels untouched";
  EXPECT_LT(y1, 400);
}

struct ModelCase {
  const char* program;
  const char* cls;
  int jointPanelBottom;
  bool trail;
  std::vector<int> motion;  // a valid joint move
};

void PrintTo(const ModelCase& m, std::ostream* os) { *os << m.program; }

class EveryModelPicture : public ::testing::TestWithParam<ModelCase> {};

TEST_P(EveryModelPicture, FirstFrameShowsRoomArmAndReadOuts) {
  const ModelCase& m = GetParam();
  Simulator sim(m.program, m.cls);
  ASSERT_TRUE(sim.start(kOffscreen));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  sim.send({108});
  const Picture p = sim.send({106});  // an idle frame at text size 18
  EXPECT_TRUE(isFloor(p.at(320, 470))) << m.program;
  EXPECT_GT(p.count(0, 0, 640, 480, isFloor), 50000) << m.program;
  EXPECT_GT(p.count(0, 0, 640, 480, isXWall), 3000) << m.program;
  EXPECT_GT(p.count(0, 0, 640, 480, isYWall), 3000) << m.program;
  EXPECT_GT(p.count(150, 100, 490, 420, [](const std::uint8_t* c) { return !isRoom(c); }), 3000) << m.program;
  expectPanels(p, m.jointPanelBottom, m.program);
  EXPECT_EQ(alarmRed(p), 0);
  // After a motion the hand-tip trail shows, except on the single axis, which keeps none.
  const Picture moved = sim.send(m.motion);
  EXPECT_EQ(alarmRed(moved), 0);
  if (m.trail)
    EXPECT_GT(moved.count(0, 0, 640, 480, testing::isYellow), 20) << m.program;
  else
    EXPECT_EQ(moved.count(0, 0, 640, 480, testing::isYellow), 0) << m.program;
  EXPECT_GT(moved.differing(p, 150, 140, 640, 400), 200) << m.program << ": the arm moved";
  const std::string out = sim.output();
  EXPECT_EQ(out.find("left out"), std::string::npos) << "every mesh loads: " << out;
  EXPECT_EQ(out.find("font"), std::string::npos) << out;
  sim.process().signal(SIGTERM);
  EXPECT_EQ(sim.process().wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Models, EveryModelPicture,
    ::testing::Values(ModelCase{"CorvenaGUI_6Axes", "RV_3SD", 140, true, {214, 3000, 2000, 4000, 3000, 4000, 3000}},
                      ModelCase{"CorvenaGUI_4Axes", "HS_4535G", 100, true, {214, 4500, -6000, 5000, 0}},
                      ModelCase{"CorvenaGUI_2Axes", "T412BK_200_AND_T512BK_100", 60, true, {214, 15000, 8000}},
                      ModelCase{"CorvenaGUI_1Axis", "T412BK_200", 40, false, {214, 15000}}),
    [](const auto& info) { return std::string(info.param.program).substr(11); });

TEST(ProgramPicture, WindowedProgramWithoutADisplayExits255) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  ASSERT_TRUE(sim.start({}, {}, {"DISPLAY", "WAYLAND_DISPLAY"}));
  EXPECT_EQ(sim.process().wait(), 255) << sim.output();
  EXPECT_NE(sim.output().find("display"), std::string::npos) << sim.output();
}

// Without a display, the program's own message is all that is printed: no
// complaint of a display library about the runtime folder comes first.
TEST(ProgramPicture, WithoutADisplayOnlyTheRealMessageIsPrinted) {
  const std::vector<std::pair<const char*, testsupport::Process::Env>> cases = {
      {"no runtime folder", {}},
      {"runtime folder missing", {{"XDG_RUNTIME_DIR", "/nonexistent-runtime"}}},
      {"dead X display", {{"DISPLAY", ":97"}}},
  };
  for (const auto& [name, env] : cases) {
    Simulator sim("CorvenaGUI_4Axes", "HS_4535G");
    std::vector<std::string> unset = {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
    if (!env.count("DISPLAY")) unset.push_back("DISPLAY");
    ASSERT_TRUE(sim.start({}, env, unset)) << name;
    EXPECT_EQ(sim.process().wait(), 255) << name << "\n" << sim.output();
    const std::string out = sim.output();
    EXPECT_EQ(out.find("XDG_RUNTIME_DIR"), std::string::npos) << name << "\n" << out;
    EXPECT_EQ(out.rfind("CorvenaGUI_4Axes: ", 0), 0u) << name << ": the first line is the program's\n" << out;
    EXPECT_NE(out.find("display"), std::string::npos) << name << "\n" << out;
  }
}

}  // namespace
}  // namespace corvena
