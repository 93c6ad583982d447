/*
 * Pins down how Metasequoia text becomes a flat triangle mesh: parseMqo resolves materials, splits
 * faces into fans, gives each corner a normal and groups the triangles into one batch per
 * material. The tests feed it documents built as strings, while loadMqoFile takes the same text
 * from disk. A failed call has to return false, put a reason in the error string and leave the
 * mesh empty, even when the caller passes in a mesh that already holds data.
 */
#include "MqoLoader.h"
#include "corvena/testsupport/Support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace corvena {
namespace {

// The parser wants these lines before any chunk. There is no Eof here, so a document built on this
// header has to add its own.
const std::string kHeader = "Metasequoia Document\nFormat Text Ver 1.0\n\n";

// A unit square in z = 0 (one quad) plus a triangle, with two materials.
const std::string kGood = kHeader +
                          "Scene {\n\tpos 0 0 1500\n\tamb 0.25 0.25 0.25\n}\n"
                          "Material 2 {\n"
                          "\t\"grey\" shader(3) col(0.500 0.500 0.500 1.000) dif(0.800) amb(0.600) emi(0.000) "
                          "spc(0.100) power(5.00)\n"
                          "\t\"orange\" col(1.000 0.500 0.000 1.000) dif(1.000) amb(0.500) emi(0.100) spc(0.000) "
                          "power(30.00) tex(\"a (b).png\")\n"
                          "}\n"
                          "Object \"plate\" {\n"
                          "\tdepth 0\n\tfolding 0\n\tscale 1 1 1\n\tvisible 15\n\tshading 0\n\tfacet 59.5\n"
                          "\tvertex 5 {\n"
                          "\t\t0.0000 0.0000 0.0000\n\t\t10.0000 0.0000 0.0000\n\t\t10.0000 10.0000 0.0000\n"
                          "\t\t0.0000 10.0000 0.0000\n\t\t5.0000 5.0000 20.0000\n"
                          "\t}\n"
                          "\tvertexattr {\n\t\tuid {\n\t\t\t1\n\t\t}\n\t}\n"
                          "\tface 2 {\n"
                          "\t\t4 V(0 3 2 1) M(0) UV(0 0 0 1 1 1 1 0)\n"
                          "\t\t3 V(0 1 4) M(1)\n"
                          "\t}\n"
                          "}\n"
                          "Eof\n";

TEST(MqoLoader, ReadsMaterialsAndSplitsQuads) {
  MeshData mesh;
  std::string error;
  // Two parts of this document are there to be passed over: the tex value with parentheses inside
  // its quotes, and the nested vertexattr chunk between the vertices and the faces. Neither may
  // end its surrounding block early.
  ASSERT_TRUE(parseMqo(kGood, mesh, &error)) << error;
  ASSERT_EQ(mesh.materials.size(), 2u);  // no default needed
  EXPECT_EQ(mesh.materials[0].name, "grey");
  EXPECT_FLOAT_EQ(mesh.materials[0].color[0], 0.5f);
  EXPECT_FLOAT_EQ(mesh.materials[0].specular, 0.1f);
  EXPECT_FLOAT_EQ(mesh.materials[1].color[1], 0.5f);
  EXPECT_FLOAT_EQ(mesh.materials[1].emissive, 0.1f);
  EXPECT_FLOAT_EQ(mesh.materials[1].power, 30.0f);
  EXPECT_EQ(mesh.objects, 1u);
  ASSERT_EQ(mesh.vertices.size(), 9u);  // quad -> 2 triangles, + 1
  // A batch is a run in the flat vertex array: the quad fills slots 0 to 5 and the triangle slots
  // 6 to 8.
  ASSERT_EQ(mesh.batches.size(), 2u);
  EXPECT_EQ(mesh.batches[0].material, 0);
  EXPECT_EQ(mesh.batches[0].count, 6u);
  EXPECT_EQ(mesh.batches[1].material, 1);
  EXPECT_EQ(mesh.batches[1].first, 6u);
  EXPECT_EQ(mesh.batches[1].count, 3u);
  // The quad lists its corners clockwise seen from +z: its front faces +z.
  for (int i = 0; i < 6; ++i) {
    // The right-hand cross product of the first two edges, (0, 10, 0) and (10, 10, 0), has z =
    // -100, so the loader's normal is the reverse of that product.
    EXPECT_NEAR(mesh.vertices[i].normal.z, 1.0f, 1e-6) << i;
    EXPECT_FLOAT_EQ(mesh.vertices[i].position.z, 0.0f);
  }
  // Triangles of the quad cover the four corners.
  EXPECT_EQ(mesh.vertices[0].position, (Vec3f{0, 0, 0}));
  // The quad V(0 3 2 1) is fanned from its first corner into 0 3 2 and 0 2 1. Slot 1 therefore
  // holds file vertex 3, and slot 5 holds file vertex 1.
  EXPECT_EQ(mesh.vertices[1].position, (Vec3f{0, 10, 0}));
  EXPECT_EQ(mesh.vertices[2].position, (Vec3f{10, 10, 0}));
  EXPECT_EQ(mesh.vertices[5].position, (Vec3f{10, 0, 0}));
}

// Builds a cube from -1 to 1 on each axis, with 8 shared vertices and 6 quads listed clockwise as
// seen from outside. An empty materialRef leaves the faces without M, and a given one needs its
// leading space, since it is appended right after V(...).
std::string cube(int shading, const std::string& materialRef) {
  return kHeader + "Material 1 {\n\"m\" col(1 0 0 1)\n}\n" + "Object \"cube\" {\n\tshading " + std::to_string(shading) +
         "\n\tfacet 59.5\n"
         "\tvertex 8 {\n"
         "-1 -1 -1\n1 -1 -1\n1 1 -1\n-1 1 -1\n-1 -1 1\n1 -1 1\n1 1 1\n-1 1 1\n"
         "\t}\n\tface 6 {\n"
         "4 V(0 1 2 3)" +
         materialRef + "\n4 V(4 7 6 5)" + materialRef + "\n4 V(0 4 5 1)" + materialRef + "\n4 V(1 5 6 2)" +
         materialRef + "\n4 V(2 6 7 3)" + materialRef + "\n4 V(3 7 4 0)" + materialRef + "\n\t}\n}\nEof\n";
}

TEST(MqoLoader, CubeFacesPointOutwardAndSharpEdgesStayFlat) {
  // Both shading modes must give the same normals here: 0 is flat anyway, and 1 may only smooth
  // edges within the facet angle.
  for (int shading : {0, 1}) {
    MeshData mesh;
    std::string error;
    ASSERT_TRUE(parseMqo(cube(shading, " M(0)"), mesh, &error)) << error;
    ASSERT_EQ(mesh.vertices.size(), 36u);
    for (std::size_t t = 0; t < 12; ++t) {
      Vec3f c{0, 0, 0};
      for (int k = 0; k < 3; ++k) {
        const Vec3f& p = mesh.vertices[t * 3 + k].position;
        // The centroid serves as the outward direction because the cube is centred on the origin.
        // Triangle 0 1 2 of the first face has its centroid at (1/3, -1/3, -1); with the normal
        // (0, 0, -1) the dot product is 1, and a flipped normal would give -1.
        c = c + Vec3f{p.x / 3, p.y / 3, p.z / 3};
      }
      for (int k = 0; k < 3; ++k) {
        const auto& n = mesh.vertices[t * 3 + k].normal;
        // 90 degree edges exceed the 59.5 degree facet: each corner keeps its face normal.
        EXPECT_GT(dot(n, c), 0.6f) << "outward, triangle " << t;
        // A unit normal has absolute parts that add up to 1 only when it lies along an axis.
        // Averaging three cube faces at a corner would give about 1.73.
        EXPECT_NEAR(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f, 1e-5);
      }
    }
  }
}

TEST(MqoLoader, SmoothShadingAveragesAcrossShallowEdges) {
  // Two faces folded by 20 degrees share an edge: smoothed normals meet in the middle.
  const std::string doc = kHeader +
                          "Object \"fold\" {\nshading 1\nfacet 59.5\nvertex 6 {\n"
                          "-10 0 0\n0 0 0\n0 10 0\n-10 10 0\n9.3969 0 3.4202\n9.3969 10 3.4202\n}\n"
                          "face 2 {\n4 V(0 3 2 1)\n4 V(1 2 5 4)\n}\n}\nEof\n";
  MeshData mesh;
  std::string error;
  ASSERT_TRUE(parseMqo(doc, mesh, &error)) << error;
  ASSERT_EQ(mesh.materials.size(), 1u);  // the default material
  EXPECT_EQ(mesh.materials[0].name, "(default)");
  // Without this flag the test would pass with nothing checked if no vertex lay on the fold line.
  bool foundShared = false;
  for (const MeshVertex& v : mesh.vertices) {
    if (v.position.x == 0 && v.position.z == 0) {
      foundShared = true;
      // The flat face has normal (0, 0, 1) and the tilted one (-sin 20, 0, cos 20), so their
      // average points along (-sin 10, 0, cos 10). Both faces are 10 by 10, so weighting by area
      // would not change the result.
      EXPECT_NEAR(v.normal.x, -std::sin(10 * M_PI / 180), 1e-4);
      EXPECT_NEAR(v.normal.z, std::cos(10 * M_PI / 180), 1e-4);
    }
  }
  EXPECT_TRUE(foundShared);
}

// The shown object has no visible line and still counts, so a missing value means visible. Its
// two-corner face is dropped without an error.
TEST(MqoLoader, SkipsHiddenObjectsLinesAndUnknownMaterials) {
  const std::string doc = kHeader +
                          "Material 1 {\n\"m\" col(0 1 0 1)\n}\n"
                          "Object \"hidden\" {\nvisible 0\nvertex 3 {\n0 0 0\n1 0 0\n0 1 0\n}\nface 1 {\n3 V(0 1 2) "
                          "M(0)\n}\n}\n"
                          "Object \"shown\" {\nvertex 4 {\n0 0 0\n1 0 0\n0 1 0\n5 5 5\n}\n"
                          "face 3 {\n2 V(0 3)\n3 V(0 1 2) M(7)\n5 V(0 1 3 2 0) M(0)\n}\n}\nEof\n";
  MeshData mesh;
  std::string error;
  ASSERT_TRUE(parseMqo(doc, mesh, &error)) << error;
  EXPECT_EQ(mesh.objects, 1u);
  ASSERT_EQ(mesh.materials.size(), 2u);  // "m" + default for M(7)
  ASSERT_EQ(mesh.batches.size(), 2u);
  // Batches follow the material index, not the file order: the M(7) triangle is listed before the
  // pentagon, but its default material comes after "m".
  EXPECT_EQ(mesh.batches[0].material, 0);
  EXPECT_EQ(mesh.batches[0].count, 9u);  // pentagon fan: 3 triangles
  EXPECT_EQ(mesh.batches[1].material, 1);
  EXPECT_EQ(mesh.batches[1].count, 3u);
}

TEST(MqoLoader, AcceptsCrLfAndAnEmptyDocument) {
  std::string crlf;
  for (char c : kGood) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  MeshData mesh;
  std::string error;
  ASSERT_TRUE(parseMqo(crlf, mesh, &error)) << error;
  EXPECT_EQ(mesh.vertices.size(), 9u);
  // The mesh still holds the nine vertices of the parse before, so a successful parse has to clear
  // old content too.
  ASSERT_TRUE(parseMqo(kHeader + "Eof\n", mesh, &error)) << error;
  EXPECT_TRUE(mesh.vertices.empty());
}

struct BrokenCase {
  const char* name;
  std::string text;
  const char* reason;  // part of the error message
};

// Closes the object and adds Eof, so that the fault in the body is the only one and the expected
// reason is not masked by a missing end.
std::string object(const std::string& body) { return kHeader + "Object \"o\" {\n" + body + "}\nEof\n"; }

TEST(MqoLoader, RejectsBrokenDocumentsWithAReason) {
  // Valid indices for these vertices are 0 to 2, which makes 3 the first one out of range.
  const std::string tri = "vertex 3 {\n0 0 0\n1 0 0\n0 1 0\n}\n";
  // The huge counts come with few or no entries, yet the expected reason is the limit and not a
  // count mismatch: the declared number has to be judged first. 4000000000 also exceeds a signed
  // 32-bit integer, and 999999999999 an unsigned one.
  const std::vector<BrokenCase> cases = {
      {"empty", "", "not a Metasequoia document"},
      {"random words", "hello world\n", "not a Metasequoia document"},
      {"compressed format", "Metasequoia Document\nFormat Compress Ver 1.0\n", "unsupported format"},
      {"no Eof", kHeader, "missing Eof"},
      {"truncated object", kGood.substr(0, kGood.find("\tface")), "unexpected end of file"},
      {"truncated vertex line", kGood.substr(0, kGood.find("10.0000 10.0000")), "unexpected end of file"},
      {"vertex count too small", object("vertex 2 {\n0 0 0\n1 0 0\n0 1 0\n}\n"), "more vertices than declared"},
      {"vertex count too big", object("vertex 4 {\n0 0 0\n1 0 0\n0 1 0\n}\n"), "vertex count does not match"},
      {"huge vertex count", object("vertex 999999999999 {\n0 0 0\n}\n"), "too many vertices"},
      {"negative vertex count", object("vertex -3 {\n}\n"), "bad vertex count"},
      {"huge face count", object(tri + "face 4000000000 {\n}\n"), "too many faces"},
      {"bad coordinate", object("vertex 1 {\n0 x 0\n}\n"), "bad vertex coordinate"},
      {"nan coordinate", object("vertex 1 {\n0 nan 0\n}\n"), "bad vertex coordinate"},
      {"two coordinates", object("vertex 1 {\n0 0\n}\n"), "bad vertex coordinate"},
      {"four coordinates", object("vertex 1 {\n0 0 0 0\n}\n"), "extra values"},
      {"index out of range", object(tri + "face 1 {\n3 V(0 1 3)\n}\n"), "out of range"},
      {"negative index", object(tri + "face 1 {\n3 V(0 -1 2)\n}\n"), "out of range"},
      {"too few indices", object(tri + "face 1 {\n3 V(0 1)\n}\n"), "bad face vertex index"},
      {"too many indices", object(tri + "face 1 {\n3 V(0 1 2 0)\n}\n"), "more face vertex indices"},
      {"no V", object(tri + "face 1 {\n3 M(0)\n}\n"), "face without V"},
      {"open parenthesis", object(tri + "face 1 {\n3 V(0 1 2\n}\n"), "malformed face"},
      {"huge corner count", object(tri + "face 1 {\n100000 V(0 1 2)\n}\n"), "too many corners"},
      {"faces before vertices", object("face 0 {\n}\n" + tri), "face chunk before"},
      {"binary vertices", object("BVertex 1 {\nVector 1 [12]\n}\n"), "binary vertex"},
      {"bad material value", kHeader + "Material 1 {\n\"m\" col(1 1 1)\n}\nEof\n", "bad value in col"},
      {"material count mismatch", kHeader + "Material 2 {\n\"m\" col(1 1 1 1)\n}\nEof\n", "material count"},
      {"huge material count", kHeader + "Material 99999999 {\n}\nEof\n", "too many materials"},
      {"stray brace", kHeader + "}\nEof\n", "unbalanced"},
      {"unterminated chunk", kHeader + "Scene {\npos 0 0 0\n", "unexpected end of file"},
  };
  for (const BrokenCase& c : cases) {
    MeshData mesh;
    // A leftover value that the failing parse must reset; a fresh mesh would pass the check below
    // even if nothing were cleared.
    mesh.objects = 42;
    std::string error;
    EXPECT_FALSE(parseMqo(c.text, mesh, &error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find("line "), std::string::npos) << c.name << ": " << error;
    EXPECT_TRUE(mesh.vertices.empty() && mesh.materials.empty() && mesh.objects == 0) << c.name;
  }
}

// Limits are inclusive and apply to what the file declares: the cube's 8 vertices pass a limit of
// 8, although its 12 triangles expand to 36 mesh vertices.
TEST(MqoLoader, LimitsBoundWhatADocumentMayAsk) {
  MqoLimits tight;
  tight.maxVertices = 8;
  tight.maxTriangles = 11;
  MeshData mesh;
  std::string error;
  EXPECT_TRUE(parseMqo(cube(1, ""), mesh, &error, MqoLimits{})) << error;
  EXPECT_FALSE(parseMqo(cube(1, ""), mesh, &error, tight));  // 12 triangles
  EXPECT_NE(error.find("too many faces"), std::string::npos) << error;
  tight.maxTriangles = 12;
  EXPECT_TRUE(parseMqo(cube(1, ""), mesh, &error, tight)) << error;
  tight.maxVertices = 7;
  EXPECT_FALSE(parseMqo(cube(1, ""), mesh, &error, tight));
  EXPECT_NE(error.find("too many vertices"), std::string::npos) << error;
}

TEST(MqoLoader, SurvivesRandomBytesAndEveryTruncation) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 300; ++round) {
    std::string junk(rng() % 400, '\0');
    for (char& c : junk) c = static_cast<char>(rng());
    // Every third input gets a valid header, so the random bytes reach the chunk parser instead of
    // stopping at the format check. The fixed seed repeats the same inputs on each run.
    if (round % 3 == 0) junk = kHeader + junk;
    MeshData mesh;
    std::string error;
    parseMqo(junk, mesh, &error);  // must simply return
  }
  // The longest prefix tried ends in "Eo". A document that ends in "Eof" without a newline is left
  // out, so this loop does not settle whether that parses.
  for (std::size_t n = 0; n + 1 < kGood.size(); ++n) {  // all but the final newline
    MeshData mesh;
    std::string error;
    const bool ok = parseMqo(kGood.substr(0, n), mesh, &error);
    EXPECT_FALSE(ok) << "truncated at " << n;  // Eof is missing until the very end
  }
}

TEST(MqoLoader, FileLoaderReportsMissingAndOversizedFiles) {
  MeshData mesh;
  std::string error;
  EXPECT_FALSE(loadMqoFile("/nonexistent/dir/local3.mqo", mesh, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

  const testsupport::TempDir dir("mqotest");
  const std::string path = dir.file("plate.mqo");
  testsupport::writeFile(path, kGood);
  ASSERT_TRUE(loadMqoFile(path, mesh, &error)) << error;
  EXPECT_EQ(mesh.vertices.size(), 9u);
  MqoLimits small;
  small.maxFileBytes = 100;
  // The mesh is still filled from the load above, so the empty check below shows that a file
  // refused for its size clears it as well.
  EXPECT_FALSE(loadMqoFile(path, mesh, &error, small));
  EXPECT_NE(error.find("larger than"), std::string::npos) << error;
  EXPECT_TRUE(mesh.vertices.empty());
  EXPECT_FALSE(loadMqoFile(dir.path(), mesh, &error));  // a directory is not a mesh
}

}  // namespace
}  // namespace corvena
