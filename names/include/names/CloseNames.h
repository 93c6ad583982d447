// Suggestions for a mistyped name: the close candidates and the
// " (did you mean ...?)" text that offers them.
#pragma once

#include <string>
#include <vector>

namespace corvena::names {

// The names among `candidates` that differ from `word` only in case or by
// one or two letters, closest first (at most three).
std::vector<std::string> closeNames(const std::string& word, const std::vector<std::string>& candidates);

// " (did you mean a, b or c?)"; empty for no names.
std::string didYouMean(const std::vector<std::string>& names);

}  // namespace corvena::names
