// The component's side of the simulator link in classic mode: one client per
// operation, so concurrent operations never share a request or a status.
#pragma once

#include <link/Channel.h>
#include <link/CommandMessage.h>
#include <link/StatusFile.h>

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

#include "ModelDescription.h"

namespace corvena::component {

enum class StatusRead {
  fresh,         // the file was written for this query
  stale,         // an older file, or one that could not be parsed
  missing,       // no readable regular status file
  notDelivered,  // the query never reached a simulator
  silent,        // the simulator did not answer the query in time
};

class SimulatorClient {
 public:
  // `channel` is the simulator's channel name (the model's class name, or
  // "<class>.<NAME>" for a named simulator).
  SimulatorClient(const ModelDescription& model, std::string channel, std::string statusPath = kStatusFilePath);

  // Code in position 0, all parameters 0.
  void resetCommand(int code);
  // Replaces the whole message (code and parameters).
  void setCommand(const CommandValues& values) { commandValues_ = values; }
  CommandValues& commandValues() { return commandValues_; }

  // Encodes the current command and delivers it, waiting for the answer as
  // `limit` says (no limit by default).
  Delivery sendCommand(const AnswerLimit& limit = {});
  // Whether the last delivery was given up because the simulator did not answer.
  bool timedOut() const { return timedOut_; }

  // Sends the current (query) command and reads the status file it writes.
  // `held` (the module lock) is held on entry and on return; it is released
  // during the wait before the read.
  StatusRead readStatus(std::unique_lock<std::mutex>& held, const AnswerLimit& limit = {});
  bool statusFileOpened() const { return statusFileOpened_; }

  const StatusRecord& status() const { return status_; }
  const StatusStamp& requestTime() const { return requestTime_; }
  const ModelDescription& model() const { return model_; }
  const std::string& channel() const { return channel_; }

 private:
  const ModelDescription& model_;
  std::string channel_;
  std::string statusPath_;
  CommandValues commandValues_{};
  StatusRecord status_{};
  StatusStamp requestTime_{};
  bool statusFileOpened_ = false;
  bool timedOut_ = false;
};

// Watches the results of classic queries and says on one stderr line when
// they start failing (and why), and on one when they are answered again;
// nothing while the state stays the same. A command the simulator did not
// answer in time is said the same way. Callers serialise.
class QueryHealth {
 public:
  explicit QueryHealth(std::ostream* out = nullptr) : out_(out) {}
  // `limit` is the time a silent simulator was given.
  void note(StatusRead result, const std::string& typeName, const std::string& channel, const std::string& statusPath,
            std::chrono::milliseconds limit = {});
  // A command's delivery: given up for a silent simulator, or answered.
  void noteCommand(bool silent, const std::string& typeName, const std::string& channel,
                   std::chrono::milliseconds limit);

 private:
  enum class Failure { none, noSimulator, statusFile, silent };
  void say(Failure now, const std::string& typeName, const std::string& channel, const std::string& statusPath,
           std::chrono::milliseconds limit);
  std::ostream* out_;
  Failure failure_ = Failure::none;
};

// Where a channel's socket is looked for, and which setting chose its folder:
// "/run/user/1000/corvena/RV_3SD.sock, runtime folder from $XDG_RUNTIME_DIR".
std::string channelPlace(const std::string& channel);

// "5 s", "0.5 s".
std::string secondsText(std::chrono::milliseconds t);

// The absolute form of the status-file path as seen from the working folder.
std::string absoluteStatusPath(const std::string& path);

}  // namespace corvena::component
