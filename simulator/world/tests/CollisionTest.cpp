#include "world/Collision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvena::world {
namespace {

Pose translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

CellObject box(const std::string& name, std::array<double, 3> size, std::array<double, 3> at) {
  CellObject o;
  o.name = name;
  o.shape = Shape::box;
  o.size = size;
  o.position = at;
  return o;
}

// A 100 mm cube link around its placement's origin.
LinkShape cubeLink(int placement) {
  CellObject c = box("", {100, 100, 100}, {0, 0, 0});
  return LinkShape{placement, objectTriangles(c)};
}

// A base, then three cube links on placements 0, 1, 2.
ArmShapes chain() {
  ArmShapes arm;
  arm.links = {cubeLink(-1), cubeLink(0), cubeLink(1), cubeLink(2)};
  return arm;
}

TEST(Collision, LinksAgainstObjectsWithAndWithoutMargin) {
  struct Case {
    double gap;  // mm between link 2's face and the box
    double margin;
    bool hit;
  };
  const Case cases[] = {{-5, 0, true}, {1, 0, false}, {1, 2, true}, {3, 2, false}};
  for (const Case& c : cases) {
    Cell cell;
    cell.margin = c.margin;
    // Box face at x = 550 + gap; link 2 spans x 450 .. 550.
    cell.objects.push_back(box("block", {100, 100, 100}, {600 + c.gap, 0, 0}));
    CollisionChecker checker(chain(), cell);
    const std::vector<Pose> placements{translation(0, 0, 1000), translation(500, 0, 0), translation(0, 0, 2000)};
    const std::optional<Contact> hit = checker.check(placements);
    EXPECT_EQ(hit.has_value(), c.hit) << "gap " << c.gap << " margin " << c.margin;
    if (hit) {
      EXPECT_EQ(hit->link, 2);
      EXPECT_EQ(hit->object, "block");
    }
  }
}

TEST(Collision, TheBaseIsNeverCheckedAgainstTheCell) {
  Cell cell;
  cell.objects.push_back(box("floor", {2000, 2000, 20}, {0, 0, -55}));  // overlaps the base cube only
  CollisionChecker checker(chain(), cell);
  EXPECT_FALSE(checker.check({translation(0, 0, 500), translation(0, 0, 800), translation(0, 0, 1100)}));
}

TEST(Collision, SelfCollisionOnlyWhenAskedAndOnlyBetweenNonAdjacentLinks) {
  // Link 3 folded back onto link 1; links 1 and 2 overlap too, but they are neighbours.
  const std::vector<Pose> folded{translation(0, 0, 300), translation(0, 0, 350), translation(0, 0, 320)};
  for (bool self : {false, true}) {
    Cell cell;
    cell.selfCollision = self;
    CollisionChecker checker(chain(), cell);
    const std::optional<Contact> hit = checker.check(folded);
    ASSERT_EQ(hit.has_value(), self);
    if (hit) {
      EXPECT_EQ(hit->link, 3);
      EXPECT_EQ(hit->otherLink, 1);
      EXPECT_TRUE(hit->object.empty());
    }
  }
}

// Two links' meshes against a margin: closer than it is a collision, also
// where a corner of one faces the other, and with the pair far apart in the
// room (the test is of their distance, not of where they stand).
TEST(Collision, SelfCollisionWithAMarginTakesTheDistanceOfTheMeshes) {
  struct Case {
    double gap;   // mm between link 3 and link 1
    bool corner;  // link 3 turned 45 degrees about z, a vertical edge facing link 1
    bool hit;
  };
  const Case cases[] = {{1.5, false, true}, {2.5, false, false}, {1.5, true, true},
                        {2.5, true, false}, {0.2, true, true},   {40, false, false}};
  const double r2 = std::sqrt(2.0);
  for (const Case& c : cases) {
    for (double far : {1000.0, 4000.0}) {  // away from the base at the origin
      Cell cell;
      cell.selfCollision = true;
      cell.margin = 2;
      CollisionChecker checker(chain(), cell);
      Pose third = translation(far + 100 + c.gap, far, far);
      if (c.corner) {
        third = {1 / r2, -1 / r2, 0, far + 50 + 50 * r2 + c.gap, 1 / r2, 1 / r2, 0, far, 0, 0, 1, far, 0, 0, 0, 1};
      }
      const std::vector<Pose> placements{translation(far, far, far), translation(far, far, far + 5000), third};
      const std::optional<Contact> hit = checker.check(placements);
      EXPECT_EQ(hit.has_value(), c.hit) << "gap " << c.gap << (c.corner ? " corner" : " face") << " at " << far;
      if (hit) {
        EXPECT_EQ(hit->link, 3);
        EXPECT_EQ(hit->otherLink, 1);
      }
    }
  }
}

TEST(Collision, RotatedObjectsAndMovedOrInactiveWorkpieces) {
  Cell cell;
  // A long thin bar along x, turned 90 degrees about z, reaches along y.
  CellObject bar = box("bar", {1000, 20, 20}, {0, 400, 0});
  bar.rotationDeg = {90, 0, 0};
  cell.objects.push_back(bar);
  cell.objects.push_back(box("part", {40, 40, 40}, {2000, 0, 0}));
  CollisionChecker checker(chain(), cell);
  const std::vector<Pose> atBar{translation(0, 0, 3000), translation(0, 700, 0), translation(0, 0, 5000)};
  EXPECT_EQ(checker.check(atBar)->object, "bar");
  const std::vector<Pose> clear{translation(0, 0, 3000), translation(-500, -500, 500), translation(0, 0, 5000)};
  EXPECT_FALSE(checker.check(clear));
  ASSERT_TRUE(checker.setObjectPose("part", translation(-440, -500, 500)));
  EXPECT_EQ(checker.check(clear)->object, "part");
  ASSERT_TRUE(checker.setObjectActive("part", false));
  EXPECT_FALSE(checker.check(clear));
  EXPECT_FALSE(checker.setObjectPose("nothing", translation(0, 0, 0)));
}

TEST(Collision, CarriedBodiesAreCheckedAsPartOfTheLastLink) {
  Cell cell;
  cell.objects.push_back(box("fixture", {100, 100, 100}, {0, 0, 0}));
  CollisionChecker checker(chain(), cell);
  const std::vector<Pose> pose{translation(0, 0, 1000), translation(0, 0, 1500), translation(0, 0, 2000)};
  EXPECT_FALSE(checker.check(pose));
  CellObject part = box("", {40, 40, 1900}, {0, 0, 0});
  checker.setAttachments({{"box1", objectTriangles(part), translation(0, 0, -1000)}});
  const std::optional<Contact> hit = checker.check(pose);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->attachment, "box1");
  EXPECT_EQ(hit->object, "fixture");
  EXPECT_EQ(hit->link, 3);
}

TEST(Collision, RobotPoseMirrorsTheDrawingFrame) {
  // A rotation about z by +30 degrees in the drawing frame is -30 degrees in the robot frame.
  const double c = std::cos(3.14159265358979323846 / 6), s = std::sin(3.14159265358979323846 / 6);
  const Pose p = robotPose({c, -s, 0, 10, s, c, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1});
  const Pose expected{c, s, 0, 10, -s, c, 0, -20, 0, 0, 1, 30, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], 1e-12) << i;
}

}  // namespace
}  // namespace corvena::world
