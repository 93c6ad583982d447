// The header-only parts of the client: result ids, the state word, Shift_JIS.
#include <gtest/gtest.h>

#include <link/Live.h>

#include <string>

#include "corvena/ResultCodes.h"
#include "corvena/ShiftJis.h"
#include "corvena/StateWord.h"

namespace {

namespace client = corvena::client;

// The bits clients test are the ones the simulator's live record carries.
static_assert(client::state::servoOn == corvena::state::servoOn);
static_assert(client::state::moving == corvena::state::moving);
static_assert(client::state::alarm == corvena::state::alarm);
static_assert(client::state::queueFull == corvena::state::queueFull);

TEST(ResultCodes, EveryIdHasItsJaraNameAndMeaning) {
  const struct {
    int id;
    const char* name;
    const char* meaning;
  } cases[] = {
      {client::result::OK, "OK", "accepted"},
      {client::result::NG, "NG", "refused"},
      {client::result::STATUS_ERR, "STATUS_ERR", "not ready"},
      {client::result::VALUE_ERR, "VALUE_ERR", "bad argument"},
      {client::result::NOT_SV_ON_ERR, "NOT_SV_ON_ERR", "servo off"},
      {client::result::FULL_MOTION_QUEUE_ERR, "FULL_MOTION_QUEUE_ERR", "motion queue full"},
      {client::result::NOT_IMPLEMENTED, "NOT_IMPLEMENTED", "not implemented"},
  };
  int expected = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(c.id, expected--) << c.name;  // 0, -1, ... -6 in this order
    EXPECT_STREQ(client::result::name(c.id), c.name);
    EXPECT_STREQ(client::result::meaning(c.id), c.meaning);
  }
  for (int other : {1, -7, -100}) {
    EXPECT_EQ(client::result::name(other), nullptr) << other;
    EXPECT_EQ(client::result::meaning(other), nullptr) << other;
  }
  static_assert(client::result::name(-5)[0] == 'F', "usable in constant expressions");
}

TEST(StateWord, TextNamesEverySetBitAndShowsTheRestInHex) {
  const struct {
    std::uint32_t word;
    const char* text;
  } cases[] = {
      {0, "0 (no bit set)"},
      {client::state::servoOn | client::state::moving, "3 (servo on, moving)"},
      {client::state::alarm, "4 (alarm)"},
      {15, "15 (servo on, moving, alarm, queue full)"},
      {0x10, "16 (0x10)"},
      {0x80000009u, "2147483657 (servo on, queue full, 0x80000000)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::state::text(c.word), c.text) << c.word;
  }
}

TEST(ShiftJis, CommentsComeOutAsUtf8AndGoBackAsCodePage932) {
  const struct {
    std::string sjis;
    std::string utf8;
  } cases[] = {
      {"", ""},           {"Return OK", "Return OK"}, {"\x88\xf8\x90\x94\x82\xaa\x95\x73\x90\xb3.", "引数が不正."},
      {"\x81\x60", "～"},  // code page 932's FULLWIDTH TILDE, not plain Shift_JIS's WAVE DASH
      {"\x87\x40", "①"},   // an NEC special character: code page 932 only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::toUtf8(c.sjis), c.utf8);
    EXPECT_EQ(client::toShiftJis(c.utf8), c.sjis) << c.utf8;
  }
}

TEST(ShiftJis, BytesThatAreNoTextBecomeQuestionMarksAndTheRestIsKept) {
  EXPECT_EQ(client::toUtf8("a\xff"
                           "b"),
            "a?b");
  EXPECT_EQ(client::toUtf8("\x90\xb3\x88"), "正?");  // a lead byte cut off at the end
  EXPECT_EQ(client::toShiftJis("\xe6\xad"), "??");   // UTF-8 cut off in the middle of a character
  EXPECT_EQ(client::toShiftJis("x😀y"), "x????y");    // no code page 932 form: each of its bytes replaced
}

TEST(ShiftJis, LongTextsCrossTheConversionBuffer) {
  std::string utf8, sjis;
  for (int i = 0; i < 300; ++i) {
    utf8 += "全軸サーボがOFFです。";
    sjis += client::toShiftJis("全軸サーボがOFFです。");
  }
  EXPECT_EQ(client::toShiftJis(utf8), sjis);
  EXPECT_EQ(client::toUtf8(sjis), utf8);
}

}  // namespace
