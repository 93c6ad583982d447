/*
 * Reads a Metasequoia text model into a flat list of triangles grouped by material. loadMqoFile
 * reads the bytes under a size limit and passes them to parseMqo, which runs one Parser over them
 * line by line. Materials must come before the first object, because faces refer to them by index
 * and the per-material buckets are sized when that object arrives. Each visible object is parsed
 * whole and then turned into triangles with normals; at the end run joins the buckets into one
 * vertex array with a batch per used material. The first error is kept, and a failed load leaves
 * the output empty.
 */
#include "MqoLoader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>

namespace corvena {
namespace {

constexpr float kDefaultFacetDegrees = 59.5f;
// Corners of a vertex shared by more faces than this are shaded flat, which
// bounds the smoothing work on pathological files.
constexpr std::size_t kMaxSmoothingFan = 256;

// Unit length, or `fallback` for a vector too short (or not finite) to have a direction.
Vec3f normalizedOr(const Vec3f& v, const Vec3f& fallback) {
  const float len = std::sqrt(dot(v, v));
  // Written as a negation so that NaN takes the fallback too. The second test catches overflow: a
  // component of 1e20 squares to infinity in single precision.
  if (!(len > 1e-20f) || !std::isfinite(len)) return fallback;
  return {v.x / len, v.y / len, v.z / len};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool startsWithWord(std::string_view line, std::string_view word) {
  if (line.substr(0, word.size()) != word) return false;
  // The word must end here, so "Material 3 {" matches but "MaterialEx2 {" does not and is skipped
  // as an unknown chunk.
  return line.size() == word.size() || isSpace(line[word.size()]) || line[word.size()] == '{' ||
         line[word.size()] == '"';
}

// Splits off the next blank-separated token.
std::string_view nextToken(std::string_view& s) {
  // The token is a view into the file text, not a copy. It is empty when nothing is left, which
  // toFloat and toLong reject, so callers need no separate check for missing values.
  s = trim(s);
  std::size_t n = 0;
  while (n < s.size() && !isSpace(s[n])) ++n;
  std::string_view tok = s.substr(0, n);
  s.remove_prefix(n);
  return tok;
}

bool toFloat(std::string_view tok, float& v) {
  if (tok.empty()) return false;
  const char* b = tok.data();
  const char* e = b + tok.size();
  // std::from_chars does not accept a leading plus sign.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // The whole token must be used up, which rejects "1.5x". from_chars also reads "inf" and "nan",
  // hence the finite test.
  return r.ec == std::errc() && r.ptr == e && std::isfinite(v);
}

bool toLong(std::string_view tok, long long& v) {
  if (tok.empty()) return false;
  const char* b = tok.data();
  const char* e = b + tok.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  // A number too large for the type reports an error code; "1.5" stops at the dot and fails the
  // end test.
  return r.ec == std::errc() && r.ptr == e;
}

// An attribute "key(args)" of a material or face line.
struct Attribute {
  std::string_view key, args;
};

// Splits `s` into attributes; false when a parenthesis or quote is unbalanced.
bool splitAttributes(std::string_view s, std::vector<Attribute>& out) {
  // "V(0 1 2) M(0)" gives the pairs V with "0 1 2" and M with "0". A parenthesis inside quotes
  // does not end the arguments, so a quoted file name may contain one.
  out.clear();
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t keyStart = i;
    while (i < s.size() && !isSpace(s[i]) && s[i] != '(') ++i;
    std::string_view key = s.substr(keyStart, i - keyStart);
    if (i >= s.size() || s[i] != '(') {
      out.push_back({key, {}});  // bare word: kept, usually ignored
      continue;
    }
    ++i;
    const std::size_t argStart = i;
    bool quoted = false;
    while (i < s.size() && (quoted || s[i] != ')')) {
      if (s[i] == '"') quoted = !quoted;
      ++i;
    }
    if (i >= s.size()) return false;
    out.push_back({key, s.substr(argStart, i - argStart)});
    ++i;
  }
  return true;
}

bool floatArgs(std::string_view args, float* v, int n) {
  // Exactly n values are required: too few or too many both fail. On failure v may be partly
  // written, so callers use it only after success.
  for (int k = 0; k < n; ++k)
    if (!toFloat(nextToken(args), v[k])) return false;
  return trim(args).empty();
}

// A polygon as a range of its object's shared corner list, which avoids an allocation per face.
struct Face {
  std::uint32_t firstCorner;  // into Object::corners
  std::uint32_t cornerCount;
  int material;  // -1: default
};

// One object while it is being read. The initial values apply when the file has no matching
// visible, shading or facet line.
struct Object {
  bool visible = true;
  bool smooth = true;
  float facetDegrees = kDefaultFacetDegrees;
  std::vector<Vec3f> vertices;
  std::vector<std::uint32_t> corners;
  std::vector<Face> faces;
};

// Good for a single run. It holds a view of the text and a reference to the limits, so both must
// outlive it. The parse methods return false after recording an error through fail.
class Parser {
 public:
  Parser(std::string_view text, const MqoLimits& limits) : text_(text), limits_(limits) {}

