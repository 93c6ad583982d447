// The scene a simulator program opens: the model's scene with the
// simulator's name in the title and the mesh files in the Model folder found.
#pragma once

#include "engine/Model.h"

#include <string>

namespace corvena {

// The Model folder: ./Model, else $CORVENA_DATA_DIR/<program>/Model, else the
// folder in the source tree.
std::string resolveModelDirectory(const std::string& programName);

// The model's scene for a simulator called `name` (empty: unnamed).
SceneConstants programScene(const ArmModel& model, const std::string& name);

}  // namespace corvena
