#include "Texts.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <mutex>

namespace corvena::component {

namespace {

constexpr int kTextCount = 14;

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

std::string convert(const char* to, const char* from, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    return in;
  }
  std::string out;
  std::array<char, 256> buf;
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  while (srcLeft > 0) {
    char* dst = buf.data();
    size_t dstLeft = buf.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buf.data(), buf.size() - dstLeft);
    if (r == static_cast<size_t>(-1)) {
      if (errno == E2BIG) {
        continue;
      }
      // Invalid or incomplete sequence: replace one byte and go on.
      out.push_back('?');
      ++src;
      --srcLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf.data();
  size_t dstLeft = buf.size();
  iconv(cd, nullptr, nullptr, &dst, &dstLeft);
  out.append(buf.data(), buf.size() - dstLeft);
  iconv_close(cd);
  return out;
}

}  // namespace

const char* utf8Text(Text t) { return kUtf8[static_cast<int>(t)]; }

const std::string& sjisText(Text t) {
  static const std::array<std::string, kTextCount> table = [] {
    std::array<std::string, kTextCount> a;
    for (int i = 0; i < kTextCount; ++i) {
      a[i] = utf8ToSjis(kUtf8[i]);
    }
    return a;
  }();
  return table[static_cast<int>(t)];
}

std::string utf8ToSjis(const std::string& utf8) { return convert("CP932", "UTF-8", utf8); }
std::string sjisToUtf8(const std::string& sjis) { return convert("UTF-8", "CP932", sjis); }

}  // namespace corvena::component
