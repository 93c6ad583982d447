// Renders real frames with the offscreen driver and checks the pictures.
#include "RenderHarness.h"
#include "WindowView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <utility>
#include <vector>
#include <string>

namespace corvena {
namespace {

using testing::Picture;

// Row by row, with the offset in the fourth column: elements 3, 7 and 11 are x, y and z. The
// redraw test adds 1 to element 3 and so shifts the block along x.
Mat4 translation(double x, double y, double z) { return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1}; }

// A box of half size h around its frame origin, one material.
std::string boxMesh(double hx, double hy, double hz, const char* colour) {
  std::string s = "Metasequoia Document\nFormat Text Ver 1.0\n\nMaterial 1 {\n\"m\" col(" + std::string(colour) +
                  " 1) dif(0.8) amb(0.6) emi(0.2) spc(0.2) power(10)\n}\nObject \"box\" {\nshading 0\nvertex 8 {\n";
  // Corners 0 to 3 go round the face at -hz, and 4 to 7 repeat them at +hz. Corner 6, for example,
  // is (hx, hy, hz). The face list below depends on this order.
  for (int i = 0; i < 8; ++i) {
    const double x = (i == 1 || i == 2 || i == 5 || i == 6) ? hx : -hx;
    const double y = (i == 2 || i == 3 || i == 6 || i == 7) ? hy : -hy;
    const double z = i >= 4 ? hz : -hz;
    s += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
  }
  // All six faces are wound the same way: two neighbours run along their shared edge in opposite
  // directions, as 0 to 1 in the first face and 1 to 0 in the third. Reversing one face would turn
  // it inside out.
  s += "}\nface 6 {\n4 V(0 1 2 3) M(0)\n4 V(4 7 6 5) M(0)\n4 V(0 4 5 1) M(0)\n4 V(1 5 6 2) M(0)\n"
       "4 V(2 6 7 3) M(0)\n4 V(3 7 4 0) M(0)\n}\n}\nEof\n";
  return s;
}

// Gives each test a folder with two box meshes, a scene and a frame that show them, and render(),
// which opens a new view for each picture. Tests change a copy of the scene or frame, so two
// pictures differ only by that change.
class WindowViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::keepOnRequest(tmp_);
    // The arguments are half sizes: the column measures 120 by 120 by 500 and the block 200 each
    // way. The temporary streams close at the end of their statements, so the files are complete
    // before a view reads them.
    std::ofstream(dir_ + "/column.mqo") << boxMesh(60, 60, 250, "0.9 0.5 0.1");
    std::ofstream(dir_ + "/block.mqo") << boxMesh(100, 100, 100, "0.2 0.4 0.9");
    setenv("CORVENA_FONT", "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf", 1);
  }

  SceneConstants scene() const {
    SceneConstants s;
    s.title = "view test";
    s.cameraAzimuth = -0.3490658503988659;
    s.cameraElevation = 0.5235987755982988;
    // The number is an index into the frame's placements. The column has -1 and is drawn without
    // one; the block follows placements[0]. Keep the block second, as tests replace or drop
    // meshes[1].
    s.meshes = {{dir_ + "/column.mqo", -1}, {dir_ + "/block.mqo", 0}};
    return s;
  }

  FrameContent frame() const {
    FrameContent f;
    f.cameraAzimuth = -0.3490658503988659;
    f.cameraElevation = 0.5235987755982988;
    f.placements = {translation(0, -400, 500)};  // drawing -y: robot +y
    // The points all share one spot and the trail is off. The trail test spreads them out before
    // it turns the trail on.
    for (auto& p : f.trail) p = {300, 0, 300};
    f.drawTrail = false;
    return f;
  }

  // Renders `f` with `s` and loads the snapshot.
  Picture render(const SceneConstants& s, const FrameContent& f, const char* name) {
    WindowViewOptions o;
    o.offscreen = true;
    auto view = createWindowView(o);
    std::string error;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a Picture. After a failure the remaining steps still run.
    EXPECT_TRUE(view->open(s, &error)) << error;
    const std::string path = dir_ + "/" + name + ".png";
    view->present(f);
    EXPECT_TRUE(view->saveSnapshot(path));
    view->close();
    Picture p;
    EXPECT_TRUE(p.load(path, &error)) << error;
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    return p;
  }

  // Must stay declared before dir_, which is initialised from it.
  testsupport::TempDir tmp_{"viewtest"};
  const std::string dir_ = tmp_.path();
};

