/*
 * Works out, at the start of each operation, where it should go: it pulls in new configuration,
 * derives mode, channel and time limit, and closes the live connection if the destination changed
 * since the last call.
 */
#include "ModuleState.h"

#include <iostream>

namespace corvena::component {

std::ostream& ModuleState::log() { return log_ ? *log_ : std::cerr; }

LinkTarget ModuleState::begin() {
  if (updateConfiguration) {
    updateConfiguration();
  }
  LinkTarget t;
  if (config.mode == "live") {
    t.live = true;
  } else if (config.mode != "classic" && config.mode != reportedMode_) {
    log() << model.arm.componentType << ": configuration: mode \"" << config.mode
          << "\" is neither classic nor live; working in classic mode" << std::endl;
  }
  // Remembering the reported value limits the log to one line per change, not one per operation.
  reportedMode_ = config.mode;
  if (config.simulator.empty() || validSimulatorName(config.simulator)) {
    t.channel = channelName(model.arm.channelName, config.simulator);
  } else {
    t.valid = false;
    if (config.simulator != reportedName_) {
      log() << model.arm.componentType << ": configuration: simulator name \"" << config.simulator
            << "\" is not usable (letters, digits, '_' and '-' only); operations that need the simulator answer -2"
            << std::endl;
    }
  }
  reportedName_ = t.valid ? std::string() : config.simulator;
  // Seconds become whole milliseconds, truncated: 0.0015 gives 1.
  t.limit = std::chrono::milliseconds(static_cast<long long>(config.simulatorTimeout * 1000.0));
  live.setAnswerLimit(t.limit);
  // A changed time limit alone does not close the connection.
  if (started_ && (t.live != current_.live || t.channel != current_.channel || t.valid != current_.valid)) {
    live.close();
  }
  current_ = t;
  started_ = true;
  return t;
}

}  // namespace corvena::component