  bool run(MeshData& out, std::string* error);

 private:
  bool nextLine(std::string_view& line) {
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      std::string_view raw = text_.substr(pos_, end - pos_);
      // Also correct for a last line without a newline: the position then lies past the end and
      // the next call returns false. Blank lines are skipped but still counted, which keeps the
      // line numbers in messages right.
      pos_ = end + 1;
      ++lineNo_;
      line = trim(raw);
      if (!line.empty()) return true;
    }
    return false;
  }

  bool fail(const std::string& what) {
    // Only the first error is kept, as later ones may merely follow from it.
    if (error_.empty()) error_ = "line " + std::to_string(lineNo_) + ": " + what;
    return false;
  }

  bool skipChunk();
  bool parseMaterials(std::string_view header);
  bool parseObject(std::string_view header);
  bool parseVertices(std::string_view header, Object& obj);
  bool parseFaces(std::string_view header, Object& obj);
  bool parseFace(std::string_view line, Object& obj);
  void emitObject(const Object& obj);

  std::string_view text_;
  const MqoLimits& limits_;
  std::size_t pos_ = 0;
  int lineNo_ = 0;
  std::string error_;
  std::vector<MqoMaterial> materials_;
  bool materialsSeen_ = false;
  std::size_t totalVertices_ = 0, totalTriangles_ = 0, objects_ = 0;
  // Empty until the first object arrives, which is how run knows that a material chunk comes too
  // late.
  std::vector<std::vector<MeshVertex>> byMaterial_;  // last slot: default material
  std::vector<Attribute> attrs_;
};

// Counts braces outside quotes.
int braceBalance(std::string_view line) {
  int d = 0;
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    else if (!quoted && c == '{')
      ++d;
    else if (!quoted && c == '}')
      --d;
  }
  return d;
}

bool Parser::skipChunk() {
  // The opening line has been read; skip to its matching closing brace.
  long depth = 1;
  std::string_view line;
  while (depth > 0) {
    if (!nextLine(line)) return fail("unexpected end of file inside a chunk");
    // Nested chunks raise the depth and their closing braces lower it, so the loop ends at the
    // brace that matches the opening line.
    depth += braceBalance(line);
  }
  return true;
}

