/*
 * Checks the command text in both directions: toWireInteger and encodeCommand turn doubles into
 * whole-number text, and parseCommand turns text back into doubles. Most tests walk a table of
 * inputs and expected results, using values() to build zero-padded commands and parse() to hand
 * over a string with its NUL. The tests share no state except in the last one, which switches the
 * process-wide numeric locale and has to put it back.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <string>

#include "link/CommandCodes.h"
#include "link/CommandMessage.h"

namespace corvena {
namespace {

struct WireCase {
  double value;
  std::int32_t wire;
};

TEST(ToWireInteger, TruncatesTowardZeroAndMapsTheUnrepresentable) {
  const double inf = std::numeric_limits<double>::infinity();
  // The range applies after truncation: 2147483647.9 becomes 2147483647 and still fits, while
  // 2147483648.0 does not. INT32_MIN is therefore ambiguous on the wire, being either a real value
  // or the mark for NaN, infinity and anything out of range.
  const WireCase cases[] = {
      {7.9, 7},
      {-0.7, 0},
      {-1.5, -1},
      {0.019 * 100, 1},
      {1234.9, 1234},
      {-9050.0, -9050},
      {0.0, 0},
      {-0.0, 0},
      {2147483647.0, 2147483647},
      {2147483647.9, 2147483647},
      {-2147483648.0, INT32_MIN},
      {-2147483648.9, INT32_MIN},
      {2147483648.0, INT32_MIN},
      {3e9, INT32_MIN},
      {-3e9, INT32_MIN},
      {inf, INT32_MIN},
      {-inf, INT32_MIN},
      {std::numeric_limits<double>::quiet_NaN(), INT32_MIN},
      {1e300, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(toWireInteger(c.value), c.wire) << "value " << c.value;
  }
}

// Positions beyond the list stay zero. The index is unchecked, so the list must not be longer than
// CommandValues.
CommandValues values(std::initializer_list<double> list) {
  CommandValues v{};
  std::size_t i = 0;
  for (double d : list) v[i++] = d;
  return v;
}

TEST(EncodeCommand, WritesThirteenIntegersJoinedBySingleBlanks) {
  struct Case {
    CommandValues in;
    std::string text;
  };
  const Case cases[] = {
      {values({code::clearAlarms}), "101 0 0 0 0 0 0 0 0 0 0 0 0"},
      {values({code::movePTPJointAbs, 3000, 0, 9050}), "214 3000 0 9050 0 0 0 0 0 0 0 0 0"},
      {values({code::movePTPJointRel, -1.5, 7.9, -0.7, std::nan(""), 3e9}),
       "215 -1 7 0 -2147483648 -2147483648 0 0 0 0 0 0 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(encodeCommand(c.in), c.text);
  // Three digits of 101 plus twelve times " 0" gives 3 + 24 = 27, so there is no trailing blank or
  // NUL in the text.
  EXPECT_EQ(encodeCommand(values({101})).size(), 27u);
}

TEST(EncodeCommand, LongestTextIs155Characters) {
  CommandValues v;
  v.fill(-2147483648.0);
  // Thirteen numbers of 11 characters, sign included, and twelve blanks: 143 + 12 = 155.
  EXPECT_EQ(encodeCommand(v).size(), 155u);
}

bool parse(const std::string& text, CommandValues& out) { return parseCommand(text.c_str(), text.size() + 1, out); }

TEST(ParseCommand, ReadsDecimalTokensSeparatedByBlanks) {
  struct Case {
    std::string text;
    CommandValues expected;
  };
  const std::string forty(40, ' ');
  // A token yields its longest numeric prefix, so "1e+" reads 1 and "0x10" reads 0. One with no
  // such prefix reads 0 but still takes up a position, and a fourteenth token is dropped.
  const Case cases[] = {
      {"214 3000 0 9050 0 0 0 0 0 0 0 0 0", values({214, 3000, 0, 9050})},
      {"214" + forty + "3000" + forty + "0 9050", values({214, 3000, 0, 9050})},
      {"   108", values({108})},
      {"108 ", values({108})},
      {"", values({})},
      {"1 2 3 4 5 6 7 8 9 10 11 12 13 14", values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
      {"108.0", values({108})},
      {"108.5", values({108.5})},
      {"+5 -.5 5. 1e2 1E+2 2.5e-1 -0", values({5, -0.5, 5, 100, 100, 0.25, 0})},
      {"0x10 inf nan -inf 1e 1e+ . - abc 7abc", values({0, 0, 0, 0, 1, 1, 0, 0, 0, 7})},
      {"1\t2 3", values({1, 3})},  // a tab does not separate; the token "1\t2" reads 1
      {"5\n6 7", values({5, 7})},
      {"\t9 8", values({9, 8})},  // white space inside a token is skipped before the number
      {"1,5 2", values({1, 2})},
      {"1e400 -1e400 1e-400",
       values({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 0})},
  };
  for (const auto& c : cases) {
    CommandValues out;
    // The 99s show that a successful parse also zeroes the positions the text does not reach.
    out.fill(99);
    ASSERT_TRUE(parse(c.text, out)) << '"' << c.text << '"';
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i], c.expected[i]) << '"' << c.text << "\" position " << i;
    }
  }
}

TEST(ParseCommand, CodeComparesExactly) {
  CommandValues out;
  ASSERT_TRUE(parse("108.0", out));
  EXPECT_TRUE(out[0] == code::servoON);
  ASSERT_TRUE(parse("108.5", out));
  EXPECT_FALSE(out[0] == code::servoON);
}

TEST(ParseCommand, RoundTripsEncodedMessages) {
  // Only whole numbers inside the 32-bit range survive the trip, since encoding truncates
  // fractions.
  const CommandValues in = values({231, -2147483647, 2147483647, -1, 1, 12345, -9050, 0, 4000, 1, 2, 3, 4});
  CommandValues out;
  ASSERT_TRUE(parse(encodeCommand(in), out));
  EXPECT_EQ(out, in);
}

TEST(ParseCommand, IgnoresTextsWithoutNulInTheReceivingBuffer) {
  CommandValues out = values({42});
  const CommandValues before = out;

  const std::string fits(kReceiveBufferSize - 1, '1');  // 507 characters and the NUL: accepted
  EXPECT_TRUE(parseCommand(fits.c_str(), fits.size() + 1, out));
  EXPECT_EQ(out[1], 0);

  // The accepted parse above overwrote the values; resetting them lets the checks below prove that
  // a rejected text leaves the output untouched.
  out = before;
  const std::string tooLong(kReceiveBufferSize, '1');  // NUL would be byte 509
  EXPECT_FALSE(parseCommand(tooLong.c_str(), tooLong.size() + 1, out));
  EXPECT_EQ(out, before);

  const char noNul[] = {'1', '0', '8'};
  EXPECT_FALSE(parseCommand(noNul, sizeof noNul, out));
  EXPECT_EQ(out, before);
  EXPECT_FALSE(parseCommand(nullptr, 0, out));
  // The literal does have a NUL, but outside the given size of 0, so it must not be found.
  EXPECT_FALSE(parseCommand("108", 0, out));
  EXPECT_EQ(out, before);
}

TEST(ParseCommand, TextEndsAtTheFirstNul) {
  const char data[] = "108 1\0 2 3";
  CommandValues out;
  ASSERT_TRUE(parseCommand(data, sizeof data, out));
  EXPECT_EQ(out, values({108, 1}));
}

// A locale whose decimal point is a comma: an installed one, else one compiled
// with localedef into a private folder (LOCPATH). Null when neither works.
const char* commaLocale(std::string& folder) {
  const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"};
  auto pick = [&]() -> const char* {
    for (const char* name : names) {
      if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') return name;
    }
    std::setlocale(LC_NUMERIC, "C");
    return nullptr;
  };
  if (const char* name = pick()) return name;
  char dir[] = "/tmp/link-locale-XXXXXX";
  if (!mkdtemp(dir)) return nullptr;
  // Set before localedef runs, so the caller can remove the folder even when compiling fails.
  folder = dir;
  const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return nullptr;
  setenv("LOCPATH", folder.c_str(), 1);
  return pick();
}

TEST(ParseCommand, IgnoresTheProcessLocale) {
  std::string folder;
  const char* chosen = commaLocale(folder);
  CommandValues out;
  // Must run while the comma locale is active. The restoring lines come before the skip and the
  // assertions, which would leave the test early.
  const bool ok = parse("1.5 2,5", out);
  std::setlocale(LC_NUMERIC, "C");
  if (!folder.empty()) {
    unsetenv("LOCPATH");
    std::system(("rm -rf '" + folder + "'").c_str());
  }
  if (!chosen) GTEST_SKIP() << "no locale with a decimal comma, and localedef could not make one";
  ASSERT_TRUE(ok);
  // A parser that followed the locale would give 1 and 2.5 instead.
  EXPECT_EQ(out, values({1.5, 2}));
}

}  // namespace
}  // namespace corvena
