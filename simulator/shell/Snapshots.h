// The --snapshot pictures: the first frame, and with "%d" in the pattern the
// picture of the state after every command.
#pragma once

#include "view/View.h"

#include <string>

namespace corvena {

// The snapshot name of command `index` (-1: the first frame) for a pattern.
// Without "%d" only the first frame is saved, under the pattern itself; an
// empty result means no snapshot.
std::string snapshotName(const std::string& pattern, int index);

class Snapshots {
 public:
  // An empty pattern saves nothing; `program` prefixes the error lines.
  Snapshots(std::string pattern, const char* program);

  // Whether every command gets its picture.
  bool numbered() const { return numbered_; }
  // A frame was shown: the first one is saved.
  void frameShown(View& view);
  // The picture shown now, as the one of command `index`.
  void saveCommand(View& view, int index);

 private:
  void save(View& view, const std::string& name);

  std::string pattern_;
  const char* program_;
  bool numbered_;
  bool firstSaved_ = false;
};

}  // namespace corvena
