// The program shell shared by every simulator program: options, start-up,
// the channel server, the paced frame loop and shutdown.
#pragma once

#include "Model.h"
#include "link/ChannelName.h"

#include <string>
#include <vector>

namespace corvena {

struct ShellOptions {
  bool headless = false;
  bool offscreen = false;
  bool unpaced = false;
  bool trace = false;
  std::string recordFile;
  std::string snapshotFile;
  std::string name;  // serves <class>.<name> when set
};

// The column names of the --record CSV, one line with its newline.
std::string recordHeader(const ArmModel& model);

enum class ParseResult { run, help, error };

ParseResult parseShellOptions(const std::vector<std::string>& args, ShellOptions& options, std::string& error);
std::string shellUsage(const ArmModel& model);

// The snapshot name of command `index` (-1: the first frame) for a pattern.
// Without "%d" only the first frame is saved, under the pattern itself; an
// empty result means no snapshot.
std::string snapshotName(const std::string& pattern, int index);

// The Model folder: ./Model, else $CORVENA_DATA_DIR/<program>/Model, else the
// folder in the source tree.
std::string resolveModelDirectory(const std::string& programName);

// Runs the program; returns its exit code.
int runSimulator(const ArmModel& model, int argc, char** argv);

}  // namespace corvena
