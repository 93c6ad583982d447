// RT-middleware helpers of the process tests: a private naming service, a
// client ORB and the calls a tool makes on components.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <memory>
#include <string>

#include "RTC.hh"
#include "corvena/testsupport/Support.h"

namespace corvena::testsupport {

// The tests' client ORB, made on first use.
CORBA::ORB_ptr orb();

// "a.kind/b.kind" as a naming-service name (no dot: an empty kind).
CosNaming::Name toName(const std::string& text);

// omniNames on a free loopback port with its data in a temp folder; up and
// answering once constructed (throws when it does not start).
class NameService {
 public:
  // `client` is the ORB it is reached through (the tests' ORB by default).
  explicit NameService(CORBA::ORB_ptr client = orb());
  ~NameService();
  NameService(const NameService&) = delete;
  NameService& operator=(const NameService&) = delete;

  int port() const { return port_; }
  // The omniNames process (to stop and continue it).
  pid_t pid() const { return process_->pid(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  CosNaming::NamingContext_ptr root();
  // The object bound under "a.kind/b.kind", nil when absent.
  CORBA::Object_ptr resolve(const std::string& name);
  bool bound(const std::string& name);

 private:
  CORBA::ORB_var orb_;
  TempDir dir_;
  int port_ = 0;
  std::unique_ptr<Process> process_;
};

// The component bound under `name`, waiting for it to appear; nil if it never does.
RTC::RTObject_ptr waitForComponent(NameService& names, const std::string& name, double seconds = 60.0);
// The port of `rtc` whose profile name is "<instance>.<shortName>"; nil when none.
RTC::PortService_ptr findPort(RTC::RTObject_ptr rtc, const std::string& shortName);
// Connects two data ports as a tool does (push, corba_cdr; connect on `first`).
RTC::ReturnCode_t connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second,
                               const std::string& name = "corvena_test");
// Activates / reads the state of `rtc` in its first owned context.
RTC::ReturnCode_t activate(RTC::RTObject_ptr rtc);
// Resets it from the error state through its owned context.
RTC::ReturnCode_t reset(RTC::RTObject_ptr rtc);
RTC::LifeCycleState stateOf(RTC::RTObject_ptr rtc);

}  // namespace corvena::testsupport
