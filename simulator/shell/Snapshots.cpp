/*
 * Builds picture names from a pattern and saves the view under them. The first shown frame goes
 * through frameShown, later pictures through saveCommand, and an empty name ends in save with
 * neither a file nor a message.
 */
#include "shell/Snapshots.h"

#include <cstdio>
#include <utility>

namespace corvena {

std::string snapshotName(const std::string& pattern, int index) {
  const std::size_t at = pattern.find("%d");
  if (at == std::string::npos) return index < 0 ? pattern : std::string();
  std::string name = pattern;
  // "arm%d.png" gives "armfirst.png" for index -1 and "arm7.png" for 7.
  name.replace(at, 2, index < 0 ? std::string("first") : std::to_string(index));
  return name;
}

Snapshots::Snapshots(std::string pattern, const char* program)
    : pattern_(std::move(pattern)), program_(program), numbered_(pattern_.find("%d") != std::string::npos) {}

void Snapshots::frameShown(View& view) {
  if (firstSaved_) return;
  firstSaved_ = true;
  if (!pattern_.empty()) save(view, snapshotName(pattern_, -1));
}

void Snapshots::saveCommand(View& view, int index) { save(view, snapshotName(pattern_, index)); }

void Snapshots::save(View& view, const std::string& name) {
  if (!name.empty() && !view.saveSnapshot(name))
    std::fprintf(stderr, "%s: cannot save the snapshot %s\n", program_, name.c_str());
}

}  // namespace corvena
