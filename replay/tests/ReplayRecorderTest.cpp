// The replay record of a run, in process: poses packed for the page, the
// page's data, and the motions and events the recorder follows in the engine.
#include "TestSupport.h"
#include "corvena/testsupport/Support.h"
#include "link/CommandCodes.h"
#include "replay/ReplayPage.h"
#include "replay/ReplayWriter.h"
#include "shell/ArmModels.h"
#include "shell/ProgramScene.h"
#include "shell/ReplayRecorder.h"
#include "shell/WorkCell.h"
#include "world/WorldState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace corvena {
namespace {

// The rotation of a unit quaternion x y z w, row-major 3 x 3.
std::array<double, 9> rotationOf(const float* q) {
  // The matrix formula below is exact only for a quaternion of length 1, which the test checks
  // before it relies on this. For x = 1 and the rest 0 it gives the diagonal 1, -1, -1, a half
  // turn about x.
  const double x = q[0], y = q[1], z = q[2], w = q[3];
  return {1 - 2 * (y * y + z * z), 2 * (x * y - z * w),     2 * (x * z + y * w),
          2 * (x * y + z * w),     1 - 2 * (x * x + z * z), 2 * (y * z - x * w),
          2 * (x * z - y * w),     2 * (y * z + x * w),     1 - 2 * (x * x + y * y)};
}

// A packed pose is the position in floats 0 to 2 and the quaternion x y z w in floats 3 to 6. The
// rotation is compared as a matrix and not as a quaternion, because q and -q stand for the same
// rotation and either sign is a right answer.
TEST(ReplayPose, PackedPosesGiveBackTheirTransforms) {
  // The half turns are the hard cases: there w is 0 or nearly so, and a conversion that divides by
  // w would break down. The mirrored pose must still be a proper rotation, since no unit
  // quaternion can give back a reflection.
  std::vector<Mat4> poses = {identityTransform(),
                             translation(100.5, -2000.25, 3.125) * rotationX(kPi),
                             rotationY(kPi),
                             rotationZ(kPi),
                             rotationX(kPi / 2) * rotationY(kPi / 2),
                             rotationZ(-3.0) * rotationY(3.1) * rotationX(-0.2),
                             mirrorY(translation(10, 20, 30) * rotationZ(0.7) * rotationX(2.9))};
  // The fixed seed repeats the same random poses with a given standard library, so a failure can
  // be run again.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> angle(-kPi, kPi), offset(-1500, 1500);
  for (int i = 0; i < 50; ++i)
    poses.push_back(translation(offset(random), offset(random), offset(random)) * rotationZ(angle(random)) *
                    rotationY(angle(random)) * rotationX(angle(random)));
  for (const Mat4& m : poses) {
    std::vector<float> packed;
    replay::appendPose(packed, m);
    ASSERT_EQ(packed.size(), static_cast<std::size_t>(replay::kPoseFloats));
    // The nested hypot is the length of the four-part quaternion.
    EXPECT_NEAR(std::hypot(std::hypot(packed[3], packed[4]), std::hypot(packed[5], packed[6])), 1.0, 1e-6);
    // Column 3 of each row holds the translation. The tolerance grows with the value because a
    // float keeps relative precision: about 0.0001 near zero, about 0.2 at -2000.25.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(packed[k], m[k * 4 + 3], 1e-4 * (1 + std::fabs(m[k * 4 + 3])));
    const std::array<double, 9> r = rotationOf(&packed[3]);
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) EXPECT_NEAR(r[row * 3 + col], m[row * 4 + col], 2e-6);
  }
}

// Each digit shifts six bits in, and a byte goes out as soon as eight are held. "TWE=" gives 18
// bits: the bytes M and a go out, and the two bits left over are dropped at the padding. Old bits
// run off the top of the unsigned value harmlessly, as only the lowest ones are read. The text
// before the padding must hold only digits of the alphabet.
std::vector<std::uint8_t> fromBase64(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    value = value << 6 | static_cast<unsigned>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>(value >> bits & 0xff));
    }
  }
  return out;
}

