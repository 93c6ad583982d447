// The replay page of a real run, opened from file:// in headless Chromium:
// what it shows is checked against the run's --record file, the arm's
// kinematics and its picture.
#include "ProcessSupport.h"
#include "TestSupport.h"
#include "engine/Kinematics.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "shell/ArmModels.h"
#include "view/PngFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace corvena {
namespace {

constexpr const char* kClass = "RV_3SD";

// Expects the answer 0 for refused commands as well: the tests look for refusals in the page's
// events. The answer starts at -1, so one that is never filled in fails. A failed ASSERT leaves
// only this function, not the calling test.
void send(int code, std::initializer_list<double> physical = {}) {
  std::int32_t answer = -1;
  ASSERT_EQ(deliver(kClass, encodeCommand(test::cmd(code, physical)), &answer), Delivery::delivered);
  EXPECT_EQ(answer, 0);
}

// Probes with a pause command until one is delivered. A process that has exited ends the wait at
// once, and the result is then false unless a delivery succeeded.
bool waitServing(Process& p) {
  bool serving = false;
  testsupport::waitFor([&] {
    return !p.running() || (serving = deliver(kClass, encodeCommand(test::cmd(code::pause))) == Delivery::delivered);
  });
  return serving;
}

struct RecordLine {
  long frame = 0;
  std::vector<double> joints;
};

// Column 0 is the frame number, column 1 is skipped and the joints start at column 2, so 6 joints
// need at least 8 columns. A field that is not a number makes std::stod throw.
std::vector<RecordLine> readRecord(const fs::path& file, int joints) {
  std::vector<RecordLine> lines;
  std::istringstream in(readFile(file));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<double> v;
    std::stringstream ls(line);
    for (std::string f; std::getline(ls, f, ',');) v.push_back(std::stod(f));
    RecordLine r;
    r.frame = static_cast<long>(v.at(0));
    r.joints.assign(v.begin() + 2, v.begin() + 2 + joints);
    lines.push_back(std::move(r));
  }
  return lines;
}

// What the page showed, as the driver reports it.
struct PageFrame {
  // The frame number the run gave this frame, which is not its index in the page; -1 until the
  // driver reports one.
  long number = -1;
  std::vector<double> joints;
  std::map<int, std::array<double, 16>> poses;
};
struct PageEvent {
  int index = 0;
  std::string kind, text;
};
struct PageMotion {
  int first = 0, last = 0;
  std::string text;
};
// The -1 defaults tell a value the driver never printed from a real 0. The keys of shown are frame
// indices, and the "frame" and "pose" lines of one index fill the same entry.
struct PageReport {
  int exitCode = -1;
  std::string output;
  long frames = -1;
  std::vector<std::string> errors;
  std::map<int, PageFrame> shown;
  std::vector<PageEvent> events;
  std::vector<PageMotion> motions;
  double openedSeconds = -1;
};

// Takes what is left of a line after >> has read its leading words, spaces included. The stream
// then stands on the separating space, which substr(1) drops; an empty rest is returned early
// because substr(1) would throw on it.
std::string rest(std::istringstream& in) {
  std::string text;
  std::getline(in, text);
  return text.empty() ? text : text.substr(1);
}

