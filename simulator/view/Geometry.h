// The geometry vocabulary of the simulator, for the kinematics and the view
// alike: 3-vectors, the hand rotation, 4 x 4 transforms and angles. No
// allocation, everything inline.
#pragma once

#include <array>
#include <cmath>

namespace corvena {

template <typename T>
struct Vec3 {
  T x = 0, y = 0, z = 0;
};
using Vec3f = Vec3<float>;   // points of the kinematics and the scene, mm
using Vec3d = Vec3<double>;  // where single precision is not enough (circle geometry)

template <typename T>
Vec3<T> operator+(Vec3<T> a, Vec3<T> b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <typename T>
Vec3<T> operator-(Vec3<T> a, Vec3<T> b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <typename T>
Vec3<T> operator*(T s, Vec3<T> a) {
  return {s * a.x, s * a.y, s * a.z};
}
// Component-wise; NaN never compares equal.
template <typename T>
bool operator==(Vec3<T> a, Vec3<T> b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
template <typename T>
bool operator!=(Vec3<T> a, Vec3<T> b) {
  return !(a == b);
}
template <typename T>
T dot(Vec3<T> a, Vec3<T> b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <typename T>
Vec3<T> cross(Vec3<T> a, Vec3<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T>
T norm(Vec3<T> a) {
  return std::sqrt(dot(a, a));
}
// Unit length; the zero vector stays as it is.
template <typename T>
Vec3<T> normalized(Vec3<T> v) {
  const T l = norm(v);
  return l > 0 ? Vec3<T>{v.x / l, v.y / l, v.z / l} : v;
}
template <typename T>
bool isFinite(Vec3<T> a) {
  return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}

inline Vec3d toDouble(Vec3f v) { return {v.x, v.y, v.z}; }
inline Vec3f toFloat(Vec3d v) { return {float(v.x), float(v.y), float(v.z)}; }

// Robot frame <-> drawing frame, and drawing frame <-> GL world: a mirror in y.
inline Vec3f mirrorY(Vec3f a) { return {a.x, -a.y, a.z}; }

// 3 x 3 rotation, columns n, o, a (normal, orientation, approach).
struct Mat3f {
  Vec3f n, o, a;
};

// 4 x 4 homogeneous transform, column-vector form, row-major storage.
template <typename T>
using Matrix4 = std::array<T, 16>;
using Mat4 = Matrix4<double>;  // millimetres; the kinematics and the frame placements
using Mat4f = Matrix4<float>;  // single precision for GL

template <typename T>
constexpr Matrix4<T> identityMatrix() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
inline Mat4 identityTransform() { return identityMatrix<double>(); }

// The full product l * r, summed in the matrices' own precision.
template <typename T>
Matrix4<T> multiply(const Matrix4<T>& l, const Matrix4<T>& r) {
  Matrix4<T> m{};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      T s = 0;
      for (int k = 0; k < 4; ++k) s += l[i * 4 + k] * r[k * 4 + j];
      m[i * 4 + j] = s;
    }
  return m;
}
inline Mat4 operator*(const Mat4& l, const Mat4& r) { return multiply(l, r); }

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
// A point carried by a rigid transform.
inline Vec3f transformPoint(const Mat4& t, double x, double y, double z) {
  return {static_cast<float>(t[0] * x + t[1] * y + t[2] * z + t[3]),
          static_cast<float>(t[4] * x + t[5] * y + t[6] * z + t[7]),
          static_cast<float>(t[8] * x + t[9] * y + t[10] * z + t[11])};
}

constexpr double kPi = 3.14159265358979323846;
constexpr double degToRad(double d) { return d * kPi / 180.0; }
constexpr double radToDeg(double r) { return r * 180.0 / kPi; }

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
