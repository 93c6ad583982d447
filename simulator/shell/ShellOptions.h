// The simulator programs' command line: options, their parsing, the help
// text and the exit codes.
#pragma once

#include "engine/Model.h"

#include <string>
#include <vector>

namespace corvena {

struct ShellOptions {
  bool headless = false;
  bool offscreen = false;
  bool unpaced = false;
  bool lockstep = false;  // frames advance only when a client grants them
  bool trace = false;
  std::string recordFile;
  std::string snapshotFile;
  std::string name;        // serves <class>.<name> when set
  std::string cellFile;    // the work cell, when set
  std::string replayFile;  // the replay page written at the end, when set
  std::string videoFile;   // every frame drawn, as a video, when set
};

// How a simulator program ends.
namespace exitcode {
constexpr int normal = 0;
constexpr int startupFailure = 1;  // the channel is taken, a file cannot be opened
constexpr int badOptions = 2;      // also a mistake in the cell file, or a cell the start pose meets
constexpr int noDisplay = 255;
}  // namespace exitcode

enum class ParseResult { run, help, error };

// Reads the arguments after the program name; `error` tells what is wrong.
ParseResult parseShellOptions(const std::vector<std::string>& args, ShellOptions& options, std::string& error);

// The --help text of the model's program.
std::string shellUsage(const ArmModel& model);

}  // namespace corvena