// The string value of "key":"..." in a JSON text (no escapes inside).
std::string field(const std::string& json, const std::string& key) {
  // A missing key gives an empty string, which decodes to no bytes, so the size check on the frame
  // numbers fails instead of reading past the end.
  const std::string start = "\"" + key + "\":\"";
  const std::size_t at = json.find(start);
  if (at == std::string::npos) return {};
  const std::size_t from = at + start.size();
  return json.substr(from, json.find('"', from) - from);
}

// The data sits inside a script element, where the HTML parser ends the element at the first
// closing tag whatever the JSON quoting says. That is why the JSON may hold no angle bracket at
// all, not even within a string.
TEST(ReplayPage, DataStaysInsideItsScriptAndArraysRoundTrip) {
  replay::Run run;
  run.title = "arm </script><script>alert(1)</script> & more";
  run.jointCount = 1;
  run.jointUnits = {"mm"};
  // The largest 32-bit value and -1 show that all four bytes and the sign survive the packing.
  run.frameNumbers = {0, 5, 6, 7, 2147483647, -1};
  run.joints = {0.5f, 1, 2, 3, 4, 5};
  run.hand.assign(36, 0.25f);
  // The event text brings together what JSON must escape (newline, quote, backslash) and Japanese
  // text that must stay readable.
  run.events.push_back({3, "alarm", "AlarmError2:\u3000関節角ソフトリミット値の範囲外です。\n\"quoted\" \\"});
  const std::string json = replay::runJson(run);
  EXPECT_EQ(json.find('<'), std::string::npos);
  EXPECT_EQ(json.find('>'), std::string::npos);
  EXPECT_EQ(json.find('\n'), std::string::npos);
  EXPECT_NE(json.find("関節角"), std::string::npos);  // UTF-8 kept as it is
  EXPECT_NE(json.find("\\\"quoted\\\" \\\\"), std::string::npos);

  const std::vector<std::uint8_t> numbers = fromBase64(field(json, "number"));
  ASSERT_EQ(numbers.size(), run.frameNumbers.size() * 4);
  for (std::size_t i = 0; i < run.frameNumbers.size(); ++i) {
    std::int32_t v;
    // The bytes are copied instead of cast, as the buffer promises no alignment for an int. The
    // copy reads them in the byte order of the machine running the test.
    std::memcpy(&v, &numbers[i * 4], 4);
    EXPECT_EQ(v, run.frameNumbers[i]);
  }
  // Every length of a tail (0, 1, 2 bytes past a multiple of 3) comes back.
  for (std::size_t n = 0; n < 7; ++n) {
    // Four bytes per float: 0, 1 and 2 floats make 0, 4 and 8 bytes, which leave 0, 1 and 2 past a
    // multiple of 3.
    replay::Run r;
    r.joints.assign(n, 1.5f);
    std::vector<std::uint8_t> bytes = fromBase64(field(replay::runJson(r), "joints"));
    EXPECT_EQ(bytes.size(), n * 4);
  }

  const std::string page = replay::pageHtml(run);
  EXPECT_EQ(page.find(replay::kDataMarker), std::string::npos);
  EXPECT_EQ(page.find("<!--CORVENA_"), std::string::npos);
  // The title's own text would show up here if it reached the page unescaped anywhere, not just in
  // the data.
  EXPECT_EQ(page.find("alert(1)</script>"), std::string::npos);
  // Searching backwards from position 0 can match only there, so this asks whether the page starts
  // with the doctype.
  EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
  // The sizes add up only if the marker gave way to one script element holding exactly the JSON,
  // with nothing else in the template changed in length.
  EXPECT_EQ(page.size(), replay::pageTemplate().size() - std::strlen(replay::kDataMarker) + json.size() +
                             std::strlen("<script type=\"application/json\" id=\"corvena-replay-data\"></script>"));
}

