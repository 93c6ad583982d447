/*
 * Turns UTF-8 text into textured quads, rasterising glyphs with FreeType into a square atlas. A
 * font comes from findFont, which tests its candidates against a sample string, and goes to
 * GlyphAtlas::open; layout then decodes a text, fetches each glyph from the cache or renders it,
 * and appends screen rectangles with atlas coordinates. New glyph pixels set the dirty flag, so
 * the atlas texture has to be uploaded after layout and before the quads are drawn.
 */
#include "Text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace corvena {

const char* const kJapaneseSample =
    "手先位置関節値姿勢AlarmError　全軸サーボがOFFです。関節角ソフトリミット値の範囲外です。直交座標";

// The lead byte gives the length and top bits, and each continuation byte adds six bits: E6 89 8B
// gives 6, then 0x189, then 0x624B.
std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    // A sequence cut off by the end of the text becomes one U+FFFD, and decoding stops before
    // reading past the end.
    if (i + len > s.size()) {
      out.push_back(0xFFFD);
      break;
    }
    bool ok = true;
    for (int k = 1; k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point for each length, indexed by len, to reject overlong forms: C0 80 decodes
    // to 0, below 0x80.
    const char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      // Skip only the lead byte, so a valid character right after a broken sequence is still
      // decoded.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Works on a FreeType library of its own that is gone on return; `error` is written only on
// failure.
bool fontHasGlyphs(const FontFile& font, std::string_view utf8, std::string* error) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) {
    if (error) *error = "FreeType cannot start";
    return false;
  }
  FT_Face face = nullptr;
  bool ok = false;
  if (FT_New_Face(lib, font.path.c_str(), font.faceIndex, &face)) {
    if (error) *error = "not a readable font file";
  } else {
    ok = true;
    for (char32_t cp : decodeUtf8(utf8)) {
      if (cp == 0x3000 || cp == ' ') continue;  // spaces need no outline
      // Index 0 is FreeType's answer for a character the face does not map.
      if (FT_Get_Char_Index(face, cp) == 0) {
        ok = false;
        if (error) *error = "lacks the Japanese glyphs of the read-outs";
        break;
      }
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return ok;
}

namespace {

// Gives an empty path on failure. Fontconfig returns its nearest match even when that lacks the
// language, so findFont checks the glyphs itself.
FontFile fontconfigMatch() {
  FontFile result;
  if (!FcInit()) return result;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
  if (!pat) return result;
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  if (match) {
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
      // The string belongs to the pattern, so it is copied before the pattern is destroyed.
      result.path = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) result.faceIndex = index;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return result;
}

}  // namespace

FontFile findFont(std::vector<std::string>* notes) {
  auto note = [&](const std::string& s) {
    if (notes) notes->push_back(s);
  };
  std::string why;
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("CORVENA_FONT"); env && *env) {
    FontFile f{env, 0};
    if (fontHasGlyphs(f, kJapaneseSample, &why)) return f;
    note(std::string("CORVENA_FONT=") + env + ": " + why);
  }
  FontFile fc = fontconfigMatch();
  if (!fc.path.empty()) {
    if (fontHasGlyphs(fc, kJapaneseSample, &why)) return fc;
    note("fontconfig sans-serif:lang=ja gave " + fc.path + ": " + why);
  }
  const FontFile fixed{"/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 0};
  if (fontHasGlyphs(fixed, kJapaneseSample, &why)) return fixed;
  note(fixed.path + ": " + why);
  return {};
}

GlyphAtlas::GlyphAtlas(int size) : size_(size), pixels_(static_cast<std::size_t>(size) * size, 0) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) pixels_[static_cast<std::size_t>(y) * size_ + x] = 255;
  // Packing starts right of the white block, and the shelf height of 4 puts the next shelf at row
  // 5 or lower.
  shelfX_ = 6;
  shelfY_ = 0;
  shelfH_ = 4;
}

