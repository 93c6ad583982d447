// The catalogue of arms: what the simulator and the component of one arm
// share. Each side adds its own description (simulator/models/,
// component/models/) that refers to its entry here.
#pragma once

#include <cstddef>
#include <vector>

namespace corvena::arms {

// The most joints any arm has; joint arrays on both sides are this long.
constexpr int kMaxJoints = 7;

struct ArmEntry {
  const char* key;               // short name: "6Axes", "4Axes", ... (also the CMake list)
  const char* description;       // "six-axis articulated arm RV-3SD"
  const char* simulatorProgram;  // "CorvenaGUI_6Axes" (also the data directory name)
  const char* componentType;     // "CorvenaRTC_6Axes" (type, implementation id, module name)
  const char* channelName;       // "RV_3SD": the simulator's channel
  int jointCount = 0;            // joint values of moves and home, soft-limit pairs
  int statusLine2Count = 0;      // values on status-file line 2
  // Capabilities.
  bool cartesianMoves = false;  // codes 210-213 (moveLinear/PTP Cartesian)
  bool circularMoves = false;   // codes 231, 232
};

// Every arm, in catalogue order.
const std::vector<ArmEntry>& allArms();

// Lookups; null when unknown.
const ArmEntry* findByKey(const char* key);
const ArmEntry* findByComponentType(const char* componentType);
const ArmEntry* findBySimulatorProgram(const char* program);

}  // namespace corvena::arms
