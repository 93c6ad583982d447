/*
 * Steps a gripper's fingers through time and works out what that does to the workpieces. While
 * narrowing, stepFingers asks closingGrip for a piece the fingers reach in this step; widening
 * past a held piece lets it go, and restingPose lowers it straight onto the highest support
 * beneath. Sizes are measured with extentIn, and support is judged by overlapping convex outlines
 * seen from above. An object is known by one index, the same in cell.objects and world.objects,
 * and GripperState keeps the index, offset and width of the held piece between steps.
 */
#include "world/Grasp.h"

#include <algorithm>
#include <cmath>

namespace corvena::world {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTouch = 1e-6;  // mm: closer than this is touching

using Point2 = std::array<double, 2>;

Pose multiply(const Pose& a, const Pose& b) {
  Pose out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
  return out;
}

// The inverse of a rigid transform.
Pose inverse(const Pose& p) {
  // For a rigid pose the inverse rotation is the transpose and the inverse translation is minus
  // the transpose times the old one. A pose with scale or shear would give a wrong result.
  Pose out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * r + c] = p[4 * c + r];
    out[4 * r + 3] = -(p[r] * p[3] + p[4 + r] * p[7] + p[8 + r] * p[11]);
  }
  out[15] = 1;
  return out;
}

std::array<double, 3> apply(const Pose& p, double x, double y, double z) {
  return {p[0] * x + p[1] * y + p[2] * z + p[3], p[4] * x + p[5] * y + p[6] * z + p[7],
          p[8] * x + p[9] * y + p[10] * z + p[11]};
}

// Points whose convex hull is the object's outline seen from above (for
// round shapes, a polygon of 32 corners around it).
std::vector<Point2> outlinePoints(const CellObject& o, const Pose& pose) {
  std::vector<Point2> out;
  // Dropping z after posing the point projects it onto the base plane.
  auto add = [&](double x, double y, double z) {
    const auto q = apply(pose, x, y, z);
    out.push_back({q[0], q[1]});
  };
  switch (o.shape) {
    case Shape::box:
      for (int i = 0; i < 8; ++i)
        add((i & 1 ? 0.5 : -0.5) * o.size[0], (i & 2 ? 0.5 : -0.5) * o.size[1], (i & 4 ? 0.5 : -0.5) * o.size[2]);
      break;
    case Shape::cylinder:
    case Shape::sphere: {
      const double r = o.size[0];
      // A height of zero gives the sphere a single ring here, which is then discarded for one that
      // ignores the pose's rotation.
      const double h = o.shape == Shape::cylinder ? o.size[1] / 2 : 0;
      for (int i = 0; i < 32; ++i) {
        const double a = 2 * kPi * i / 32;
        add(r * std::cos(a), r * std::sin(a), -h);
        if (h > 0) add(r * std::cos(a), r * std::sin(a), h);
      }
      if (o.shape == Shape::sphere) {
        // a tilted sphere's outline is still its equator's circle in the base plane
        out.clear();
        for (int i = 0; i < 32; ++i) {
          const double a = 2 * kPi * i / 32;
          out.push_back({pose[3] + r * std::cos(a), pose[7] + r * std::sin(a)});
        }
      }
      break;
    }
    case Shape::mesh:
      for (const auto& v : o.mesh.vertices) add(v[0], v[1], v[2]);
      break;
  }
  return out;
}

// Twice the signed area of the triangle o, a, b: positive when b lies to the left of the line from
// o to a, zero when all three are in line.
double cross(const Point2& o, const Point2& a, const Point2& b) {
  return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// Counter-clockwise convex hull (monotone chain).
std::vector<Point2> hull(std::vector<Point2> p) {
  // The chains need points ordered by x and then y, without duplicates. Fewer than three distinct
  // points are returned as they are, and overlap then treats them as having no area.
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  std::vector<Point2> h(2 * p.size());
  std::size_t k = 0;
  // Builds the lower chain from left to right. A point that does not make a left turn is removed,
  // so corners in line go too: of (0,0), (1,0) and (2,0) the middle one is dropped.
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  // The upper chain runs back from right to left; t keeps it from removing points of the finished
  // lower chain.
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  // The upper chain ends on the starting point again, so that last entry is cut off.
  h.resize(k - 1);
  return h;
}

// Whether some edge normal of `a` separates the two outlines (touching counts as apart).
bool separatedBy(const std::vector<Point2>& a, const std::vector<Point2>& b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Point2& p = a[i];
    const Point2& q = a[(i + 1) % a.size()];
    // Dividing by the edge's length below turns the projections into millimetres, which the
    // comparison with kTouch needs. Spans of 0 to 100 and 100 to 150 count as apart.
    const double nx = q[1] - p[1], ny = p[0] - q[0];
    const double len = std::hypot(nx, ny);
    if (len == 0) continue;
    double aLow = INFINITY, aHigh = -INFINITY, bLow = INFINITY, bHigh = -INFINITY;
    for (const Point2& v : a) {
      const double d = (v[0] * nx + v[1] * ny) / len;
      aLow = std::min(aLow, d);
      aHigh = std::max(aHigh, d);
    }
    for (const Point2& v : b) {
      const double d = (v[0] * nx + v[1] * ny) / len;
      bLow = std::min(bLow, d);
      bHigh = std::max(bHigh, d);
    }
    if (aHigh <= bLow + kTouch || bHigh <= aLow + kTouch) return true;
  }
  return false;
}

