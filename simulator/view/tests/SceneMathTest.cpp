/*
 * Checks the geometry behind the rendered scene by numbers alone, without drawing anything. The
 * matrix tests project known points and compare where they land, from the single mirror,
 * perspective and view matrices up to the combined camera. The remaining tests walk the generated
 * vertex lists of room, axes and sphere. A recurring theme is the mirrored y: positions given in
 * the drawing frame change the sign of y before they reach the GL frame.
 */
#include "SceneMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

Vec3f project(const Mat4f& m, const Vec3f& p) { return projectPoint(m, p); }

// The light is twice as far out as the camera, which lets the camera test compare the two
// positions by a plain factor of 2.
SceneConstants sixAxisScene() {
  SceneConstants s;
  s.cameraDistance = 1500;
  s.cameraTarget = {0, 0, 500};
  s.lightDistance = 3000;
  return s;
}

TEST(SceneMath, MirrorNegatesY) {
  const Vec3f p = projectPoint(mirrorYMatrix(), {1, 2, 3});
  EXPECT_EQ(p, (Vec3f{1, -2, 3}));
  // Mirroring twice must give back the start exactly, so the same matrix also serves as its own
  // inverse.
  EXPECT_EQ(multiply(mirrorYMatrix(), mirrorYMatrix()), identityMatrix<float>());
}

TEST(SceneMath, PerspectiveMapsNearFarAndFieldOfView) {
  const Mat4f p = perspective(kFieldOfView, 640.0f / 480.0f, kNearPlane, kFarPlane);
  // The view looks along -z, so points ahead have negative z. After the division by w the near
  // distance 10 lands on -1 and the far distance 10000 on +1.
  EXPECT_NEAR(project(p, {0, 0, -10}).z, -1.0f, 1e-5);
  EXPECT_NEAR(project(p, {0, 0, -10000}).z, 1.0f, 1e-4);
  const float d = 1000;
  // At distance d the visible half height is d * tan(half the field of view), which must land on
  // the upper edge, y = 1. The half width is 640 / 480 times that, so the angle is the vertical
  // one.
  EXPECT_NEAR(project(p, {0, d * std::tan(kFieldOfView / 2), -d}).y, 1.0f, 1e-5);
  EXPECT_NEAR(project(p, {d * std::tan(kFieldOfView / 2) * 640 / 480, 0, -d}).x, 1.0f, 1e-5);
}

TEST(SceneMath, LookAtPutsTheTargetAheadAndUpUp) {
  const Mat4f v = lookAt({1000, 0, 0}, {0, 0, 0}, {0, 0, 1});
  // The eye itself becomes the origin of the view; the target, 1000 away, then lies at z = -1000.
  EXPECT_NEAR(project(v, {1000, 0, 0}).z, 0, 1e-4);
  const Vec3f t = project(v, {0, 0, 0});
  EXPECT_NEAR(t.x, 0, 1e-4);
  EXPECT_NEAR(t.y, 0, 1e-4);
  EXPECT_NEAR(t.z, -1000, 1e-3);
  EXPECT_GT(project(v, {0, 0, 100}).y, 0);
  // Looking straight down the up vector still gives a finite view.
  const Mat4f down = lookAt({0, 0, 1000}, {0, 0, 0}, {0, 0, 1});
  for (float x : down) EXPECT_TRUE(std::isfinite(x));
  EXPECT_NEAR(project(down, {0, 0, 0}).z, -1000, 1e-3);
}