TEST_F(WindowViewTest, RoomFacesAxesAndArmWhereTheyBelong) {
  const Picture p = render(scene(), frame(), "room");
  // Bottom middle looks at the floor, the top corners at the walls; all unlit, exact colours.
  EXPECT_TRUE(p.is(320, 470, 0, 100, 100)) << "floor";
  EXPECT_TRUE(p.is(5, 5, 100, 100, 0) || p.is(5, 5, 100, 0, 100)) << "wall, top left";
  EXPECT_TRUE(p.is(634, 5, 100, 100, 0) || p.is(634, 5, 100, 0, 100)) << "wall, top right";
  // The counts cover all 307200 pixels, so the floor needs about 6.5 percent of the picture and
  // each wall colour about 1.6 percent.
  int floor = p.count(0, 0, 640, 480, [](const std::uint8_t* c) { return c[0] == 0 && c[1] == 100 && c[2] == 100; });
  int xWall = p.count(0, 0, 640, 480, [](const std::uint8_t* c) { return c[0] == 100 && c[1] == 0 && c[2] == 100; });
  int yWall = p.count(0, 0, 640, 480, [](const std::uint8_t* c) { return c[0] == 100 && c[1] == 100 && c[2] == 0; });
  EXPECT_GT(floor, 20000);
  EXPECT_GT(xWall, 5000);
  EXPECT_GT(yWall, 5000);
  // The axis lines: pure red, green and blue pixels.
  auto pure = [&](int r, int g, int b) {
    return p.count(0, 0, 640, 480, [&](const std::uint8_t* c) { return c[0] == r && c[1] == g && c[2] == b; });
  };
  EXPECT_GT(pure(255, 0, 0), 50);
  EXPECT_GT(pure(0, 255, 0), 50);
  EXPECT_GT(pure(0, 0, 255), 50);
  // The robot's +y axis (green) runs to the right of the picture from the base.
  int greenLeft = 0, greenRight = 0;
  // Splits the pure green pixels at column 320. With 60 of them on the left, more than 240 are
  // needed on the right.
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x)
      if (p.is(x, y, 0, 255, 0)) (x < 320 ? greenLeft : greenRight)++;
  EXPECT_GT(greenRight, greenLeft * 4);
  // Lit meshes: orange column in the middle, the blue block placed on the robot's +y side (right).
  auto orange = [](const std::uint8_t* c) { return c[0] > 80 && c[0] > c[1] + 30 && c[1] > c[2] + 10; };
  // Red above 0 keeps out the blue axis line: its (0, 0, 255) would pass the other three
  // conditions.
  auto blue = [](const std::uint8_t* c) { return c[0] > 0 && c[2] > 80 && c[2] > c[0] + 40 && c[2] > c[1] + 10; };
  EXPECT_GT(p.count(250, 100, 390, 400, orange), 2000);
  EXPECT_GT(p.count(320, 0, 640, 480, blue), 1500);
  EXPECT_LT(p.count(0, 0, 320, 480, blue), 100);
}

