// Base of every port: the PortService servant with the connection chain
// (connect / notify_connect / disconnect) and the port profile.
#ifndef RTM_PORTBASE_H
#define RTM_PORTBASE_H

#include <rtm/RTC.h>
#include <rtm/ServantLifetime.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace RTC {
class PortBase : public virtual POA_RTC::PortService, public virtual PortableServer::RefCountServantBase {
 public:
  explicit PortBase(const char* name = "");
  virtual ~PortBase();

  // RTC::PortService
  PortProfile* get_port_profile() override;
  ConnectorProfileList* get_connector_profiles() override;
  ConnectorProfile* get_connector_profile(const char* connector_id) override;
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t disconnect(const char* connector_id) override;
  ReturnCode_t notify_disconnect(const char* connector_id) override;
  ReturnCode_t disconnect_all() override;

  // The port name; after addPort it is "<instance name>.<port name>".
  void setName(const char* name);
  const char* getName() const;
  // The port name given at construction.
  const std::string& getShortName() const { return shortName_; }
  // The instance name of the owner (empty before addPort).
  const std::string& getOwnerInstanceName() const { return ownerInstance_; }

  const PortProfile& getProfile() const;
  void setPortRef(PortService_ptr port_ref);
  PortService_ptr getPortRef() const;
  void setOwner(RTObject_ptr owner);
  void setOwnerInstanceName(const std::string& instance);

  // Port properties, published in the profile.
  void addProperty(const char* key, const char* value);
  coil::Properties& properties() { return properties_; }

  // Activates the port and its interfaces in poa, returns the reference.
  PortService_ptr activate(PortableServer::POA_ptr poa);
  // Deactivates the port and its interfaces, waiting for running calls.
  void deactivate();
  bool isActive() const;

  virtual void activateInterfaces() {}
  virtual void deactivateInterfaces() {}

  // True when a connection with this id exists on this port.
  bool isExistingConnId(const char* id) const;

  // What one connect may bring (connect and notify_connect refuse more
  // with BAD_PARAMETER): ports listed, bytes of name and of connector_id,
  // properties, bytes of one property name, bytes of all properties
  // (names and encoded values, with name and id).
  static const CORBA::ULong maxConnectorPorts = 8;
  static const CORBA::ULong maxConnectorNameLength = 256;
  static const CORBA::ULong maxConnectorProperties = 64;
  static const CORBA::ULong maxPropertyNameLength = 256;
  static const CORBA::ULong maxConnectorProfileBytes = 8192;
  // Connections one port keeps (and makes at a time); notify_connect
  // refuses more with RTC_ERROR.
  static const CORBA::ULong maxConnectors = 32;
  // How long a port waits for the next port of a connection, in ms, unless
  // the port property port.connection.call_timeout (seconds) says otherwise;
  // a connector property of that key may only shorten the wait.
  static const CORBA::ULong peerCallTimeoutMs = 10000;

  // Reference counting that never frees the port (it is owned by its
  // component).
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() override;

 protected:
  // Adds this port's offers to the connector properties.
  virtual ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) = 0;
  // Takes what this port needs from the connector properties. Called
  // without the port's lock (it may call the peer): a port guards what
  // it keeps itself.
  virtual ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) = 0;
  // Releases what subscribeInterfaces took for that connector.
  virtual void unsubscribeInterfaces(const ConnectorProfile& connector_profile) = 0;

  // Interface profiles of registered providers and consumers.
  void appendInterface(const char* instance_name, const char* type_name, PortInterfacePolarity polarity);

  mutable std::recursive_mutex mutex_;
  PortProfile profile_;
  coil::Properties properties_;

 private:
  bool isDuplicate(const ConnectorProfile& cprof) const;
  CORBA::Long findConnector(const char* id) const;
  void eraseConnector(const char* id);
  CORBA::Long selfIndex(const ConnectorProfile& cprof) const;
  // Connector ids whose connect / notify_connect / disconnect runs on
  // this port.
  std::set<std::string> requested_;
  std::set<std::string> connecting_;
  std::set<std::string> disconnecting_;

  std::string shortName_;
  std::string ownerInstance_;
  PortService_var portRef_;
  PortableServer::POA_var poa_;
  PortableServer::ObjectId_var oid_;
  detail::ServantLifetime lifetime_;
};
}  // namespace RTC

#endif