TEST(SceneMath, CameraStandsOnItsSphereAroundTheOrigin) {
  // The azimuth is -20 degrees and the elevation 30 degrees, so the eye's height is 1500 * sin 30
  // = 750.
  const double az = -0.3490658503988659, el = M_PI / 6;
  const CameraSetup c = cameraSetup(sixAxisScene(), az, el);
  // Drawing frame (1500 cos e cos a, 1500 cos e sin a, 1500 sin e), y mirrored for GL.
  EXPECT_NEAR(c.eye.x, 1500 * std::cos(el) * std::cos(az), 1e-2);
  // The minus comes from the mirror. With the negative azimuth the eye ends up at about y = +444.
  EXPECT_NEAR(c.eye.y, -1500 * std::cos(el) * std::sin(az), 1e-2);
  EXPECT_NEAR(c.eye.z, 750, 1e-2);
  // The light lies in the same direction as the eye, seen from the origin and not from the target
  // at height 500: 3000 / 1500 = 2.
  EXPECT_NEAR(c.light.x, 2 * c.eye.x, 2e-2);
  EXPECT_NEAR(c.light.z, 1500, 1e-2);
  EXPECT_EQ(c.target, (Vec3f{0, 0, 500}));
  // The target is the centre of the picture.
  const Vec3f t = project(c.viewProjection, c.target);
  EXPECT_NEAR(t.x, 0, 1e-5);
  EXPECT_NEAR(t.y, 0, 1e-5);
}

TEST(SceneMath, RobotPlusYAppearsToTheRightAtTheInitialCamera) {
  // Camera on the robot's +x/+y side: the robot's right-handed frame seen from
  // there shows +y (drawing -y, the green axis) to the right of the origin.
  const CameraSetup c = cameraSetup(sixAxisScene(), -0.3490658503988659, M_PI / 6);
  const Vec3f origin = project(c.viewProjection, mirrorY(Vec3f{0, 0, 0}));
  // Drawing y = -500 becomes +500 through mirrorY before it is projected.
  const Vec3f greenEnd = project(c.viewProjection, mirrorY(Vec3f{0, -500, 0}));
  const Vec3f redEnd = project(c.viewProjection, mirrorY(Vec3f{500, 0, 0}));
  const Vec3f blueEnd = project(c.viewProjection, mirrorY(Vec3f{0, 0, 500}));
  EXPECT_GT(greenEnd.x, origin.x + 0.1f);
  EXPECT_LT(redEnd.x, origin.x);  // +x comes towards the camera, on the left
  EXPECT_GT(blueEnd.y, origin.y + 0.1f);
}

