// Example component with a Greeter consumer on its port "greeter" and a
// Relay provider on its port "control" that calls through the consumer.
#ifndef GREETERCONSUMER_H
#define GREETERCONSUMER_H

#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include "Greeter.hh"

class RelaySVC_impl : public virtual POA_Relay, public virtual PortableServer::RefCountServantBase {
 public:
  explicit RelaySVC_impl(RTC::CorbaConsumer<Greeter>& greeter) : greeter_(greeter) {}
  char* relayGreet(const char* name) override;
  CORBA::Boolean connected() override;

 private:
  RTC::CorbaConsumer<Greeter>& greeter_;
};

class GreeterConsumer : public RTC::DataFlowComponentBase {
 public:
  explicit GreeterConsumer(RTC::Manager* manager);
  ~GreeterConsumer() override;

  RTC::ReturnCode_t onInitialize() override;

 private:
  RTC::CorbaPort greeterPort_;
  RTC::CorbaPort controlPort_;
  RTC::CorbaConsumer<Greeter> greeter_;
  RelaySVC_impl relay_;
};

extern "C" void GreeterConsumerInit(RTC::Manager* manager);

#endif