GlyphAtlas::~GlyphAtlas() {
  if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
  if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

bool GlyphAtlas::open(const FontFile& font, std::string* error) {
  FT_Library lib = nullptr;
  if (FT_Init_FreeType(&lib)) {
    if (error) *error = "FreeType cannot start";
    return false;
  }
  FT_Face face = nullptr;
  if (FT_New_Face(lib, font.path.c_str(), font.faceIndex, &face)) {
    FT_Done_FreeType(lib);
    if (error) *error = font.path + ": not a readable font file";
    return false;
  }
  // Members are set only once both steps succeeded, so isOpen() stays false after a failed first
  // open.
  library_ = lib;
  face_ = face;
  return true;
}

// The pixel size is state of the shared face, so it must be set before glyphs or metrics of that
// size are read.
bool GlyphAtlas::setSize(int pixelSize) {
  if (pixelSize == currentSize_) return true;
  if (FT_Set_Pixel_Sizes(static_cast<FT_Face>(face_), 0, static_cast<FT_UInt>(pixelSize))) return false;
  currentSize_ = pixelSize;
  return true;
}

// Shelf packing, left to right with a one-texel gap. At size 1024, shelfX_ 1010 and w 20 need
// 1031, so a new shelf starts below. Space is not reclaimed; false means no room.
bool GlyphAtlas::place(int w, int h, int& x, int& y) {
  if (w + 2 > size_ || h + 2 > size_) return false;
  if (shelfX_ + w + 1 > size_) {
    shelfY_ += shelfH_ + 1;
    shelfX_ = 0;
    shelfH_ = 0;
  }
  if (shelfY_ + h + 1 > size_) return false;
  x = shelfX_;
  y = shelfY_;
  shelfX_ += w + 1;
  if (h > shelfH_) shelfH_ = h;
  return true;
}

const GlyphAtlas::Glyph& GlyphAtlas::glyph(char32_t cp, int pixelSize) {
  // Size in the high half, code point in the low: size 16 and U+3042 give 0x1000003042.
  const std::uint64_t key = (static_cast<std::uint64_t>(pixelSize) << 32) | cp;
  auto it = glyphs_.find(key);
  if (it != glyphs_.end()) return it->second;
  Glyph g;
  g.advance = pixelSize * 0.5f;
  FT_Face face = static_cast<FT_Face>(face_);
  if (setSize(pixelSize)) {
    const FT_UInt index = FT_Get_Char_Index(face, cp);
    if (cp == 0x3000 && index == 0) {
      g.advance = static_cast<float>(pixelSize);
    } else if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
               FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
      const FT_Bitmap& bm = face->glyph->bitmap;
      // FreeType advances are in 1/64 pixel: 640 means 10.
      g.advance = face->glyph->advance.x / 64.0f;
      g.left = face->glyph->bitmap_left;
      g.top = face->glyph->bitmap_top;
      int x = 0, y = 0;
      if (bm.width > 0 && bm.rows > 0 && bm.pixel_mode == FT_PIXEL_MODE_GRAY &&
          place(static_cast<int>(bm.width), static_cast<int>(bm.rows), x, y)) {
        g.x = x;
        g.y = y;
        g.w = static_cast<int>(bm.width);
        g.h = static_cast<int>(bm.rows);
        for (int r = 0; r < g.h; ++r) {
          // Rows are pitch bytes apart, which can differ from the width, so they are copied one by
          // one.
          const unsigned char* src = bm.buffer + static_cast<long>(r) * bm.pitch;
          std::copy(src, src + g.w, pixels_.begin() + static_cast<long>(y + r) * size_ + x);
        }
        dirty_ = true;
      }
    }
  }
  // Failures are cached too and take up their advance without a quad. References into a std::map
  // survive later insertions.
  return glyphs_.emplace(key, g).first->second;
}

void GlyphAtlas::layout(std::string_view utf8, float x, float y, int pixelSize, std::vector<GlyphQuad>& out) {
  if (!face_ || pixelSize <= 0 || pixelSize > 512) return;
  auto asc = ascender_.find(pixelSize);
  if (asc == ascender_.end()) {
    int a = pixelSize;
    if (setSize(pixelSize)) {
      FT_Face face = static_cast<FT_Face>(face_);
      // Place the cell so that ascender + descender fill `pixelSize` rows.
      const double ascent = face->size->metrics.ascender / 64.0;
      const double descent = -face->size->metrics.descender / 64.0;
      const double total = ascent + descent;
      // With ascent 15, descent 5 and pixelSize 16 the baseline lies round(15 * 16 / 20) = 12 rows
      // down.
      a = total > 0 ? static_cast<int>(std::lround(ascent * pixelSize / total)) : pixelSize;
    }
    asc = ascender_.emplace(pixelSize, a).first;
  }
  const float baseline = y + asc->second;
  float pen = x;
  const float inv = 1.0f / size_;
  for (char32_t cp : decodeUtf8(utf8)) {
    const Glyph& g = glyph(cp, pixelSize);
    if (g.w > 0 && g.h > 0) {
      // Quads start on whole pixels while the pen keeps its fraction, so rounding errors do not
      // add up along the line.
      const float gx = std::floor(pen + 0.5f) + g.left;
      const float gy = baseline - g.top;
      out.push_back({gx, gy, gx + g.w, gy + g.h, g.x * inv, g.y * inv, (g.x + g.w) * inv, (g.y + g.h) * inv});
    }
    pen += g.advance;
  }
}

}  // namespace corvena
