/*
 * Computes what a frame needs before drawing: camera, projection and normal matrices, plus vertex
 * lists for the room, the axes and a sphere. Matrices are row-major and act on column vectors, so
 * translation sits in elements 3, 7 and 11. Camera, room and axes are laid out in the drawing
 * frame and pass through mirrorY into the GL world. Lit triangle lists can be reduced to shared
 * vertices by indexTriangles. No state is kept between calls.
 */
#include "SceneMath.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

namespace corvena {

Vec3f projectPoint(const Mat4f& m, const Vec3f& p) {
  const float in[3] = {p.x, p.y, p.z};
  float r[3];
  for (int i = 0; i < 3; ++i) r[i] = m[i * 4] * in[0] + m[i * 4 + 1] * in[1] + m[i * 4 + 2] * in[2] + m[i * 4 + 3];
  const float w = m[12] * in[0] + m[13] * in[1] + m[14] * in[2] + m[15];
  // Affine matrices give w = 1 and need no division; at w = 0 the point has no finite image and
  // comes back undivided.
  if (w != 1.0f && w != 0.0f)
    for (float& c : r) c /= w;
  return {r[0], r[1], r[2]};
}

Mat4f toFloat(const Mat4& m) {
  Mat4f r;
  for (int i = 0; i < 16; ++i) r[i] = static_cast<float>(m[i]);
  return r;
}

Mat4f mirrorYMatrix() { return {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// Inverse transpose of the upper-left 3x3, row-major, which keeps normals perpendicular to
// surfaces under uneven scaling. A scale of 2 along x gives det 2 and the diagonal 0.5, 1, 1, so
// results are not unit length in general. A matrix too flat to invert yields the identity.
std::array<float, 9> normalMatrix(const Mat4f& m) {
  const float a = m[0], b = m[1], c = m[2];
  const float d = m[4], e = m[5], f = m[6];
  const float g = m[8], h = m[9], i = m[10];
  const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const float det = a * A + b * B + c * C;
  if (std::fabs(det) < 1e-30f) return {1, 0, 0, 0, 1, 0, 0, 0, 1};
  // inverse = adj / det; inverse transpose = cofactor matrix / det.
  const float inv = 1.0f / det;
  return {A * inv,
          B * inv,
          C * inv,
          -(b * i - c * h) * inv,
          (a * i - c * g) * inv,
          -(a * h - b * g) * inv,
          (b * f - c * e) * inv,
          -(a * f - c * d) * inv,
          (a * e - b * d) * inv};
}

// Maps view depth -n to -1 and -f to +1 after the division by w, which is -z. With n = 1 and f = 3
// the depth row is -2, -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3. n and f must differ.
Mat4f perspective(float fovy, float aspect, float n, float f) {
  const float t = 1.0f / std::tan(fovy / 2);
  return {t / aspect, 0, 0, 0, 0, t, 0, 0, 0, 0, (f + n) / (n - f), 2 * f * n / (n - f), 0, 0, -1, 0};
}

Mat4f lookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  const Vec3f fwd = normalized(target - eye);
  Vec3f side = cross(fwd, up);
  if (dot(side, side) < 1e-12f) {
    // Looking along the up vector: any side axis will do; keep it stable.
    side = cross(fwd, Vec3f{1, 0, 0});
    if (dot(side, side) < 1e-12f) side = cross(fwd, Vec3f{0, 1, 0});
  }
  side = normalized(side);
  // Already unit length, since side and fwd are perpendicular unit vectors.
  const Vec3f u = cross(side, fwd);
  return {side.x, side.y, side.z, -dot(side, eye), u.x, u.y, u.z, -dot(u, eye),
          -fwd.x, -fwd.y, -fwd.z, dot(fwd, eye),   0,   0,   0,   1};
}

// Azimuth a and elevation e, in radians, give one direction from the origin. Eye and light both
// lie along it at their own distances, so the light follows the camera. Moving the target only
// turns the view; the eye stays put.
CameraSetup cameraSetup(const SceneConstants& scene, double a, double e) {
  const double dx = std::cos(e) * std::cos(a), dy = std::cos(e) * std::sin(a), dz = std::sin(e);
  auto at = [&](double dist) {
    return mirrorY(Vec3f{static_cast<float>(dist * dx), static_cast<float>(dist * dy), static_cast<float>(dist * dz)});
  };
  CameraSetup c;
  c.eye = at(scene.cameraDistance);
  c.light = at(scene.lightDistance);
  c.target = mirrorY(Vec3f{static_cast<float>(scene.cameraTarget[0]), static_cast<float>(scene.cameraTarget[1]),
                           static_cast<float>(scene.cameraTarget[2])});
  c.view = lookAt(c.eye, c.target, Vec3f{0, 0, 1});
  c.projection = perspective(kFieldOfView, static_cast<float>(kScreenWidth) / kScreenHeight, kNearPlane, kFarPlane);
  c.viewProjection = multiply(c.projection, c.view);
  return c;
}

std::vector<ColoredVertex> roomTriangles(double halfWidth, double height) {
  const float w = static_cast<float>(halfWidth), h = static_cast<float>(height);
  const std::array<float, 3> floorCeiling{0, 100 / 255.0f, 100 / 255.0f};
  const std::array<float, 3> xWalls{100 / 255.0f, 0, 100 / 255.0f};
  const std::array<float, 3> yWalls{100 / 255.0f, 100 / 255.0f, 0};
  std::vector<ColoredVertex> out;
  // Corners must run around the quad's edge, because it is split along a-c. Opposite sides of the
  // room share a winding, so one faces inward and the other outward; back-face culling would hide
  // part of the room.
  auto quad = [&](Vec3f a, Vec3f b, Vec3f c, Vec3f d, const std::array<float, 3>& col) {
    // Drawing-frame corners, mirrored into the GL world.
    for (const Vec3f& p : {a, b, c, a, c, d}) out.push_back({mirrorY(p), col});
  };
  quad({-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, w, 0}, floorCeiling);  // floor
  quad({-w, -w, h}, {w, -w, h}, {w, w, h}, {-w, w, h}, floorCeiling);  // ceiling
  quad({-w, -w, 0}, {-w, w, 0}, {-w, w, h}, {-w, -w, h}, xWalls);      // x = -w
  quad({w, -w, 0}, {w, w, 0}, {w, w, h}, {w, -w, h}, xWalls);          // x = +w
  quad({-w, w, 0}, {w, w, 0}, {w, w, h}, {-w, w, h}, yWalls);          // y = +w
  quad({-w, -w, 0}, {w, -w, 0}, {w, -w, h}, {-w, -w, h}, yWalls);      // y = -w
  return out;
}

// The green end lies at -l because the drawing frame's y is the robot's y negated, so the line
// points along the robot's +y.
std::vector<ColoredVertex> axisLines(double length) {
  const float l = static_cast<float>(length);
  const Vec3f o{0, 0, 0};
  return {{mirrorY(o), {1, 0, 0}}, {mirrorY(Vec3f{l, 0, 0}), {1, 0, 0}},
          {mirrorY(o), {0, 1, 0}}, {mirrorY(Vec3f{0, -l, 0}), {0, 1, 0}},
          {mirrorY(o), {0, 0, 1}}, {mirrorY(Vec3f{0, 0, l}), {0, 0, 1}}};
}

std::vector<LitVertex> sphereTriangles(float radius, int segments, int bands) {
  std::vector<LitVertex> out;
  if (segments < 3 || bands < 2) return out;
  const double pi = 3.14159265358979323846;
  auto point = [&](int band, int seg) {
    if (band == 0 || band == bands) {  // the poles: one exact point each
      // Computed with sin(pi), the south pole would differ slightly from segment to segment, and
      // indexTriangles could not merge it.
      const float z = band == 0 ? 1.0f : -1.0f;
      return LitVertex{{0, 0, z * radius}, {0, 0, z}};
    }
    const double theta = pi * band / bands;  // from the north pole
    // The modulo makes the last segment end on exactly the same bits as the first one starts,
    // leaving no seam.
    const double phi = 2 * pi * (seg % segments) / segments;
    const Vec3f n{static_cast<float>(std::sin(theta) * std::cos(phi)),
                  static_cast<float>(std::sin(theta) * std::sin(phi)), static_cast<float>(std::cos(theta))};
    return LitVertex{{n.x * radius, n.y * radius, n.z * radius}, n};
  };
  for (int b = 0; b < bands; ++b)
    for (int s = 0; s < segments; ++s) {
      const LitVertex p00 = point(b, s), p01 = point(b, s + 1), p10 = point(b + 1, s), p11 = point(b + 1, s + 1);
      // In the first band p00 and p01 are both the pole, and in the last band p10 and p11 are, so
      // the triangle with no area is left out. 8 segments and 4 bands give 8 * 6 = 48 triangles.
      if (b > 0) out.insert(out.end(), {p00, p10, p01});
      if (b + 1 < bands) out.insert(out.end(), {p01, p10, p11});
    }
  return out;
}

// Merges vertices whose position and normal match bit for bit; 0.0 and -0.0 therefore stay apart.
// Indices keep the input order, one per input vertex, so a range of the input is the same range of
// indices. Corners A B C, C B D become four vertices and the indices 0 1 2 2 1 3.
IndexedTriangles indexTriangles(const std::vector<LitVertex>& triangles) {
  struct Key {
    std::uint32_t bits[6];
    bool operator==(const Key& o) const { return std::memcmp(bits, o.bits, sizeof bits) == 0; }
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = 1469598103934665603ull;
      for (std::uint32_t b : k.bits) h = (h ^ b) * 1099511628211ull;
      return h;
    }
  };
  IndexedTriangles out;
  out.indices.reserve(triangles.size());
  std::unordered_map<Key, std::uint32_t, Hash> seen;
  seen.reserve(triangles.size());
  for (const LitVertex& v : triangles) {
    Key k;
    // Both copies rely on position and normal each being three packed floats.
    std::memcpy(k.bits, &v.position, 12);
    std::memcpy(k.bits + 3, &v.normal, 12);
    // The current vertex count is the index a new vertex will get, so the push must follow
    // directly; for a known key emplace leaves the stored index alone.
    auto [it, added] = seen.emplace(k, static_cast<std::uint32_t>(out.vertices.size()));
    if (added) out.vertices.push_back(v);
    out.indices.push_back(it->second);
  }
  return out;
}

}  // namespace corvena
