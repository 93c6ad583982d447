// What a view draws: the model's fixed scene constants and the content of one
// frame. The models give the constants, the frame composer (FrameComposer.h)
// the content; a view only turns them into pixels.
#pragma once

#include "Geometry.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

struct Rgb {
  std::uint8_t r, g, b;
};

struct Box {  // screen pixels, right and bottom exclusive
  int left, top, right, bottom;
};

struct MeshSlot {
  std::string file;    // relative to Model/'s parent, e.g. "Model/local0.mqo"
  int placement = -1;  // index into FrameContent::placements, -1: drawn unplaced
};

// An object of the work cell: its triangles in its own frame (drawing
// convention, y = -robot y, mm) and its colour. Drawn lit like the arm.
struct SceneObject {
  std::vector<Vec3f> triangles;  // three corners per triangle
  Rgb color{160, 160, 160};
};

struct SceneConstants {
  std::string title;             // window title
  double cameraAzimuth = 0;      // initial, rad
  double cameraElevation = 0;    // initial, rad
  double cameraDistance = 1500;  // from the origin, looking at the target
  std::array<double, 3> cameraTarget{0, 0, 500};
  double elevationUpperBound = 1.5;  // Up raises while below this
  double lightDistance = 3000, lightRange = 20000;
  std::array<double, 3> lightAttenuation{0, 1e-6, 1e-7};
  double roomHalfWidth = 2500, roomHeight = 2500, axisLength = 2500;
  bool trail = true;                   // 200 hand-tip spheres
  std::vector<SceneObject> objects{};  // the work cell's, placed by FrameContent::objects
  std::vector<MeshSlot> meshes;        // loading and drawing order
};

struct TextLine {
  int x, y;
  std::string text;  // UTF-8
};

struct Panel {
  Box box;                      // filled black
  std::vector<TextLine> lines;  // white
};

constexpr int kTrailLength = 200;
constexpr double kCameraStep = 0.02618;

// Everything one frame shows.
struct FrameContent {
  double cameraAzimuth = 0, cameraElevation = 0;
  std::vector<Mat4> placements;             // per placement index, drawing frame (y = -robot y)
  std::array<Vec3f, kTrailLength> trail{};  // index 0 newest, drawing frame
  bool drawTrail = true;
  std::vector<Panel> panels;         // read-outs, font size `textSize`
  int textSize = 18;                 // 16 on the very first frame
  std::vector<TextLine> alarmLines;  // red, size 30; empty when no alarm
  std::vector<Mat4> objects;         // per scene object, drawing frame
  int hitObject = -1;                // the object drawn red: the one the shown collision met
};

inline bool operator==(const Box& a, const Box& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator==(const TextLine& a, const TextLine& b) { return a.x == b.x && a.y == b.y && a.text == b.text; }
inline bool operator==(const Panel& a, const Panel& b) { return a.box == b.box && a.lines == b.lines; }
// Two frames that compare equal give the same picture (a NaN never compares
// equal, so such a frame is simply drawn again).
inline bool operator==(const FrameContent& a, const FrameContent& b) {
  return a.cameraAzimuth == b.cameraAzimuth && a.cameraElevation == b.cameraElevation && a.placements == b.placements &&
         a.drawTrail == b.drawTrail && a.trail == b.trail && a.textSize == b.textSize && a.panels == b.panels &&
         a.alarmLines == b.alarmLines && a.objects == b.objects && a.hitObject == b.hitObject;
}
inline bool operator!=(const FrameContent& a, const FrameContent& b) { return !(a == b); }

// Key codes of the 256-byte key snapshot.
namespace key {
constexpr int escape = 1, up = 200, down = 208, right = 205, left = 203;
}

using KeyState = std::array<std::uint8_t, 256>;

}  // namespace corvena
