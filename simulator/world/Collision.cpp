/*
 * Builds an FCL body for each arm link, cell object and carried piece, then tells whether one set
 * of link poses brings two of them closer than the cell's margin. The constructor makes the link
 * and object bodies once, and setAttachments rebuilds the carried ones. Each check re-poses links
 * and carried bodies, while cell objects stay where the constructor or setObjectPose last put
 * them. Every pair goes through meet, which runs from cheap box tests to exact geometry and stops
 * as soon as the answer is known. The search ends at the first contact found, which need not be
 * the closest or deepest.
 */
#include "world/Collision.h"

#include <fcl/fcl.h>
#include <fcl/narrowphase/detail/primitive_shape_algorithm/triangle_distance.h>

#include <cmath>
#include <utility>
#include <vector>

namespace corvena::world {

namespace {

constexpr double kPi = 3.14159265358979323846;

using Geometry = std::shared_ptr<fcl::CollisionGeometryd>;
using Mesh = fcl::BVHModel<fcl::OBBRSSd>;

// Copies the upper three rows of a row-major pose, with the translation at indices 3, 7 and 11.
// The fourth row is ignored, so the pose must be rigid.
fcl::Transform3d transform(const Pose& p) {
  fcl::Transform3d t = fcl::Transform3d::Identity();
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) t.linear()(r, c) = p[4 * r + c];
    t.translation()(r) = p[4 * r + 3];
  }
  return t;
}

Pose multiply(const Pose& a, const Pose& b) {
  Pose out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
  return out;
}

// Takes each run of three vertices as one triangle, with no shared indices, and lets endModel
// build the bounding volume tree that meshesWithin descends.
std::shared_ptr<Mesh> meshGeometry(const Triangles& mesh) {
  auto model = std::make_shared<Mesh>();
  model->beginModel();
  // Writing i + 2 < size skips an incomplete last triangle and avoids the unsigned wrap that size
  // - 2 would give on an empty mesh.
  for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
    fcl::Vector3d p[3];
    for (int k = 0; k < 3; ++k) {
      const auto& v = mesh.vertices[i + k];
      p[k] = fcl::Vector3d(v[0], v[1], v[2]);
    }
    model->addTriangle(p[0], p[1], p[2]);
  }
  model->endModel();
  model->computeLocalAABB();
  return model;
}

// Boxes take full edge lengths, cylinders a radius and then a full height, spheres a radius. All
// three are centred on their own origin.
Geometry objectGeometry(const CellObject& o) {
  switch (o.shape) {
    case Shape::box:
      return std::make_shared<fcl::Boxd>(o.size[0], o.size[1], o.size[2]);
    case Shape::cylinder:
      return std::make_shared<fcl::Cylinderd>(o.size[0], o.size[1]);
    case Shape::sphere:
      return std::make_shared<fcl::Sphered>(o.size[0]);
    case Shape::mesh:
      break;
  }
  return meshGeometry(o.mesh);
}

