// Classic mode's side of the simulator link: a command is delivered and
// answered 0 once it arrived; a query makes the simulator write the status
// file, which is read back.
#pragma once

#include <link/StatusFile.h>

#include <chrono>
#include <mutex>

#include "LiveConnection.h"
#include "ModelDescription.h"
#include "SimulatorClient.h"
#include "SimulatorLink.h"

namespace corvena::component {

// The reading of `what` a status record gives: line 2's feedback values,
// the hand pose of line 1, the state word and alarm list of line 3.
Reading classicReading(const ModelDescription& model, Query what, const StatusRecord& record);

// How long a classic message waits for its answer. A classic answer comes
// when the command has run to its end, so a move (or any message while the
// arm runs another client's motion) may wait long: the answer is awaited half
// the target's limit at a time, and after each such period a live query
// (`probe`) asks the simulator whether it is still busy. It waits on while
// the simulator answers moving; it gives up when the probe gets no answer
// (the whole limit spent on a silent simulator), or when the simulator says
// twice that it stands still. A simulator that takes no live queries is
// given the arm's longest motion for a move and the limit for anything else.
class AnswerWaiter {
 public:
  enum class Probe { moving, still, notLive, silent };
  using Clock = std::chrono::steady_clock;

  AnswerWaiter(std::chrono::milliseconds limit, bool motion, std::chrono::milliseconds longestMotion)
      : limit_(limit), motion_(motion), longest_(longestMotion), start_(Clock::now()) {}

  std::chrono::milliseconds period() const { return limit_ / 2; }
  // After a period without the answer: wait another one?
  bool waitOn(Probe probe, Clock::time_point now);

 private:
  std::chrono::milliseconds limit_;
  bool motion_;
  std::chrono::milliseconds longest_;
  Clock::time_point start_;
  int still_ = 0;
};

// One operation's link in classic mode. `held` is the module lock, held on
// entry and released during the wait of a query; `health` reports queries
// that start failing and recover; `live` is the module's live connection,
// which asks a simulator that is slow to answer whether it is still busy.
class ClassicLink : public SimulatorLink {
 public:
  ClassicLink(const ModelDescription& model, const LinkTarget& target, QueryHealth& health,
              std::unique_lock<std::mutex>& held, LiveConnection& live)
      : model_(model), target_(target), health_(health), held_(held), live_(live) {}

  Result send(const CommandValues& values) override;
  Result refused() const override { return {kRefused, Text::refused}; }
  // Some models print the status record of getActiveAlarm, read or not, and
  // "Return OK" once its list is taken.
  Reading read(Query what) override;
  // The remembered settings.
  std::optional<ArmSettings> settings(const ArmSettings& remembered) override { return remembered; }

 private:
  AnswerLimit answerLimit(int code);

  const ModelDescription& model_;
  const LinkTarget& target_;
  QueryHealth& health_;
  std::unique_lock<std::mutex>& held_;
  LiveConnection& live_;
};

}  // namespace corvena::component