// An engine driven as the frame loop drives it, with the recorder told what happens.
struct RecordedRun {
  // The callback keeps a pointer to this object, so a RecordedRun must stay where it was built.
  // The checks here are EXPECT because ASSERT returns from the function, which a constructor does
  // not allow.
  explicit RecordedRun(const ArmModel& m) : model(m), engine(m) {
    // A queued command is refused when its turn comes, long after live() has returned its outcome,
    // so this callback is the way the recorder hears of it.
    engine.setQueuedRefusalCallback(
        [this](const CommandValues& v, Outcome o, int) { recorder.queuedRefused(v, o, engine); });
    std::string error;
    EXPECT_TRUE(recorder.open(dir.file("run.html"), model, programScene(model, ""), engine.state(), error)) << error;
    // The arm at rest takes frame index 0, so the first motion starts at index 1.
    recorder.frameDrawn(frame++, false, engine);
  }
  Outcome live(int code, std::initializer_list<double> physical = {}) {
    // The id has to be read before the command, which may itself start or end a motion. The
    // recorder gets the old id along with the engine as it stands afterwards.
    const long before = engine.running().id;
    const CommandValues v = test::cmd(code, physical);
    const Outcome o = engine.command(v, Origin::live);
    recorder.commandHandled(v, o, before, engine);
    return o;
  }
  // Frames of the running motions; `limit` frames at most.
  void run(int limit = 1 << 30) {
    // The last frame is recorded before finishMotion, while the engine still has that motion as
    // the running one. The other way round, the frame could be counted to the next motion in the
    // queue.
    for (int k = 0; k < limit && engine.stepping(); ++k) {
      const bool last = engine.step();
      recorder.frameDrawn(frame++, true, engine);
      if (last) engine.finishMotion();
    }
  }
  const replay::Run& data() const { return recorder.run(); }

  const ArmModel& model;
  // Members are destroyed in reverse order, so the folder outlasts the recorder that was opened on
  // a file in it.
  testsupport::TempDir dir{"replay-recorder"};
  Engine engine;
  ReplayRecorder recorder;
  // The number of the next frame, and so also the count of frames drawn so far.
  long frame = 0;
};