// Whether two outlines share an area.
bool overlap(const std::vector<Point2>& a, const std::vector<Point2>& b) {
  if (a.size() < 3 || b.size() < 3) return false;
  // Two convex outlines are apart exactly when an edge normal of one of them separates them, so
  // the normals of both have to be tried.
  return !separatedBy(a, b) && !separatedBy(b, a);
}

}  // namespace

// Gives the tight box around the object along the axes of `frame`, by formula for primitives and
// vertex by vertex for meshes.
Extent extentIn(const CellObject& o, const Pose& objectPose, const Pose& frame) {
  const Pose m = multiply(inverse(frame), objectPose);
  Extent e;
  const std::array<double, 3> c{m[3], m[7], m[11]};
  std::array<double, 3> half{};
  switch (o.shape) {
    case Shape::box:
      for (int k = 0; k < 3; ++k)
        half[k] = std::abs(m[4 * k]) * o.size[0] / 2 + std::abs(m[4 * k + 1]) * o.size[1] / 2 +
                  std::abs(m[4 * k + 2]) * o.size[2] / 2;
      break;
    case Shape::cylinder:
      for (int k = 0; k < 3; ++k) {
        const double a = m[4 * k + 2];  // the axis' component along frame axis k
        // The end discs add radius times the sine of the axis' angle to k. Radius 20 and height
        // 100 tilted 30 degrees from k give 0.866 * 50 + 20 * 0.5 = 53.3. Rounding can push a just
        // past 1, and the max keeps the root from becoming NaN.
        half[k] = std::abs(a) * o.size[1] / 2 + o.size[0] * std::sqrt(std::max(0.0, 1 - a * a));
      }
      break;
    case Shape::sphere:
      half = {o.size[0], o.size[0], o.size[0]};
      break;
    case Shape::mesh: {
      if (o.mesh.vertices.empty()) {
        // Without vertices the limits would stay infinite, so the object shrinks to its origin.
        e.low = e.high = c;
        return e;
      }
      e.low = {INFINITY, INFINITY, INFINITY};
      e.high = {-INFINITY, -INFINITY, -INFINITY};
      for (const auto& v : o.mesh.vertices) {
        const auto q = apply(m, v[0], v[1], v[2]);
        for (int k = 0; k < 3; ++k) {
          e.low[k] = std::min(e.low[k], q[k]);
          e.high[k] = std::max(e.high[k], q[k]);
        }
      }
      return e;
    }
  }
  for (int k = 0; k < 3; ++k) {
    e.low[k] = c[k] - half[k];
    e.high[k] = c[k] + half[k];
  }
  return e;
}

std::optional<Grip> closingGrip(const Cell& cell, const WorldState& world, const Gripper& gripper, const Pose& hand,
                                double from, double to) {
  std::optional<Grip> best;
  // In the hand's frame the fingers close along y, are finger[0] wide about x = 0 and reach from z
  // = -finger[2] to 0.
  const double fx = gripper.finger[0] / 2, fz = gripper.finger[2];
  const std::size_t n = std::min(cell.objects.size(), world.objects.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (!cell.objects[i].workpiece) continue;
    const Extent e = extentIn(cell.objects[i], world.objects[i].pose, hand);
    const bool withinLength = e.high[2] > -fz + kTouch && e.low[2] < -kTouch;
    const bool withinWidth = e.high[0] > -fx + kTouch && e.low[0] < fx - kTouch;
    // Between the fingers: its middle between their faces; a piece off the
    // middle is pushed there by the finger that meets it first.
    const double middle = (e.high[1] + e.low[1]) / 2;
    const bool between = std::abs(middle) < from / 2;
    if (!withinLength || !withinWidth || !between) continue;
    const double width = e.high[1] - e.low[1];
    // Closing from 80 to 70, a piece 75 wide is gripped in this step, one 60 wide waits for a
    // later step and one 90 wide does not fit.
    if (width < to - kTouch || width > from + kTouch) continue;
    // The widest piece is met first and wins; at equal width the lower index stays.
    if (best && best->width >= width) continue;
    Grip g;
    g.object = static_cast<int>(i);
    // The tolerance above can admit a width just outside the step, so it is brought back into
    // range. This needs to <= from.
    g.width = std::clamp(width, to, from);
    g.offset = multiply(inverse(hand), world.objects[i].pose);
    // Index 7 is the offset along the hand's y. A piece spanning y = 5 to 45 has its middle at 25
    // and moves by -25, ending with its sides at -20 and 20.
    g.offset[7] -= middle;
    best = g;
  }
  return best;
}

