// The component's side of the simulator link: one client context per servant.
#pragma once

#include <link/Channel.h>
#include <link/CommandMessage.h>
#include <link/StatusFile.h>

#include <string>

#include "ModelDescription.h"

namespace corvena::component {

enum class StatusRead {
  fresh,         // the file was written for this query
  stale,         // an older file, or one that could not be parsed
  missing,       // no readable status file
  notDelivered,  // the query never reached a simulator
};

class SimulatorClient {
 public:
  explicit SimulatorClient(const ModelDescription& model, std::string statusPath = kStatusFilePath);

  // Code in position 0, all parameters 0.
  void resetCommand(int code);
  // Replaces the whole message (code and parameters).
  void setCommand(const CommandValues& values) { commandValues_ = values; }
  CommandValues& commandValues() { return commandValues_; }

  // Encodes the current command and delivers it, waiting for the answer.
  Delivery sendCommand();

  // Sends the current (query) command and reads the status file it writes.
  StatusRead readStatus();
  bool statusFileOpened() const { return statusFileOpened_; }

  const StatusRecord& status() const { return status_; }
  const StatusStamp& requestTime() const { return requestTime_; }
  const ModelDescription& model() const { return model_; }

 private:
  const ModelDescription& model_;
  std::string statusPath_;
  CommandValues commandValues_{};
  StatusRecord status_{};
  StatusStamp requestTime_{};
  bool statusFileOpened_ = false;
};

}  // namespace corvena::component
