// Example component with a data out port "out" (RTC::TimedDoubleSeq). On
// each cycle while active it writes value number k = 1, 2, ...: `length`
// items k, k + 0.25, k + 0.5, ... stamped with the time of writing; it
// stops after `count` values (0: never). With `verbose` YES it prints the
// result of each write: "write <k> <true|false> <status of each connection>".
// Settings come from the component's properties, e.g.
// -o Example.SeqProducer.count:10 or SeqProducer?count=10.
#ifndef SEQPRODUCER_H
#define SEQPRODUCER_H

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

class SeqProducer : public RTC::DataFlowComponentBase {
 public:
  explicit SeqProducer(RTC::Manager* manager);
  ~SeqProducer() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onExecute(RTC::UniqueId exec_handle) override;

 private:
  RTC::TimedDoubleSeq out_;
  RTC::OutPort<RTC::TimedDoubleSeq> outOut_;
  unsigned long length_ = 7;
  unsigned long count_ = 0;
  bool verbose_ = false;
  unsigned long written_ = 0;
};

extern "C" void SeqProducerInit(RTC::Manager* manager);

#endif
