/*
 * Checks the text form of live robot answers, notifications and handshake or subscribe commands by
 * formatting a value, comparing bytes where the layout is fixed, and parsing it back. The two
 * sample builders fill a status and its settings with numbers that are hard to carry as text, and
 * bit-level comparison shows whether a digit or a sign was lost. Other tests damage a good payload
 * in one place at a time and expect the parser to refuse it and leave the caller's object as it
 * was. The tests share no state: each builds its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "link/Live.h"

namespace corvena {
namespace {

// Fills the status with values that lose something under careless printing: negative zero, the
// smallest positive double 5e-324, and neighbours such as 0.30000000000000004 that need 17 digits.
// The exact-bytes test and the garbled-payload cases quote these numbers as text, so a change here
// must be carried over there.
LiveStatus sampleStatus() {
  LiveStatus s;
  s.frame = 123456789;
  s.seconds = 1766300000;
  s.nanoseconds = 999999999;
  s.record.line1 = {300.125, -0.0, 400, 180, 1e-300, -179.99999999999997};
  s.line2Count = 7;
  s.record.line2 = {0.1, 0.2, 0.30000000000000004, -45.5, 90, 1.0 / 3.0, 100};
  s.record.line3 = {2, 1, 0, 0, 0, 0};
  // The three flags together make the 11 that other tests look for on the state line.
  s.state = state::servoOn | state::moving | state::queueFull;
  s.step = 17;
  s.stepCount = 30;
  s.queueLength = 8;
  s.jointCount = 6;
  s.joints = {1.0 / 7.0, -2.5, 1e10, 5e-324, 33.3, -0.0};
  s.hand = {299.99999999999994, 0, 400.00000000000006, 180, 0, -180};
  // The texts cover multi-byte characters, a text with a blank in it, and an empty text, which
  // must still come back as an alarm with its code.
  s.alarms = {{2, "関節角度がソフトリミット外です"}, {4, "queue full"}, {1, ""}};
  return s;
}

// Comparing bytes tells -0.0 from 0.0, which == calls equal, so a lost sign on a zero is noticed.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Compares what the status lines carry, but neither hasSettings nor the settings; a test that
// needs those compares them itself.
void expectSameStatus(const LiveStatus& a, const LiveStatus& b) {
  EXPECT_EQ(a.frame, b.frame);
  EXPECT_EQ(a.seconds, b.seconds);
  EXPECT_EQ(a.nanoseconds, b.nanoseconds);
  for (int i = 0; i < kStatusLine1Count; ++i) {
    EXPECT_TRUE(sameBits(a.record.line1[i], b.record.line1[i])) << "line1 " << i;
  }
  // A differing count stops the helper here, since the loop below relies on both sides having the
  // same number of values. ASSERT returns from this helper only, so the calling test goes on.
  ASSERT_EQ(a.line2Count, b.line2Count);
  // Entries past the count are not compared, because only the counted ones are written to the
  // text.
  for (int i = 0; i < a.line2Count; ++i) EXPECT_TRUE(sameBits(a.record.line2[i], b.record.line2[i])) << "line2 " << i;
  for (int i = 0; i < kStatusLine3Count; ++i) {
    EXPECT_TRUE(sameBits(a.record.line3[i], b.record.line3[i])) << "line3 " << i;
  }
  EXPECT_EQ(a.state, b.state);
  EXPECT_EQ(a.step, b.step);
  EXPECT_EQ(a.stepCount, b.stepCount);
  EXPECT_EQ(a.queueLength, b.queueLength);
  ASSERT_EQ(a.jointCount, b.jointCount);
  for (int i = 0; i < a.jointCount; ++i) EXPECT_TRUE(sameBits(a.joints[i], b.joints[i])) << "joint " << i;
  for (int i = 0; i < kLiveHandValueCount; ++i) {
    EXPECT_TRUE(sameBits(a.hand[i], b.hand[i])) << "hand " << i;
  }
  // The sizes must agree before the loop indexes both vectors with one counter.
  ASSERT_EQ(a.alarms.size(), b.alarms.size());
  for (std::size_t i = 0; i < a.alarms.size(); ++i) {
    EXPECT_EQ(a.alarms[i].code, b.alarms[i].code);
    EXPECT_EQ(a.alarms[i].text, b.alarms[i].text);
  }
}

// Varies the three variable-length parts of a record, the line2 values, the joints and the alarms,
// down to no joints and no alarms. The parser has to recover each count from the number of values
// on the line or the number of alarm lines.
TEST(LiveAnswer, StatusRecordsRoundTripExactly) {
  struct Case {
    const char* name;
    int line2Count, jointCount, alarms;
  };
  const Case cases[] = {
      {"six axes", 7, 6, 3},   {"scara", 5, 4, 0},     {"linear", 3, 2, 1},
      {"two values", 2, 2, 0}, {"no joints", 2, 0, 0}, {"seven joints", 7, 7, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveAnswer in;
    in.outcome = Outcome::done;
    in.hasStatus = true;
    in.status = sampleStatus();
    // The sample sets six joints, so the seventh gets a nonzero value here for the case with seven
    // joints. In the other cases it lies past the count and is not written.
    in.status.joints[6] = -123.0625;
    in.status.line2Count = c.line2Count;
    in.status.jointCount = c.jointCount;
    // The sample has three alarms, so this only ever shortens the list: a count of 1 keeps just
    // the first, the one with the Japanese text.
    in.status.alarms.resize(static_cast<std::size_t>(c.alarms));
    const std::string payload = formatLiveAnswer(in);
    EXPECT_EQ(payload.back(), '\n');
    LiveAnswer out;
    // Starts from another outcome than the one sent, so that reading done afterwards proves the
    // parser stored it.
    out.outcome = Outcome::ignored;
    ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
    EXPECT_EQ(out.outcome, Outcome::done);
    EXPECT_TRUE(out.hasStatus);
    expectSameStatus(in.status, out.status);
  }
}

// Fixes the order of the lines and their keys. The outcome and the motion values are left at their
// defaults, which gives the leading 0 and "motion 0 0 0".
TEST(LiveAnswer, WritesTheDocumentedLines) {
  LiveAnswer in;
  in.hasStatus = true;
  LiveStatus& s = in.status;
  s.frame = 5;
  s.seconds = 10;
  s.nanoseconds = 20;
  s.record.line1 = {300, 0, 400.5, 180, 0, 180};
  s.line2Count = 2;
  s.record.line2 = {12.5, 100};
  s.record.line3 = {1, 0, 0, 0, 0, 0};
  s.state = state::servoOn | state::alarm;
  s.jointCount = 2;
  s.joints = {12.5, -0.25};
  s.hand = {1, 2, 3, 0, 0, 0};
  // A line break inside the text would split the record into a bogus extra line, so the formatter
  // writes it as a blank: "alarm 3 two lines".
  s.alarms = {{3, "two\nlines"}};
  EXPECT_EQ(formatLiveAnswer(in),
            "0\n"
            "frame 5 10 20\n"
            "line1 300 0 400.5 180 0 180\n"
            "line2 12.5 100\n"
            "line3 1 0 0 0 0 0\n"
            "state 5\n"
            "motion 0 0 0\n"
            "joints 12.5 -0.25\n"
            "hand 1 2 3 0 0 0\n"
            "alarm 3 two lines\n");
}

// The bytes a six-axis status answer has always had on the wire.
TEST(LiveAnswer, ASixAxisRecordKeepsItsBytes) {
  LiveAnswer in;
  in.outcome = Outcome::jointLimit;
  in.hasStatus = true;
  in.status = sampleStatus();
  // Same codes as the sample, with a plain first text. The last alarm has no text and is written
  // as "alarm 1" with no blank after the code.
  in.status.alarms = {{2, "a"}, {4, "queue full"}, {1, ""}};
  EXPECT_EQ(formatLiveAnswer(in),
            "2\n"
            "frame 123456789 1766300000 999999999\n"
            "line1 300.125 -0 400 180 1e-300 -179.99999999999997\n"
            "line2 0.1 0.2 0.30000000000000004 -45.5 90 0.3333333333333333 100\n"
            "line3 2 1 0 0 0 0\n"
            "state 11\n"
            "motion 17 30 8\n"
            "joints 0.14285714285714285 -2.5 1e+10 5e-324 33.3 -0\n"
            "hand 299.99999999999994 0 400.00000000000006 180 0 -180\n"
            "alarm 2 a\n"
            "alarm 4 queue full\n"
            "alarm 1\n");
}

// A joint count past the array is written as the values the array holds.
TEST(LiveAnswer, AJointCountPastTheArrayIsCut) {
  LiveAnswer in;
  in.hasStatus = true;
  in.status = sampleStatus();
  in.status.joints.fill(1.5);
  in.status.jointCount = arms::kMaxJoints + 5;
  const std::string payload = formatLiveAnswer(in);
  std::string joints = "\njoints";
  for (int i = 0; i < arms::kMaxJoints; ++i) joints += " 1.5";
  // Searching for the start of the hand line directly behind the values proves that exactly
  // kMaxJoints of them were written, no more.
  EXPECT_NE(payload.find(joints + "\nhand "), std::string::npos) << payload;
  LiveAnswer out;
  ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
  EXPECT_EQ(out.status.jointCount, arms::kMaxJoints);
}

// An answer without a status is just the outcome number and a line end, for example "7\n" for
// collision. The names come from outcomeName and do not appear in the payload.
TEST(LiveAnswer, EveryOutcomeRoundTripsWithoutStatus) {
  const std::vector<std::pair<Outcome, const char*>> names = {
      {Outcome::done, "done"},
      {Outcome::servoOff, "servoOff"},
      {Outcome::jointLimit, "jointLimit"},
      {Outcome::cartesianLimit, "cartesianLimit"},
      {Outcome::queueFull, "queueFull"},
      {Outcome::notOffered, "notOffered"},
      {Outcome::ignored, "ignored"},
      {Outcome::collision, "collision"},
  };
  for (const auto& [outcome, name] : names) {
    LiveAnswer in;
    in.outcome = outcome;
    const std::string payload = formatLiveAnswer(in);
    EXPECT_EQ(payload, std::to_string(static_cast<int>(outcome)) + "\n");
    LiveAnswer out;
    // Set beforehand so that the check below shows the parser clearing the flag when no status
    // follows.
    out.hasStatus = true;
    ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out));
    EXPECT_EQ(out.outcome, outcome);
    EXPECT_FALSE(out.hasStatus);
    EXPECT_STREQ(outcomeName(outcome), name);
  }
}

// A refusal that says why: the reason line after the outcome, before any status.
TEST(LiveAnswer, AReasonRoundTripsOnOneLine) {
  LiveAnswer in;
  in.outcome = Outcome::collision;
  in.reason = "collision: link 3 with table at step 118 of 300";
  std::string payload = formatLiveAnswer(in);
  EXPECT_EQ(payload, "7\nreason collision: link 3 with table at step 118 of 300\n");
  LiveAnswer out;
  ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
  EXPECT_EQ(out.outcome, Outcome::collision);
  EXPECT_EQ(out.reason, in.reason);
  EXPECT_FALSE(out.hasStatus);

  // The line break is written as a blank, so this reason does not come back as it was given: the
  // parsed text is "two lines".
  in.reason = "two\nlines";
  in.hasStatus = true;
  in.status = sampleStatus();
  payload = formatLiveAnswer(in);
  // rfind with position 0 can match only at the start, so this asks whether the payload begins
  // with the outcome, then the reason, then the frame line.
  EXPECT_EQ(payload.rfind("7\nreason two lines\nframe ", 0), 0u) << payload;
  ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
  EXPECT_EQ(out.reason, "two lines");
  EXPECT_TRUE(out.hasStatus);
  EXPECT_EQ(out.status.frame, in.status.frame);
  // An answer without a reason parses with none.
  in.reason.clear();
  // out still holds "two lines" from the previous parse, so the empty reason below shows that
  // parsing clears an old one.
  payload = formatLiveAnswer(in);
  ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out));
  EXPECT_TRUE(out.reason.empty());
}

TEST(LiveAnswer, NonFiniteValuesRoundTrip) {
  LiveAnswer in;
  in.hasStatus = true;
  in.status = sampleStatus();
  in.status.joints[0] = std::numeric_limits<double>::infinity();
  in.status.joints[1] = -std::numeric_limits<double>::infinity();
  in.status.joints[2] = std::numeric_limits<double>::quiet_NaN();
  const std::string payload = formatLiveAnswer(in);
  LiveAnswer out;
  ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
  EXPECT_EQ(out.status.joints[0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(out.status.joints[1], -std::numeric_limits<double>::infinity());
  // NaN compares unequal even to itself, so it is tested with isnan and not with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(out.status.joints[2]));
}

TEST(LiveAnswer, GarbledPayloadsAreRejectedAndLeaveTheAnswerAlone) {
  LiveAnswer good;
  good.hasStatus = true;
  good.status = sampleStatus();
  // Without alarms the hand line is the last one, so the cases below can append a bad alarm or a
  // stray line straight after it.
  good.status.alarms.clear();
  const std::string full = formatLiveAnswer(good);
  std::string tooManyJoints = "joints ";  // the sample has six joints
  // Adds kMaxJoints - 5 values in front of the sample's six, which makes one more than the array
  // holds. With a maximum of 8, say, three ones and six values would give nine.
  for (int i = 6; i <= arms::kMaxJoints; ++i) tooManyJoints += "1 ";
  // Changes the first match only. A pattern that is not found fails the test, since the unchanged
  // payload is valid and the case would no longer test its damage.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = full;
    const auto at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  };
  // Apart from the short payloads written out in full, each case is the valid text with one
  // change. The "cut short" case drops just the final line end: every value is still there, yet
  // the payload is refused.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"no line end", "0"},
      {"outcome out of range", "8\n"},
      {"reason without text", "7\nreason\n"},
      {"reason glued", "7\nreasons x\n"},
      {"negative outcome", "-1\n"},
      {"outcome with junk", "0x\n"},
      {"outcome with a blank", "0 \n"},
      {"decimal comma", replaced("300.125", "300,125")},
      {"line missing", replaced("state 11\n", "")},
      {"lines swapped", replaced("state 11\nmotion 17 30 8\n", "motion 17 30 8\nstate 11\n")},
      {"unknown key", replaced("hand", "hond")},
      {"key glued to a value", replaced("line1 ", "line1")},
      {"six values short", replaced(" -179.99999999999997\n", "\n")},
      {"seven on line 1", replaced(" -179.99999999999997\n", " -179.99999999999997 1\n")},
      {"eight on line 2", replaced(" 100\n", " 100 100\n")},
      {"more joints than any arm has", replaced("joints ", tooManyJoints)},
      {"two blanks", replaced("frame 123456789", "frame  123456789")},
      {"trailing blank", replaced("state 11\n", "state 11 \n")},
      {"fraction in an integer", replaced("motion 17", "motion 17.5")},
      {"not a number", replaced("line3 2", "line3 two")},
      {"cut short", full.substr(0, full.size() - 1)},
      {"alarm without code", full + "alarm x\n"},
      {"alarm glued", full + "alarm 2x\n"},
      {"trailing line", full + "extra\n"},
      {"status line without frame", "0\nline1 1 2 3 4 5 6\n"},
  };
  for (const auto& [name, payload] : cases) {
    LiveAnswer out;
    // The outcome and frame are given values that differ from the sample's. Some payloads go wrong
    // only in their last line, after a readable frame line, so the parser must not store anything
    // in the caller's object until the whole text has been accepted.
    out.outcome = Outcome::queueFull;
    out.status.frame = -5;
    EXPECT_FALSE(parseLiveAnswer(payload.data(), payload.size(), out)) << name << ": " << payload;
    EXPECT_EQ(out.outcome, Outcome::queueFull) << name;
    EXPECT_EQ(out.status.frame, -5) << name;
  }
  LiveAnswer out;
  // The undamaged text parses, so the refusals above come from the changes and not from the base
  // payload.
  EXPECT_TRUE(parseLiveAnswer(full.data(), full.size(), out)) << full;
  EXPECT_FALSE(parseLiveAnswer(nullptr, 0, out));
}

// Gives every table its own values per joint, so that mixed-up tables or shifted joints show in
// the comparison: joint 1 gets the limits 171.25 and -171.5. The count must not exceed kMaxJoints,
// the largest one the tests pass.
LiveSettings sampleSettings(int joints) {
  LiveSettings t;
  t.jointCount = joints;
  for (int i = 0; i < joints; ++i) {
    t.home[static_cast<std::size_t>(i)] = i == 2 ? 90 : 0.1 * i;
    t.jointUpper[static_cast<std::size_t>(i)] = 170.25 + i;
    t.jointLower[static_cast<std::size_t>(i)] = -170.5 - i;
    t.maxSpeedJoint[static_cast<std::size_t>(i)] = 187.00000000000003 + i;
  }
  t.cartesianLimits = {1500, -1500, 1400, -1400, 1300, -0.0};
  t.baseOffset = {0.8660254037844387, -0.5, 0, 300.5, 0.5, 0.8660254037844387, 0, -20, 0, 0, 1, 6.123233995736766e-17};
  return t;
}

TEST(LiveAnswer, SettingsRoundTripExactlyAndComeBeforeTheAlarms) {
  // The status keeps its six joints while the settings take 6, 4, 1 or the maximum, so the two
  // counts are independent of each other.
  for (int joints : {6, 4, 1, arms::kMaxJoints}) {
    SCOPED_TRACE(joints);
    LiveAnswer in;
    in.hasStatus = true;
    in.status = sampleStatus();
    in.status.hasSettings = true;
    in.status.settings = sampleSettings(joints);
    const std::string payload = formatLiveAnswer(in);
    // The line break in front of each key makes it match only at the start of a line, so the
    // positions give the order of the lines.
    EXPECT_LT(payload.find("\nhand "), payload.find("\nhome ")) << payload;
    EXPECT_LT(payload.find("\nbaseOffset "), payload.find("\nalarm ")) << payload;
    LiveAnswer out;
    ASSERT_TRUE(parseLiveAnswer(payload.data(), payload.size(), out)) << payload;
    expectSameStatus(in.status, out.status);
    ASSERT_TRUE(out.status.hasSettings);
    const LiveSettings& a = in.status.settings;
    const LiveSettings& b = out.status.settings;
    // No settings line states the joint count, so the parser has to get it from how many values
    // the lines carry.
    ASSERT_EQ(b.jointCount, joints);
    for (int i = 0; i < joints; ++i) {
      const auto k = static_cast<std::size_t>(i);
      EXPECT_TRUE(sameBits(a.home[k], b.home[k])) << i;
      EXPECT_TRUE(sameBits(a.jointUpper[k], b.jointUpper[k])) << i;
      EXPECT_TRUE(sameBits(a.jointLower[k], b.jointLower[k])) << i;
      EXPECT_TRUE(sameBits(a.maxSpeedJoint[k], b.maxSpeedJoint[k])) << i;
    }
    for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(sameBits(a.cartesianLimits[k], b.cartesianLimits[k])) << k;
    for (std::size_t k = 0; k < 12; ++k) EXPECT_TRUE(sameBits(a.baseOffset[k], b.baseOffset[k])) << k;
  }
}

// With no alarms the settings end the payload, so it is enough to compare its tail. On the
// jointLimits line the upper limit stands before the lower: 200, then 0.
TEST(LiveAnswer, SettingsLinesAsDocumented) {
  LiveAnswer in;
  in.hasStatus = true;
  LiveStatus& s = in.status;
  s.line2Count = 2;
  s.jointCount = 1;
  s.hasSettings = true;
  s.settings.jointCount = 1;
  s.settings.home = {100};
  s.settings.jointUpper = {200};
  s.settings.jointLower = {0};
  s.settings.cartesianLimits = {650, -650, 650, -650, 650, 0};
  s.settings.maxSpeedJoint = {960};
  s.settings.baseOffset = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  const std::string payload = formatLiveAnswer(in);
  const std::string tail =
      "hand 0 0 0 0 0 0\n"
      "home 100\n"
      "jointLimits 200 0\n"
      "cartesianLimits 650 -650 650 -650 650 0\n"
      "maxSpeedJoint 960\n"
      "baseOffset 1 0 0 0 0 1 0 0 0 0 1 0\n";
  // Keeps the subtraction below from wrapping around when the payload is shorter than the expected
  // tail.
  ASSERT_GE(payload.size(), tail.size());
  EXPECT_EQ(payload.substr(payload.size() - tail.size()), tail) << payload;
}

// A record without the settings lines (an older simulator) reads as before;
// one with them must carry all five, each with its count.
TEST(LiveAnswer, SettingsAreAllOrNothing) {
  LiveAnswer with;
  with.hasStatus = true;
  with.status = sampleStatus();
  with.status.alarms.clear();
  with.status.hasSettings = true;
  with.status.settings = sampleSettings(6);
  const std::string full = formatLiveAnswer(with);
  // The settings stay filled in and only the flag is cleared, so the flag alone decides whether
  // the lines are written.
  LiveAnswer without = with;
  without.status.hasSettings = false;
  const std::string old = formatLiveAnswer(without);
  LiveAnswer out;
  ASSERT_TRUE(parseLiveAnswer(old.data(), old.size(), out)) << old;
  EXPECT_FALSE(out.status.hasSettings);
  ASSERT_TRUE(parseLiveAnswer(full.data(), full.size(), out)) << full;
  EXPECT_TRUE(out.status.hasSettings);

  // Returns a whole line including its line end. The search starts at the preceding line break and
  // adds 1 to step over it. The key must be present: a failed search gives npos, which wraps to 0
  // and yields the first line.
  auto lineOf = [&](const char* key) {
    const auto at = full.find(std::string("\n") + key + " ") + 1;
    return full.substr(at, full.find('\n', at) + 1 - at);
  };
  // The line must occur in the full text, as erase throws when given npos; the same holds for
  // replace in the helper below.
  auto without_ = [&](const std::string& line) {
    std::string s = full;
    s.erase(s.find(line), line.size());
    return s;
  };
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string s = full;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  const std::string joints = lineOf("jointLimits");
  // Cutting jointLimits at its last blank leaves 11 of 12 values, which cannot be halved into
  // uppers and lowers. Three speeds contradict the six joints of the other lines. The last case
  // has all five lines intact, but after an alarm, where settings are not accepted.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"jointLimits missing", without_(joints)},
      {"baseOffset missing", without_(lineOf("baseOffset"))},
      {"home alone", old.substr(0, old.size()) + lineOf("home")},
      {"an odd number of limit values", replaced(joints, joints.substr(0, joints.rfind(' ')) + "\n")},
      {"speeds for another joint count", replaced(lineOf("maxSpeedJoint"), "maxSpeedJoint 1 2 3\n")},
      {"eleven offset values", replaced(lineOf("baseOffset"), "baseOffset 1 0 0 0 0 1 0 0 0 0 1\n")},
      {"five Cartesian values", replaced(lineOf("cartesianLimits"), "cartesianLimits 1 2 3 4 5\n")},
      {"settings after an alarm", old + "alarm 1\n" + full.substr(full.find("home "))},
  };
  for (const auto& [name, payload] : cases) {
    LiveAnswer bad;
    bad.status.frame = -5;
    EXPECT_FALSE(parseLiveAnswer(payload.data(), payload.size(), bad)) << name << ": " << payload;
    EXPECT_EQ(bad.status.frame, -5) << name;
  }
}

// The handshake has the form of any other command, a code and twelve more numbers, so the ordinary
// command parser can read it. The argument becomes the second number and is 1 when left out.
TEST(LiveHandshake, IsAnOrdinaryCommandMessage) {
  EXPECT_EQ(liveHandshakeText(), "900 1 0 0 0 0 0 0 0 0 0 0 0");
  EXPECT_EQ(liveHandshakeText(3), "900 3 0 0 0 0 0 0 0 0 0 0 0");
  const std::string text = liveHandshakeText(2);
  CommandValues v{};
  // The length passed includes the terminating zero byte of the string, hence the + 1.
  ASSERT_TRUE(parseCommand(text.c_str(), text.size() + 1, v));
  EXPECT_EQ(v[0], kLiveHandshakeCode);
  EXPECT_EQ(v[1], 2);
}

// A notification is "notify" and the status lines an answer carries; the
// two are never taken for each other.
TEST(LiveNotification, RoundTripsAndIsToldApartFromAnswers) {
  const LiveStatus in = sampleStatus();
  const std::string notice = formatLiveNotification(in);
  LiveAnswer answer;
  answer.status = in;
  answer.hasStatus = true;
  const std::string text = formatLiveAnswer(answer);
  // Dropping the answer's first line, the outcome, leaves the status lines, which must match the
  // notification byte for byte after its "notify" line.
  EXPECT_EQ(notice, "notify\n" + text.substr(text.find('\n') + 1));

  LiveStatus out;
  ASSERT_TRUE(isLiveNotification(notice.data(), notice.size()));
  ASSERT_TRUE(parseLiveNotification(notice.data(), notice.size(), out));
  expectSameStatus(in, out);
  LiveAnswer parsed;
  // An answer has to start with an outcome number, so "notify" fails there, and the checks below
  // show the reverse.
  EXPECT_FALSE(parseLiveAnswer(notice.data(), notice.size(), parsed));
  EXPECT_FALSE(isLiveNotification(text.data(), text.size()));
  EXPECT_FALSE(parseLiveNotification(text.data(), text.size(), out));
  // Unlike an answer, a notification without a status is refused. substr(7) skips "notify" and its
  // line end, so a changed first line can be put before otherwise valid status lines.
  const std::string bad[] = {"notify\n",
                             "notify",
                             "notify\nframe 1 2 3\n",
                             "notify 1\n" + notice.substr(7),
                             "notif\n" + notice.substr(7),
                             notice.substr(0, notice.size() - 1)};
  for (const std::string& b : bad) {
    LiveStatus untouched = in;
    EXPECT_FALSE(parseLiveNotification(b.data(), b.size(), untouched)) << b;
    EXPECT_EQ(untouched.frame, in.frame) << b;
  }
}

// Two frames show the same when all but their frame line is the same.
TEST(LiveNotification, ContentLeavesOutTheFrameLineOnly) {
  LiveStatus a = sampleStatus();
  LiveStatus b = a;
  b.frame += 7;
  b.seconds += 1;
  b.nanoseconds = 5;
  EXPECT_EQ(liveNotificationContent(formatLiveNotification(a)), liveNotificationContent(formatLiveNotification(b)));
  // The copy is made while the formatted text still exists; that temporary is gone at the end of
  // the statement.
  const std::string content(liveNotificationContent(formatLiveNotification(a)));
  // The content begins at line1, so the "notify" line is left out along with the frame line.
  EXPECT_EQ(content.rfind("line1 ", 0), 0u) << content;
  // The sample has -0.0 here, so even a billionth in one joint counts as a change of content.
  b.joints[5] = 1e-9;
  EXPECT_NE(liveNotificationContent(formatLiveNotification(a)), liveNotificationContent(formatLiveNotification(b)));
  // Starting again from a undoes the joint change, so that the removed alarm is the only
  // difference left.
  b = a;
  b.alarms.pop_back();
  EXPECT_NE(liveNotificationContent(formatLiveNotification(a)), liveNotificationContent(formatLiveNotification(b)));
  // Input without a frame line gives empty content instead of an error.
  EXPECT_EQ(liveNotificationContent(""), "");
  EXPECT_EQ(liveNotificationContent("notify\n"), "");
}

// Subscribing and unsubscribing use one code, and the second number tells them apart: 1 for on, 0
// for off. The other eleven values, 2 to 12, stay zero.
TEST(LiveNotification, TheSubscriptionIsAnOrdinaryCommandMessage) {
  for (bool on : {true, false}) {
    const std::string text = liveSubscribeText(on);
    CommandValues v{};
    ASSERT_TRUE(parseCommand(text.c_str(), text.size() + 1, v));
    EXPECT_EQ(v[0], kLiveSubscribeCode);
    EXPECT_EQ(v[1], on ? 1 : 0);
    for (int i = 2; i < 13; ++i) EXPECT_EQ(v[i], 0);
  }
}

}  // namespace
}  // namespace corvena
