// The arm's state on three out ports: joint values, hand pose and state word
// of the simulator's live status, written by the execution context.
#pragma once

#include <rtm/OutPort.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "ModuleState.h"

namespace corvena::component {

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

class ArmStatePorts {
 public:
  ArmStatePorts();

  // One pass of the execution context: one live query at most, made under
  // the module lock, then each port whose value changed is written with the
  // frame's time. Silent without a live-capable simulator.
  void execute(ModuleState& state);

  RTC::TimedDoubleSeq jointPosition;
  RTC::TimedDoubleSeq handPose;
  RTC::TimedULong stateWord;
  RTC::OutPort<RTC::TimedDoubleSeq> jointPositionOut;
  RTC::OutPort<RTC::TimedDoubleSeq> handPoseOut;
  RTC::OutPort<RTC::TimedULong> stateOut;

 private:
  bool have_ = false;
  long lastFrame_ = -1;
  ArmSample last_;
  // Retries: a missing simulator is looked for again after a pause; one that
  // is not live-capable is not asked again until the channel changes.
  std::chrono::steady_clock::time_point nextAttempt_{};
  std::string notLiveChannel_;
};

}  // namespace corvena::component
