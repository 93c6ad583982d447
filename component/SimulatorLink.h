// How the servants reach the simulator: one interface, with a classic
// (ClassicLink.h) and a live (LiveLink.h) implementation. An operation sends a
// command or reads one reading; the mode decides how, and what a missing
// simulator or an operation the model lacks answers.
#pragma once

#include <link/CommandCodes.h>
#include <link/CommandMessage.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModelDescription.h"
#include "ModelLogic.h"
#include "PoseConversion.h"
#include "Texts.h"

namespace corvena::component {

// A result id with its comment.
struct Result {
  int id = kAccepted;
  Text text = Text::accepted;
  std::string comment{};  // UTF-8; when set, the comment instead of text's (a collision names what met)
};

// How long the component waits for a simulator that does not answer.
constexpr std::chrono::milliseconds kDefaultSimulatorTimeout{5000};

// Where the configuration sends an operation.
struct LinkTarget {
  bool live = false;
  bool valid = true;    // false: the simulator name is not usable; nothing is sent
  std::string channel;  // the simulator's channel name
  std::chrono::milliseconds limit = kDefaultSimulatorTimeout;  // a silent simulator: not ready after this
};

// A speed per joint and, for some arms, one more value sent unscaled.
constexpr int kMaxSpeedValues = arms::kMaxJoints + 1;

// The settings the getters report: in classic mode those the component
// remembers; in live mode those the simulator holds.
struct ArmSettings {
  double softLimitUpper[arms::kMaxJoints] = {};
  double softLimitLower[arms::kMaxJoints] = {};
  double maxSpeedJoint[kMaxSpeedValues] = {};
  Limit cartesianLimits[3] = {};
  double homeJoints[arms::kMaxJoints] = {};
  Matrix34 baseOffset{};
};

// What a query reads; each is sent as the code of its operation.
enum class Query : int {
  joints = code::getFeedbackPosJoint,
  hand = code::getFeedbackPosCartesian,
  state = code::getState,
  alarms = code::getActiveAlarm,
};

// One alarm as getActiveAlarm lists it.
struct AlarmReading {
  std::uint32_t code = 0;
  std::string description;  // Shift_JIS
};

// The simulator's answer to one query: its value, or why there is none.
struct Reading {
  enum class Kind {
    ready,     // the field of the query holds its value
    notReady,  // no answer (-2)
    unfit,     // an alarm list whose flags do not fit its count: the bound-check error
  };
  Kind kind = Kind::notReady;
  std::vector<double> joints;        // Query::joints, as getFeedbackPosJoint returns them
  Matrix34 hand{};                   // Query::hand
  std::uint32_t state = 0;           // Query::state
  std::vector<AlarmReading> alarms;  // Query::alarms
};

class SimulatorLink {
 public:
  virtual ~SimulatorLink() = default;

  // Sends one command; the result the operation answers.
  virtual Result send(const CommandValues& values) = 0;
  // What an operation the model does not offer answers (nothing is sent).
  virtual Result refused() const = 0;
  // Reads what `what` asks for.
  virtual Reading read(Query what) = 0;
  // The settings the getters report, given those the component remembers;
  // nothing when the simulator that holds them does not answer.
  virtual std::optional<ArmSettings> settings(const ArmSettings& remembered) = 0;
};

}  // namespace corvena::component
