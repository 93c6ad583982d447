/*
 * Loads a triangle mesh from disk into a flat vertex list in which each three consecutive vertices
 * form one triangle. readMeshFile picks the format from the extension, reads a bounded number of
 * bytes and hands them to one of three parsers, which append vertices and stop at the first
 * mistake with a short reason. It then puts the path before that reason and empties the list, so a
 * caller never sees a partly read mesh.
 */
#include "world/MeshFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

namespace corvena::world {

namespace {

constexpr std::size_t kMaxBytes = 32u << 20;
constexpr std::size_t kMaxTriangles = 1u << 20;

bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

bool binaryStl(const std::string& bytes, Triangles& out, std::string& error) {
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 80, 4);
  if (count > kMaxTriangles) {
    error = "more than " + std::to_string(kMaxTriangles) + " triangles";
    return false;
  }
  if (bytes.size() < 84 + std::size_t(count) * 50) {
    error = "binary STL shorter than its " + std::to_string(count) + " triangles";
    return false;
  }
  for (std::uint32_t t = 0; t < count; ++t) {
    // After the 80-byte header and 4-byte count, each 50-byte record holds a 12-byte normal, three
    // 12-byte vertices and 2 more bytes. Triangle 0 therefore has its vertices at byte 96,
    // triangle 1 at 146.
    const char* p = bytes.data() + 84 + std::size_t(t) * 50 + 12;  // skip the normal
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> v;
      // Copied rather than cast, since a record's offset need not be aligned for float.
      std::memcpy(v.data(), p + 12 * k, 12);
      if (!finite(v)) {
        error = "triangle " + std::to_string(t + 1) + " has a value that is not finite";
        return false;
      }
      out.vertices.push_back(v);
    }
  }
  return true;
}

bool asciiStl(const std::string& text, Triangles& out, std::string& error) {
  std::istringstream in(text);
  std::string word;
  int line = 0;
  std::string row;
  while (std::getline(in, row)) {
    ++line;
    std::istringstream r(row);
    // Only vertex lines count; facet, loop and solid lines are skipped without checking their
    // nesting, so triangles come purely from the order of the vertices.
    if (!(r >> word) || word != "vertex") continue;
    std::array<float, 3> v;
    if (!(r >> v[0] >> v[1] >> v[2]) || !finite(v)) {
      error = "line " + std::to_string(line) + ": a vertex needs three finite numbers";
      return false;
    }
    out.vertices.push_back(v);
    if (out.vertices.size() > 3 * kMaxTriangles) {
      error = "more than " + std::to_string(kMaxTriangles) + " triangles";
      return false;
    }
  }
  if (out.vertices.size() % 3 != 0) {
    error = "the vertices do not make whole triangles";
    return false;
  }
  return true;
}

bool obj(const std::string& text, Triangles& out, std::string& error) {
  std::vector<std::array<float, 3>> points;
  std::istringstream in(text);
  std::string row;
  int line = 0;
  while (std::getline(in, row)) {
    ++line;
    std::istringstream r(row);
    std::string word;
    if (!(r >> word)) continue;
    if (word == "v") {
      std::array<float, 3> v;
      if (!(r >> v[0] >> v[1] >> v[2]) || !finite(v)) {
        error = "line " + std::to_string(line) + ": a vertex needs three finite numbers";
        return false;
      }
      points.push_back(v);
    } else if (word == "f") {
      std::vector<long> corners;
      std::string c;
      while (r >> c) {
        // "i", "i/t", "i//n", "i/t/n"; negative indices count from the end.
        char* end = nullptr;
        // strtol stops at the first slash, so "7/2/5" gives 7; the texture and normal indices are
        // ignored.
        const long i = std::strtol(c.c_str(), &end, 10);
        const long n = static_cast<long>(points.size());
        // Becomes zero-based: with 4 points so far, 1 gives 0 and -1 gives 3. A face can only name
        // points defined above it.
        const long index = i < 0 ? n + i : i - 1;
        if (end == c.c_str() || i == 0 || index < 0 || index >= n) {
          error = "line " + std::to_string(line) + ": face corner '" + c + "' names no vertex";
          return false;
        }
        corners.push_back(index);
      }
      if (corners.size() < 3) {
        error = "line " + std::to_string(line) + ": a face needs three corners";
        return false;
      }
      // Corners a b c d give a b c and a c d: n corners make n - 2 triangles around the first one.
      for (std::size_t k = 1; k + 1 < corners.size(); ++k) {  // a fan
        out.vertices.push_back(points[corners[0]]);
        out.vertices.push_back(points[corners[k]]);
        out.vertices.push_back(points[corners[k + 1]]);
      }
      // Tested after each face rather than at the end, so the list stops growing soon after the
      // limit is passed.
      if (out.vertices.size() > 3 * kMaxTriangles) {
        error = "more than " + std::to_string(kMaxTriangles) + " triangles";
        return false;
      }
    }
  }
  return true;
}

std::string lowerExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  std::string e = dot == std::string::npos ? "" : path.substr(dot + 1);
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return e;
}

}  // namespace

bool readMeshFile(const std::string& path, Triangles& out, std::string& error) {
  out.vertices.clear();
  const std::string ext = lowerExtension(path);
  if (ext != "stl" && ext != "obj") {
    error = "mesh " + path + ": not an .stl or .obj file";
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "mesh " + path + " cannot be opened";
    return false;
  }
  std::string bytes;
  // The one extra byte tells a file of exactly the limit from a larger one without asking for its
  // size.
  bytes.resize(kMaxBytes + 1);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A shorter file ends the read early; gcount still gives the bytes that arrived.
  bytes.resize(static_cast<std::size_t>(f.gcount()));
  if (bytes.size() > kMaxBytes) {
    error = "mesh " + path + " is larger than 32 MiB";
    return false;
  }
  bool ok;
  std::string why;
  if (ext == "obj") {
    ok = obj(bytes, out, why);
  } else {
    // A binary STL's size follows from its count; an ASCII one starts with "solid".
    std::uint32_t count = 0;
    if (bytes.size() >= 84) std::memcpy(&count, bytes.data() + 80, 4);
    // The size test comes before the look at "solid" because a binary header may begin with that
    // word too.
    const bool binary = bytes.size() >= 84 && bytes.size() == 84 + std::size_t(count) * 50;
    // The last branch uses the comma operator to set the reason and yield false.
    ok = binary                              ? binaryStl(bytes, out, why)
         : bytes.compare(0, 5, "solid") == 0 ? asciiStl(bytes, out, why)
                                             : (why = "not an STL file", false);
  }
  if (ok && out.vertices.empty()) {
    why = "no triangles";
    ok = false;
  }
  if (!ok) {
    error = "mesh " + path + ": " + why;
    out.vertices.clear();
  }
  return ok;
}

}  // namespace corvena::world