// Whether two posed meshes come closer than `margin`: their bounding volumes
// are descended only where they are closer than that, and the first pair of
// triangles closer than that answers. Exact, and much cheaper than the
// distance itself, which would be found to the last triangle pair.
bool meshesWithin(const Mesh& a, const fcl::Transform3d& ta, const Mesh& b, const fcl::Transform3d& tb, double margin) {
  // R and T express b's pose in a's frame, so a's volumes and triangles are used as stored and
  // only b's are transformed.
  const fcl::Matrix3d R = ta.linear().transpose() * tb.linear();
  const fcl::Vector3d T = ta.linear().transpose() * (tb.translation() - ta.translation());
  // The stack is kept per thread to reuse its memory between calls. The assign resets it to the
  // pair of roots, which also discards what an earlier call left behind when it returned early.
  thread_local std::vector<std::pair<int, int>> pending;
  pending.assign(1, {0, 0});
  while (!pending.empty()) {
    const auto [i, j] = pending.back();
    pending.pop_back();
    const fcl::BVNode<fcl::OBBRSSd>& na = a.getBV(i);
    const fcl::BVNode<fcl::OBBRSSd>& nb = b.getBV(j);
    // The distance between two volumes is never more than that between the triangles inside them,
    // so a pair at or beyond the margin can be dropped with everything below it.
    if (fcl::distance(R, T, na.bv.rss, nb.bv.rss) >= margin) continue;
    if (na.isLeaf() && nb.isLeaf()) {
      const fcl::Triangle& s = a.tri_indices[na.primitiveId()];
      const fcl::Triangle& t = b.tri_indices[nb.primitiveId()];
      const fcl::Vector3d p[3] = {a.vertices[s[0]], a.vertices[s[1]], a.vertices[s[2]]};
      const fcl::Vector3d q[3] = {b.vertices[t[0]], b.vertices[t[1]], b.vertices[t[2]]};
      fcl::Vector3d P, Q;
      if (fcl::detail::TriangleDistance<double>::triDistance(p, q, R, T, P, Q) < margin) return true;
      continue;
    }
    // Splits the larger volume, which shrinks the bounds fastest, unless it is a leaf and has no
    // children. Two leaves were handled above, so the side chosen here can always be split.
    if (nb.isLeaf() || (!na.isLeaf() && na.bv.size() > nb.bv.size())) {
      pending.push_back({na.leftChild(), j});
      pending.push_back({na.rightChild(), j});
    } else {
      pending.push_back({i, nb.leftChild()});
      pending.push_back({i, nb.rightChild()});
    }
  }
  return false;
}

// A geometry with its collision object and the axis-aligned box of its pose,
// kept tight: the box around its local box's corners, not around its sphere.
struct Body {
  Geometry geometry;
  const Mesh* mesh = nullptr;  // the geometry, when it is a mesh
  double radius = 0;           // a sphere's radius; 0 for other shapes
  // The pose-dependent members are mutable because the const check has to place bodies before
  // testing them.
  mutable fcl::CollisionObjectd object;
  fcl::Vector3d localCentre, localHalf;
  mutable fcl::Vector3d low, high;  // the axis-aligned box of the pose set last
  mutable fcl::OBBd box;            // its local box, oriented with it

  // The geometry's type is found once here, so that meet and boxesWithin can choose their test
  // from mesh and radius without casting for each pair.
  explicit Body(Geometry g) : geometry(g), mesh(dynamic_cast<const Mesh*>(g.get())), object(g) {
    if (const auto* sphere = dynamic_cast<const fcl::Sphered*>(g.get())) radius = sphere->radius;
    geometry->computeLocalAABB();
    // A mesh need not be centred on its origin, so the centre of its local box is kept and moved
    // with each pose.
    localCentre = geometry->aabb_local.center();
    localHalf = (geometry->aabb_local.max_ - geometry->aabb_local.min_) / 2;
    box.extent = localHalf;
    place(fcl::Transform3d::Identity());
  }
  void place(const fcl::Transform3d& t) const {
    object.setTransform(t);
    const fcl::Vector3d c = t * localCentre;
    // The absolute rotation times the half sizes gives the exact half sizes of the turned box.
    // Half sizes of 100 and 10 turned 45 degrees in their plane give 0.707 * 100 + 0.707 * 10 =
    // 77.8 along both axes.
    const fcl::Vector3d e = t.linear().cwiseAbs() * localHalf;
    low = c - e;
    high = c + e;
    // The oriented box must follow every change of pose together with low and high, since meet
    // relies on both.
    box.axis = t.linear();
    box.To = c;
  }
};

