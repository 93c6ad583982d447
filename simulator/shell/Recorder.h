// The --record file: a header with the column names, then one CSV line per
// frame drawn by a motion.
#pragma once

#include "engine/Engine.h"

#include <cstdio>
#include <memory>
#include <string>

namespace corvena {

// The column names of the --record CSV, one line with its newline. With a
// work cell: the gripper's opening (mm) and each workpiece's position
// ("NAME_x", "NAME_y", "NAME_z", robot frame) after the hand tip.
std::string recordHeader(const ArmModel& model, const ControllerState& state);

class Recorder {
 public:
  // Without a file name nothing is recorded.
  Recorder() = default;

  // Creates the file and writes its header; false (with `error`) when it cannot be opened.
  bool open(const std::string& path, const Engine& engine, std::string& error);
  bool active() const { return file_ != nullptr; }

  // One line: frame number, ms since start, the joint values (outside
  // units), the hand tip (robot frame), then the cell's columns.
  void motionFrame(long number, double milliseconds, const Engine& engine);
  // Makes every line written so far readable by others.
  void flush();

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
};

}  // namespace corvena
