/*
 * Finds configuration keys whose name after the set matches no parameter and builds one line of
 * text for each, in the order of the keys; nothing is printed or changed here.
 */
#include "ConfigurationNotes.h"

#include <algorithm>

#include "names/CloseNames.h"

namespace corvena::component {

std::vector<std::string> strayParameterNotes(const std::string& who, const std::vector<std::string>& keys,
                                             const std::vector<std::string>& parameters) {
  std::vector<std::string> notes;
  for (const std::string& key : keys) {
    // Only the first dot splits set from name: "default.mdoe" gives "mdoe", which is noted, while
    // a key without a dot is skipped.
    const std::size_t dot = key.find('.');
    if (dot == std::string::npos || key.compare(0, 2, "__") == 0) {
      continue;
    }
    const std::string name = key.substr(dot + 1);
    if (std::find(parameters.begin(), parameters.end(), name) != parameters.end()) {
      continue;
    }
    std::string all;
    for (const std::string& p : parameters) {
      all += (all.empty() ? "" : ", ") + p;
    }
    notes.push_back(who + ": configuration: conf." + key + " names no parameter" +
                    names::didYouMean(names::closeNames(name, parameters)) + "; the parameters are " + all +
                    "; the value is not used");
  }
  return notes;
}

}  // namespace corvena::component
