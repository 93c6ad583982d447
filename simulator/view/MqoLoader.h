// Reader for Metasequoia text documents (.mqo): materials, objects, vertices
// and faces, turned into lit triangle batches ready for drawing. Pure parsing:
// no GL, and the only I/O is loadMqoFile's bounded read of one file.
#pragma once

#include "Geometry.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvena {

struct MqoMaterial {
  std::string name;
  std::array<float, 4> color{1, 1, 1, 1};  // col(r g b a)
  float diffuse = 0.8f;                    // dif: factor on color
  float ambient = 0.6f;                    // amb
  float emissive = 0.0f;                   // emi
  float specular = 0.0f;                   // spc
  float power = 5.0f;                      // specular exponent
};

struct MeshVertex {
  Vec3f position;  // millimetres, in the mesh's own frame
  Vec3f normal;    // unit length
};

// Consecutive triangles of one material: vertices[first .. first + count).
struct MeshBatch {
  int material = 0;  // index into MeshData::materials
  std::size_t first = 0, count = 0;
};

struct MeshData {
  std::vector<MqoMaterial> materials;  // the file's, plus a default one when a face needs it
  std::vector<MeshVertex> vertices;    // three per triangle, grouped by material
  std::vector<MeshBatch> batches;
  std::size_t objects = 0;  // visible objects read
};

// Limits that keep a hostile or damaged file from taking unbounded memory.
struct MqoLimits {
  std::size_t maxFileBytes = 32u << 20;
  std::size_t maxVertices = 1u << 20;   // per document, all objects
  std::size_t maxTriangles = 1u << 20;  // per document
  std::size_t maxMaterials = 4096;
  std::size_t maxFaceCorners = 256;
};

// Parses a whole document. False with `error` (line number and reason) when
// the text is not a well-formed document; `out` is then left empty.
bool parseMqo(std::string_view text, MeshData& out, std::string* error, const MqoLimits& limits = MqoLimits{});

// Reads `path` (at most limits.maxFileBytes) and parses it.
bool loadMqoFile(const std::string& path, MeshData& out, std::string* error, const MqoLimits& limits = MqoLimits{});

}  // namespace corvena
