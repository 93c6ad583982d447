/*
 * Implements a Greeter servant and the component that offers it on a port. The init function
 * registers a factory with the manager, which creates the component; onInitialize then names the
 * servant after the instance and publishes it. From there remote calls reach the servant directly,
 * while the life cycle callbacks only print a line and report success.
 */
#include "GreeterProvider.h"

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

namespace {
const char* const kProfile[] = {"implementation_id",
                                "GreeterProvider",
                                "type_name",
                                "GreeterProvider",
                                "description",
                                "Example provider of the Greeter interface",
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
                                "2",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                ""};

// Lines on standard output let the tests follow the life cycle.
void say(RTC::RTObject_impl* c, const char* what) { std::cout << c->getInstanceName() << ": " << what << std::endl; }
}  // namespace

// For the name x the result is "Hello, x from GreeterProvider0", or just "Hello, x" without an
// owner. The caller frees the returned string, so it must come from string_dup and not point into
// the local one.
char* GreeterSVC_impl::greet(const char* name) {
  std::string s = "Hello, " + std::string(name) + (owner_.empty() ? "" : " from " + owner_);
  return CORBA::string_dup(s.c_str());
}

CORBA::Long GreeterSVC_impl::add(CORBA::Long a, CORBA::Long b) { return a + b; }

RTC::Time GreeterSVC_impl::stamp() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  // Splits one nanosecond count since the epoch: 1766300000250000000 gives sec 1766300000 and nsec
  // 250000000.
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  RTC::Time t;
  t.sec = static_cast<CORBA::ULong>(ns / 1000000000);
  t.nsec = static_cast<CORBA::ULong>(ns % 1000000000);
  return t;
}

void GreeterSVC_impl::hold(CORBA::ULong ms) {
  // Flushed before the sleep, so a watcher sees the line while the call is still being held.
  std::cout << "hold " << ms << std::endl;
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

GreeterProvider::GreeterProvider(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), greeterPort_("greeter") {}

GreeterProvider::~GreeterProvider() = default;

RTC::ReturnCode_t GreeterProvider::onInitialize() {
  // The manager assigns the instance name after construction, so the constructor could not pass it
  // on. It is set before the port is added, so no caller gets a greeting without it.
  greeter_.setOwner(getInstanceName());
  greeterPort_.registerProvider("greeter", "Greeter", greeter_);
  addPort(greeterPort_);
  say(this, "onInitialize");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GreeterProvider::onFinalize() {
  say(this, "onFinalize");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GreeterProvider::onActivated(RTC::UniqueId) {
  say(this, "onActivated");
  return RTC::RTC_OK;
}

RTC::ReturnCode_t GreeterProvider::onDeactivated(RTC::UniqueId) {
  say(this, "onDeactivated");
  return RTC::RTC_OK;
}

extern "C" void GreeterProviderInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<GreeterProvider>, RTC::Delete<GreeterProvider>);
}
