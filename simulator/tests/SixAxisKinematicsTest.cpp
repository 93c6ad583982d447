#include "models/Models.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace corvena {
namespace {

Orientation orient(double A, double B, double C) {
  Orientation o;
  o.angles = {A, B, C};
  o.rotation = rotationFromAngles(A, B, C);
  return o;
}

ForwardResult forwardAt(const std::array<double, 6>& q) {
  ForwardResult r;
  sixAxisForward(q.data(), identityTransform(), r);
  return r;
}

void expectNear(Vec3f got, Vec3f want, double tol = 1e-3) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Approach axis (third rotation column) of the hand frame, drawing frame.
Vec3f approach(const ForwardResult& r) {
  const Mat4& t = r.placements[5];
  return {float(t[2]), float(t[6]), float(t[10])};
}

// Called out of line (the compiler cannot see the target), the identity is the
// one of the kinematics, not a same-named function of another library.
TEST(Geometry, IdentityTransformOutOfLineIsTheUnitMatrix) {
  Mat4 (*volatile identity)() = &identityTransform;
  EXPECT_EQ(identity(), (Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST(SixAxisKinematics, LinkFrameOriginsAtInitialAngles) {
  const ForwardResult r = forwardAt({0, 0, 0, 0, kPi / 2, 0});
  const Vec3f want[6] = {{0, 0, 350}, {95, 0, 350}, {95, 0, 595}, {155, 0, 730}, {365, 0, 730}, {365, 0, 645}};
  ASSERT_EQ(r.placementCount, 6);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k + 1);
    expectNear(origin(r.placements[k]), want[k]);
  }
  expectNear(r.handTip, {365, 0, 645});
  expectNear(r.wristPoint, {365, 0, 730});
  expectNear(approach(r), {0, 0, -1}, 1e-6);
}

TEST(SixAxisKinematics, ZeroPose) {
  const ForwardResult r = forwardAt({0, 0, 0, 0, 0, 0});
  expectNear(r.handTip, {450, 0, 730});
  expectNear(r.wristPoint, {365, 0, 730});
}

TEST(SixAxisKinematics, OrientationOfTheInitialAnglesPointsDown) {
  const Mat3f r = rotationFromAngles(0, kPi, 0);
  expectNear(r.n, {-1, 0, 0}, 1e-6);
  expectNear(r.o, {0, 1, 0}, 1e-6);
  expectNear(r.a, {0, 0, -1}, 1e-6);
}

struct IkCase {
  Vec3f point;
  std::array<double, 6> joints;
};

class SixAxisInverseCases : public ::testing::TestWithParam<IkCase> {};

TEST_P(SixAxisInverseCases, GivesTheKnownJointsAndMeetsThePoint) {
  const IkCase& c = GetParam();
  double q[6];
  ASSERT_TRUE(sixAxisInverse(c.point, orient(0, kPi, 0), q));
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(q[i], c.joints[i], 1e-4) << "joint " << i + 1;
  const ForwardResult r = forwardAt({q[0], q[1], q[2], q[3], q[4], q[5]});
  expectNear(r.handTip, mirrorY(c.point), 1e-2);
}

INSTANTIATE_TEST_SUITE_P(Known, SixAxisInverseCases,
                         ::testing::Values(IkCase{{365, 0, 645}, {0, 0, 0, 0, kPi / 2, 0}},
                                           IkCase{{300, 100, 400}, {0.32175, -0.25993, 1.06751, 0, 0.76327, 0.32175}}));

TEST(SixAxisKinematics, WristFlipFollowsAngleB) {
  const Vec3f p{300, 100, 400};
  double up[6], down[6];
  ASSERT_TRUE(sixAxisInverse(p, orient(0.3, 2.5, 0.2), up));
  ASSERT_TRUE(sixAxisInverse(p, orient(0.3, 1.5, 0.2), down));
  // Opposite flips: joint 5 changes sign between the two wrist configurations.
  EXPECT_GT(up[4], 0);
  EXPECT_LT(down[4], 0);
  // Both still put the hand where it was asked.
  expectNear(forwardAt({up[0], up[1], up[2], up[3], up[4], up[5]}).handTip, mirrorY(p), 1e-2);
  expectNear(forwardAt({down[0], down[1], down[2], down[3], down[4], down[5]}).handTip, mirrorY(p), 1e-2);
}

TEST(SixAxisKinematics, UnreachableAndSingularTargetsHaveNoResult) {
  double q[6];
  // Wrist more than 546.87 mm from the shoulder point.
  EXPECT_FALSE(sixAxisInverse({95 + 560, 0, 350 - 85}, orient(0, kPi, 0), q));
  // Wrist closer than 56.87 mm to the shoulder point.
  EXPECT_FALSE(sixAxisInverse({95 + 30, 0, 350 - 85}, orient(0, kPi, 0), q));
  // Hand pointing horizontally outward at the zero pose: wrist singularity.
  EXPECT_FALSE(sixAxisInverse({450, 0, 730}, orient(0, kPi / 2, 0), q));
  // Just inside the outer reach there is a result.
  EXPECT_TRUE(sixAxisInverse({95 + 540, 0, 350 - 85}, orient(0, kPi, 0), q));
}

TEST(SixAxisKinematics, ForwardOfInverseRoundTripsOverAGrid) {
  int checked = 0;
  for (float x : {200.f, 300.f, 400.f})
    for (float y : {-200.f, 0.f, 150.f})
      for (float z : {200.f, 400.f, 600.f})
        for (const auto& abc : {std::array<double, 3>{0, kPi, 0}, std::array<double, 3>{0.4, 2.2, -0.5},
                                std::array<double, 3>{-0.7, 1.2, 0.9}}) {
          const Orientation o = orient(abc[0], abc[1], abc[2]);
          const Vec3f p{x, y, z};
          double q[6];
          if (!sixAxisInverse(p, o, q)) continue;
          ++checked;
          const ForwardResult r = forwardAt({q[0], q[1], q[2], q[3], q[4], q[5]});
          SCOPED_TRACE(::testing::Message() << x << "," << y << "," << z << " B=" << abc[1]);
          expectNear(r.handTip, mirrorY(p), 0.01);
          expectNear(approach(r), mirrorY(o.rotation.a), 1e-4);
        }
  EXPECT_GT(checked, 60);  // most of the grid is reachable
}

}  // namespace
}  // namespace corvena
