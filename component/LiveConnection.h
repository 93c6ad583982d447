// Live mode: the one live connection of a component to its simulator.
#pragma once

#include <link/Live.h>

#include <ostream>
#include <string>

namespace corvena::component {

class LiveConnection {
 public:
  enum class Sent { answered, noSimulator, notLiveCapable, lost };

  explicit LiveConnection(std::ostream* log = nullptr) : log_(log) {}

  // Sends one command over the live connection to `channel`, opening it
  // first when needed. A simulator that is not live-capable is reported once
  // (until a live connection succeeds or the channel changes) unless not `report`.
  Sent send(const std::string& typeName, const std::string& channel, const CommandValues& values,
            LiveAnswer& answer, bool report = true);
  void close();
  bool isOpen() const { return client_.isOpen(); }

 private:
  std::ostream* log_;
  LiveClient client_;
  std::string channel_;
  bool reportedNotLive_ = false;
};

}  // namespace corvena::component