// Runs the page driver under Node and parses its standard output line by line, the first word
// choosing the kind of line. Lines with another first word are skipped. An empty frames or shots
// leaves out that option. The exit code is only stored, so callers have to check it before they
// trust the rest.
PageReport openPage(const fs::path& page, const std::vector<int>& frames, const fs::path& shots) {
  std::vector<std::string> args{CORVENA_PAGE_DRIVER, page.string()};
  if (!frames.empty()) {
    std::string list;
    for (int k : frames) list += (list.empty() ? "" : ",") + std::to_string(k);
    args.insert(args.end(), {"--frames", list});
  }
  if (!shots.empty()) args.insert(args.end(), {"--shots", shots.string()});
  const fs::path log = page.parent_path() / (page.stem().string() + "-driver");
  Process driver(CORVENA_NODE, args, page.parent_path(), Logs::split(log.string()));
  PageReport r;
  r.exitCode = driver.wait(300);
  // Both streams are joined for failure messages; only standard output is parsed.
  r.output = driver.out() + driver.err();
  std::istringstream in(driver.out());
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    if (word == "frames") {
      ls >> r.frames;
    } else if (word == "opened") {
      ls >> r.openedSeconds;
    } else if (word == "error") {
      r.errors.push_back(rest(ls));
    } else if (word == "frame") {
      int index = 0;
      PageFrame f;
      ls >> index >> f.number;
      for (double j; ls >> j;) f.joints.push_back(j);
      // Number and joints are set one by one, since assigning the whole PageFrame would wipe poses
      // already stored for this index.
      r.shown[index].number = f.number;
      r.shown[index].joints = f.joints;
    } else if (word == "pose") {
      int index = 0, link = 0;
      ls >> index >> link;
      std::array<double, 16> m{};
      for (double& x : m) ls >> x;
      r.shown[index].poses[link] = m;
    } else if (word == "event") {
      PageEvent e;
      ls >> e.index >> e.kind;
      e.text = rest(ls);
      r.events.push_back(e);
    } else if (word == "motion") {
      PageMotion m;
      ls >> m.first >> m.last;
      m.text = rest(ls);
      r.motions.push_back(m);
    }
  }
  return r;
}

// The link placements of outside joint values, by the model's own kinematics.
ForwardResult forwardOf(const ArmModel& model, const std::vector<double>& outside) {
  // The initial state supplies everything but the joints, which are converted from outside to
  // internal values before the kinematics run. The outside vector must hold at least jointCount
  // values.
  ControllerState s = initialState(model);
  for (int i = 0; i < model.arm.jointCount; ++i) s.jointAngle[i] = toInternal(model, i, outside[i]);
  forwardKinematics(model, s);
  return s.fk;
}

// How far apart two poses put the points of a metre-sized body: the
// translations, and the rotations' columns scaled to 1000 mm.
double poseDistance(const std::array<double, 16>& a, const Mat4& b) {
  // Returns the largest single difference, not a sum. A rotation error of 0.00001 rad changes a
  // matrix entry by up to about 0.00001, which the scale of 1000 turns into 0.01 mm, the limit the
  // test sets.
  double worst = 0;
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 4; ++col) {
      const double scale = col == 3 ? 1.0 : 1000.0;
      worst = std::max(worst, scale * std::fabs(a[row * 4 + col] - b[row * 4 + col]));
    }
  return worst;
}

struct PixelCount {
  long changed = 0;
  double brightness = 0;  // mean of the changed pixels of the first picture
};

// Pixels that differ by more than `threshold` in a channel.
PixelCount changedPixels(const fs::path& a, const fs::path& b, int threshold = 24) {
  int wa = 0, ha = 0, wb = 0, hb = 0;
  std::vector<std::uint8_t> pa, pb;
  std::string error;
  PixelCount count;
  EXPECT_TRUE(readPng(a.string(), wa, ha, pa, &error)) << error;
  EXPECT_TRUE(readPng(b.string(), wb, hb, pb, &error)) << error;
  // Pictures that cannot be compared count as no change, so a caller expecting more than some
  // number of pixels fails.
  if (wa != wb || ha != hb || pa.empty()) return count;
  double sum = 0;
  for (std::size_t i = 0; i + 2 < pa.size(); i += 3) {
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs |= std::abs(int(pa[i + c]) - int(pb[i + c])) > threshold;
    if (!differs) continue;
    ++count.changed;
    // Only the first picture is summed, so the order of the arguments matters: the arm's picture
    // goes first to measure how brightly the arm is drawn.
    sum += (pa[i] + pa[i + 1] + pa[i + 2]) / 3.0;
  }
  // Without changed pixels the brightness stays 0 instead of becoming 0 / 0.
  if (count.changed) count.brightness = sum / count.changed;
  return count;
}

