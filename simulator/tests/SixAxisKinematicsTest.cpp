#include "models/Models.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena {
namespace {

Orientation orient(double A, double B, double C) {
  Orientation o;
  o.angles = {A, B, C};
  o.rotation = rotationFromAngles(A, B, C);
  return o;
}

ForwardResult forwardAt(std::array<double, 6> q) {
  ForwardResult r;
  sixAxisForward(q.data(), identity4(), r);
  return r;
}

void expectNear(Vec3f got, Vec3f want, double tol = 1e-3) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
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
}

TEST(SixAxisKinematics, ZeroPose) {
  const ForwardResult r = forwardAt({0, 0, 0, 0, 0, 0});
  expectNear(r.handTip, {450, 0, 730});
  expectNear(r.wristPoint, {365, 0, 730});
}

}  // namespace
}  // namespace corvena
