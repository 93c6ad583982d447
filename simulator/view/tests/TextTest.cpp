/*
 * Checks text handling from bytes to glyph rectangles: UTF-8 decoding, picking a usable font file,
 * and placing quads whose pixels lie in an atlas. The font and layout tests read IPA Gothic at a
 * fixed path, so they need it installed there. The lookup test changes CORVENA_FONT, which holds
 * for the whole process while it runs.
 */
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvena {
namespace {

const char* const kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// The number of U+FFFD matters as well as their presence: the truncated E6 89 gives one for its
// two bytes, while the overlong C0 AF gives two and the encoded surrogate three.
TEST(Text, DecodesUtf8AndReplacesMalformedBytes) {
  const struct {
    std::string in;
    std::u32string out;
  } table[] = {
      {"Ab", U"Ab"},
      {"手先位置", U"手先位置"},
      {"\xE3\x80\x80x", U"\u3000x"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"a\xFFz", U"a\uFFFDz"},
      {"\xE6\x89", U"\uFFFD"},                  // truncated sequence
      {"\xC0\xAF", U"\uFFFD\uFFFD"},            // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"", U""},
  };
  for (const auto& row : table) EXPECT_EQ(decodeUtf8(row.in), row.out) << row.in;
}

TEST(Text, FontCheckNeedsTheJapaneseGlyphs) {
  std::string why;
  EXPECT_TRUE(fontHasGlyphs({kIpaGothic, 0}, kJapaneseSample, &why)) << why;
  EXPECT_FALSE(fontHasGlyphs({"/nonexistent.ttf", 0}, "a", &why));
  EXPECT_FALSE(fontHasGlyphs({"/etc/hostname", 0}, "a", &why));
  EXPECT_NE(why.find("not a readable font"), std::string::npos);
}

TEST(Text, FontLookupPrefersTheEnvironmentAndFallsBack) {
  const char* old = std::getenv("CORVENA_FONT");
  // Copied, because the pointer from getenv may no longer lead to this text after setenv. Later
  // `old` serves only as a null test.
  const std::string saved = old ? old : "";
  setenv("CORVENA_FONT", kIpaGothic, 1);
  EXPECT_EQ(findFont().path, kIpaGothic);

  setenv("CORVENA_FONT", "/nonexistent/font.ttf", 1);
  std::vector<std::string> notes;
  const FontFile f = findFont(&notes);
  ASSERT_FALSE(notes.empty());
  EXPECT_NE(notes[0].find("CORVENA_FONT=/nonexistent/font.ttf"), std::string::npos);
  EXPECT_FALSE(f.path.empty());  // fontconfig or the fixed IPAGothic path
  EXPECT_TRUE(fontHasGlyphs(f, kJapaneseSample));
  if (old)
    setenv("CORVENA_FONT", saved.c_str(), 1);
  else
    unsetenv("CORVENA_FONT");
}

TEST(Text, LayoutPlacesGlyphsInTheirCell) {
  GlyphAtlas atlas(512);
  std::string why;
  ASSERT_TRUE(atlas.open({kIpaGothic, 0}, &why)) << why;
  std::vector<GlyphQuad> quads;
  atlas.layout("手先位置", 10, 20, 18, quads);
  ASSERT_EQ(quads.size(), 4u);
  for (std::size_t i = 0; i < quads.size(); ++i) {
    const GlyphQuad& q = quads[i];
    EXPECT_GE(q.y0, 20 - 1);
    EXPECT_LE(q.y1, 20 + 18 + 1);
    EXPECT_GT(q.x1, q.x0);
    // One unit of slack on either side of the cell: glyph 2 must lie between x = 45 and x = 65.
    EXPECT_GE(q.x0, 10 + 18.0f * i - 1);  // full-width glyphs advance by the size
    EXPECT_LE(q.x1, 10 + 18.0f * (i + 1) + 1);
    EXPECT_GT(q.u1, q.u0);
  }
  // Ideographic and ASCII spaces advance without drawing.
  quads.clear();
  atlas.layout(
      "\xE3\x80\x80"
      "A A",
      0, 0, 30, quads);
  ASSERT_EQ(quads.size(), 2u);
  EXPECT_GE(quads[0].x0, 29.0f);
  EXPECT_GT(quads[1].x0, quads[0].x1);
  // The atlas holds rasterised coverage and a white corner.
  EXPECT_EQ(atlas.pixels()[0], 255);
  // u0 and v0 are fractions of the atlas side, so the product is the glyph's first pixel there.
  const int u = static_cast<int>(quads[0].u0 * atlas.size()), v = static_cast<int>(quads[0].v0 * atlas.size());
  int covered = 0;
  for (int y = v; y < v + static_cast<int>(quads[0].y1 - quads[0].y0); ++y)
    for (int x = u; x < u + static_cast<int>(quads[0].x1 - quads[0].x0); ++x)
      covered += atlas.pixels()[y * atlas.size() + x] > 128;
  EXPECT_GT(covered, 20);
}

TEST(Text, UnopenedAtlasLaysOutNothing) {
  GlyphAtlas atlas(64);
  std::vector<GlyphQuad> quads;
  atlas.layout("abc", 0, 0, 18, quads);
  EXPECT_TRUE(quads.empty());
  EXPECT_FALSE(atlas.open({"/nonexistent.ttf", 0}, nullptr));
  EXPECT_FALSE(atlas.isOpen());
}

}  // namespace
}  // namespace corvena