TEST(ReplayPage, ShowsTheRecordedRunWithItsRefusalsInChromium) {
  const ArmModel* model = findArmModel("6Axes");
  ASSERT_NE(model, nullptr);
  const int n = model->arm.jointCount;
  Sandbox box;
  const fs::path record = box.root() / "run.csv", page = box.root() / "run.html";
  Process sim = box.start("CorvenaGUI_6Axes",
                          {"--headless", "--unpaced", "--record", record.string(), "--replay", page.string()});
  ASSERT_TRUE(waitServing(sim)) << sim.err();
  send(code::movePTPJointAbs, {30, 20, 10, 0, 0, 0});  // refused: the servo is off
  send(code::servoON);
  send(code::movePTPJointAbs, {30, 20, 10, 0, 0, 0});
  // Relative to the previous target, so the arm ends at -30 -10 25 45 30 90.
  send(code::movePTPJointRel, {-60, -30, 15, 45, 30, 90});
  send(code::movePTPJointAbs, {400, 0, 0, 0, 0, 0});  // refused: outside the soft limits
  send(code::goHome);
  // The simulator is stopped before its record and page are read, and must exit with 0.
  ASSERT_EQ(sim.stop(SIGTERM), 0) << sim.err();
  EXPECT_NE(sim.err().find("wrote the replay of "), std::string::npos) << sim.err();

  const std::vector<RecordLine> rec = readRecord(record, n);
  // With more than 90 lines the six indices picked below are all different.
  ASSERT_GT(rec.size(), 90u);
  // Frame 0 is the start; frame k > 0 is line k of the record.
  const int last = static_cast<int>(rec.size());
  // Out of order on purpose of the check: with 91 lines the page is asked for 30, 0, 1, 45, 90 and
  // 91, so it has to seek backwards as well as forwards.
  std::vector<int> frames{last / 3, 0, 1, last / 2, last - 1, last};
  const PageReport r = openPage(page, frames, box.root());
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.errors.empty()) << r.output;
  // One frame more than the record has lines, for the start frame.
  EXPECT_EQ(r.frames, last + 1);

  for (int k : frames) {
    SCOPED_TRACE("frame index " + std::to_string(k));
    ASSERT_EQ(r.shown.count(k), 1u) << r.output;
    const PageFrame& f = r.shown.at(k);
    std::vector<double> joints;
    if (k == 0) {
      // The record has no line for the start, so the model's initial joint values stand in for it.
      for (int i = 0; i < n; ++i) joints.push_back(model->joints[i].initial);
      EXPECT_EQ(f.number, 0);
    } else {
      joints = rec[k - 1].joints;
      EXPECT_EQ(f.number, rec[k - 1].frame);
    }
    ASSERT_EQ(f.joints.size(), static_cast<std::size_t>(n));
    // The run keeps joints as 32-bit floats, so they are compared within a tolerance.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(f.joints[i], joints[i], 1e-3) << "joint " << i + 1;
    const ForwardResult fk = forwardOf(*model, joints);
    ASSERT_EQ(f.poses.size(), static_cast<std::size_t>(fk.placementCount));
    for (int link = 0; link < fk.placementCount; ++link)
      EXPECT_LT(poseDistance(f.poses.at(link), fk.placements[link]), 0.01) << "link " << link + 1;
  }

  // Motions: the three accepted ones, one after the other, covering every motion frame.
  ASSERT_EQ(r.motions.size(), 3u) << r.output;
  EXPECT_EQ(r.motions[0].text, "movePTPJointAbs 30 20 10 0 0 0");
  EXPECT_EQ(r.motions[1].text, "movePTPJointRel -60 -30 15 45 30 90");
  EXPECT_EQ(r.motions[2].text, "goHome");
  // Index 0 is the start frame, which belongs to no motion.
  EXPECT_EQ(r.motions[0].first, 1);
  EXPECT_EQ(r.motions[1].first, r.motions[0].last + 1);
  EXPECT_EQ(r.motions[2].first, r.motions[1].last + 1);
  EXPECT_EQ(r.motions[2].last, last);

  // Refusals and alarms at the frames they happened: before any motion, and
  // at the last frame of the second motion.
  const int afterSecond = r.motions[1].last;
  // Gives the first event of that kind containing the text, or null. The pointer refers into
  // r.events, so r has to outlive it.
  auto find = [&](const std::string& kind, const std::string& part) -> const PageEvent* {
    for (const PageEvent& e : r.events)
      if (e.kind == kind && e.text.find(part) != std::string::npos) return &e;
    return nullptr;
  };
  const PageEvent* servoOff = find("refusal", "movePTPJointAbs 30 20 10 0 0 0 -> refused: servo off");
  const PageEvent* alarm1 = find("alarm", "AlarmError1:");
  const PageEvent* limit = find("refusal", "movePTPJointAbs 400 0 0 0 0 0 -> refused: joint target outside");
  const PageEvent* alarm2 = find("alarm", "AlarmError2:");
  ASSERT_TRUE(servoOff && alarm1 && limit && alarm2) << r.output;
  EXPECT_EQ(servoOff->index, 0);
  EXPECT_EQ(alarm1->index, 0);
  // The 400 degree target starts no motion, so its refusal and alarm carry the index of the last
  // frame drawn before it.
  EXPECT_EQ(limit->index, afterSecond);
  EXPECT_EQ(alarm2->index, afterSecond);

  // The picture: the arm, lit, stands out from the room behind it.
  const PixelCount arm = changedPixels(box.root() / "arm.png", box.root() / "room.png");
  // 8640 pixels, 2 percent of an 800 x 540 picture.
  EXPECT_GT(arm.changed, 800 * 540 / 50) << "pixels of the arm";
  EXPECT_GT(arm.brightness, 80) << "the arm is drawn dark";
  // And it moves: the picture of the start differs from the one a third into the run.
  const fs::path start = box.root() / "start";
  // The second set of pictures uses the same file names, so it needs its own directory to leave
  // the first arm.png in place for the comparison.
  fs::create_directory(start);
  const PageReport atStart = openPage(page, {0}, start);
  ASSERT_EQ(atStart.exitCode, 0) << atStart.output;
  // 2160 pixels, half a percent of the picture.
  EXPECT_GT(changedPixels(start / "arm.png", box.root() / "arm.png").changed, 800 * 540 / 200);
}

}  // namespace
}  // namespace corvena