TEST_F(WindowViewTest, PanelsTextsAndAlarmLines) {
  FrameContent f = frame();
  // Boxes are left, top, right, bottom, with right and bottom just outside the box: column 149 is
  // filled and column 150 shows the room. Line positions count from the picture's corner and not
  // from the box, hence x = 440 in the second panel.
  f.panels = {{{0, 0, 150, 80},
               {{0, 0, "手先位置"}, {0, 20, " x:365.00[mm]"}, {0, 40, " y:0.00[mm]"}, {0, 60, " z:645.00[mm]"}}},
              {{440, 0, 640, 140}, {{440, 0, "関節値"}, {440, 20, " Joint1:0.00[deg]"}}}};
  // The two pictures differ only in the alarm lines, so whatever changes between them comes from
  // those lines.
  const Picture quiet = render(scene(), f, "panels");
  f.alarmLines = {{0, 400, "AlarmError1:"}, {0, 440, "　全軸サーボがOFFです。"}};
  const Picture alarm = render(scene(), f, "alarm");

  for (const Picture* p : {&quiet, &alarm}) {
    // Filled boxes: every pixel black or text-grey (white coverage on black).
    auto grey = [](const std::uint8_t* c) { return c[0] == c[1] && c[1] == c[2]; };
    // The count has to equal the whole area, 12000 pixels here and 28000 in the next line, so a
    // single coloured pixel fails the test.
    EXPECT_EQ(p->count(0, 0, 150, 80, grey), 150 * 80);
    EXPECT_EQ(p->count(440, 0, 640, 140, grey), 200 * 140);
    EXPECT_GT(p->count(0, 0, 150, 20, testing::isWhiteish), 60) << "heading of the hand panel";
    EXPECT_GT(p->count(0, 20, 150, 80, testing::isWhiteish), 100) << "values of the hand panel";
    EXPECT_GT(p->count(440, 0, 640, 20, testing::isWhiteish), 40) << "heading of the joint panel";
    // More than 3999 of 4000 pixels means all of them.
    EXPECT_GT(p->count(440, 120, 640, 140, testing::isBlack), 200 * 20 - 1) << "empty last row";
    // Box edges are exact: just outside them, the room.
    EXPECT_FALSE(testing::isBlack(p->at(150, 40)));
    EXPECT_FALSE(testing::isBlack(p->at(439, 40)));
    EXPECT_FALSE(testing::isBlack(p->at(500, 140)));
  }
  // Red text pixels that the alarm lines add (the red axis line is red in both).
  auto addedRed = [&](int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += testing::isAlarmRed(alarm.at(x, y)) && !testing::isAlarmRed(quiet.at(x, y));
    return n;
  };
  EXPECT_GT(addedRed(0, 400, 300, 432), 150) << "first alarm line";
  EXPECT_GT(addedRed(30, 440, 640, 475), 400) << "second alarm line";
  // The second line starts with an ideographic space: nothing added in its first 28 pixels.
  EXPECT_EQ(addedRed(0, 441, 28, 475), 0);
  // Stops at row 395, five rows above the first alarm line, so a glyph edge slightly over its line
  // does not count.
  EXPECT_EQ(quiet.differing(alarm, 0, 0, 640, 395), 0) << "alarm lines change nothing else";
}

TEST_F(WindowViewTest, TrailSpheresOnlyWhenAsked) {
  FrameContent f = frame();
  // Neighbouring points lie 2 apart in x, which draws the spheres out into a strip.
  for (int i = 0; i < kTrailLength; ++i) f.trail[i] = {static_cast<float>(200 + 2 * i), -200.0f, 200.0f};
  const Picture off = render(scene(), f, "notrail");
  f.drawTrail = true;
  const Picture on = render(scene(), f, "trail");
  EXPECT_EQ(off.count(0, 0, 640, 480, testing::isYellow), 0);
  EXPECT_GT(on.count(0, 0, 640, 480, testing::isYellow), 100);
  // The frame still asks for the trail here; a scene without one must win over it.
  SceneConstants noTrail = scene();
  noTrail.trail = false;
  EXPECT_EQ(render(noTrail, f, "modelwithout").count(0, 0, 640, 480, testing::isYellow), 0);
}

