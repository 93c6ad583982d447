/*
 * Restricts simulator names to a bounded, ASCII-only form and builds channel names from class and
 * name; the joining step validates nothing itself.
 */
#include "link/ChannelName.h"

namespace corvena {

bool validSimulatorName(const std::string& name) {
  if (name.empty() || name.size() > kMaxSimulatorNameLength) return false;
  for (const char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string channelName(const std::string& className, const std::string& name) {
  // "Sim" and "a" give "Sim.a"; an empty name, which validSimulatorName rejects, gives plain
  // "Sim".
  return name.empty() ? className : className + "." + name;
}

}  // namespace corvena