namespace corvena {
namespace {

TEST(ReplayPage, TheReplayOfATenMinuteRunStillOpens) {
  Sandbox box;
  const fs::path page = box.root() / "long.html";
  Process sim = box.start("CorvenaGUI_6Axes", {"--headless", "--unpaced", "--replay", page.string()});
  ASSERT_TRUE(waitServing(sim)) << sim.err();
  send(code::servoON);
  send(code::setSpeedJoint, {1});  // 1 %: a joint swept 300 degrees takes minutes
  send(code::movePTPJointAbs, {150, 0, 90, 0, 90, 0});
  send(code::movePTPJointAbs, {-150, 0, 90, 0, 90, 0});
  send(code::movePTPJointAbs, {150, 0, 90, 0, 90, 0});
  ASSERT_EQ(sim.stop(SIGTERM), 0) << sim.err();

  // 1 << 30 lies far past the end of the run. The empty last argument means no pictures are asked
  // for.
  const PageReport r = openPage(page, {0, 20000, 1 << 30}, {});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(r.errors.empty()) << r.output;
  // 10 * 60 * 60 is 36000 frames, so index 20000 exists as well.
  ASSERT_GT(r.frames, 10 * 60 * 60) << "frames of ten minutes at 60 a second";
  const int last = static_cast<int>(r.frames) - 1;
  // The seek past the end is reported under the index of the frame really shown, so the lookup
  // uses last and not 1 << 30.
  ASSERT_EQ(r.shown.count(last), 1u) << "a seek past the end shows the last frame";
  EXPECT_NEAR(r.shown.at(last).joints.at(0), 150, 1e-3);
  EXPECT_GT(r.shown.at(last).number, 10 * 60 * 60);
  // Joint 2 is 0 in all three targets, so a value from another joint or frame offset would show
  // here.
  EXPECT_NEAR(r.shown.at(20000).joints.at(1), 0, 1e-3);
  // Switching the servo on and setting the speed draw no motion; only the three moves count.
  EXPECT_EQ(r.motions.size(), 3u);
}

}  // namespace
}  // namespace corvena