// Whether two bodies' oriented boxes (a sphere's ball) come within `margin`:
// a test that never misses a meeting, before the exact one.
bool boxesWithin(const Body& a, const Body& b, double margin) {
  constexpr double kSlack = 1e-6;  // touching boxes go on to the exact test
  if (a.radius > 0 || b.radius > 0) {
    const Body& ball = a.radius > 0 ? a : b;
    const Body& other = a.radius > 0 ? b : a;
    // The ball's centre in the other box's axes. What exceeds the half sizes is its offset from
    // the box: with half sizes of 50, a centre at (60, 20, 0) is 10 away, so a ball of radius 8
    // with a margin of 5 passes on to the exact test. Of two spheres, the second is treated as its
    // box, which can only let more pairs through.
    const fcl::Vector3d p = other.box.axis.transpose() * (ball.box.To - other.box.To);
    const fcl::Vector3d outside = (p.cwiseAbs() - other.box.extent).cwiseMax(0.0);
    return outside.norm() <= ball.radius + margin + kSlack;
  }
  // Growing a copy of one box by the margin on every side covers all points within the margin of
  // it, so plain overlap with the other box cannot miss a close pair.
  fcl::OBBd grown = a.box;
  grown.extent += fcl::Vector3d::Constant(margin + kSlack);
  return grown.overlap(b.box);
}

}  // namespace

Pose robotPose(const std::array<double, 16>& d) {
  // S * M * S with S = diag(1, -1, 1, 1): the y row and the y column change sign.
  Pose p = d;
  // The element where the y row and y column cross, index 5, is negated twice and keeps its value.
  // A y translation of 200 becomes -200, and the rotation stays a proper one.
  for (int i = 0; i < 4; ++i) {
    p[4 * 1 + i] = -p[4 * 1 + i];
    p[4 * i + 1] = -p[4 * i + 1];
  }
  return p;
}

