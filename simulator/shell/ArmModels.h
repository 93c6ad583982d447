// The arm models of this build, one per catalogue arm, found by their
// catalogue key. The build gathers them from the model files in models/.
#pragma once

#include "engine/Model.h"

#include <string>
#include <vector>

namespace corvena {

// Every model, in no particular order.
const std::vector<const ArmModel*>& allArmModels();

// The model of the catalogue arm `key`; null when this build has none.
const ArmModel* findArmModel(const std::string& key);

}  // namespace corvena