bool Parser::parseMaterials(std::string_view header) {
  std::string_view rest = header.substr(8);  // after "Material"
  long long count = 0;
  if (!toLong(nextToken(rest), count) || count < 0) return fail("bad material count");
  if (trim(rest) != "{") return fail("material chunk without '{'");
  if (materialsSeen_) return fail("second material chunk");
  materialsSeen_ = true;
  if (static_cast<unsigned long long>(count) > limits_.maxMaterials) return fail("too many materials");
  std::string_view line;
  for (long long k = 0;; ++k) {
    if (!nextLine(line)) return fail("unexpected end of file in the material chunk");
    // When the closing brace is read, k is the number of entries read so far, so the declared
    // count is checked in both directions: here for too few, below for too many.
    if (line == "}") {
      if (k != count) return fail("material count does not match the chunk");
      return true;
    }
    if (k >= count) return fail("more materials than declared");
    MqoMaterial m;
    std::string_view s = line;
    if (!s.empty() && s.front() == '"') {
      const std::size_t close = s.find('"', 1);
      if (close == std::string_view::npos) return fail("unterminated material name");
      m.name = std::string(s.substr(1, close - 1));
      s.remove_prefix(close + 1);
    }
    if (!splitAttributes(s, attrs_)) return fail("malformed material attributes");
    // Unknown keys are ignored; a known key with a malformed value rejects the file.
    for (const Attribute& a : attrs_) {
      float v[4];
      bool ok = true;
      if (a.key == "col") {
        ok = floatArgs(a.args, v, 4);
        if (ok) m.color = {v[0], v[1], v[2], v[3]};
      } else if (a.key == "dif") {
        ok = floatArgs(a.args, v, 1);
        if (ok) m.diffuse = v[0];
      } else if (a.key == "amb") {
        ok = floatArgs(a.args, v, 1);
        if (ok) m.ambient = v[0];
      } else if (a.key == "emi") {
        ok = floatArgs(a.args, v, 1);
        if (ok) m.emissive = v[0];
      } else if (a.key == "spc") {
        ok = floatArgs(a.args, v, 1);
        if (ok) m.specular = v[0];
      } else if (a.key == "power") {
        ok = floatArgs(a.args, v, 1);
        if (ok) m.power = v[0];
      }
      if (!ok) return fail("bad value in " + std::string(a.key) + "(...)");
    }
    materials_.push_back(std::move(m));
  }
}

bool Parser::parseVertices(std::string_view header, Object& obj) {
  std::string_view rest = header;
  nextToken(rest);  // "vertex"
  long long count = 0;
  if (!toLong(nextToken(rest), count) || count < 0) return fail("bad vertex count");
  if (trim(rest) != "{") return fail("vertex chunk without '{'");
  // Compared with what is left of the limit rather than by adding, so a huge declared count cannot
  // overflow the sum. Since accepted counts never exceed the remainder, the subtraction cannot
  // wrap.
  if (static_cast<unsigned long long>(count) > limits_.maxVertices - totalVertices_) return fail("too many vertices");
  std::string_view line;
  for (long long k = 0;; ++k) {
    if (!nextLine(line)) return fail("unexpected end of file in a vertex chunk");
    if (line == "}") {
      if (k != count) return fail("vertex count does not match the chunk");
      totalVertices_ += obj.vertices.size();
      return true;
    }
    if (k >= count) return fail("more vertices than declared");
    Vec3f p;
    std::string_view s = line;
    for (float* c : {&p.x, &p.y, &p.z})
      if (!toFloat(nextToken(s), *c)) return fail("bad vertex coordinate");
    if (!trim(s).empty()) return fail("extra values on a vertex line");
    obj.vertices.push_back(p);
  }
}

bool Parser::parseFace(std::string_view line, Object& obj) {
  std::string_view s = line;
  long long n = 0;
  if (!toLong(nextToken(s), n) || n < 1) return fail("bad face corner count");
  if (static_cast<unsigned long long>(n) > limits_.maxFaceCorners) return fail("face with too many corners");
  if (!splitAttributes(s, attrs_)) return fail("malformed face attributes");
  const std::size_t first = obj.corners.size();
  bool haveV = false;
  int material = -1;
  for (const Attribute& a : attrs_) {
    if (a.key == "V") {
      if (haveV) return fail("face with two V(...)");
      haveV = true;
      std::string_view args = a.args;
      for (long long k = 0; k < n; ++k) {
        long long idx = 0;
        if (!toLong(nextToken(args), idx)) return fail("bad face vertex index");
        // Checked here so that emitObject can index the vertices without further tests. This is
        // why an object's vertex chunk must precede its faces.
        if (idx < 0 || static_cast<unsigned long long>(idx) >= obj.vertices.size())
          return fail("face vertex index out of range");
        obj.corners.push_back(static_cast<std::uint32_t>(idx));
      }
      if (!trim(args).empty()) return fail("more face vertex indices than corners");
    } else if (a.key == "M") {
      std::string_view args = a.args;
      long long m = 0;
      if (!toLong(nextToken(args), m) || !trim(args).empty()) return fail("bad face material index");
      // An index outside the material list is not an error; the face falls back to the default
      // material.
      material = (m >= 0 && static_cast<unsigned long long>(m) < materials_.size()) ? static_cast<int>(m) : -1;
    }
  }
  if (!haveV) return fail("face without V(...)");
  if (n < 3) {  // points and lines are not drawn
    // Takes back the corners just added, so that the list holds those of kept faces only.
    obj.corners.resize(first);
    return true;
  }
  // A polygon of n corners becomes n - 2 triangles, so five corners count as three against the
  // limit.
  if (static_cast<unsigned long long>(n - 2) > limits_.maxTriangles - totalTriangles_) return fail("too many faces");
  totalTriangles_ += static_cast<std::size_t>(n - 2);
  obj.faces.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(n), material});
  return true;
}

