/*
 * Tests reading a cell description, from a file on disk through readCellFile and from a string
 * through parseCell. Good input is checked field by field; bad input is checked by its message,
 * which has to point at the offending line. Mesh objects are covered too, with small STL and OBJ
 * files written into a temporary directory beside the cell file.
 */
#include "world/CellFile.h"

#include <gtest/gtest.h>

#include <corvena/testsupport/Support.h>

namespace corvena::world {
namespace {

using testsupport::TempDir;
using testsupport::writeFile;

// Uses each of the four shapes once and a second box as the workpiece. Only the table gives a
// rotation and a color, so the other objects also show that these keys may be left out.
const char* kGoodCell = R"(objects:
  - name: table
    shape: box
    size: [600, 800, 20]
    position: [400, 0, -10]
    rotation: [0, 0, 0]
    color: [160, 120, 80]
  - name: post
    shape: cylinder
    size: [30, 200]
    position: [0, 500, 100]
  - name: ball
    shape: sphere
    size: [25]
    position: [0, -500, 25]
  - name: fixture
    shape: mesh
    mesh: fixture.stl
    position: [300, -250, 0]
  - name: box1
    shape: box
    size: [40, 40, 40]
    position: [300, 100, 20]
    workpiece: true
self_collision: true
margin: 2
gripper:
  stroke: 60
  finger: [10, 20, 50]
  speed: 100
)";

// The smallest useful ASCII STL: one facet, hence three vertices once loaded.
const char* kTriangleStl =
    "solid t\n facet normal 0 0 1\n  outer loop\n   vertex 0 0 0\n   vertex 10 0 0\n"
    "   vertex 0 10 0\n  endloop\n endfacet\nendsolid t\n";

TEST(CellFile, ReadsEveryShapeWorkpiecesAndTheGripper) {
  TempDir dir;
  // Written before the cell is read, because the fixture's mesh is loaded as part of reading the
  // cell and is looked up in the same directory.
  writeFile(dir.file("fixture.stl"), kTriangleStl);
  writeFile(dir.file("cell.yaml"), kGoodCell);
  Cell cell;
  std::string error;
  ASSERT_TRUE(readCellFile(dir.file("cell.yaml"), cell, error)) << error;
  // An assert rather than an expect: the lines below index the objects and would run past the end
  // of a shorter list.
  ASSERT_EQ(cell.objects.size(), 5u);
  EXPECT_EQ(cell.objects[0].name, "table");
  EXPECT_EQ(cell.objects[0].shape, Shape::box);
  EXPECT_EQ(cell.objects[0].size, (std::array<double, 3>{600, 800, 20}));
  EXPECT_EQ(cell.objects[0].position, (std::array<double, 3>{400, 0, -10}));
  EXPECT_EQ(cell.objects[0].color, (std::array<unsigned char, 3>{160, 120, 80}));
  EXPECT_EQ(cell.objects[0].line, 2);
  EXPECT_EQ(cell.objects[1].shape, Shape::cylinder);
  // A cylinder gives two sizes; the second is its length.
  EXPECT_EQ(cell.objects[1].size[1], 200);
  EXPECT_EQ(cell.objects[2].shape, Shape::sphere);
  EXPECT_EQ(cell.objects[3].shape, Shape::mesh);
  EXPECT_EQ(cell.objects[3].mesh.vertices.size(), 3u);
  EXPECT_FALSE(cell.objects[3].workpiece);
  EXPECT_TRUE(cell.objects[4].workpiece);
  EXPECT_TRUE(cell.selfCollision);
  EXPECT_EQ(cell.margin, 2);
  ASSERT_TRUE(cell.gripper.has_value());
  EXPECT_EQ(cell.gripper->stroke, 60);
  EXPECT_EQ(cell.gripper->finger, (std::array<double, 3>{10, 20, 50}));
}

TEST(CellFile, DefaultsWithoutTheOptionalKeys) {
  Cell cell;
  std::string error;
  // The second argument is only a name here; no such file is opened for a cell without meshes.
  ASSERT_TRUE(
      parseCell("objects:\n  - {name: a, shape: sphere, size: [5], position: [0, 0, 0]}\n", "c.yaml", cell, error))
      << error;
  EXPECT_FALSE(cell.selfCollision);
  EXPECT_EQ(cell.margin, 0);
  EXPECT_FALSE(cell.gripper.has_value());
  EXPECT_EQ(cell.objects[0].rotationDeg, (std::array<double, 3>{0, 0, 0}));
}

// Each mistake names the file, the line and what is wrong.
TEST(CellFile, MistakesAreReportedWithFileAndLine) {
  // The expected text is the start of the message, not necessarily all of it.
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"objects:\n  - name: a\n    shape: box\n    sise: [1, 2, 3]\n    position: [0, 0, 0]\n",
       "c.yaml:4: unknown key 'sise' in an object (did you mean size?)"},
      {"objects: []\nself_colision: true\n",
       "c.yaml:2: unknown key 'self_colision' in the cell file (did you mean self_collision?)"},
      {"objects:\n  - name: a\n    shape: box\n    size: [1, 2]\n    position: [0, 0, 0]\n",
       "c.yaml:4: object a size takes 3 values, not 2"},
      {"objects:\n  - name: a\n    shape: sphere\n    size: [1]\n    position: [0, 0]\n",
       "c.yaml:5: object a position takes 3 values, not 2"},
      {"objects:\n  - {name: a, shape: sphere, size: [1], position: [0, 0, 0]}\n  - {name: a, shape: sphere, size: "
       "[1], "
       "position: [5, 0, 0]}\n",
       "c.yaml:3: duplicate object name 'a'"},
      {"objects:\n  - name: a\n    shape: mesh\n    mesh: missing.stl\n    position: [0, 0, 0]\n",
       "c.yaml:4: object a: mesh ./missing.stl cannot be opened"},
      {"objects:\n  - name: a\n    shape: sphere\n    size: [.nan]\n    position: [0, 0, 0]\n",
       "c.yaml:4: object a size must be finite, not '.nan'"},
      {"objects:\n  - name: a\n    shape: box\n    size: [1, 1, 1]\n    position: [0, .inf, 0]\n",
       "c.yaml:5: object a position must be finite, not '.inf'"},
      {"objects:\n  - name: a\n    shape: cone\n    size: [1]\n    position: [0, 0, 0]\n",
       "c.yaml:3: object a: unknown shape 'cone' (box, cylinder, sphere or mesh)"},
      {"objects:\n  - name: a b\n    shape: box\n",
       "c.yaml:2: object name 'a b' must be letters, digits, _ and - (at most 64)"},
      {"objects:\n  - {name: a, shape: box, size: [1, 1, 1], position: [0, 0, 0]}\nmargin: -1\n",
       "c.yaml:3: margin must not be negative"},
      {"objects: []\ngripper:\n  stroke: 60\n  fingers: [1, 2, 3]\n",
       "c.yaml:4: unknown key 'fingers' in gripper (did you mean finger?)"},
      {"objects:\n  - {name: a, shape: box, size: [1, 1, 1], position: [0, 0, 0], workpiece: maybe}\n",
       "c.yaml:2: object a workpiece must be true or false"},
      {"objects:\n  - name: a\n    shape: mesh\n    mesh: ../up.stl\n    position: [0, 0, 0]\n",
       "c.yaml:4: object a: mesh '../up.stl' must be a file name beside the cell file"},
      {"objects: [", "c.yaml:1: "},
  };
  for (const Case& c : cases) {
    // Fresh for each case, so neither objects nor a message can carry over from the one before.
    Cell cell;
    std::string error;
    EXPECT_FALSE(parseCell(c.text, "c.yaml", cell, error)) << c.text;
    // rfind with position 0 can match only at the very start, so this asks whether the message
    // begins with the expected text; an empty message gives npos and fails.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "got: " << error << "\nfor:\n" << c.text;
  }
}

