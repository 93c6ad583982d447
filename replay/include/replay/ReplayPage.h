// The replay page template: three.js and the page script inlined, the run's
// data still to be put in place of its data marker.
#pragma once

#include <string>

namespace corvena::replay {

const std::string& pageTemplate();

// The marker in the template that the run's data replaces.
constexpr const char* kDataMarker = "<!--CORVENA_REPLAY_DATA-->";

}  // namespace corvena::replay