bool Parser::parseFaces(std::string_view header, Object& obj) {
  std::string_view rest = header;
  nextToken(rest);  // "face"
  long long count = 0;
  if (!toLong(nextToken(rest), count) || count < 0) return fail("bad face count");
  if (trim(rest) != "{") return fail("face chunk without '{'");
  if (static_cast<unsigned long long>(count) > limits_.maxTriangles) return fail("too many faces");
  std::string_view line;
  for (long long k = 0;; ++k) {
    if (!nextLine(line)) return fail("unexpected end of file in a face chunk");
    if (line == "}") {
      if (k != count) return fail("face count does not match the chunk");
      return true;
    }
    if (k >= count) return fail("more faces than declared");
    if (!parseFace(line, obj)) return false;
  }
}

bool Parser::parseObject(std::string_view header) {
  std::string_view s = trim(header.substr(6));  // after "Object"
  if (s.empty() || s.front() != '"') return fail("object without a quoted name");
  const std::size_t close = s.find('"', 1);
  if (close == std::string_view::npos) return fail("unterminated object name");
  if (trim(s.substr(close + 1)) != "{") return fail("object without '{'");
  Object obj;
  bool haveVertices = false, haveFaces = false;
  std::string_view line;
  for (;;) {
    if (!nextLine(line)) return fail("unexpected end of file in an object");
    if (line == "}") break;
    std::string_view rest = line;
    std::string_view word = nextToken(rest);
    if (word == "vertex") {
      if (haveVertices) return fail("second vertex chunk in an object");
      if (haveFaces) return fail("face chunk before the vertex chunk");
      haveVertices = true;
      if (!parseVertices(line, obj)) return false;
    } else if (word == "BVertex") {
      return fail("binary vertex chunks are not supported");
    } else if (word == "face") {
      if (haveFaces) return fail("second face chunk in an object");
      haveFaces = true;
      if (!parseFaces(line, obj)) return false;
    } else if (braceBalance(line) > 0) {
      if (!skipChunk()) return false;
    } else if (braceBalance(line) < 0) {
      return fail("unbalanced '}'");
    } else if (word == "visible") {
      long long v = 0;
      if (!toLong(nextToken(rest), v)) return fail("bad visible value");
      obj.visible = v != 0;
    } else if (word == "shading") {
      long long v = 0;
      if (!toLong(nextToken(rest), v)) return fail("bad shading value");
      obj.smooth = v != 0;
    } else if (word == "facet") {
      float v = 0;
      if (!toFloat(nextToken(rest), v)) return fail("bad facet value");
      obj.facetDegrees = v;
    }
    // Other object settings (depth, folding, scale, colour, mirror...) do not
    // change what is drawn here.
  }
  // A hidden object has still been checked in full and counts towards the vertex and triangle
  // limits, but yields no triangles.
  if (obj.visible) {
    ++objects_;
    emitObject(obj);
  }
  return true;
}

