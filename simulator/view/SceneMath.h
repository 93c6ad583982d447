// Geometry of the scene, free of GL: camera and projection, the mirror that
// shows the left-handed drawing frame through right-handed GL conventions,
// and the fixed primitives (room, axis lines, trail sphere).
#pragma once

#include "Geometry.h"
#include "Scene.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvena {

// m * (p, 1) divided by its w (unless w is 0 or 1).
Vec3f projectPoint(const Mat4f& m, const Vec3f& p);
Mat4f toFloat(const Mat4& m);

// M = diag(1, -1, 1, 1): drawing frame <-> GL world (points: mirrorY of Geometry.h).
Mat4f mirrorYMatrix();

// Upper-left 3 x 3 of the inverse transpose of `m` (row-major), for normals.
std::array<float, 9> normalMatrix(const Mat4f& m);

// Right-handed GL projection and view.
Mat4f perspective(float fovyRadians, float aspect, float nearPlane, float farPlane);
Mat4f lookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up);

constexpr int kScreenWidth = 640, kScreenHeight = 480;
constexpr float kFieldOfView = 1.0471976f;  // 60 degrees, vertical
constexpr float kNearPlane = 10.0f, kFarPlane = 10000.0f;

struct CameraSetup {
  Vec3f eye;     // GL world (drawing frame mirrored)
  Vec3f target;  // GL world
  Vec3f light;   // GL world
  Mat4f view, projection, viewProjection;
};

// The camera stands at distance * (cos e cos a, cos e sin a, sin e) from the
// origin of the drawing frame and looks at the model's target, z up; the point
// light sits in the same direction at the light distance.
CameraSetup cameraSetup(const SceneConstants& scene, double azimuth, double elevation);

struct ColoredVertex {
  Vec3f position;              // GL world
  std::array<float, 3> color;  // 0..1
};

// The room box as 12 triangles (GL world), face colours per face.
std::vector<ColoredVertex> roomTriangles(double halfWidth, double height);
// Three axis lines from the origin (GL world): red +x, green drawing -y, blue +z.
std::vector<ColoredVertex> axisLines(double length);

struct LitVertex {
  Vec3f position, normal;
};
// A coarse sphere as triangles: `segments` around, `bands` from pole to pole,
// counter-clockwise seen from outside.
std::vector<LitVertex> sphereTriangles(float radius, int segments, int bands);

// Triangles with their shared corners merged: each distinct vertex once, and
// three indices per triangle in the original order.
struct IndexedTriangles {
  std::vector<LitVertex> vertices;
  std::vector<std::uint32_t> indices;
};
IndexedTriangles indexTriangles(const std::vector<LitVertex>& triangles);

}  // namespace corvena
