// What the component says about its configuration when it starts: keys
// under its "conf." that name none of its parameters (a typo that would
// otherwise leave the parameter at its default without a word).
#pragma once

#include <string>
#include <vector>

namespace corvena::component {

// One line for each key of `keys` ("default.mdoe", "<set>.<name>"; keys of
// the hidden sets "__widget__", "__constraints__" ... are not looked at)
// whose name is none of `parameters`, with the close ones as a "did you
// mean". `who` starts each line.
std::vector<std::string> strayParameterNotes(const std::string& who, const std::vector<std::string>& keys,
                                             const std::vector<std::string>& parameters);

}  // namespace corvena::component
