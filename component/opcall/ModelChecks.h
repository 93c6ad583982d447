// Operation lines against the model of a component type: how many values
// its lists need, and which operations it offers.
#pragma once

#include <string>

namespace corvena::opcall {

// True for a component type whose values this tool knows (CorvenaRTC_6Axes ...).
bool knownModel(const std::string& typeName);

// Checks the value counts of a line against the model of component type
// `typeName`: throws UsageError saying how many the model needs when a list
// holds fewer; returns a note (empty when none) when it holds more than the
// component uses. Nothing is checked for an unknown type.
std::string checkCounts(const std::string& line, const std::string& typeName);

// The operations the model of `typeName` offers, with their arguments and
// value counts, then those it answers as not offered.
std::string modelOperations(const std::string& typeName);

}  // namespace corvena::opcall
