// Service port: offers providers (servants of the component) and fills
// consumers with the references its peers publish on connection.
#ifndef RTM_CORBAPORT_H
#define RTM_CORBAPORT_H

#include <rtm/CorbaConsumer.h>
#include <rtm/PortBase.h>

#include <string>
#include <type_traits>
#include <vector>

namespace RTC {
class CorbaPort : public PortBase {
 public:
  explicit CorbaPort(const char* name);
  ~CorbaPort() override;

  // Registers a provider servant and activates it in the manager's POA at
  // once, so it answers from then on. The component keeps ownership of the
  // servant; the port deactivates it when the port is deactivated or
  // destroyed. False for a duplicate instance name or a failed activation.
  //
  // Servants derive from POA_<Interface> and
  // PortableServer::RefCountServantBase; any servant type is accepted.
  template <class Servant>
  typename std::enable_if<std::is_base_of<PortableServer::ServantBase, Servant>::value, bool>::type registerProvider(
      const char* instance_name, const char* type_name, Servant& provider) {
    return registerProviderServant(instance_name, type_name, static_cast<PortableServer::ServantBase&>(provider));
  }
  bool registerProvider(const char* instance_name, const char* type_name, PortableServer::ServantBase& provider) {
    return registerProviderServant(instance_name, type_name, provider);
  }

  // How long a connection asks a provider whether it offers a consumer's
  // interface, when its reference does not tell (a reference naming the
  // interface is taken without a call).
  static const CORBA::ULong kProviderCheckMs = 2000;

  // Registers a consumer that connections fill with a peer's provider.
  bool registerConsumer(const char* instance_name, const char* type_name, CorbaConsumerBase& consumer);

  void activateInterfaces() override;
  void deactivateInterfaces() override;

  // The stringified reference of a registered provider ("" if unknown).
  std::string providerIOR(const char* instance_name) const;

 protected:
  ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) override;
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) override;
  void unsubscribeInterfaces(const ConnectorProfile& connector_profile) override;

 private:
  bool registerProviderServant(const char* instance_name, const char* type_name, PortableServer::ServantBase& provider);

  struct Provider {
    std::string instanceName;
    std::string typeName;
    PortableServer::ServantBase* servant = nullptr;
    PortableServer::ObjectId oid;
    CORBA::ULong baseRefCount = 0;
    std::string ior;
    bool active = false;
  };
  struct Consumer {
    std::string instanceName;
    std::string typeName;
    CorbaConsumerBase* consumer = nullptr;
    // Connectors that set it, oldest first, with the object each gave;
    // the consumer holds the object of the last.
    struct Setting {
      std::string connector;
      CORBA::Object_var object;
    };
    std::vector<Setting> connectors;
  };

  void activateProvider(Provider& p);
  void deactivateProvider(Provider& p);

  PortableServer::POA_var providerPoa_;
  std::vector<Provider> providers_;
  std::vector<Consumer> consumers_;
};
}  // namespace RTC

#endif
