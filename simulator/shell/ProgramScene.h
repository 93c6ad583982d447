// The scene a simulator program opens: the model's scene with the
// simulator's name in the title and the mesh files in the Model folder found.
#pragma once

#include "engine/Model.h"

#include <string>

namespace corvena {

// The running program's file (/proc/self/exe); "" when it cannot be read.
std::string runningExecutable();

// The Model folder: ./Model, else $CORVENA_DATA_DIR/<program>/Model, else the
// installed one beside `executable` (<bin>/../share/corvena/<program>/Model),
// else the folder in the source tree.
std::string resolveModelDirectory(const std::string& programName, const std::string& executable = runningExecutable());

// The model's scene for a simulator called `name` (empty: unnamed).
SceneConstants programScene(const ArmModel& model, const std::string& name);

}  // namespace corvena
