// Reading a cell file (YAML): its objects, workpieces and gripper, checked
// as a whole before the simulator starts.
#pragma once

#include <string>

#include "world/Cell.h"

namespace corvena::world {

// Reads and checks the cell file at `path`; mesh files are read from its
// folder. False with `error` as "FILE:LINE: what" on the first mistake.
bool readCellFile(const std::string& path, Cell& cell, std::string& error);

// The same for a document already in memory; `path` names it in errors and
// gives the folder of its meshes.
bool parseCell(const std::string& text, const std::string& path, Cell& cell, std::string& error);

}  // namespace corvena::world
