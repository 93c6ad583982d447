// The arm's state on three out ports: joint values, hand pose and state word
// of the simulator's live status. While the component is active a thread of
// its own follows the simulator's frame notifications and writes them.
#pragma once

// The data types before any other middleware header: the port templates
// need their CORBA Any operators where they are defined.
#include <rtm/idl/BasicDataTypeSkel.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "ModuleState.h"
#include "StatePortSchedule.h"

namespace corvena::component {

class ArmStatePorts {
 public:
  ArmStatePorts();
  ~ArmStatePorts();
  ArmStatePorts(const ArmStatePorts&) = delete;
  ArmStatePorts& operator=(const ArmStatePorts&) = delete;

  // From activation to deactivation: subscribes to the frames of the
  // simulator the configuration names (live-capable ones only; a missing
  // simulator is looked for again once a second) and writes the ports as
  // StatePortSchedule says, each frame stamped with the time it was drawn,
  // a repeat with the time of writing. Never waits for the module lock: a
  // service call that holds it (a classic motion) delays nothing. A
  // simulator that stops answering in the middle of an exchange is given up
  // after the configured simulator_timeout.
  void start(ModuleState& state);
  void stop();

  RTC::TimedDoubleSeq jointPosition;
  RTC::TimedDoubleSeq handPose;
  RTC::TimedULong stateWord;
  RTC::OutPort<RTC::TimedDoubleSeq> jointPositionOut;
  RTC::OutPort<RTC::TimedDoubleSeq> handPoseOut;
  RTC::OutPort<RTC::TimedULong> stateOut;

 private:
  class Follower;
  // The simulator the configuration named when last looked at (kept from
  // one activation to the next).
  struct Target {
    bool known = false;
    bool valid = false;
    std::string channel;
    std::chrono::milliseconds limit = kDefaultSimulatorTimeout;
  };

  // A connection was added to the ports of `ports` (StatePortSchedule bits).
  void connectionAdded(unsigned ports);
  void wake();

  std::mutex runLock_;  // start and stop
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> connected_{0};
  int wakeFd_ = -1;  // an eventfd: the thread's poll returns
  Target target_;    // the thread's own
};

}  // namespace corvena::component