TEST(SceneMath, NormalMatrixOfAMirroredRotation) {
  // Rz(90 deg) placed in the drawing frame, shown through the mirror.
  const Mat4f rz = {0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
  // Matrices are stored row by row with the translation in elements 3, 7 and 11. The mirror
  // negates the second row, turning (1, 0, 0, 6) into (-1, 0, 0, -6).
  const Mat4f m = multiply(mirrorYMatrix(), rz);
  const std::array<float, 9> n = normalMatrix(m);
  // The inverse transpose of a rotation, mirrored or not, is the matrix itself, so the upper 3 x 3
  // part must come back unchanged. The strides differ because the result has 3 columns and the
  // source 4.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(n[i * 3 + j], m[i * 4 + j], 1e-6) << i << "," << j;
  // A scaled axis gets the inverse scale.
  const Mat4f s = {2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_NEAR(normalMatrix(s)[0], 0.5f, 1e-6);
}

TEST(SceneMath, RoomFacesCarryTheirColours) {
  const auto room = roomTriangles(2500, 2500);
  // Six faces of two triangles with three corners each.
  ASSERT_EQ(room.size(), 36u);
  const float c100 = 100 / 255.0f;
  int floorCeil = 0, xWalls = 0, yWalls = 0;
  for (std::size_t t = 0; t < 12; ++t) {
    const auto& a = room[t * 3];
    for (int k = 1; k < 3; ++k) EXPECT_EQ(room[t * 3 + k].color, a.color);
    // A triangle belongs to the axis along which its three corners agree. One that is tilted would
    // raise none of the counters, and the totals at the end would fail.
    bool allZ = true, allX = true, allY = true;
    for (int k = 0; k < 3; ++k) {
      const Vec3f& p = room[t * 3 + k].position;
      allZ = allZ && (p.z == a.position.z);
      allX = allX && (p.x == a.position.x);
      allY = allY && (p.y == a.position.y);
    }
    if (allZ) {
      ++floorCeil;
      EXPECT_EQ(a.color, (std::array<float, 3>{0, c100, c100}));
      EXPECT_TRUE(a.position.z == 0 || a.position.z == 2500);
    } else if (allX) {
      ++xWalls;
      EXPECT_EQ(a.color, (std::array<float, 3>{c100, 0, c100}));
      EXPECT_EQ(std::fabs(a.position.x), 2500);
    } else if (allY) {
      ++yWalls;
      EXPECT_EQ(a.color, (std::array<float, 3>{c100, c100, 0}));
      EXPECT_EQ(std::fabs(a.position.y), 2500);
    }
  }
  // Two opposite faces of two triangles for each direction.
  EXPECT_EQ(floorCeil, 4);
  EXPECT_EQ(xWalls, 4);
  EXPECT_EQ(yWalls, 4);
}

TEST(SceneMath, AxisLinesPointWhereTheyShould) {
  const auto axes = axisLines(2300);
  // Each line takes two vertices, so the odd indices hold the far ends.
  ASSERT_EQ(axes.size(), 6u);
  EXPECT_EQ(axes[1].position, (Vec3f{2300, 0, 0}));
  EXPECT_EQ(axes[1].color, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(axes[3].position, (Vec3f{0, 2300, 0}));  // drawing -y, mirrored into GL
  EXPECT_EQ(axes[3].color, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(axes[5].position, (Vec3f{0, 0, 2300}));
  EXPECT_EQ(axes[5].color, (std::array<float, 3>{0, 0, 1}));
}

TEST(SceneMath, CoarseSphere) {
  const auto s = sphereTriangles(2.0f, 6, 4);
  EXPECT_EQ(s.size(), 6u * 6u * 3u);  // per segment: 1 + 2 + 2 + 1 triangles
  for (const LitVertex& v : s) {
    EXPECT_NEAR(std::sqrt(v.position.x * v.position.x + v.position.y * v.position.y + v.position.z * v.position.z),
                2.0f, 1e-5);
    // The normal is the position divided by the radius 2.
    EXPECT_NEAR(v.normal.x * 2, v.position.x, 1e-5);
  }
  // Two segments can't enclose a volume, so the result is empty.
  EXPECT_TRUE(sphereTriangles(2.0f, 2, 4).empty());
  // Counter-clockwise seen from outside: each triangle's normal points away from the centre.
  for (std::size_t t = 0; t < s.size(); t += 3) {
    const Vec3f& a = s[t].position;
    const Vec3f& b = s[t + 1].position;
    const Vec3f& c = s[t + 2].position;
    const Vec3f ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
    // Cross product of two edges; its direction follows the order of the corners. The dot product
    // with the sum of the corners is positive when it points away from the centre at the origin.
    const Vec3f n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
    EXPECT_GT(n.x * (a.x + b.x + c.x) + n.y * (a.y + b.y + c.y) + n.z * (a.z + b.z + c.z), 0) << t;
  }
}

TEST(SceneMath, IndexingMergesSharedCornersAndKeepsTheTriangles) {
  const auto s = sphereTriangles(2.0f, 6, 4);
  const IndexedTriangles ix = indexTriangles(s);
  // 20 vertices remain of 108 corners. This also needs the last segment to share its closing
  // corners with the first.
  EXPECT_EQ(ix.vertices.size(), 6u * 3u + 2u);  // three rings and two poles
  // There is still one index per original corner, in the original order, so the winding is kept.
  ASSERT_EQ(ix.indices.size(), s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_EQ(ix.vertices[ix.indices[i]].position, s[i].position) << i;
    EXPECT_EQ(ix.vertices[ix.indices[i]].normal, s[i].normal) << i;
  }
  // Same place, different normal: two vertices (a sharp edge stays sharp).
  const std::vector<LitVertex> edge = {{{0, 0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 0, 1}}};
  const IndexedTriangles e = indexTriangles(edge);
  EXPECT_EQ(e.vertices.size(), 2u);
  // The third corner equals the first in position and normal, so it reuses index 0.
  EXPECT_EQ(e.indices, (std::vector<std::uint32_t>{0, 1, 0}));
}

}  // namespace
}  // namespace corvena
