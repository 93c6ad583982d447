// The operation-command component: on activation it runs a program file of
// manipulator operations on the manipulator component its two service ports
// are connected to.
//
// Configuration (set "conf.default.<name>", e.g. through a tool, or
// "<category>.TessmarkRTC.conf.default.<name>" in rtc.conf / -o):
//   program_file    path of the program (relative to the manager's folder)
//   stop_on_error   on: the run ends at the first failed operation; off: it goes on
#pragma once

// rtm/Manager.h first: it brings the ORB headers, which OpenRTM-aist's
// rtm/CorbaConsumer.h uses without including them.
#include <rtm/Manager.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/CorbaPort.h>
#include <rtm/CorbaConsumer.h>

#include <atomic>
#include <string>
#include <thread>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

class TessmarkRTC : public RTC::DataFlowComponentBase {
 public:
  explicit TessmarkRTC(RTC::Manager* manager);
  ~TessmarkRTC() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId ec_id) override;

 private:
  // The value of a configuration parameter in the active set.
  std::string parameter(const std::string& name);
  // Fails the activation: prints the reason and returns RTC_ERROR.
  RTC::ReturnCode_t refuse(const std::string& why);
  void joinWorker();

  enum Outcome { idle, running, succeeded, failed, failureReported };

  RTC::CorbaPort commonPort_;
  RTC::CorbaPort middlePort_;
  RTC::CorbaConsumer<ManipulatorCommonInterface_Common> common_;
  RTC::CorbaConsumer<ManipulatorCommonInterface_Middle> middle_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  std::atomic<int> outcome_{idle};
};
