// Triangle meshes of cell objects: STL (binary or ASCII) and Wavefront OBJ.
#pragma once

#include <string>

#include "world/Cell.h"

namespace corvena::world {

// Reads the triangles of `path` (by its extension: .stl or .obj, any case).
// Bounded: at most 32 MiB and one million triangles. False with `error`.
bool readMeshFile(const std::string& path, Triangles& out, std::string& error);

}  // namespace corvena::world