// Commands are given the way a user would give them, with frames run in between, and the record is
// then compared motion by motion and event by event. B, C, E and F never start and must leave no
// motion behind.
TEST(ReplayRecorder, FollowsTheQueueThroughStopsAndRefusals) {
  const ArmModel* model = findArmModel("6Axes");
  ASSERT_NE(model, nullptr);
  RecordedRun r(*model);
  EXPECT_EQ(r.live(code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}), Outcome::servoOff);
  r.live(code::servoON);
  ASSERT_EQ(r.live(code::movePTPJointAbs, {10, 0, 90, 0, 90, 0}), Outcome::done);  // A runs
  ASSERT_EQ(r.live(code::movePTPJointAbs, {20, 0, 90, 0, 90, 0}), Outcome::done);  // B waits
  ASSERT_EQ(r.live(code::movePTPJointAbs, {30, 0, 90, 0, 90, 0}), Outcome::done);  // C waits
  // A gets exactly five frames, indices 1 to 5, and is then cut short by the stop.
  r.run(5);
  ASSERT_EQ(r.live(code::stop), Outcome::done);  // A ends where it is, B and C are dropped
  ASSERT_EQ(r.live(code::movePTPJointAbs, {40, 0, 90, 0, 90, 0}), Outcome::done);   // D runs
  ASSERT_EQ(r.live(code::movePTPJointAbs, {400, 0, 90, 0, 90, 0}), Outcome::done);  // E waits, refused at its start
  ASSERT_EQ(r.live(code::movePTPJointAbs, {50, 0, 90, 0, 90, 0}), Outcome::done);   // F waits, dropped with E
  r.run();
  // The index of D's last frame. E's refusal, its alarm and the clearing come before another frame
  // is drawn, so their events all carry this index.
  const int dEnd = static_cast<int>(r.data().frameNumbers.size()) - 1;
  r.live(code::clearAlarms);
  ASSERT_EQ(r.live(code::movePTPJointAbs, {60, 0, 90, 0, 90, 0}), Outcome::done);  // G runs
  ASSERT_EQ(r.live(code::movePTPJointRel, {-5, 0, 0, 0, 0, 0}), Outcome::done);    // H waits, runs after G
  ASSERT_EQ(r.live(code::movePTPJointRel, {0, 5, 0, 0, 0, 0}), Outcome::done);     // I waits, runs after H
  r.run();

  const replay::Run& d = r.data();
  EXPECT_EQ(static_cast<long>(d.frameNumbers.size()), r.frame);  // the first frame and every motion frame
  // The five are A, D, G, H and I.
  ASSERT_EQ(d.motions.size(), 5u);
  EXPECT_EQ(d.motions[0].text, "movePTPJointAbs 10 0 90 0 90 0");
  EXPECT_EQ(d.motions[1].text, "movePTPJointAbs 40 0 90 0 90 0");
  EXPECT_EQ(d.motions[2].text, "movePTPJointAbs 60 0 90 0 90 0");
  EXPECT_EQ(d.motions[3].text, "movePTPJointRel -5 0 0 0 0 0");
  EXPECT_EQ(d.motions[4].text, "movePTPJointRel 0 5 0 0 0 0");
  EXPECT_EQ(d.motions[0].first, 1);
  EXPECT_EQ(d.motions[0].last, 5);
  // The stop draws no frame, so D follows directly on A's last index, 5.
  EXPECT_EQ(d.motions[1].first, 6);
  EXPECT_EQ(d.motions[1].last, dEnd);
  EXPECT_EQ(d.motions[2].first, dEnd + 1);
  EXPECT_EQ(d.motions[3].first, d.motions[2].last + 1);
  EXPECT_EQ(d.motions[4].first, d.motions[3].last + 1);
  EXPECT_EQ(d.motions[4].last, static_cast<int>(d.frameNumbers.size()) - 1);

  // Flattened to text, a mismatch prints both lists in readable form.
  std::vector<std::string> events;
  for (const replay::Event& e : d.events) events.push_back(std::to_string(e.index) + " " + e.kind + " " + e.text);
  // The accepted stop leaves no event. A refusal comes before the alarm it raises, and the word
  // "queued" marks one that came at the command's start instead of when it was given.
  const std::vector<std::string> expected = {
      "0 refusal movePTPJointAbs 10 0 90 0 90 0 -> refused: servo off",
      "0 alarm AlarmError1:\u3000全軸サーボがOFFです。",
      std::to_string(dEnd) +
          " refusal queued movePTPJointAbs 400 0 90 0 90 0 -> refused: joint target outside the soft limits or "
          "unreachable",
      std::to_string(dEnd) + " alarm AlarmError2:\u3000関節角ソフトリミット値の範囲外です。",
      std::to_string(dEnd) + " cleared alarms cleared",
  };
  EXPECT_EQ(events, expected);

  // Frames carry the joints in the commands' units and a pose per link.
  const int n = d.jointCount;
  // Joints lie frame after frame, jointCount values each, so this is the first joint in D's last
  // frame. It reads 40, which shows that the refused 400 never moved the arm.
  EXPECT_NEAR(d.joints[static_cast<std::size_t>(dEnd * n)], 40, 1e-4);
  EXPECT_EQ(d.placements.size(), d.frameNumbers.size() * d.placementCount * replay::kPoseFloats);
  EXPECT_EQ(d.linkCount, model->scene.meshes.size() - 1);  // every slot but the base
  std::string error;
  ASSERT_TRUE(r.recorder.write(error)) << error;
  EXPECT_EQ(testsupport::readFile(r.dir.file("run.html")).rfind("<!DOCTYPE html>", 0), 0u);
}