// Undoes the Rz(A) * Ry(B) * Rz(C) of objectPose. B always comes back between 0 and 180, so B =
// -30 returns as 30 with A and C turned by 180 to give the same rotation.
std::array<double, 3> poseAnglesDeg(const Pose& p) {
  const double sB = std::hypot(p[2], p[6]);
  double a = 0, b = std::atan2(sB, p[10]), c = 0;
  if (sB > 1e-9) {
    a = std::atan2(p[6], p[2]);
    c = std::atan2(p[9], -p[8]);
  } else if (p[10] > 0) {
    // With B at 0 both turns are about the same axis and only their sum is known, so A stays 0: A
    // = 30 and C = 20 return as C = 50. At B = 180 the first column is mirrored, which is why the
    // branch below reads p[5].
    c = std::atan2(p[4], p[0]);
  } else {
    c = std::atan2(p[4], p[5]);
  }
  const double deg = 180 / kPi;
  return {a * deg, b * deg, c * deg};
}

// Does nothing when no piece is held. The piece does not follow by itself, so this has to run
// again whenever the hand has moved.
void carry(WorldState& world, const GripperState& gripper, const Pose& hand) {
  if (gripper.held < 0 || gripper.held >= static_cast<int>(world.objects.size())) return;
  world.objects[gripper.held].pose = multiply(hand, gripper.heldOffset);
}

Pose restingPose(const Cell& cell, const WorldState& world, int index) {
  const Pose identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const CellObject& falling = cell.objects[index];
  const Pose& pose = world.objects[index].pose;
  const double bottom = extentIn(falling, pose, identity).low[2];
  // A piece already reaching below the floor stays where it is instead of being lifted.
  if (bottom < -kTouch) return pose;
  double support = 0;  // the floor
  const std::vector<Point2> outline = hull(outlinePoints(falling, pose));
  const std::size_t n = std::min(cell.objects.size(), world.objects.size());
  for (std::size_t j = 0; j < n; ++j) {
    if (static_cast<int>(j) == index) continue;
    const double top = extentIn(cell.objects[j], world.objects[j].pose, identity).high[2];
    // Skips tops that cannot raise the support or that lie above the piece's underside, before the
    // costlier outline test. From a bottom at 300, overlapping tops at 120 and 250 give a support
    // of 250 and a drop of 50.
    if (top <= support || top > bottom + kTouch) continue;
    if (overlap(outline, hull(outlinePoints(cell.objects[j], world.objects[j].pose)))) support = top;
  }
  Pose rest = pose;
  rest[11] += support - bottom;
  return rest;
}

FingerStep stepFingers(const Cell& cell, const Gripper& gripper, WorldState& world, GripperState& state,
                       const Pose& hand, double seconds) {
  FingerStep step;
  FingerMotion& m = state.motion;
  if (!m.active || m.paused) return step;
  const double from = state.opening;
  double to = nextOpening(gripper, state, seconds);
  if (to < from) {
    if (state.held >= 0) {
      // narrowing on the workpiece held: the fingers stay on it
      to = std::max(to, state.heldWidth);
      if (to >= from) {
        m.active = false;
        step.finished = true;
        return step;
      }
    } else if (auto grip = closingGrip(cell, world, gripper, hand, from, to)) {
      // The opening stops at the piece's width instead of the step's end. The held fields must be
      // set before carry, which uses them to move the piece to its centred place between the
      // fingers.
      to = grip->width;
      state.held = grip->object;
      state.heldOffset = grip->offset;
      state.heldWidth = grip->width;
      carry(world, state, hand);
      step.grasped = true;
      m.active = false;
      step.finished = true;
    }
  } else if (to > from && state.held >= 0 && to > state.heldWidth + kTouch) {
    // The index is saved because held is cleared before the piece is put down. It reaches its
    // resting place within this same step, with no fall over time.
    const int index = state.held;
    state.held = -1;
    world.objects[index].pose = restingPose(cell, world, index);
    step.released = true;
  }
  step.moved = to != from;
  state.opening = to;
  // A grip has already cleared active above, so this ends only motions that reach their target
  // exactly.
  if (m.active && to == m.target) {
    m.active = false;
    step.finished = true;
  }
  return step;
}

}  // namespace corvena::world