void Parser::emitObject(const Object& obj) {
  const std::size_t nv = obj.vertices.size();
  // Face normals (Newell's method). Faces list their corners clockwise seen
  // from the front.
  std::vector<Vec3f> faceNormal(obj.faces.size());
  for (std::size_t f = 0; f < obj.faces.size(); ++f) {
    const Face& face = obj.faces[f];
    // Example: the square (0,0,0), (0,1,0), (1,1,0), (1,0,0) is clockwise seen from +z. The sum
    // gives n.z = -2, and the negation below turns it into the normal (0,0,1), towards that
    // viewer.
    Vec3f n{0, 0, 0};
    for (std::uint32_t k = 0; k < face.cornerCount; ++k) {
      const Vec3f& a = obj.vertices[obj.corners[face.firstCorner + k]];
      const Vec3f& b = obj.vertices[obj.corners[face.firstCorner + (k + 1) % face.cornerCount]];
      n.x += (a.y - b.y) * (a.z + b.z);
      n.y += (a.z - b.z) * (a.x + b.x);
      n.z += (a.x - b.x) * (a.y + b.y);
    }
    // Newell gives the counter-clockwise normal; the front is the other side.
    faceNormal[f] = normalizedOr({-n.x, -n.y, -n.z}, {0, 0, 1});
  }

  // Faces around each vertex (compressed rows), for smoothing.
  std::vector<std::uint32_t> rowStart, incident;
  if (obj.smooth) {
    // Counts are stored one place up and then summed: vertices with 2, 1 and 3 corners give 0, 2,
    // 3, 6, so the faces of vertex 1 are entry 2 alone.
    rowStart.assign(nv + 1, 0);
    for (const Face& face : obj.faces)
      for (std::uint32_t k = 0; k < face.cornerCount; ++k) ++rowStart[obj.corners[face.firstCorner + k] + 1];
    for (std::size_t v = 0; v < nv; ++v) rowStart[v + 1] += rowStart[v];
    incident.resize(rowStart[nv]);
    // A copy serves as the moving write positions, because rowStart is needed unchanged by
    // cornerNormal.
    std::vector<std::uint32_t> fill(rowStart.begin(), rowStart.end() - 1);
    for (std::size_t f = 0; f < obj.faces.size(); ++f) {
      const Face& face = obj.faces[f];
      for (std::uint32_t k = 0; k < face.cornerCount; ++k)
        incident[fill[obj.corners[face.firstCorner + k]]++] = static_cast<std::uint32_t>(f);
    }
  }
  // Comparing cosines saves an arccosine per pair. The default of 59.5 degrees gives about 0.508:
  // faces 45 degrees apart (0.707) are smoothed together, those at a right angle (0) keep an edge.
  const float cosFacet = std::cos(obj.facetDegrees * 3.14159265358979f / 180.0f);

  auto cornerNormal = [&](std::size_t f, std::uint32_t v) -> Vec3f {
    const Vec3f& nf = faceNormal[f];
    if (!obj.smooth) return nf;
    const std::uint32_t b = rowStart[v], e = rowStart[v + 1];
    if (e - b > kMaxSmoothingFan) return nf;
    Vec3f sum{0, 0, 0};
    for (std::uint32_t i = b; i < e; ++i) {
      const Vec3f& ng = faceNormal[incident[i]];
      // The face itself is included without the angle test, since rounding could put its own dot
      // product just below a limit near 1.
      if (incident[i] == f || dot(nf, ng) >= cosFacet) {
        sum.x += ng.x;
        sum.y += ng.y;
        sum.z += ng.z;
      }
    }
    return normalizedOr(sum, nf);
  };

  const std::size_t defaultSlot = materials_.size();
  for (std::size_t f = 0; f < obj.faces.size(); ++f) {
    const Face& face = obj.faces[f];
    std::vector<MeshVertex>& dst =
        byMaterial_[face.material < 0 ? defaultSlot : static_cast<std::size_t>(face.material)];
    const std::uint32_t* c = &obj.corners[face.firstCorner];
    // A fan around the first corner: corners 0 1 2 3 give the triangles 0 1 2 and 0 2 3, both
    // wound like the polygon.
    for (std::uint32_t k = 1; k + 1 < face.cornerCount; ++k) {
      for (std::uint32_t idx : {c[0], c[k], c[k + 1]}) dst.push_back({obj.vertices[idx], cornerNormal(f, idx)});
    }
  }
}

