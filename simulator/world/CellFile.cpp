/*
 * Turns the YAML text of a cell file into a Cell and stops at the first mistake. readCellFile
 * loads the file up to a size limit and passes the text to parseCell, which checks the top-level
 * keys and calls a reader for each object and for the gripper. The readers throw at the offending
 * node, and parseCell turns that into one message with file and line. After a failure the Cell may
 * be partly filled, so use it only when the result is true.
 */
#include "world/CellFile.h"

#include <yaml-cpp/yaml.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "names/CloseNames.h"
#include "world/MeshFile.h"

namespace corvena::world {

namespace {

// 4194304 bytes. The message in readCellFile spells out 4 MiB, so change both together.
constexpr std::size_t kMaxFileBytes = 4u << 20;
constexpr std::size_t kMaxObjects = 4096;

// A mistake at a node: thrown and turned into "FILE:LINE: what" at the top.
struct Mistake {
  int line;
  std::string what;
};

// yaml-cpp counts lines from 0, editors from 1.
int lineOf(const YAML::Node& n) { return n.Mark().line + 1; }

// Being noreturn, it lets a function such as boolean() end in a call to fail without a return
// value.
[[noreturn]] void fail(const YAML::Node& n, const std::string& what) { throw Mistake{lineOf(n), what}; }

// Without this check a misspelt key would be ignored and its default kept: "colour" would leave an
// object grey.
void checkKeys(const YAML::Node& map, const std::vector<std::string>& known, const std::string& where) {
  for (const auto& entry : map) {
    const std::string key = entry.first.as<std::string>();
    bool found = false;
    for (const std::string& k : known) found = found || k == key;
    if (!found) {
      fail(entry.first, "unknown key '" + key + "' in " + where + names::didYouMean(names::closeNames(key, known)));
    }
  }
}

double number(const YAML::Node& n, const std::string& what) {
  if (!n.IsScalar()) fail(n, what + " must be a number");
  double v = 0;
  try {
    v = n.as<double>();
  } catch (const YAML::Exception&) {
    fail(n, what + " must be a number, not '" + n.Scalar() + "'");
  }
  // yaml-cpp also reads .inf and .nan as numbers. NaN would slip through the callers' range
  // checks, because a test such as x <= 0 is false for it.
  if (!std::isfinite(v)) fail(n, what + " must be finite, not '" + n.Scalar() + "'");
  return v;
}

bool boolean(const YAML::Node& n, const std::string& what) {
  try {
    // A list or map skips the conversion and a bad word makes it throw; both end at the same
    // message below.
    if (n.IsScalar()) return n.as<bool>();
  } catch (const YAML::Exception&) {
  }
  fail(n, what + " must be true or false");
}

// A list of exactly `count` finite numbers.
std::vector<double> numbers(const YAML::Node& n, std::size_t count, const std::string& what) {
  if (!n.IsSequence()) fail(n, what + " must be a list of " + std::to_string(count) + " numbers");
  // Callers index the result up to `count` without checking again, so the length must match
  // exactly.
  if (n.size() != count) {
    fail(n, what + " takes " + std::to_string(count) + (count == 1 ? " value" : " values") + ", not " +
                std::to_string(n.size()));
  }
  std::vector<double> out;
  for (const auto& v : n) out.push_back(number(v, what));
  return out;
}

bool validName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  // unsigned char, because isalnum is undefined for the negative values that a plain char can take
  // with non-ASCII text.
  for (unsigned char c : s) {
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

// "cells/a.yaml" gives "cells", "/a.yaml" gives "/", and a bare "a.yaml" gives ".".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

CellObject readObject(const YAML::Node& n, const std::string& folder) {
  if (!n.IsMap()) fail(n, "an object must be a map of keys");
  checkKeys(n, {"name", "shape", "size", "position", "rotation", "color", "mesh", "workpiece"}, "an object");
  CellObject o;
  o.line = lineOf(n);
  // On a const node, [] does not add a missing key but yields a node that tests as false. The name
  // is checked first because the later messages quote it.
  if (!n["name"]) fail(n, "an object needs a name");
  o.name = n["name"].Scalar();
  if (!validName(o.name)) fail(n["name"], "object name '" + o.name + "' must be letters, digits, _ and - (at most 64)");
  const std::string where = "object " + o.name;
  if (!n["shape"]) fail(n, where + " needs a shape (box, cylinder, sphere or mesh)");
  const std::string shape = n["shape"].Scalar();
  const std::vector<std::string> shapes{"box", "cylinder", "sphere", "mesh"};
  if (shape == "box") {
    o.shape = Shape::box;
  } else if (shape == "cylinder") {
    o.shape = Shape::cylinder;
  } else if (shape == "sphere") {
    o.shape = Shape::sphere;
  } else if (shape == "mesh") {
    o.shape = Shape::mesh;
  } else {
    fail(n["shape"], where + ": unknown shape '" + shape + "' (box, cylinder, sphere or mesh)" +
                         names::didYouMean(names::closeNames(shape, shapes)));
  }
  if (o.shape == Shape::mesh) {
    if (n["size"]) fail(n["size"], where + ": a mesh takes no size");
    if (!n["mesh"]) fail(n, where + " needs a mesh file");
    o.meshFile = n["mesh"].Scalar();
    // Takes a plain name and refuses "sub/part", "../part" and ".part".
    if (o.meshFile.empty() || o.meshFile.find('/') != std::string::npos || o.meshFile[0] == '.') {
      fail(n["mesh"], where + ": mesh '" + o.meshFile + "' must be a file name beside the cell file");
    }
    std::string error;
    // Loaded while parsing, so a bad mesh is reported at its line in the cell file.
    if (!readMeshFile(folder + "/" + o.meshFile, o.mesh, error)) fail(n["mesh"], where + ": " + error);
  } else {
    if (n["mesh"]) fail(n["mesh"], where + ": only a mesh object takes a mesh file");
    if (!n["size"]) fail(n, where + " needs a size");
    // The places a shape does not use stay 0: a sphere of radius 25 is stored as 25, 0, 0.
    const std::size_t count = o.shape == Shape::box ? 3 : o.shape == Shape::cylinder ? 2 : 1;
    const std::vector<double> size = numbers(n["size"], count, where + " size");
    for (std::size_t i = 0; i < count; ++i) {
      if (size[i] <= 0) fail(n["size"], where + " size values must be greater than 0");
      o.size[i] = size[i];
    }
  }
  if (!n["position"]) fail(n, where + " needs a position");
  const std::vector<double> p = numbers(n["position"], 3, where + " position");
  o.position = {p[0], p[1], p[2]};
  if (n["rotation"]) {
    const std::vector<double> r = numbers(n["rotation"], 3, where + " rotation");
    o.rotationDeg = {r[0], r[1], r[2]};
  }
  if (n["color"]) {
    const std::vector<double> c = numbers(n["color"], 3, where + " color");
    for (int i = 0; i < 3; ++i) {
      // The range is checked before rounding: 254.6 becomes 255, but 255.4 is refused. This also
      // keeps the cast within a byte.
      if (c[i] < 0 || c[i] > 255) fail(n["color"], where + " color values must be 0 to 255");
      o.color[i] = static_cast<unsigned char>(std::lround(c[i]));
    }
  }
  if (n["workpiece"]) o.workpiece = boolean(n["workpiece"], where + " workpiece");
  return o;
}

Gripper readGripper(const YAML::Node& n) {
  if (!n.IsMap()) fail(n, "gripper must be a map of keys");
  checkKeys(n, {"stroke", "finger", "speed"}, "gripper");
  // Keys left out keep the defaults of Gripper, so an empty map is a valid gripper.
  Gripper g;
  auto positive = [&](const YAML::Node& v, const std::string& what) {
    const double x = number(v, what);
    if (x <= 0) fail(v, what + " must be greater than 0");
    return x;
  };
  if (n["stroke"]) g.stroke = positive(n["stroke"], "gripper stroke");
  if (n["speed"]) g.speed = positive(n["speed"], "gripper speed");
  if (n["finger"]) {
    const std::vector<double> f = numbers(n["finger"], 3, "gripper finger");
    for (int i = 0; i < 3; ++i) {
      if (f[i] <= 0) fail(n["finger"], "gripper finger values must be greater than 0");
      g.finger[i] = f[i];
    }
  }
  return g;
}

}  // namespace

bool parseCell(const std::string& text, const std::string& path, Cell& cell, std::string& error) {
  // Clears what an earlier use of the same Cell left behind, even if parsing then fails.
  cell = Cell{};
  cell.file = path;
  try {
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) fail(root, "a cell file is a map with the key objects");
    checkKeys(root, {"objects", "self_collision", "margin", "gripper"}, "the cell file");
    const YAML::Node objects = root["objects"];
    if (!objects) fail(root, "a cell file needs objects");
    if (!objects.IsSequence()) fail(objects, "objects must be a list");
    // Checked before the loop, so a list that is too long fails before any mesh file is read. An
    // empty list is accepted.
    if (objects.size() > kMaxObjects) fail(objects, "more than " + std::to_string(kMaxObjects) + " objects");
    const std::string folder = folderOf(path);
    std::set<std::string> seen;
    for (const auto& n : objects) {
      CellObject o = readObject(n, folder);
      // insert reports false for a name already present, and the message points at the later of
      // the two objects.
      if (!seen.insert(o.name).second) fail(n["name"], "duplicate object name '" + o.name + "'");
      cell.objects.push_back(std::move(o));
    }
    if (root["self_collision"]) {
      cell.selfCollision = boolean(root["self_collision"], "self_collision");
      cell.selfCollisionLine = lineOf(root["self_collision"]);
    }
    if (root["margin"]) {
      cell.margin = number(root["margin"], "margin");
      if (cell.margin < 0) fail(root["margin"], "margin must not be negative");
    }
    if (root["gripper"]) cell.gripper = readGripper(root["gripper"]);
  } catch (const Mistake& m) {
    error = path + ":" + std::to_string(m.line) + ": " + m.what;
    return false;
  } catch (const YAML::Exception& e) {
    // Syntax errors and failed conversions carry yaml-cpp's own position, again counted from 0.
    error = path + ":" + std::to_string(e.mark.line + 1) + ": " + e.msg;
    return false;
  }
  return true;
}

bool readCellFile(const std::string& path, Cell& cell, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = path + ": cannot be opened";
    return false;
  }
  std::string text;
  // One byte more than allowed: a file of exactly the limit passes, and a larger one shows itself
  // by filling the extra byte without being read to its end.
  text.resize(kMaxFileBytes + 1);
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(f.gcount()));
  if (text.size() > kMaxFileBytes) {
    error = path + ": larger than 4 MiB";
    return false;
  }
  if (text.find('\0') != std::string::npos) {
    error = path + ": not a text file";
    return false;
  }
  return parseCell(text, path, cell, error);
}

}  // namespace corvena::world
