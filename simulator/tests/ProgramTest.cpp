// End to end: the real programs, headless and unpaced, driven through the channel.
#include "ProcessSupport.h"
#include "TestSupport.h"
#include "arms/Catalogue.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"
#include "shell/ArmModels.h"
#include "shell/ProgramScene.h"
#include "shell/ShellOptions.h"
#include "shell/Snapshots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace corvena {
namespace {

// Sends one command (physical values, scaled by 100) and waits for the answer.
Delivery send(const std::string& cls, int code, std::initializer_list<double> physical = {}) {
  // The -1 start value makes a delivered command fail the check below if its answer was never
  // filled in, since only 0 is accepted.
  std::int32_t answer = -1;
  const Delivery d = deliver(cls, encodeCommand(test::cmd(code, physical)), &answer);
  // Only a delivered command has its answer checked. Other results go back to the caller unjudged,
  // which lets waitServing retry while the program is still starting without failing the test.
  if (d == Delivery::delivered) {
    EXPECT_EQ(answer, 0);
  }
  return d;
}

// Waits (with a generous guard, not a time assertion) until the program serves its channel.
bool waitServing(Process& p, const std::string& cls) {
  bool serving = false;
  // The wait ends at the first command that gets through, or as soon as the process has died, in
  // which case serving stays false. The probe is a real command that the program handles and
  // counts, so exactly one pause precedes whatever a test sends next.
  testsupport::waitFor([&] { return !p.running() || (serving = send(cls, code::pause) == Delivery::delivered); });
  return serving;
}

// A joint goal inside the soft limits: each joint a fifth of the way from its
// start value to its upper limit (joints 1, 3, ...) or its lower limit (joints
// 2, 4, ...), in whole units so that the wire carries it exactly.
std::vector<double> jointGoal(const ArmModel& model) {
  std::vector<double> goal;
  for (int i = 0; i < model.arm.jointCount; ++i) {
    const JointSpec& j = model.joints[i];
    // The index counts from zero, so an even index is joint 1, 3 and so on. A joint starting at 0
    // with limits -110 and 110 gets the goal 22 at an even index and -22 at an odd one.
    const double limit = i % 2 == 0 ? j.upperLimit : j.lowerLimit;
    goal.push_back(std::round(j.initial + 0.2 * (limit - j.initial)));
  }
  return goal;
}

// The parameter is the catalogue entry itself, so program name, channel name and status size all
// come from the catalogue and a new arm is tested without a change here.
class EveryProgram : public ::testing::TestWithParam<arms::ArmEntry> {};

// Drives one arm through its whole cycle: start, servo on, joint move, position query, stop. Each
// step needs the one before it, so the early ones are ASSERTs that end the test at once.
TEST_P(EveryProgram, MovesAndReportsThroughTheStatusFile) {
  const arms::ArmEntry& arm = GetParam();
  const ArmModel* model = findArmModel(arm.key);
  ASSERT_NE(model, nullptr) << arm.key;
  const std::vector<double> goal = jointGoal(*model);
  Sandbox box;
  Process sim = box.start(arm.simulatorProgram, {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(sim, arm.channelName)) << sim.err();
  ASSERT_EQ(send(arm.channelName, code::servoON), Delivery::delivered);
  CommandValues v{};
  v[0] = code::movePTPJointAbs;
  // Slot 0 holds the code, so joint i goes to slot i + 1. The message is built by hand because
  // send takes an initializer list, whose length is fixed in the source, while the joint count
  // differs from arm to arm.
  for (std::size_t i = 0; i < goal.size(); ++i) v[i + 1] = toWireInteger(goal[i] * kWireScale);
  ASSERT_EQ(deliver(arm.channelName, encodeCommand(v)), Delivery::delivered);

  // The time is taken before the query goes out, so that the freshness check can tell the record
  // written for this query from an older one.
  const StatusStamp asked = takeRequestTime();
  ASSERT_EQ(send(arm.channelName, code::getFeedbackPosJoint), Delivery::delivered);
  StatusRecord r;
  ASSERT_TRUE(readStatusFile(box.statusFile().string(), arm.statusLine2Count, r));
  EXPECT_TRUE(isFresh(asked, r.stamp));
  for (std::size_t i = 0; i < goal.size(); ++i) {
    // Joints flagged as negated appear in the file with the opposite sign: a goal of 30 is then
    // expected as -30.
    const double reported = model->joints[i].statusNegated ? -goal[i] : goal[i];
    EXPECT_NEAR(r.line2[i], reported, 0.005) << i;
  }
  EXPECT_EQ(r.line2[goal.size()], 100.0);
  // The program is stopped before its error text and its socket are looked at, because both are
  // final only once the process has ended. An orderly stop exits with 0 and removes the socket.
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_EQ(sim.err(), "");
  EXPECT_FALSE(fs::exists(box.root() / "rt" / (std::string(arm.channelName) + ".sock")));
}

// The key becomes part of the test name, so it may hold only letters, digits and underscores and
// must differ from arm to arm.
INSTANTIATE_TEST_SUITE_P(Models, EveryProgram, ::testing::ValuesIn(arms::allArms()),
                         [](const auto& info) { return std::string(info.param.key); });

// Each arm of the catalogue has its simulator model and its program, which
// names itself and its channel.
TEST(Program, EveryArmOfTheCatalogueHasItsModelAndProgram) {
  // Equal counts catch a model without a catalogue entry, which the loop below, going entry by
  // entry, would not notice.
  EXPECT_EQ(allArmModels().size(), arms::allArms().size());
  for (const arms::ArmEntry& arm : arms::allArms()) {
    const ArmModel* model = findArmModel(arm.key);
    ASSERT_NE(model, nullptr) << arm.key;
    // Addresses are compared, not contents: the model has to refer to the catalogue's own entry,
    // and a copy with equal fields would fail.
    EXPECT_EQ(&model->arm, &arm) << arm.key;
    Sandbox box;
    Process p = box.start(arm.simulatorProgram, {"--help"});
    EXPECT_EQ(p.wait(), 0) << arm.simulatorProgram;
    const std::string usage = p.out();
    // Searching backwards from position 0 can match only at the very start, so the usage line must
    // open the output.
    EXPECT_EQ(usage.rfind(std::string("Usage: ") + arm.simulatorProgram + " [OPTION]...\n", 0), 0u) << usage;
    EXPECT_NE(usage.find(std::string("the channel \"") + arm.channelName + "\""), std::string::npos) << usage;
  }
  EXPECT_EQ(findArmModel("3Axes"), nullptr);
}

// Two programs must not share a channel, yet a socket left by a killed one must not block the next
// start. The two cases look alike on disk, as a socket file exists in both.
TEST(Program, SecondInstanceIsRefusedAndAStaleSocketIsTakenOver) {
  Sandbox box;
  {
    Process first = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
    ASSERT_TRUE(waitServing(first, "RV_3SD")) << first.err();
    Process second = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
    // The second program has to end by itself with a failure code and name the channel it could
    // not get.
    EXPECT_NE(second.wait(), 0);
    EXPECT_NE(second.err().find("RV_3SD"), std::string::npos) << second.err();
    EXPECT_EQ(send("RV_3SD", code::servoON), Delivery::delivered);  // the first still serves
    // SIGKILL cannot be caught, so the program gets no chance to remove its socket. The expected
    // status follows the shell's convention, 128 plus the signal number.
    EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);                  // leaves its socket behind
  }
  Process third = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(third, "RV_3SD")) << third.err();
  EXPECT_EQ(third.stop(), 0);
}

