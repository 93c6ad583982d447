// A component with one data in port, "joints" (RTC::TimedDoubleSeq), that
// prints every value it receives, one line each:
//   JointPrinter0: 1766300000.250000000 [10, 20, 30, 0, 45, 0]
// Connect it to a manipulator component's out port jointPosition.
#ifndef JOINTPRINTER_H
#define JOINTPRINTER_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>

class JointPrinter : public RTC::DataFlowComponentBase {
 public:
  explicit JointPrinter(RTC::Manager* manager);

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId exec_handle) override;

 private:
  RTC::TimedDoubleSeq m_joints;
  RTC::InPort<RTC::TimedDoubleSeq> m_jointsIn;
};

extern "C" void JointPrinterInit(RTC::Manager* manager);

#endif
