#include "SimulatorClient.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace corvena::component {

namespace {
// The pause between the query's answer and reading the file.
constexpr std::chrono::milliseconds kStatusWait{10};
}  // namespace

SimulatorClient::SimulatorClient(const ModelDescription& model, std::string statusPath)
    : model_(model), statusPath_(std::move(statusPath)) {}

void SimulatorClient::resetCommand(int code) {
  commandValues_.fill(0.0);
  commandValues_[0] = code;
}

Delivery SimulatorClient::sendCommand() { return deliver(model_.className, encodeCommand(commandValues_)); }

StatusRead SimulatorClient::readStatus() {
  statusFileOpened_ = false;
  requestTime_ = takeRequestTime();
  if (sendCommand() != Delivery::delivered) {
    return StatusRead::notDelivered;
  }
  std::this_thread::sleep_for(kStatusWait);
  if (::access(statusPath_.c_str(), R_OK) != 0) {
    return StatusRead::missing;
  }
  statusFileOpened_ = true;
  if (!readStatusFile(statusPath_, model_.line2Count, status_)) {
    return StatusRead::stale;
  }
  return isFresh(requestTime_, status_.stamp) ? StatusRead::fresh : StatusRead::stale;
}

}  // namespace corvena::component