TEST(CellFile, MeshFilesInBothFormatsAndBrokenOnes) {
  TempDir dir;
  writeFile(dir.file("quad.obj"), "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\nf 1 2 3 4\n");
  writeFile(dir.file("bad.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n");
  // Starts with "solid" and is too short to be binary, so it is parsed as ASCII without a mistake
  // and fails only for having no triangles.
  writeFile(dir.file("empty.stl"), "solid e\nendsolid e\n");
  const std::string cellText = "objects:\n  - {name: m, shape: mesh, mesh: MESH, position: [0, 0, 0]}\n";
  auto load = [&](const std::string& mesh, Cell& cell, std::string& error) {
    std::string text = cellText;
    // The search is case-sensitive, so it finds the placeholder and not the lower-case "mesh"
    // before it.
    text.replace(text.find("MESH"), 4, mesh);
    // cell.yaml itself is never written; its path only supplies the directory in which the mesh is
    // looked for.
    return parseCell(text, dir.file("cell.yaml"), cell, error);
  };
  Cell cell;
  std::string error;
  ASSERT_TRUE(load("quad.obj", cell, error)) << error;
  EXPECT_EQ(cell.objects[0].mesh.vertices.size(), 6u);  // two triangles of the fan
  EXPECT_FALSE(load("bad.obj", cell, error));
  EXPECT_NE(error.find(":2: object m: mesh " + dir.file("bad.obj") + ": line 4: face corner '9' names no vertex"),
            std::string::npos)
      << error;
  EXPECT_FALSE(load("empty.stl", cell, error));
  EXPECT_NE(error.find("no triangles"), std::string::npos) << error;
}

TEST(CellFile, AFileThatCannotBeReadSaysSo) {
  Cell cell;
  std::string error;
  EXPECT_FALSE(readCellFile("/nonexistent/cell.yaml", cell, error));
  // Nothing was parsed, so the message carries no line number.
  EXPECT_EQ(error, "/nonexistent/cell.yaml: cannot be opened");
}

}  // namespace
}  // namespace corvena::world
