// Example component offering a Greeter provider on its port "greeter".
#ifndef GREETERPROVIDER_H
#define GREETERPROVIDER_H

#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>

#include "Greeter.hh"

// The object that answers remote Greeter calls. It knows nothing of the component around it except
// the owner name it is given.
class GreeterSVC_impl : public virtual POA_Greeter, public virtual PortableServer::RefCountServantBase {
 public:
  explicit GreeterSVC_impl(std::string owner = "") : owner_(std::move(owner)) {}
  char* greet(const char* name) override;
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override;
  RTC::Time stamp() override;
  void hold(CORBA::ULong ms) override;
  void setOwner(const std::string& owner) { owner_ = owner; }

 private:
  // Ends the greeting as " from <owner>"; while it is empty, that part is left out.
  std::string owner_;
};

class GreeterProvider : public RTC::DataFlowComponentBase {
 public:
  explicit GreeterProvider(RTC::Manager* manager);
  ~GreeterProvider() override;

  RTC::ReturnCode_t onInitialize() override;
  RTC::ReturnCode_t onFinalize() override;
  RTC::ReturnCode_t onActivated(RTC::UniqueId ec_id) override;
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId ec_id) override;

 private:
  RTC::CorbaPort greeterPort_;
  GreeterSVC_impl greeter_;
};

// C linkage keeps the symbol name unmangled, so a manager that loads the component as a module can
// find it by name.
extern "C" void GreeterProviderInit(RTC::Manager* manager);

#endif