TEST(Program, RecordHoldsOneLinePerMotionFrameBeforeTheAnswer) {
  Sandbox box;
  const fs::path rec = box.root() / "motion.csv";
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--record", rec.string()});
  ASSERT_TRUE(waitServing(sim, "RV_3SD")) << sim.err();
  const std::string header = "frame,ms,joint1,joint2,joint3,joint4,joint5,joint6,x,y,z\n";
  send("RV_3SD", code::getState);  // no motion: no line
  // The pause sent by waitServing and this query both leave the file at its header, which also
  // shows that the header is written before any motion.
  EXPECT_EQ(readFile(rec), header);
  send("RV_3SD", code::servoON);
  send("RV_3SD", code::movePTPJointAbs, {45, 0, 90, 0, 90, 10});
  const std::string text = readFile(rec);  // read before anything else happens
  ASSERT_EQ(text.rfind(header, 0), 0u) << text;
  std::istringstream in(text.substr(header.size()));
  std::string line, last;
  int lines = 0;
  // Starting at -1 lets a first frame numbered 0 pass. The numbers have to rise but need not be
  // consecutive.
  long previousFrame = -1;
  while (std::getline(in, line)) {
    ++lines;
    std::vector<std::string> fields;
    std::stringstream ls(line);
    for (std::string f; std::getline(ls, f, ',');) fields.push_back(f);
    // Two leading fields, six joints and three coordinates make eleven. This is an ASSERT because
    // the next line converts the first field to a number.
    ASSERT_EQ(fields.size(), 2u + 6u + 3u) << line;
    const long frame = std::stol(fields[0]);
    EXPECT_GT(frame, previousFrame);
    previousFrame = frame;
    last = line;
  }
  // The shortest motion has 30 steps, and the frame at the start position is recorded as well.
  EXPECT_EQ(lines, 31);
  // The leading comma ties the match to the start of a field, so that 145.0000 could not pass for
  // 45.0000.
  EXPECT_NE(last.find(",45.0000,0.0000,90.0000,0.0000,90.0000,10.0000,"), std::string::npos) << last;
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Program, StatusFileThatCannotBeWrittenIsReportedOnceAndTheProgramGoesOn) {
  Sandbox box;
  fs::create_directory(box.statusFile());  // a folder where the file should go
  Process sim = box.start("CorvenaGUI_1Axis", {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(sim, "T412BK_200")) << sim.err();
  EXPECT_EQ(send("T412BK_200", code::getFeedbackPosJoint), Delivery::delivered);
  EXPECT_EQ(send("T412BK_200", code::servoON), Delivery::delivered);
  EXPECT_TRUE(sim.running());
  EXPECT_EQ(sim.stop(), 0);
  const std::string err = sim.err();
  EXPECT_NE(err.find("Info.dat"), std::string::npos);
  // One newline in the complete error text means one message, and it also rules out any other
  // complaint.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

#ifdef CORVENA_HAVE_WINDOW_VIEW
TEST(Program, SnapshotsOfTheFirstFrameAndOfEveryCommandBeforeItsAnswer) {
  Sandbox box;
  const fs::path pattern = box.root() / "shot_%d.png";
  Process sim = box.start("CorvenaGUI_1Axis", {"--offscreen", "--unpaced", "--snapshot", pattern.string()});
  ASSERT_TRUE(waitServing(sim, "T412BK_200")) << sim.err();  // command 0 (ignored code)
  // The first frame has no command number, so the word "first" takes the place of %d.
  EXPECT_TRUE(fs::exists(box.root() / "shot_first.png"));
  EXPECT_TRUE(fs::exists(box.root() / "shot_0.png"));
  send("T412BK_200", code::servoON);  // 1
  EXPECT_TRUE(fs::exists(box.root() / "shot_1.png"));
  send("T412BK_200", code::movePTPJointAbs, {120});  // 2: the last frame of the motion
  EXPECT_TRUE(fs::exists(box.root() / "shot_2.png"));
  // The motion drew many frames but used up only one number, so pictures are counted per command
  // and not per frame.
  EXPECT_FALSE(fs::exists(box.root() / "shot_3.png"));
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_EQ(sim.err(), "");
}
#endif

struct OptionCase {
  std::vector<std::string> args;
  int exitCode;
  const char* inOutput;  // expected in stdout (exit 0) or stderr
};

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, ExitWithTheirCode) {
  const OptionCase& c = GetParam();
  Sandbox box;
  Process p = box.start("CorvenaGUI_2Axes", c.args, {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(p.wait(), c.exitCode);
  const std::string text = c.exitCode == 0 ? p.out() : p.err();
  EXPECT_NE(text.find(c.inOutput), std::string::npos) << text;
  // A refused command line exits with 2 and explains itself in exactly one line. Exit codes 1 and
  // 255 are not held to that.
  if (c.exitCode == 2) {
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

// The cases with exit code 2 are command lines refused as such: an unknown option, a missing
// value, or options that do not go together. Code 1 is a valid command line whose record file
// cannot be created, and 255 is the start without any option.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOptions,
    ::testing::Values(OptionCase{{"--help"}, 0, "--snapshot"}, OptionCase{{"--frobnicate"}, 2, "--frobnicate"},
                      OptionCase{{"--record"}, 2, "--record"}, OptionCase{{"--headless", "--offscreen"}, 2, "exclude"},
                      OptionCase{{"--headless", "--snapshot", "x.png"}, 2, "--offscreen"},
                      OptionCase{{"--headless", "--record", "/nonexistent-folder/r.csv"}, 1, "record file"},
                      OptionCase{{}, 255, "CorvenaGUI_2Axes"}));

TEST(ShellOptions, ParseAndSnapshotNames) {
  ShellOptions o;
  std::string error;
  // Both ways of giving a value are covered, joined by an equals sign and as the next argument.
  EXPECT_EQ(parseShellOptions({"--offscreen", "--unpaced", "--record=r.csv", "--snapshot", "s%d.png"}, o, error),
            ParseResult::run);
  EXPECT_TRUE(o.offscreen);
  EXPECT_TRUE(o.unpaced);
  EXPECT_EQ(o.recordFile, "r.csv");
  EXPECT_EQ(o.snapshotFile, "s%d.png");
  EXPECT_EQ(snapshotName("s%d.png", -1), "sfirst.png");
  EXPECT_EQ(snapshotName("s%d.png", 7), "s7.png");
  EXPECT_EQ(snapshotName("shot.png", -1), "shot.png");
  // A name without %d has room for one picture, which the first frame takes. For later commands
  // the empty result means that there is nothing to write.
  EXPECT_EQ(snapshotName("shot.png", 0), "");
  // Only %d is replaced. A doubled percent sign stays as it is, so the name is not handled as a
  // printf format.
  EXPECT_EQ(snapshotName("%d%%s.png", 2), "2%%s.png");
}

TEST(ShellOptions, ModelFolderIsLookedUpInOrder) {
  Sandbox box;
  // The working directory belongs to the whole test process, so it is put back at the end. The
  // checks in between are EXPECTs, which let the test reach that line even when one of them fails.
  const fs::path before = fs::current_path();
  fs::current_path(box.cwd());
  ::unsetenv("CORVENA_DATA_DIR");
  const std::string source = resolveModelDirectory("CorvenaGUI_6Axes");
  EXPECT_NE(source.find("/simulator/models/meshes/CorvenaGUI_6Axes/Model"), std::string::npos) << source;
  const fs::path data = box.root() / "data";
  ::setenv("CORVENA_DATA_DIR", data.c_str(), 1);
  // The variable alone changes nothing: as long as the folder it leads to does not exist, the
  // search goes on to the source tree.
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_6Axes"), source);  // no such folder there yet
  fs::create_directories(data / "CorvenaGUI_6Axes" / "Model");
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_6Axes"), (data / "CorvenaGUI_6Axes" / "Model").string());
  fs::create_directory("Model");
  // A Model folder in the working directory wins over the variable, which is still set here, and
  // comes back as a relative path.
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_6Axes"), "Model");
  ::unsetenv("CORVENA_DATA_DIR");
  fs::current_path(before);
}

TEST(ShellOptions, AnInstalledProgramTakesTheMeshesInstalledBesideIt) {
  Sandbox box;
  const fs::path before = fs::current_path();
  fs::current_path(box.cwd());
  ::unsetenv("CORVENA_DATA_DIR");
  // Only the path matters, no program is put there. The meshes are looked for at ../share/corvena
  // relative to its folder.
  const std::string program = (box.root() / "prefix" / "bin" / "CorvenaGUI_4Axes").string();
  const std::string source = resolveModelDirectory("CorvenaGUI_4Axes", program);
  EXPECT_NE(source.find("/simulator/models/meshes/CorvenaGUI_4Axes/Model"), std::string::npos) << source;
  const fs::path installed = box.root() / "prefix" / "share" / "corvena" / "CorvenaGUI_4Axes" / "Model";
  fs::create_directories(installed);
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_4Axes", program), installed.string());
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_6Axes", program).find(box.root().string()), std::string::npos)
      << "another program's folder is not taken";
  // $CORVENA_DATA_DIR and ./Model still come first.
  const fs::path data = box.root() / "data";
  // The candidates are created from the weakest to the strongest, so each new result shows that it
  // displaces the one before it.
  fs::create_directories(data / "CorvenaGUI_4Axes" / "Model");
  ::setenv("CORVENA_DATA_DIR", data.c_str(), 1);
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_4Axes", program), (data / "CorvenaGUI_4Axes" / "Model").string());
  ::unsetenv("CORVENA_DATA_DIR");
  fs::create_directory("Model");
  EXPECT_EQ(resolveModelDirectory("CorvenaGUI_4Axes", program), "Model");
  fs::current_path(before);
}

}  // namespace
}  // namespace corvena
