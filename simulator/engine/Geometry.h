// Small fixed-size vector and matrix helpers for the kinematics: no
// allocation, everything inline.
#pragma once

#include "view/Scene.h"

#include <array>
#include <cmath>

namespace corvena {

struct Vec3f {
  float x = 0, y = 0, z = 0;
};

inline Vec3f operator+(Vec3f a, Vec3f b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3f operator-(Vec3f a, Vec3f b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3f operator*(float s, Vec3f a) { return {s * a.x, s * a.y, s * a.z}; }
inline float dot(Vec3f a, Vec3f b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3f cross(Vec3f a, Vec3f b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float norm(Vec3f a) { return std::sqrt(dot(a, a)); }
inline bool isFinite(Vec3f a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Robot frame <-> drawing frame: a mirror in y.
inline Vec3f mirrorY(Vec3f a) { return {a.x, -a.y, a.z}; }

// 3 x 3 rotation, columns n, o, a (normal, orientation, approach).
struct Mat3f {
  Vec3f n, o, a;
};

// Not "identity4": the view has a float identity4() in this namespace, and two
// functions of one name and signature would collide at link time.
inline Mat4 identityTransform() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

inline Mat4 operator*(const Mat4& l, const Mat4& r) {
  Mat4 m{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += l[i * 4 + k] * r[k * 4 + j];
      m[i * 4 + j] = s;
    }
  return m;
}

// Product of two rigid transforms (last rows 0 0 0 1): the same values as the
// full product, without the work on the constant row.
inline Mat4 mulRigid(const Mat4& l, const Mat4& r) {
  Mat4 m;
  for (int i = 0; i < 3; ++i) {
    const double a = l[i * 4], b = l[i * 4 + 1], c = l[i * 4 + 2];
    m[i * 4 + 0] = a * r[0] + b * r[4] + c * r[8];
    m[i * 4 + 1] = a * r[1] + b * r[5] + c * r[9];
    m[i * 4 + 2] = a * r[2] + b * r[6] + c * r[10];
    m[i * 4 + 3] = a * r[3] + b * r[7] + c * r[11] + l[i * 4 + 3];
  }
  m[12] = m[13] = m[14] = 0;
  m[15] = 1;
  return m;
}

inline Mat4 translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }
inline Mat4 rotationX(double t) {
  double c = std::cos(t), s = std::sin(t);
  return {1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1};
}
inline Mat4 rotationY(double t) {
  double c = std::cos(t), s = std::sin(t);
  return {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
}
inline Mat4 rotationZ(double t) {
  double c = std::cos(t), s = std::sin(t);
  return {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// M * T * M with M = diag(1, -1, 1, 1): a transform of one frame seen in the other.
inline Mat4 mirrorY(const Mat4& t) {
  Mat4 m = t;
  // Entries where exactly one of row, column is y change sign.
  m[1] = -m[1];
  m[4] = -m[4];
  m[6] = -m[6];
  m[7] = -m[7];
  m[9] = -m[9];
  m[13] = -m[13];
  return m;
}

inline Vec3f origin(const Mat4& t) {
  return {static_cast<float>(t[3]), static_cast<float>(t[7]), static_cast<float>(t[11])};
}
inline Vec3f transformPoint(const Mat4& t, double x, double y, double z) {
  return {static_cast<float>(t[0] * x + t[1] * y + t[2] * z + t[3]),
          static_cast<float>(t[4] * x + t[5] * y + t[6] * z + t[7]),
          static_cast<float>(t[8] * x + t[9] * y + t[10] * z + t[11])};
}

constexpr double kPi = 3.14159265358979323846;
constexpr double degToRad(double d) { return d * kPi / 180.0; }
constexpr double radToDeg(double r) { return r * 180.0 / kPi; }

}  // namespace corvena

namespace corvena {

// Rz(A) * Ry(B) * Rz(C) as columns n, o, a.
inline Mat3f rotationFromAngles(double A, double B, double C) {
  const double cA = std::cos(A), sA = std::sin(A), cB = std::cos(B), sB = std::sin(B), cC = std::cos(C),
               sC = std::sin(C);
  Mat3f r;
  r.n = {float(cA * cB * cC - sA * sC), float(sA * cB * cC + cA * sC), float(-sB * cC)};
  r.o = {float(-cA * cB * sC - sA * cC), float(-sA * cB * sC + cA * cC), float(sB * sC)};
  r.a = {float(cA * sB), float(sA * sB), float(cB)};
  return r;
}

}  // namespace corvena
