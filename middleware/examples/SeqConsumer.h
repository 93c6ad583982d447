// Example component with a data in port "in" (RTC::TimedDoubleSeq) that
// prints every value it receives on standard output, one line each:
//   SeqConsumer0: 1766300000.250000000 [1, 1.25, 1.5]
#ifndef SEQCONSUMER_H
#define SEQCONSUMER_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/InPort.h>
#include <rtm/Manager.h>

class SeqConsumer : public RTC::DataFlowComponentBase {
 public:
  explicit SeqConsumer(RTC::Manager* manager);
  ~SeqConsumer() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId exec_handle) override;

 private:
  void print();

  RTC::TimedDoubleSeq in_;
  RTC::InPort<RTC::TimedDoubleSeq> inIn_;
  RTC::TimedDoubleSeq last_;
  bool printed_ = false;
};

extern "C" void SeqConsumerInit(RTC::Manager* manager);

#endif
