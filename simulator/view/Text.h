// Text for the read-outs: UTF-8 decoding, finding a font that holds the
// Japanese glyphs, and a glyph atlas rasterised with FreeType.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvena {

// Code points of a UTF-8 text; malformed sequences become U+FFFD.
std::u32string decodeUtf8(std::string_view text);

// Characters that the read-outs and alarm lines use beyond ASCII.
extern const char* const kJapaneseSample;

struct FontFile {
  std::string path;
  int faceIndex = 0;
};

// True when the face opens and maps every code point of `utf8`.
bool fontHasGlyphs(const FontFile& font, std::string_view utf8, std::string* error = nullptr);

// Font lookup: $CORVENA_FONT, else fontconfig's "sans-serif:lang=ja" match if
// it really holds the glyphs, else IPAGothic at its Debian path. Notes about
// rejected candidates go to `notes`. Empty path when nothing fits.
FontFile findFont(std::vector<std::string>* notes = nullptr);

struct GlyphQuad {
  float x0, y0, x1, y1;  // screen pixels
  float u0, v0, u1, v1;  // atlas texture coordinates
};

// Rasterised glyphs of one face, packed into a single-channel square atlas.
// The top-left 4 x 4 texels are white, for solid boxes.
class GlyphAtlas {
 public:
  explicit GlyphAtlas(int size = 1024);
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  bool open(const FontFile& font, std::string* error);
  bool isOpen() const { return face_ != nullptr; }

  // Quads of `utf8` with its top-left corner at (x, y), `pixelSize` high.
  void layout(std::string_view utf8, float x, float y, int pixelSize, std::vector<GlyphQuad>& out);

  // Texture coordinate of a white texel.
  float whiteU() const { return 1.5f / size_; }
  float whiteV() const { return 1.5f / size_; }

  int size() const { return size_; }
  const std::uint8_t* pixels() const { return pixels_.data(); }
  bool dirty() const { return dirty_; }
  void markClean() { dirty_ = false; }

 private:
  struct Glyph {
    int x = 0, y = 0, w = 0, h = 0;  // atlas rectangle
    int left = 0, top = 0;           // bitmap offset from pen position / baseline
    float advance = 0;
  };
  const Glyph& glyph(char32_t cp, int pixelSize);
  bool setSize(int pixelSize);
  bool place(int w, int h, int& x, int& y);

  int size_;
  std::vector<std::uint8_t> pixels_;
  bool dirty_ = true;
  void* library_ = nullptr;  // FT_Library
  void* face_ = nullptr;     // FT_Face
  int currentSize_ = 0;
  std::map<std::uint64_t, Glyph> glyphs_;
  std::map<int, int> ascender_;
  int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
};

}  // namespace corvena
