// Helpers for tests that render real frames offscreen and look at the pixels.
#pragma once

#include "PngFile.h"
#include "Scene.h"
#include "corvena/testsupport/Support.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace corvena::testing {

// A temp folder that stays for a look when VIEW_TEST_KEEP is set.
inline void keepOnRequest(testsupport::TempDir& dir) {
  if (std::getenv("VIEW_TEST_KEEP")) dir.keep();
}

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;

  bool load(const std::string& path, std::string* error = nullptr) { return readPng(path, width, height, rgb, error); }
  // Rows are stored top to bottom without padding, three bytes per pixel: in a 640 wide picture
  // (320, 470) starts at byte 903360. Nothing checks the range, so x and y must lie inside the
  // picture.
  const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
  bool is(int x, int y, int r, int g, int b, int tolerance = 0) const {
    const std::uint8_t* p = at(x, y);
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
  }
  // x1 and y1 are exclusive: (0, 0, 150, 80) visits 150 * 80 = 12000 pixels.
  template <class Pred>
  int count(int x0, int y0, int x1, int y1, Pred pred) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += pred(at(x, y)) ? 1 : 0;
    return n;
  }
  // A negative x1 or y1 stands for this picture's own width or height. The other picture is read
  // at the same coordinates, so it must cover the area too.
  int differing(const Picture& o, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const {
    if (x1 < 0) x1 = width;
    if (y1 < 0) y1 = height;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const std::uint8_t* a = at(x, y);
        const std::uint8_t* b = o.at(x, y);
        // A pixel counts once, however many of its channels differ.
        n += (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]) ? 1 : 0;
      }
    return n;
  }
};

inline bool isWhiteish(const std::uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; }
inline bool isBlack(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
inline bool isAlarmRed(const std::uint8_t* p) { return p[0] > 180 && p[1] < 60 && p[2] < 60; }
// Red and green must be nearly equal: (200, 180, 0) passes, (200, 160, 0) doesn't.
inline bool isYellow(const std::uint8_t* p) {
  return p[0] > 120 && p[1] > 120 && p[2] < 60 && std::abs(p[0] - p[1]) < 30;
}

}  // namespace corvena::testing
