// Live mode's side of the simulator link: how the simulator's outcomes become
// the interface's result codes, what one live status reads as, and the link
// an operation uses over the module's live connection.
#pragma once

#include <link/Live.h>

#include <array>
#include <cstdint>
#include <vector>

#include "LiveConnection.h"
#include "ModelDescription.h"
#include "PoseConversion.h"
#include "SimulatorLink.h"
#include "Texts.h"

namespace corvena::component {

// The JARA_ARM result codes beyond the four of classic mode.
constexpr int kNotServoOn = client::result::NOT_SV_ON_ERR;
constexpr int kFullMotionQueue = client::result::FULL_MOTION_QUEUE_ERR;
constexpr int kNotImplemented = client::result::NOT_IMPLEMENTED;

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

// The reading of `what` a live status gives: the feedback in the convention
// of the commands, the state word, the alarms oldest first.
Reading liveReading(const ModelDescription& model, Query what, const LiveStatus& status);

// The settings a live status carries, as the getters report them (at the
// wire's resolution where the setters send at it); values the simulator does
// not keep (the speed after the joints' own) come from `remembered`. A record
// without settings (an older simulator) gives `remembered` itself.
ArmSettings liveSettings(const ModelDescription& model, const LiveStatus& status, const ArmSettings& remembered);

// The simulator keeps a base offset as Trans(x, y, z) * Rx(A) * Ry(B) * Rz(C)
// of the values setBaseOffset sent (an arm that applies fewer angles keeps
// those at 0); the pose of that transform, at the wire's resolution, which
// poseToMatrix turns into the matrix setBaseOffset takes.
Pose heldBaseOffset(const std::array<double, 12>& transform);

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

// One operation's link in live mode: every command and query goes over the
// module's live connection (held under the module lock) and is answered with
// the simulator's outcome.
class LiveLink : public SimulatorLink {
 public:
  LiveLink(const ModelDescription& model, const LinkTarget& target, LiveConnection& connection)
      : model_(model), target_(target), connection_(connection) {}

  Result send(const CommandValues& values) override;
  Result refused() const override { return liveRefusal(Encoded::Kind::refused); }
  Reading read(Query what) override;
  // The simulator's own settings.
  std::optional<ArmSettings> settings(const ArmSettings& remembered) override;
  // True when the simulator's arm has a gripper (its status carries a gripper line).
  bool gripper() {
    LiveAnswer answer;
    return query(code::getState, answer) && answer.status.hasGripper;
  }

 private:
  // One query's answer with its status; false when there is none.
  bool query(int code, LiveAnswer& answer);

  const ModelDescription& model_;
  const LinkTarget& target_;
  LiveConnection& connection_;
};

}  // namespace corvena::component