bool Parser::run(MeshData& out, std::string* error) {
  out = MeshData{};
  std::string_view line;
  if (!nextLine(line) || line != "Metasequoia Document") {
    fail("not a Metasequoia document");
  } else if (!nextLine(line) || (line != "Format Text Ver 1.0" && line != "Format Text Ver 1.1")) {
    fail("unsupported format line (only \"Format Text Ver 1.0/1.1\" is read)");
  } else {
    bool ended = false;
    // The results of the parse calls below can be ignored, because a failure sets error_ and that
    // ends the loop.
    while (!ended && error_.empty()) {
      if (!nextLine(line)) {
        fail("missing Eof (truncated file?)");
        break;
      }
      if (line == "Eof") {
        ended = true;
      } else if (startsWithWord(line, "Material")) {
        // The bucket test also catches a preceding hidden object, which objects_ does not count.
        if (materialsSeen_ || objects_ > 0 || !byMaterial_.empty()) {
          fail(materialsSeen_ ? "second material chunk" : "material chunk after an object");
        } else {
          parseMaterials(line);
        }
      } else if (startsWithWord(line, "Object")) {
        if (byMaterial_.empty()) byMaterial_.resize(materials_.size() + 1);
        parseObject(line);
      } else if (braceBalance(line) > 0) {
        skipChunk();
      } else if (braceBalance(line) < 0) {
        fail("unbalanced '}'");
      }
    }
  }
  if (!error_.empty()) {
    if (error) *error = error_;
    return false;
  }
  // A file without objects has no buckets yet, and back() below needs at least the default one.
  if (byMaterial_.empty()) byMaterial_.resize(materials_.size() + 1);

  out.materials = materials_;
  // The default material is appended only when a face uses it. Its index then equals the number of
  // materials in the file, which is also the index of the last bucket, so the batch refers to it
  // correctly.
  if (!byMaterial_.back().empty()) {
    MqoMaterial def;
    def.name = "(default)";
    out.materials.push_back(def);
  }
  std::size_t total = 0;
  for (const auto& v : byMaterial_) total += v.size();
  out.vertices.reserve(total);
  for (std::size_t m = 0; m < byMaterial_.size(); ++m) {
    if (byMaterial_[m].empty()) continue;
    out.batches.push_back({static_cast<int>(m), out.vertices.size(), byMaterial_[m].size()});
    out.vertices.insert(out.vertices.end(), byMaterial_[m].begin(), byMaterial_[m].end());
    // Swapping with an empty vector releases the bucket's memory at once, where clear() would keep
    // the capacity while the output grows.
    std::vector<MeshVertex>().swap(byMaterial_[m]);
  }
  out.objects = objects_;
  return true;
}

}  // namespace

bool parseMqo(std::string_view text, MeshData& out, std::string* error, const MqoLimits& limits) {
  Parser p(text, limits);
  if (p.run(out, error)) return true;
  out = MeshData{};
  return false;
}

bool loadMqoFile(const std::string& path, MeshData& out, std::string* error, const MqoLimits& limits) {
  out = MeshData{};
  // Binary mode keeps the bytes unchanged, and the smart pointer closes the file on every return
  // path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) {
    if (error) *error = "cannot open " + path;
    return false;
  }
  std::string text;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
    if (n == 0) break;
    // Tested before appending, so the text never grows past the limit; a file of exactly that size
    // is accepted.
    if (text.size() + n > limits.maxFileBytes) {
      if (error) *error = path + ": larger than " + std::to_string(limits.maxFileBytes) + " bytes";
      return false;
    }
    text.append(buf, n);
  }
  // A read of zero bytes means either the end of the file or an error; this tells them apart.
  if (std::ferror(f.get())) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string why;
  if (!parseMqo(text, out, &why, limits)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace corvena