TEST_F(WindowViewTest, MissingOrBrokenMeshLeavesOnlyThatMeshOut) {
  const Picture both = render(scene(), frame(), "both");
  SceneConstants s = scene();
  s.meshes[1].file = dir_ + "/absent.mqo";
  const Picture missing = render(s, frame(), "missing");
  // Announces 99999 vertices and ends after two numbers of the first, so the reader runs out of
  // text in the middle of a vertex.
  std::ofstream(dir_ + "/broken.mqo")
      << "Metasequoia Document\nFormat Text Ver 1.0\nObject \"x\" {\nvertex 99999 {\n1 2";
  s.meshes[1].file = dir_ + "/broken.mqo";
  const Picture broken = render(s, frame(), "broken");
  // Removes the block itself, the mesh that the two pictures before could not load. This picture
  // is the reference for the comparisons below.
  s.meshes.pop_back();
  const Picture without = render(s, frame(), "without");
  // Shows that the block is visible when it loads. Without this, the equal pictures below would
  // prove nothing.
  EXPECT_GT(both.differing(missing), 1500);
  EXPECT_EQ(missing.differing(without), 0);
  EXPECT_EQ(broken.differing(without), 0);
  // An unplaceable slot (its placement is not in the frame) is not drawn either.
  s = scene();
  // The frame has a single placement, index 0, so 5 is out of range.
  s.meshes[1].placement = 5;
  EXPECT_EQ(render(s, frame(), "unplaced").differing(without), 0);
}

TEST_F(WindowViewTest, CameraAnglesTurnThePicture) {
  const Picture a = render(scene(), frame(), "cam0");
  FrameContent f = frame();
  // Ten times the step that the redraw test uses, so that a large part of the picture changes.
  f.cameraAzimuth += 0.02618 * 10;
  const Picture b = render(scene(), f, "cam1");
  EXPECT_GT(a.differing(b), 20000);
  // Just below the floor the floor is seen from underneath: still its colour, both sides visible.
  f = frame();
  f.cameraElevation = -0.02;
  // Placements and meshes both go, which leaves the bare room with no box in front of the floor.
  f.placements.clear();
  SceneConstants s = scene();
  s.meshes.clear();
  const Picture under = render(s, f, "under");
  EXPECT_GT(under.count(0, 0, 640, 480, [](const std::uint8_t* c) { return c[0] == 0 && c[1] == 100 && c[2] == 100; }),
            10000);
}

// Two views, opened one after the other, must agree in every pixel. Other tests here expect a
// difference of exactly 0 between separate renders and rely on this.
TEST_F(WindowViewTest, SameFrameSamePixels) {
  const Picture a = render(scene(), frame(), "same1");
  const Picture b = render(scene(), frame(), "same2");
  EXPECT_EQ(a.differing(b), 0);
}

