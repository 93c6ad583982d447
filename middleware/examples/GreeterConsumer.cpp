/*
 * Passes greetings on from one port to another. A call to the Relay servant on the port "control"
 * goes through the consumer of the port "greeter" to whichever provider is connected there. The
 * servant and the component share that one consumer, so connecting or disconnecting the port takes
 * effect at the next call.
 */
#include "GreeterConsumer.h"

#include <iostream>

namespace {
const char* const kProfile[] = {"implementation_id",
                                "GreeterConsumer",
                                "type_name",
                                "GreeterConsumer",
                                "description",
                                "Example consumer of the Greeter interface",
                                "version",
                                "1.0.0",
                                "vendor",
                                "Corvena",
                                "category",
                                "Example",
                                "activity_type",
                                "PERIODIC",
                                "kind",
                                "DataFlowComponent",
                                "max_instance",
                                "1",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                ""};
}

// Fails with BAD_INV_ORDER while no provider is connected. The string from greet() is handed on
// uncopied, and the caller must free it.
char* RelaySVC_impl::relayGreet(const char* name) {
  Greeter_ptr g = greeter_._ptr();
  if (CORBA::is_nil(g)) {
    throw CORBA::BAD_INV_ORDER();
  }
  return g->greet(name);
}

// Tells only that a reference is set, not that the provider still answers.
CORBA::Boolean RelaySVC_impl::connected() { return !CORBA::is_nil(greeter_._ptr()); }

// relay_ keeps a reference to greeter_, which must therefore stay declared before it.
GreeterConsumer::GreeterConsumer(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), greeterPort_("greeter"), controlPort_("control"), relay_(greeter_) {}

GreeterConsumer::~GreeterConsumer() = default;

RTC::ReturnCode_t GreeterConsumer::onInitialize() {
  greeterPort_.registerConsumer("greeter", "Greeter", greeter_);
  controlPort_.registerProvider("relay", "Relay", relay_);
  addPort(greeterPort_);
  addPort(controlPort_);
  std::cout << getInstanceName() << ": onInitialize" << std::endl;
  return RTC::RTC_OK;
}

extern "C" void GreeterConsumerInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<GreeterConsumer>, RTC::Delete<GreeterConsumer>);
}
