/*
 * Holds the texts as UTF-8 and hands out Shift_JIS forms from a table converted on first use.
 */
#include "Texts.h"

#include <corvena/ShiftJis.h>

#include <array>
#include <mutex>

namespace corvena::component {

namespace {

constexpr int kTextCount = 14;

// Indexed by the Text value, so order and count must match the enumerators: Text::notImplemented
// is 12 and picks the thirteenth entry.
const char* const kUtf8[kTextCount] = {
    "オペレーションを正常に受け付け.",
    "オペレーション拒否.",
    "オペレーションを受け付け可能な状態でない.",
    "引数が不正.",
    "ソフトリミットオーバ(関節座標)",
    "ソフトリミットオーバ(直行座標)",
    "衝突検知",
    "ハードリミットオーバ",
    "全軸サーボがOFFです。",
    "関節角ソフトリミット値の範囲外です。",
    "直交座標ソフトリミット値の範囲外です。",
    "動作キューが一杯です。",
    "このモデルにはないオペレーション.",
    "中断または再開する動作がない.",
};

}  // namespace

const char* utf8Text(Text t) { return kUtf8[static_cast<int>(t)]; }

const std::string& sjisText(Text t) {
  // A function-local static is initialised once, even when several threads make the first call.
  static const std::array<std::string, kTextCount> table = [] {
    std::array<std::string, kTextCount> a;
    for (int i = 0; i < kTextCount; ++i) {
      a[i] = utf8ToSjis(kUtf8[i]);
    }
    return a;
  }();
  return table[static_cast<int>(t)];
}

std::string utf8ToSjis(const std::string& utf8) { return client::toShiftJis(utf8); }
std::string sjisToUtf8(const std::string& sjis) { return client::toUtf8(sjis); }

}  // namespace corvena::component
