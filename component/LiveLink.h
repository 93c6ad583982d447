// Live mode: the one live connection of a component to its simulator, and
// how the simulator's outcomes become the interface's result codes.
#pragma once

#include <link/Live.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>
#include <string>

#include "ModelDescription.h"
#include "PoseConversion.h"
#include "Texts.h"

namespace corvena::component {

// The JARA_ARM result codes beyond the four of classic mode.
constexpr int kNotServoOn = -4;
constexpr int kFullMotionQueue = -5;
constexpr int kNotImplemented = -6;

// A result id with its comment.
struct Result {
  int id = kAccepted;
  Text text = Text::accepted;
};

// The result a live outcome of command `code` answers.
Result liveResult(Outcome outcome, int code);

// Result ids of the encodings that never reach the simulator, in live mode.
Result liveRefusal(Encoded::Kind kind);

// The joint feedback: exactly axisNum values, as the moves take them.
int liveJointCount(const ModelDescription& model, const LiveStatus& status);

// The hand of the live record, at the wire's resolution, as the matrix the
// model's Cartesian moves take: sent back as a move, the same values reach
// the simulator.
Matrix34 liveHandMatrix(const ModelDescription& model, const LiveStatus& status);

// What one status gives the ports: the values of live mode's
// getFeedbackPosJoint, the 12 values of its getFeedbackPosCartesian matrix
// row by row, and the state word.
struct ArmSample {
  std::vector<double> joints;
  std::array<double, 12> hand{};
  std::uint32_t state = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // the frame's time
};
ArmSample armSample(const ModelDescription& model, const LiveStatus& status);

class LiveLink {
 public:
  enum class Sent { answered, noSimulator, notLiveCapable, lost };

  explicit LiveLink(std::ostream* log = nullptr) : log_(log) {}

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
