// The gripper and workpiece lines of the live status record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "link/Live.h"

namespace corvena {
namespace {

// Builds a status with values that are hard to carry through text. 40.000000000000007 is the next
// double above 40, 1.0 / 3 has no exact decimal form, -0.0 has a sign to lose, and the name
// box-2_b mixes a hyphen, a digit and an underscore.
LiveStatus withCell() {
  LiveStatus s;
  s.line2Count = 1;
  s.jointCount = 1;
  s.state = state::servoOn | state::holding;
  s.hasGripper = true;
  s.gripperOpening = 40.000000000000007;
  s.held = "box1";
  s.workpieces = {{"box1", {400, 100.5, 250, 0, 180, -90}, "gripper"},
                  {"box-2_b", {1.0 / 3, -0.0, 20, 0, 0, 0}, "none"}};
  return s;
}

LiveAnswer parse(const std::string& text) {
  LiveAnswer a;
  EXPECT_TRUE(parseLiveAnswer(text.data(), text.size(), a)) << text;
  return a;
}

TEST(LiveGripperLines, WrittenAfterTheHandAndReadBackExactly) {
  LiveAnswer a;
  a.hasStatus = true;
  a.status = withCell();
  a.status.alarms = {{7, "collision: box1 on link 6 with fixture at step 3 of 40"}};
  const std::string text = formatLiveAnswer(a);
  // The leading newline pins the gripper line to the start of a line, and the one long search
  // string pins the order: gripper, workpieces, alarms. It is also the check on the sign of -0,
  // because the pose comparison below treats -0 and 0 as equal.
  EXPECT_NE(text.find("\ngripper 40.00000000000001 box1\n"
                      "workpiece box1 400 100.5 250 0 180 -90 gripper\n"
                      "workpiece box-2_b 0.3333333333333333 -0 20 0 0 0 none\n"
                      "alarm 7 "),
            std::string::npos)
      << text;
  const LiveStatus got = parse(text).status;
  EXPECT_TRUE(got.hasGripper);
  EXPECT_EQ(got.gripperOpening, a.status.gripperOpening);
  EXPECT_EQ(got.held, "box1");
  ASSERT_EQ(got.workpieces.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.workpieces[i].name, a.status.workpieces[i].name);
    EXPECT_EQ(got.workpieces[i].pose, a.status.workpieces[i].pose);
    EXPECT_EQ(got.workpieces[i].holder, a.status.workpieces[i].holder);
  }
  ASSERT_EQ(got.alarms.size(), 1u);
  EXPECT_EQ(got.state & state::holding, state::holding);
}

TEST(LiveGripperLines, NoneHeldAndNoCellAtAll) {
  LiveAnswer a;
  a.hasStatus = true;
  a.status = withCell();
  // An empty held name is written as the word none and must come back as an empty string, not as
  // "none".
  a.status.held.clear();
  a.status.workpieces.clear();
  std::string text = formatLiveAnswer(a);
  EXPECT_NE(text.find("\ngripper 40.00000000000001 none\n"), std::string::npos) << text;
  LiveStatus got = parse(text).status;
  EXPECT_TRUE(got.hasGripper);
  EXPECT_EQ(got.held, "");
  EXPECT_TRUE(got.workpieces.empty());

  a.status.hasGripper = false;
  text = formatLiveAnswer(a);
  // This search works only because the workpieces were cleared above: a workpiece held by
  // "gripper" would put the word in the text too.
  EXPECT_EQ(text.find("gripper"), std::string::npos) << text;
  EXPECT_EQ(text.find("workpiece"), std::string::npos) << text;
  got = parse(text).status;
  EXPECT_FALSE(got.hasGripper);
}

TEST(LiveGripperLines, MalformedLinesAreRefused) {
  LiveAnswer a;
  a.hasStatus = true;
  a.status = withCell();
  const std::string good = formatLiveAnswer(a);
  // Each case swaps one good line for a bad one: no opening, no held name, an extra field, five
  // pose numbers instead of six, no holder, and an empty name between two spaces.
  const struct {
    const char* from;
    const char* to;
  } cases[] = {
      {"gripper 40.00000000000001 box1\n", "gripper box1\n"},
      {"gripper 40.00000000000001 box1\n", "gripper 40\n"},
      {"gripper 40.00000000000001 box1\n", "gripper 40 box1 extra\n"},
      {"workpiece box1 400 100.5 250 0 180 -90 gripper\n", "workpiece box1 400 100.5 250 0 180 gripper\n"},
      {"workpiece box1 400 100.5 250 0 180 -90 gripper\n", "workpiece box1 400 100.5 250 0 180 -90\n"},
      {"workpiece box1 400 100.5 250 0 180 -90 gripper\n", "workpiece  400 100.5 250 0 180 -90 gripper\n"},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    const auto at = bad.find(c.from);
    // Without a match, replace() would throw on npos, so a change in the written format stops the
    // test here.
    ASSERT_NE(at, std::string::npos);
    bad.replace(at, std::strlen(c.from), c.to);
    LiveAnswer out;
    EXPECT_FALSE(parseLiveAnswer(bad.data(), bad.size(), out)) << bad;
  }
}

}  // namespace
}  // namespace corvena