// With A = 90 and B = C = 0 the object's x axis points along the robot's y. The position is
// written in after the rotations are multiplied, so they do not turn it.
Pose objectPose(const std::array<double, 3>& position, const std::array<double, 3>& rotationDeg) {
  const double a = rotationDeg[0] * kPi / 180, b = rotationDeg[1] * kPi / 180, c = rotationDeg[2] * kPi / 180;
  const Pose rzA{std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const Pose ryB{std::cos(b), 0, std::sin(b), 0, 0, 1, 0, 0, -std::sin(b), 0, std::cos(b), 0, 0, 0, 0, 1};
  const Pose rzC{std::cos(c), -std::sin(c), 0, 0, std::sin(c), std::cos(c), 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  Pose p = multiply(multiply(rzA, ryB), rzC);
  p[3] = position[0];
  p[7] = position[1];
  p[11] = position[2];
  return p;
}

struct CollisionChecker::Impl {
  struct Link {
    int placement;
    std::unique_ptr<Body> body;  // null: a link without triangles
  };
  struct Object {
    std::string name;
    std::unique_ptr<Body> body;
    // An inactive object keeps its body and pose and still takes new poses; check just passes over
    // it.
    bool active = true;
  };
  struct Carried {
    std::string name;
    std::unique_ptr<Body> body;
    // The pose relative to the last link's placement; check multiplies it by that placement to get
    // the body's pose.
    Pose offset;
  };
  std::vector<Link> links;
  std::vector<Object> objects;
  std::vector<Carried> carried;
  bool selfCollision = false;
  double margin = 0;

  // Whether two posed bodies are closer than the margin (or touch).
  bool meet(const Body& a, const Body& b) const {
    // Boxes apart by more than the margin along one base axis cannot meet. The comparison is
    // strict, so boxes exactly at the margin go on to the next test.
    for (int k = 0; k < 3; ++k) {
      if (a.low[k] - margin > b.high[k] || b.low[k] - margin > a.high[k]) return false;
    }
    if (!boxesWithin(a, b, margin)) return false;
    fcl::CollisionRequestd request;
    fcl::CollisionResultd result;
    if (fcl::collide(&a.object, &b.object, request, result) > 0) return true;
    // Without a margin the collision test alone decides, and the costlier distance search is never
    // run.
    if (margin <= 0) return false;
    if (a.mesh && b.mesh)
      return meshesWithin(*a.mesh, a.object.getTransform(), *b.mesh, b.object.getTransform(), margin);
    // Reached when at least one body is a primitive, since two meshes were answered above. The
    // tolerance is in millimetres like all lengths here.
    fcl::DistanceRequestd dreq;
    fcl::DistanceResultd dres;
    dreq.distance_tolerance = 1e-3;
    const double d = fcl::distance(&a.object, &b.object, dreq, dres);
    return d < margin;
  }
};

CollisionChecker::CollisionChecker(const ArmShapes& arm, const Cell& cell) : impl_(std::make_unique<Impl>()) {
  impl_->selfCollision = cell.selfCollision;
  impl_->margin = cell.margin;
  for (const LinkShape& l : arm.links) {
    Impl::Link link{l.placement, nullptr};
    // A link too small to hold a triangle keeps its entry with a null body, so that positions in
    // links still match the arm's link numbers reported in a Contact.
    if (l.mesh.vertices.size() >= 3) link.body = std::make_unique<Body>(meshGeometry(l.mesh));
    impl_->links.push_back(std::move(link));
  }
  for (const CellObject& o : cell.objects) {
    // Objects are added in the cell's order with none left out, which makes objectIndex valid for
    // cell.objects too.
    Impl::Object object{o.name, std::make_unique<Body>(objectGeometry(o)), true};
    object.body->place(transform(objectPose(o.position, o.rotationDeg)));
    impl_->objects.push_back(std::move(object));
  }
}

CollisionChecker::~CollisionChecker() = default;

// Tests the links against the cell first, then the carried bodies against the cell, then the arm
// against itself. It overwrites the poses held in the bodies, so two threads must not call it on
// the same checker at once.
std::optional<Contact> CollisionChecker::check(const std::vector<Pose>& placements) const {
  const Impl& m = *impl_;
  const Pose identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // An index outside the list, such as -1 for a link fixed at the base, gives the identity. Both
  // branches refer to poses that outlive the call, so no copy is made.
  auto poseOf = [&](int placement) -> const Pose& {
    return placement >= 0 && placement < static_cast<int>(placements.size()) ? placements[placement] : identity;
  };
  for (const Impl::Link& l : m.links) {
    if (l.body) l.body->place(transform(poseOf(l.placement)));
  }
  // For an arm without links last is -1: the hand falls back to the base frame and the link loops
  // below do not run.
  const int last = static_cast<int>(m.links.size()) - 1;
  const Pose& hand = last >= 0 ? poseOf(m.links[last].placement) : identity;
  for (const Impl::Carried& c : m.carried) c.body->place(transform(multiply(hand, c.offset)));

  // Links against the cell; the base stands on whatever is under it.
  for (int i = 1; i <= last; ++i) {
    if (!m.links[i].body) continue;
    for (std::size_t k = 0; k < m.objects.size(); ++k) {
      const Impl::Object& o = m.objects[k];
      if (o.active && m.meet(*m.links[i].body, *o.body)) return Contact{i, "", o.name, int(k), -1};
    }
  }
  for (const Impl::Carried& c : m.carried) {
    for (std::size_t k = 0; k < m.objects.size(); ++k) {
      const Impl::Object& o = m.objects[k];
      if (o.active && m.meet(*c.body, *o.body)) return Contact{last, c.name, o.name, int(k), -1};
    }
  }
  if (m.selfCollision) {
    for (int i = 0; i <= last; ++i) {
      if (!m.links[i].body) continue;
      // Neighbours meet at their joint, so they are left out. With links 0 to 6, link 0 is tested
      // against 2 to 6 and link 4 against 6 only. The contact names the higher link first and the
      // lower as otherLink.
      for (int j = i + 2; j <= last; ++j) {
        if (m.links[j].body && m.meet(*m.links[i].body, *m.links[j].body)) return Contact{j, "", "", -1, i};
      }
      // Carried bodies belong to the last link: checked against the links before its neighbour.
      if (i < last - 1) {
        for (const Impl::Carried& c : m.carried) {
          if (m.meet(*m.links[i].body, *c.body)) return Contact{last, c.name, "", -1, i};
        }
      }
    }
  }
  return std::nullopt;
}

bool CollisionChecker::setObjectPose(const std::string& name, const Pose& pose) {
  for (Impl::Object& o : impl_->objects) {
    if (o.name == name) {
      // The new pose is in the robot base frame and stays until the next call. Only the first
      // object of that name is moved.
      o.body->place(transform(pose));
      return true;
    }
  }
  return false;
}

bool CollisionChecker::setObjectActive(const std::string& name, bool active) {
  for (Impl::Object& o : impl_->objects) {
    if (o.name == name) {
      o.active = active;
      return true;
    }
  }
  return false;
}

void CollisionChecker::setAttachments(const std::vector<Attachment>& attachments) {
  impl_->carried.clear();
  for (const Attachment& a : attachments) {
    // A mesh without a full triangle is dropped. The others sit at the origin until the next check
    // places them with the hand.
    if (a.mesh.vertices.size() < 3) continue;
    impl_->carried.push_back({a.name, std::make_unique<Body>(meshGeometry(a.mesh)), a.offset});
  }
}

Triangles objectTriangles(const CellObject& o) {
  Triangles t;
  auto tri = [&](std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c) {
    t.vertices.push_back(a);
    t.vertices.push_back(b);
    t.vertices.push_back(c);
  };
  switch (o.shape) {
    case Shape::box: {
      const float x = o.size[0] / 2, y = o.size[1] / 2, z = o.size[2] / 2;
      const std::array<float, 3> p[8] = {{-x, -y, -z}, {x, -y, -z}, {-x, y, -z}, {x, y, -z},
                                         {-x, -y, z},  {x, -y, z},  {-x, y, z},  {x, y, z}};
      // Bits 0, 1 and 2 of a corner's index select +x, +y and +z. Each face lists its corners
      // counter-clockwise seen from outside, so both of its triangles face outwards.
      const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
      for (const auto& f : faces) {
        tri(p[f[0]], p[f[1]], p[f[2]]);
        tri(p[f[0]], p[f[2]], p[f[3]]);
      }
      break;
    }
    case Shape::cylinder: {
      const int n = 32;
      const float r = o.size[0], h = o.size[1] / 2;
      for (int i = 0; i < n; ++i) {
        // Each of the 32 steps adds two side triangles and one in each cap, 128 in all. The
        // corners lie on the circle, so the flats fall slightly inside it: about 0.48 mm for a
        // radius of 100.
        const double a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
        const std::array<float, 3> b0{float(r * std::cos(a0)), float(r * std::sin(a0)), -h},
            b1{float(r * std::cos(a1)), float(r * std::sin(a1)), -h}, t0{b0[0], b0[1], h}, t1{b1[0], b1[1], h};
        tri(b0, b1, t1);
        tri(b0, t1, t0);
        tri({0, 0, h}, t0, t1);
        tri({0, 0, -h}, b1, b0);
      }
      break;
    }
    case Shape::sphere: {
      const int bands = 16, segments = 32;
      const double r = o.size[0];
      auto at = [&](int band, int seg) {
        // Band 0 is the top pole, band 8 the equator and band 16 the bottom pole. One of the two
        // triangles of each patch touching a pole collapses to no area.
        const double th = kPi * band / bands, ph = 2 * kPi * seg / segments;
        return std::array<float, 3>{float(r * std::sin(th) * std::cos(ph)), float(r * std::sin(th) * std::sin(ph)),
                                    float(r * std::cos(th))};
      };
      for (int b = 0; b < bands; ++b)
        for (int s = 0; s < segments; ++s) {
          tri(at(b, s), at(b + 1, s), at(b + 1, s + 1));
          tri(at(b, s), at(b + 1, s + 1), at(b, s + 1));
        }
      break;
    }
    case Shape::mesh:
      t = o.mesh;
      break;
  }
  return t;
}

}  // namespace corvena::world
