// Classic mode's side of the simulator link: a command is delivered and
// answered 0 once it arrived; a query makes the simulator write the status
// file, which is read back.
#pragma once

#include <link/StatusFile.h>

#include <mutex>

#include "ModelDescription.h"
#include "SimulatorClient.h"
#include "SimulatorLink.h"

namespace corvena::component {

// The reading of `what` a status record gives: line 2's feedback values,
// the hand pose of line 1, the state word and alarm list of line 3.
Reading classicReading(const ModelDescription& model, Query what, const StatusRecord& record);

// One operation's link in classic mode. `held` is the module lock, held on
// entry and released during the wait of a query; `health` reports queries
// that start failing and recover.
class ClassicLink : public SimulatorLink {
 public:
  ClassicLink(const ModelDescription& model, const LinkTarget& target, QueryHealth& health,
              std::unique_lock<std::mutex>& held)
      : model_(model), target_(target), health_(health), held_(held) {}

  Result send(const CommandValues& values) override;
  Result refused() const override { return {kRefused, Text::refused}; }
  // Some models print the status record of getActiveAlarm, read or not, and
  // "Return OK" once its list is taken.
  Reading read(Query what) override;

 private:
  const ModelDescription& model_;
  const LinkTarget& target_;
  QueryHealth& health_;
  std::unique_lock<std::mutex>& held_;
};

}  // namespace corvena::component
