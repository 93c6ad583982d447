// Live mode: the one live connection of a component to its simulator.
#pragma once

#include <link/Live.h>

#include <chrono>
#include <ostream>
#include <string>

namespace corvena::component {

class LiveConnection {
 public:
  enum class Sent { answered, noSimulator, notLiveCapable, lost, silent };

  explicit LiveConnection(std::ostream* log = nullptr) : log_(log) {}

  // How long one exchange may take before the simulator counts as silent
  // (the connection is then closed, so a late answer is never taken for the
  // next one's). Zero: no limit.
  void setAnswerLimit(std::chrono::milliseconds limit) { limit_ = limit; }
  std::chrono::milliseconds answerLimit() const { return limit_; }

  // Sends one command over the live connection to `channel`, opening it
  // first when needed; `limit` (when not zero) replaces the answer limit for
  // this exchange. With `report`, a simulator that is missing, not
  // live-capable or silent is said on one line (until that changes or the
  // channel changes); once one was reported, the simulator found again is
  // said too.
  Sent send(const std::string& typeName, const std::string& channel, const CommandValues& values, LiveAnswer& answer,
            bool report = true, std::chrono::milliseconds limit = {});
  void close();
  bool isOpen() const { return client_.isOpen(); }

 private:
  enum class Health { unknown, fine, noSimulator, notLiveCapable, silent };
  // Says a change of health on one line (a failure only when reporting).
  void note(Health now, const std::string& typeName, const std::string& channel, bool report);

  std::ostream* log_;
  LiveClient client_;
  std::string channel_;
  std::chrono::milliseconds limit_{0};
  std::chrono::milliseconds used_{0};  // the limit of the exchange under way
  Health reported_ = Health::unknown;  // the failure last said, unknown when none
};

}  // namespace corvena::component