TEST_F(WindowViewTest, AFrameEqualToTheOneShownIsNotRenderedAgain) {
  long rendered = 0;
  WindowViewOptions o;
  o.offscreen = true;
  // The view counts its renders through this pointer, so the counter must outlive the view. It is
  // declared first and is therefore destroyed last.
  o.renderedFrames = &rendered;
  auto view = createWindowView(o);
  std::string error;
  ASSERT_TRUE(view->open(scene(), &error)) << error;
  FrameContent base = frame();
  base.panels = {Panel{{0, 0, 150, 40}, {{0, 0, "手先位置"}, {0, 20, " x:300.00[mm]"}}}};
  base.alarmLines = {{0, 400, "AlarmError1:"}};
  view->present(base);
  ASSERT_TRUE(view->saveSnapshot(dir_ + "/first.png"));
  for (int i = 0; i < 5; ++i) view->present(base);
  // One present before the snapshot and five after it make a single render, and saving the picture
  // adds none.
  EXPECT_EQ(rendered, 1);
  // The snapshot of the unchanged frame is the same picture.
  ASSERT_TRUE(view->saveSnapshot(dir_ + "/again.png"));
  Picture first, again;
  ASSERT_TRUE(first.load(dir_ + "/first.png", &error)) << error;
  ASSERT_TRUE(again.load(dir_ + "/again.png", &error)) << error;
  EXPECT_EQ(first.differing(again), 0);

  // Any change of what a frame shows is drawn.
  const std::vector<std::pair<const char*, std::function<void(FrameContent&)>>> changes = {
      {"azimuth", [](FrameContent& f) { f.cameraAzimuth += 0.02618; }},
      {"elevation", [](FrameContent& f) { f.cameraElevation -= 0.02618; }},
      {"placement", [](FrameContent& f) { f.placements[0][3] += 1; }},
      {"trail point", [](FrameContent& f) { f.trail[17].z += 1; }},
      {"trail shown", [](FrameContent& f) { f.drawTrail = !f.drawTrail; }},
      {"text size", [](FrameContent& f) { f.textSize = 16; }},
      {"panel text", [](FrameContent& f) { f.panels[0].lines[1].text = " x:300.01[mm]"; }},
      {"panel line place", [](FrameContent& f) { f.panels[0].lines[1].y += 1; }},
      {"panel box", [](FrameContent& f) { f.panels[0].box.right += 1; }},
      {"panel added", [](FrameContent& f) { f.panels.push_back(f.panels[0]); }},
      {"alarm text", [](FrameContent& f) { f.alarmLines[0].text = "AlarmError2:"; }},
      {"alarm cleared", [](FrameContent& f) { f.alarmLines.clear(); }},
  };
  long expected = 1;
  // Each change takes three presents and two renders: the changed frame is drawn, its repeat is
  // skipped, and the base is drawn again. The count is 3 after the first change and 25 after all
  // twelve. Going back to the base keeps each change apart from the one before. A moved trail
  // point counts too, although the base has the trail switched off.
  for (const auto& [name, change] : changes) {
    FrameContent f = base;
    change(f);
    view->present(f);
    view->present(f);
    EXPECT_EQ(rendered, ++expected) << name << ": drawn once";
    view->present(base);
    EXPECT_EQ(rendered, ++expected) << name << ": and back";
  }
  view->close();
}

TEST_F(WindowViewTest, SnapshotNeedsAFrameAndAWritablePlace) {
  WindowViewOptions o;
  o.offscreen = true;
  auto view = createWindowView(o);
  std::string error;
  ASSERT_TRUE(view->open(scene(), &error)) << error;
  EXPECT_FALSE(view->saveSnapshot(dir_ + "/early.png"));
  view->present(frame());
  // Missing folders are not created. The next save shows that a failed one leaves the view usable.
  EXPECT_FALSE(view->saveSnapshot(dir_ + "/no/such/dir/x.png"));
  EXPECT_TRUE(view->saveSnapshot(dir_ + "/ok.png"));
  KeyState keys;
  // Starts from a value other than 0, so the loop below proves that readKeys overwrites all 256
  // entries even without a window.
  keys.fill(7);
  view->readKeys(keys);
  for (int k = 0; k < 256; ++k) EXPECT_EQ(keys[k], 0) << k;
  view->close();
  view->close();  // twice is harmless
}

TEST_F(WindowViewTest, WindowedViewNeedsADisplay) {
  const char* display = std::getenv("DISPLAY");
  // Copied before unsetenv, after which the pointer from getenv should no longer be read.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedWayland = wayland ? wayland : "";
  // Both variables go, since on a desktop machine either one could let a window open.
  unsetenv("WAYLAND_DISPLAY");
  auto view = createWindowView(WindowViewOptions{});
  std::string error;
  EXPECT_FALSE(view->open(scene(), &error));
  EXPECT_NE(error.find("display"), std::string::npos) << error;
  // Restored only if it was set before, so an unset variable does not come back as an empty one.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

}  // namespace
}  // namespace corvena