TEST(ReplayRecorder, TheSceneHoldsEveryMeshOfTheArm) {
  for (const ArmModel* model : allArmModels()) {
    SCOPED_TRACE(model->arm.key);
    const SceneConstants scene = programScene(*model, "");
    std::vector<std::string> notes;
    const replay::Run run = replayScene(*model, scene, initialState(*model), &notes);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(notes.empty()) << notes.front();
    ASSERT_EQ(run.meshes.size(), scene.meshes.size());
    for (std::size_t k = 0; k < run.meshes.size(); ++k) {
      EXPECT_EQ(run.meshes[k].placement, scene.meshes[k].placement);
      ASSERT_FALSE(run.meshes[k].batches.empty());
      for (const replay::Batch& b : run.meshes[k].batches) {
        // Three corners of three coordinates make nine floats per triangle, and each corner has
        // its own normal.
        EXPECT_EQ(b.positions.size() % 9, 0u);
        EXPECT_EQ(b.normals.size(), b.positions.size());
      }
    }
    EXPECT_EQ(run.jointCount, model->arm.jointCount);
  }
}

// The table must come out as an object with one fixed pose, and the box as one more mesh with a
// pose slot of its own after the links.
TEST(ReplayRecorder, CellObjectsStandFixedAndWorkpiecesMoveAsBodies) {
  const ArmModel* model = findArmModel("6Axes");
  ASSERT_NE(model, nullptr);
  world::Cell cell;
  world::CellObject table;
  table.name = "table";
  table.size = {600, 800, 20};
  table.position = {400, 150, -10};
  table.color = {160, 120, 80};
  world::CellObject piece = table;
  piece.name = "box1";
  piece.size = {40, 40, 40};
  piece.position = {300, 100, 20};
  piece.workpiece = true;
  cell.objects = {table, piece};
  SceneConstants scene = programScene(*model, "");
  addCellObjects(cell, scene);
  ControllerState state = initialState(*model);
  state.world = world::initialWorld(cell);

  const replay::Run run = replayScene(*model, scene, state);
  ASSERT_EQ(run.objects.size(), 1u);
  EXPECT_EQ(run.objects[0].name, "table");
  // Element 7 is row 1, column 3 of the row-major pose, the y position: 150 in the cell becomes
  // -150.
  EXPECT_EQ(run.objects[0].pose[7], -150);  // drawing frame: y mirrored
  // Colors go from 0 to 255 over to 0 to 1, so 160 becomes about 0.627.
  EXPECT_FLOAT_EQ(run.objects[0].color[0], 160 / 255.0f);
  EXPECT_EQ(run.objects[0].positions.size(), 12u * 9u);  // a box: 12 triangles
  EXPECT_EQ(run.placementCount, run.linkCount + 1);
  ASSERT_EQ(run.meshes.size(), scene.meshes.size() + 1);
  EXPECT_EQ(run.meshes.back().placement, run.linkCount);

  // The workpiece's pose goes with every frame, after the links'.
  testsupport::TempDir dir("replay-cell");
  Engine engine(*model);
  // The engine is built from the arm model alone, so the cell's world has to be put into its state
  // before the recorder opens on it.
  engine.state().world = state.world;
  ReplayRecorder recorder;
  std::string error;
  ASSERT_TRUE(recorder.open(dir.file("cell.html"), *model, scene, engine.state(), error)) << error;
  recorder.frameDrawn(0, false, engine);
  const std::vector<float>& p = recorder.run().placements;
  ASSERT_EQ(p.size(), static_cast<std::size_t>(run.placementCount * replay::kPoseFloats));
  // Skips the link poses of the only frame; the next three floats are the box's position, with y
  // mirrored from 100 to -100.
  const std::size_t at = static_cast<std::size_t>(run.linkCount * replay::kPoseFloats);
  EXPECT_FLOAT_EQ(p[at], 300);
  EXPECT_FLOAT_EQ(p[at + 1], -100);
  EXPECT_FLOAT_EQ(p[at + 2], 20);
}

// The path is tried when the recorder opens, so a bad folder shows up before a run and not when
// its record is to be written. The recorder then stays inactive.
TEST(ReplayRecorder, AFolderThatCannotTakeThePageIsToldAtTheStart) {
  const ArmModel* model = findArmModel("1Axis");
  ASSERT_NE(model, nullptr);
  ReplayRecorder recorder;
  std::string error;
  EXPECT_FALSE(
      recorder.open("/nonexistent-folder/run.html", *model, programScene(*model, ""), initialState(*model), error));
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(recorder.active());
}

}  // namespace
}  // namespace corvena
