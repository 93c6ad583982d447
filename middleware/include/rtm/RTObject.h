// The component servant: RT life cycle, owned execution context, ports,
// profile and the SDO operations tools call.
#ifndef RTM_RTOBJECT_H
#define RTM_RTOBJECT_H

#include <rtm/ConfigAdmin.h>
#include <rtm/RTC.h>
#include <rtm/ServantLifetime.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {
class Manager;
class PortBase;
class CorbaPort;
class InPortBase;
class OutPortBase;
class PeriodicExecutionContext;
namespace detail {
class SdoConfiguration;
}

class RTObject_impl : public virtual POA_OpenRTM::DataFlowComponent,
                      public virtual PortableServer::RefCountServantBase {
 public:
  explicit RTObject_impl(Manager* manager);
  RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa);
  virtual ~RTObject_impl();

  // Callbacks for component developers (all return RTC_OK by default).
  virtual ReturnCode_t onInitialize();
  virtual ReturnCode_t onFinalize();
  virtual ReturnCode_t onStartup(UniqueId exec_handle);
  virtual ReturnCode_t onShutdown(UniqueId exec_handle);
  virtual ReturnCode_t onActivated(UniqueId exec_handle);
  virtual ReturnCode_t onDeactivated(UniqueId exec_handle);
  virtual ReturnCode_t onExecute(UniqueId exec_handle);
  virtual ReturnCode_t onAborting(UniqueId exec_handle);
  virtual ReturnCode_t onError(UniqueId exec_handle);
  virtual ReturnCode_t onReset(UniqueId exec_handle);
  virtual ReturnCode_t onStateUpdate(UniqueId exec_handle);
  virtual ReturnCode_t onRateChanged(UniqueId exec_handle);

  // RTC::ComponentAction
  ReturnCode_t on_initialize() override;
  ReturnCode_t on_finalize() override;
  ReturnCode_t on_startup(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_shutdown(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_activated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_deactivated(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_aborting(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_error(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_reset(ExecutionContextHandle_t exec_handle) override;

  // RTC::DataFlowComponentAction
  ReturnCode_t on_execute(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_state_update(ExecutionContextHandle_t exec_handle) override;
  ReturnCode_t on_rate_changed(ExecutionContextHandle_t exec_handle) override;

  // RTC::LightweightRTObject
  ReturnCode_t initialize() override;
  ReturnCode_t finalize() override;
  CORBA::Boolean is_alive(ExecutionContext_ptr exec_context) override;
  ReturnCode_t exit() override;
  ExecutionContextHandle_t attach_context(ExecutionContext_ptr exec_context) override;
  ReturnCode_t detach_context(ExecutionContextHandle_t exec_handle) override;
  ExecutionContext_ptr get_context(ExecutionContextHandle_t exec_handle) override;
  ExecutionContextList* get_owned_contexts() override;
  ExecutionContextList* get_participating_contexts() override;
  ExecutionContextHandle_t get_context_handle(ExecutionContext_ptr cxt) override;

  // RTC::RTObject
  ComponentProfile* get_component_profile() override;
  PortServiceList* get_ports() override;

  // SDOPackage::SDOSystemElement and SDOPackage::SDO
  SDOPackage::OrganizationList* get_owned_organizations() override;
  char* get_sdo_id() override;
  char* get_sdo_type() override;
  SDOPackage::DeviceProfile* get_device_profile() override;
  SDOPackage::ServiceProfileList* get_service_profiles() override;
  SDOPackage::ServiceProfile* get_service_profile(const char* id) override;
  SDOPackage::SDOService_ptr get_sdo_service(const char* id) override;
  SDOPackage::Configuration_ptr get_configuration() override;
  SDOPackage::Monitoring_ptr get_monitoring() override;
  SDOPackage::OrganizationList* get_organizations() override;
  SDOPackage::NVList* get_status_list() override;
  CORBA::Any* get_status(const char* name) override;

  // Local API
  const char* getInstanceName();
  void setInstanceName(const char* instance_name);
  const char* getTypeName();
  const char* getDescription();
  const char* getVersion();
  const char* getVendor();
  const char* getCategory();
  std::vector<std::string> getNamingNames();

  void setProperties(const coil::Properties& prop);
  coil::Properties& getProperties();

  // Adds a port: activates it, names it "<instance>.<port>", sets this
  // component as owner. False for a duplicate port name.
  bool addPort(PortBase& port);
  bool addPort(CorbaPort& port);
  bool removePort(PortBase& port);
  // Data ports (name is the port's name, as the port was constructed).
  bool addInPort(const char* name, InPortBase& inport);
  bool addOutPort(const char* name, OutPortBase& outport);
  bool removeInPort(InPortBase& inport);
  bool removeOutPort(OutPortBase& outport);
  // Ports in the order they were added.
  std::vector<PortBase*> getPorts();

  // Configuration: binds var to a parameter of the configuration sets
  // (var takes def_val now, the active set's value at the end of
  // initialize() and at each update() after a change).
  template <typename VarType>
  bool bindParameter(const char* param_name, VarType& var, const char* def_val,
                     bool (*trans)(VarType&, const char*) = coil::stringTo) {
    return m_configsets.bindParameter(param_name, var, def_val, trans);
  }
  // Applies the named set to the bound variables now.
  void updateParameters(const char* config_set);

  void addConfigurationParamListener(ConfigurationParamListenerType type, ConfigurationParamListener* listener,
                                     bool autoclean = true);
  template <class Listener>
  ConfigurationParamListener* addConfigurationParamListener(ConfigurationParamListenerType type, Listener& obj,
                                                            void (Listener::*memfunc)(const char*, const char*)) {
    ConfigurationParamListener* l = new ConfigurationParamListenerFunc<Listener>(obj, memfunc);
    addConfigurationParamListener(type, l, true);
    return l;
  }
  void removeConfigurationParamListener(ConfigurationParamListenerType type, ConfigurationParamListener* listener);
  void addConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener,
                                   bool autoclean = true);
  template <class Listener>
  ConfigurationSetListener* addConfigurationSetListener(ConfigurationSetListenerType type, Listener& obj,
                                                        void (Listener::*memfunc)(const coil::Properties&)) {
    ConfigurationSetListener* l = new ConfigurationSetListenerFunc<Listener>(obj, memfunc);
    addConfigurationSetListener(type, l, true);
    return l;
  }
  void removeConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener);
  void addConfigurationSetNameListener(ConfigurationSetNameListenerType type, ConfigurationSetNameListener* listener,
                                       bool autoclean = true);
  template <class Listener>
  ConfigurationSetNameListener* addConfigurationSetNameListener(ConfigurationSetNameListenerType type, Listener& obj,
                                                                void (Listener::*memfunc)(const char*)) {
    ConfigurationSetNameListener* l = new ConfigurationSetNameListenerFunc<Listener>(obj, memfunc);
    addConfigurationSetNameListener(type, l, true);
    return l;
  }
  void removeConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                          ConfigurationSetNameListener* listener);

  void setObjRef(RTObject_ptr rtobj);
  RTObject_ptr getObjRef() const;

  // The owned (0, 1, ...) or attached (1000, ...) context of a handle; nil
  // when unknown. Not duplicated.
  ExecutionContext_ptr getExecutionContext(ExecutionContextHandle_t ec_id);
  // The owned periodic context (nullptr before initialize()).
  PeriodicExecutionContext* getOwnedContext();

  bool isExiting() const { return exiting_; }

  Manager* getManager() const { return manager_; }

  // Reference counting that never frees the component: the manager
  // deletes it through its factory after the POA has released it.
  void _add_ref() override;
  void _remove_ref() override;
  CORBA::ULong _refcount_value() override;

  // Releases ports, contexts and SDO objects; waits for running calls.
  void deactivateAll();

 protected:
  Manager* manager_ = nullptr;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
  coil::Properties properties_;
  // The configuration sets ("conf" of the properties), guarded by the
  // component's lock.
  ConfigAdmin m_configsets;

 private:
  friend class Manager;
  void shutdownContexts();

  struct Attached {
    ExecutionContextHandle_t handle;
    ExecutionContext_var ref;
  };

  std::recursive_mutex mutex_;
  RTObject_var objref_;
  std::vector<PortBase*> ports_;
  std::unique_ptr<PeriodicExecutionContext> ownedContext_;
  ExecutionContext_var ownedRef_;
  std::vector<Attached> attached_;
  ExecutionContextHandle_t nextAttachedHandle_ = 1000;
  friend class detail::SdoConfiguration;
  std::unique_ptr<detail::SdoConfiguration> configuration_;
  bool created_ = true;
  bool exiting_ = false;
  bool finalized_ = false;
  detail::ServantLifetime lifetime_;
};
}  // namespace RTC

#endif
