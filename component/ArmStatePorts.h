// The arm's state on three out ports: joint values, hand pose and state word
// of the simulator's live status, written by the execution context.
#pragma once

// The data types before any other middleware header: the port templates
// need their CORBA Any operators where they are defined.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "LiveLink.h"
#include "ModuleState.h"

namespace corvena::component {


class ArmStatePorts {
 public:
  ArmStatePorts();

  // One pass of the execution context: one live query at most, made under
  // the module lock, then each port whose value changed is written with the
  // frame's time. No query while the newest frame seen is younger than a
  // frame period less 3 ms (a paced simulator has drawn no other since).
  // Silent without a live-capable simulator.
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
