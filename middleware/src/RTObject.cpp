#include <rtm/RTObject.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>

#include "NVUtil.h"

#include <cstdlib>
#include <iostream>

namespace RTC
{
  // The SDO configuration interface over the component's "conf.<set>.<name>"
  // properties.
  class RTObject_impl::ConfigurationServant : public virtual POA_SDOPackage::Configuration
  {
  public:
    explicit ConfigurationServant(RTObject_impl& owner) : owner_(owner) {}

    void _add_ref() override { lifetime_.add(); }
    void _remove_ref() override { lifetime_.remove(); }
    CORBA::ULong _refcount_value() override { return lifetime_.value(); }

    SDOPackage::Configuration_ptr activate(PortableServer::POA_ptr poa)
    {
      if (CORBA::is_nil(ref_.in())) {
        poa_ = PortableServer::POA::_duplicate(poa);
        oid_ = poa_->activate_object(this);
        CORBA::Object_var obj = poa_->id_to_reference(oid_.in());
        ref_ = SDOPackage::Configuration::_narrow(obj.in());
      }
      return ref_.in();
    }

    void deactivate()
    {
      if (!CORBA::is_nil(ref_.in())) {
        ref_ = SDOPackage::Configuration::_nil();
        detail::deactivateAndWait(poa_.in(), oid_.in(), this, 1);
      }
    }

    CORBA::Boolean set_device_profile(const SDOPackage::DeviceProfile& dProfile) override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      coil::Properties& p = owner_.properties_;
      p.setProperty("sdo.device_profile.device_type", static_cast<const char*>(dProfile.device_type));
      p.setProperty("sdo.device_profile.manufacturer", static_cast<const char*>(dProfile.manufacturer));
      p.setProperty("sdo.device_profile.model", static_cast<const char*>(dProfile.model));
      p.setProperty("sdo.device_profile.version", static_cast<const char*>(dProfile.version));
      return true;
    }
    CORBA::Boolean add_service_profile(const SDOPackage::ServiceProfile&) override
    {
      return false;
    }
    CORBA::Boolean add_organization(SDOPackage::Organization_ptr) override { return false; }
    CORBA::Boolean remove_service_profile(const char* id) override
    {
      throw SDOPackage::InvalidParameter(("no service profile " + std::string(id)).c_str());
    }
    CORBA::Boolean remove_organization(const char* id) override
    {
      throw SDOPackage::InvalidParameter(("no organization " + std::string(id)).c_str());
    }
    SDOPackage::ParameterList* get_configuration_parameters() override
    {
      return new SDOPackage::ParameterList();
    }
    SDOPackage::NVList* get_configuration_parameter_values() override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      coil::Properties* set = owner_.properties_.findNode("conf." + activeSet());
      SDOPackage::NVList* nv = new SDOPackage::NVList();
      if (set != nullptr) {
        *nv = detail::fromProperties(*set);
      }
      return nv;
    }
    CORBA::Any* get_configuration_parameter_value(const char* name) override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      std::string key = "conf." + activeSet() + "." + name;
      if (owner_.properties_.findNode(key) == nullptr) {
        throw SDOPackage::InvalidParameter(("no configuration parameter " + std::string(name)).c_str());
      }
      CORBA::Any* a = new CORBA::Any();
      *a <<= owner_.properties_.getProperty(key).c_str();
      return a;
    }
    CORBA::Boolean set_configuration_parameter(const char* name, const CORBA::Any& value) override
    {
      const char* s = nullptr;
      if (!(value >>= s) || s == nullptr) {
        throw SDOPackage::InvalidParameter("configuration values are strings");
      }
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      owner_.properties_.setProperty("conf." + activeSet() + "." + name, s);
      return true;
    }
    SDOPackage::ConfigurationSetList* get_configuration_sets() override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      SDOPackage::ConfigurationSetList* l = new SDOPackage::ConfigurationSetList();
      coil::Properties* conf = owner_.properties_.findNode("conf");
      if (conf == nullptr) {
        return l;
      }
      CORBA::ULong n = 0;
      for (coil::Properties* set : conf->getLeaf()) {
        if (set->getName().compare(0, 2, "__") == 0) {
          continue;
        }
        l->length(n + 1);
        fill((*l)[n++], *set);
      }
      return l;
    }
    SDOPackage::ConfigurationSet* get_configuration_set(const char* config_id) override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      coil::Properties* set = findSet(config_id);
      if (set == nullptr) {
        throw SDOPackage::InternalError(("no configuration set " + std::string(config_id)).c_str());
      }
      SDOPackage::ConfigurationSet* cs = new SDOPackage::ConfigurationSet();
      fill(*cs, *set);
      return cs;
    }
    CORBA::Boolean set_configuration_set_values(const SDOPackage::ConfigurationSet& cs) override
    {
      std::string id = static_cast<const char*>(cs.id);
      if (id.empty()) {
        throw SDOPackage::InvalidParameter("a configuration set needs an id");
      }
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      if (findSet(id.c_str()) == nullptr) {
        throw SDOPackage::InvalidParameter(("no configuration set " + id).c_str());
      }
      store(cs);
      return true;
    }
    SDOPackage::ConfigurationSet* get_active_configuration_set() override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      SDOPackage::ConfigurationSet* cs = new SDOPackage::ConfigurationSet();
      coil::Properties* set = findSet(activeSet().c_str());
      cs->id = CORBA::string_dup(activeSet().c_str());
      cs->description = CORBA::string_dup("");
      if (set != nullptr) {
        fill(*cs, *set);
      }
      return cs;
    }
    CORBA::Boolean add_configuration_set(const SDOPackage::ConfigurationSet& cs) override
    {
      std::string id = static_cast<const char*>(cs.id);
      if (id.empty() || id.find('.') != std::string::npos) {
        throw SDOPackage::InvalidParameter("a configuration set needs an id without '.'");
      }
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      if (findSet(id.c_str()) != nullptr) {
        return false;
      }
      store(cs);
      return true;
    }
    CORBA::Boolean remove_configuration_set(const char* config_id) override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      coil::Properties* conf = owner_.properties_.findNode("conf");
      if (conf == nullptr || findSet(config_id) == nullptr) {
        throw SDOPackage::InvalidParameter(("no configuration set " + std::string(config_id)).c_str());
      }
      if (activeSet() == config_id) {
        return false;
      }
      delete conf->removeNode(config_id);
      return true;
    }
    CORBA::Boolean activate_configuration_set(const char* config_id) override
    {
      std::lock_guard<std::recursive_mutex> lock(owner_.mutex_);
      if (findSet(config_id) == nullptr) {
        throw SDOPackage::InvalidParameter(("no configuration set " + std::string(config_id)).c_str());
      }
      owner_.properties_.setProperty("configuration.active_config", config_id);
      return true;
    }

  private:
    std::string activeSet() const
    {
      return owner_.properties_.getProperty("configuration.active_config", "default");
    }
    coil::Properties* findSet(const char* id) const
    {
      coil::Properties* conf = owner_.properties_.findNode("conf");
      return conf != nullptr && id != nullptr && id[0] != '\0' ? conf->hasKey(id) : nullptr;
    }
    static void fill(SDOPackage::ConfigurationSet& cs, const coil::Properties& set)
    {
      cs.id = CORBA::string_dup(set.getName().c_str());
      cs.description = CORBA::string_dup(set.getValue().c_str());
      cs.configuration_data = detail::fromProperties(set);
    }
    void store(const SDOPackage::ConfigurationSet& cs)
    {
      std::string base = std::string("conf.") + static_cast<const char*>(cs.id);
      owner_.properties_.getNode(base);
      for (CORBA::ULong i = 0; i < cs.configuration_data.length(); ++i) {
        const char* s = nullptr;
        if (cs.configuration_data[i].value >>= s) {
          owner_.properties_.setProperty(base + "." + static_cast<const char*>(cs.configuration_data[i].name),
                                         s != nullptr ? s : "");
        }
      }
    }

    RTObject_impl& owner_;
    PortableServer::POA_var poa_;
    PortableServer::ObjectId_var oid_;
    SDOPackage::Configuration_var ref_;
    detail::ServantLifetime lifetime_;
  };

  namespace
  {
    template <class F>
    ReturnCode_t guarded(F f)
    {
      try {
        return f();
      } catch (...) {
        return RTC_ERROR;
      }
    }
  }

  RTObject_impl::RTObject_impl(Manager* manager) : manager_(manager)
  {
    if (manager != nullptr) {
      orb_ = CORBA::ORB::_duplicate(manager->getORB());
      poa_ = PortableServer::POA::_duplicate(manager->getPOA());
    } else {
      int argc = 0;
      orb_ = CORBA::ORB_init(argc, nullptr);
      CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
      poa_ = PortableServer::POA::_narrow(obj.in());
    }
    objref_ = ::RTC::RTObject::_nil();
    ownedRef_ = ::RTC::ExecutionContext::_nil();
  }

  RTObject_impl::RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
    : orb_(CORBA::ORB::_duplicate(orb)), poa_(PortableServer::POA::_duplicate(poa))
  {
    objref_ = ::RTC::RTObject::_nil();
    ownedRef_ = ::RTC::ExecutionContext::_nil();
  }

  RTObject_impl::~RTObject_impl()
  {
    // The ports are members of the derived class and already gone; the
    // manager has released them before deleting the component.
    ports_.clear();
    if (ownedContext_) {
      ownedContext_->shutdownAll();
      ownedContext_->deactivate();
    }
    if (configuration_) {
      configuration_->deactivate();
    }
  }

  DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : RTObject_impl(manager) {}
  DataFlowComponentBase::~DataFlowComponentBase() = default;

  void RTObject_impl::_add_ref() { lifetime_.add(); }
  void RTObject_impl::_remove_ref() { lifetime_.remove(); }
  CORBA::ULong RTObject_impl::_refcount_value() { return lifetime_.value(); }

  ReturnCode_t RTObject_impl::onInitialize() { return RTC_OK; }
  ReturnCode_t RTObject_impl::onFinalize() { return RTC_OK; }
  ReturnCode_t RTObject_impl::onStartup(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onShutdown(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onActivated(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onDeactivated(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onExecute(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onAborting(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onError(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onReset(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onStateUpdate(UniqueId) { return RTC_OK; }
  ReturnCode_t RTObject_impl::onRateChanged(UniqueId) { return RTC_OK; }

  ReturnCode_t RTObject_impl::on_initialize() { return guarded([&] { return onInitialize(); }); }
  ReturnCode_t RTObject_impl::on_finalize() { return guarded([&] { return onFinalize(); }); }
  ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t h) { return guarded([&] { return onStartup(h); }); }
  ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t h) { return guarded([&] { return onShutdown(h); }); }
  ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t h) { return guarded([&] { return onActivated(h); }); }
  ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t h) { return guarded([&] { return onDeactivated(h); }); }
  ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t h) { return guarded([&] { return onAborting(h); }); }
  ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t h) { return guarded([&] { return onError(h); }); }
  ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t h) { return guarded([&] { return onReset(h); }); }
  ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t h) { return guarded([&] { return onExecute(h); }); }
  ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t h) { return guarded([&] { return onStateUpdate(h); }); }
  ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t h) { return guarded([&] { return onRateChanged(h); }); }

  ReturnCode_t RTObject_impl::initialize()
  {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (!created_ || ownedContext_) {
        return PRECONDITION_NOT_MET;
      }
      double rate = std::atof(properties_.getProperty("exec_cxt.periodic.rate", "1000").c_str());
      if (!(rate > 0.0)) {
        std::cerr << "rtm: " << getInstanceName() << ": exec_cxt.periodic.rate '"
                  << properties_.getProperty("exec_cxt.periodic.rate") << "' is not a positive rate; using 1000"
                  << std::endl;
        rate = 1000.0;
      }
      ownedContext_.reset(new PeriodicExecutionContext(this, 0, rate));
      double timeout = std::atof(properties_.getProperty("exec_cxt.transition_timeout", "0.5").c_str());
      if (timeout > 0.0) {
        ownedContext_->setTransitionTimeout(timeout);
      }
      ownedRef_ = ::RTC::ExecutionContext::_duplicate(ownedContext_->activate(poa_.in()));
    }
    ReturnCode_t r = on_initialize();
    if (r != RTC_OK) {
      return r;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      created_ = false;
    }
    ownedContext_->start();
    return RTC_OK;
  }

  ReturnCode_t RTObject_impl::finalize()
  {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (created_ || finalized_) {
        return PRECONDITION_NOT_MET;
      }
      if (!attached_.empty()) {
        return PRECONDITION_NOT_MET;
      }
      finalized_ = true;
    }
    return on_finalize();
  }

  void RTObject_impl::shutdownContexts()
  {
    std::vector<Attached> attached;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      attached = attached_;
    }
    RTObject_var self = ::RTC::RTObject::_duplicate(objref_.in());
    for (Attached& a : attached) {
      try {
        if (!CORBA::is_nil(self.in()) && a.ref->get_component_state(self.in()) == ACTIVE_STATE) {
          a.ref->deactivate_component(self.in());
        }
        a.ref->remove_component(self.in());
      } catch (const CORBA::SystemException&) {
      }
    }
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      attached_.clear();
    }
    if (ownedContext_) {
      ownedContext_->shutdownAll();
    }
  }

  ReturnCode_t RTObject_impl::exit()
  {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (created_ || exiting_) {
        return PRECONDITION_NOT_MET;
      }
      exiting_ = true;
    }
    shutdownContexts();
    ReturnCode_t r = finalize();
    if (manager_ != nullptr) {
      manager_->notifyFinalized(this);
    }
    return r == PRECONDITION_NOT_MET ? RTC_OK : r;
  }

  CORBA::Boolean RTObject_impl::is_alive(ExecutionContext_ptr exec_context)
  {
    if (CORBA::is_nil(exec_context)) {
      return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
      if (!CORBA::is_nil(ownedRef_.in()) && ownedRef_->_is_equivalent(exec_context)) {
        return !exiting_;
      }
      for (Attached& a : attached_) {
        if (a.ref->_is_equivalent(exec_context)) {
          return !exiting_;
        }
      }
    } catch (const CORBA::SystemException&) {
    }
    return false;
  }

  ExecutionContextHandle_t RTObject_impl::attach_context(ExecutionContext_ptr exec_context)
  {
    if (CORBA::is_nil(exec_context)) {
      return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Attached& a : attached_) {
      if (a.ref->_is_equivalent(exec_context)) {
        return a.handle;
      }
    }
    Attached a;
    a.handle = nextAttachedHandle_++;
    a.ref = ::RTC::ExecutionContext::_duplicate(exec_context);
    attached_.push_back(a);
    return a.handle;
  }

  ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle)
  {
    ExecutionContext_var ec;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      for (Attached& a : attached_) {
        if (a.handle == exec_handle) {
          ec = ::RTC::ExecutionContext::_duplicate(a.ref.in());
        }
      }
    }
    if (CORBA::is_nil(ec.in())) {
      return BAD_PARAMETER;
    }
    try {
      if (!CORBA::is_nil(objref_.in()) && ec->get_component_state(objref_.in()) == ACTIVE_STATE) {
        return PRECONDITION_NOT_MET;
      }
    } catch (const CORBA::SystemException&) {
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto it = attached_.begin(); it != attached_.end(); ++it) {
      if (it->handle == exec_handle) {
        attached_.erase(it);
        break;
      }
    }
    return RTC_OK;
  }

  ExecutionContext_ptr RTObject_impl::getExecutionContext(ExecutionContextHandle_t ec_id)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ec_id == 0) {
      return ownedRef_.in();
    }
    for (Attached& a : attached_) {
      if (a.handle == ec_id) {
        return a.ref.in();
      }
    }
    return ::RTC::ExecutionContext::_nil();
  }

  ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle)
  {
    return ::RTC::ExecutionContext::_duplicate(getExecutionContext(exec_handle));
  }

  PeriodicExecutionContext* RTObject_impl::getOwnedContext()
  {
    return ownedContext_.get();
  }

  ExecutionContextList* RTObject_impl::get_owned_contexts()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ExecutionContextList* l = new ExecutionContextList();
    if (!CORBA::is_nil(ownedRef_.in())) {
      l->length(1);
      (*l)[0] = ::RTC::ExecutionContext::_duplicate(ownedRef_.in());
    }
    return l;
  }

  ExecutionContextList* RTObject_impl::get_participating_contexts()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ExecutionContextList* l = new ExecutionContextList();
    l->length(static_cast<CORBA::ULong>(attached_.size()));
    for (CORBA::ULong i = 0; i < attached_.size(); ++i) {
      (*l)[i] = ::RTC::ExecutionContext::_duplicate(attached_[i].ref.in());
    }
    return l;
  }

  ExecutionContextHandle_t RTObject_impl::get_context_handle(ExecutionContext_ptr cxt)
  {
    if (CORBA::is_nil(cxt)) {
      return -1;
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    try {
      if (!CORBA::is_nil(ownedRef_.in()) && ownedRef_->_is_equivalent(cxt)) {
        return 0;
      }
      for (Attached& a : attached_) {
        if (a.ref->_is_equivalent(cxt)) {
          return a.handle;
        }
      }
    } catch (const CORBA::SystemException&) {
    }
    return -1;
  }

  ComponentProfile* RTObject_impl::get_component_profile()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ComponentProfile* p = new ComponentProfile();
    p->instance_name = CORBA::string_dup(properties_.getProperty("instance_name").c_str());
    p->type_name = CORBA::string_dup(properties_.getProperty("type_name").c_str());
    p->description = CORBA::string_dup(properties_.getProperty("description").c_str());
    p->version = CORBA::string_dup(properties_.getProperty("version").c_str());
    p->vendor = CORBA::string_dup(properties_.getProperty("vendor").c_str());
    p->category = CORBA::string_dup(properties_.getProperty("category").c_str());
    p->port_profiles.length(static_cast<CORBA::ULong>(ports_.size()));
    for (CORBA::ULong i = 0; i < ports_.size(); ++i) {
      PortProfile_var pp = ports_[i]->get_port_profile();
      p->port_profiles[i] = pp.in();
    }
    p->parent = ::RTC::RTObject::_nil();
    p->properties = detail::fromProperties(properties_);
    return p;
  }

  PortServiceList* RTObject_impl::get_ports()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PortServiceList* l = new PortServiceList();
    l->length(static_cast<CORBA::ULong>(ports_.size()));
    for (CORBA::ULong i = 0; i < ports_.size(); ++i) {
      (*l)[i] = ::RTC::PortService::_duplicate(ports_[i]->getPortRef());
    }
    return l;
  }

  SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations()
  {
    return new SDOPackage::OrganizationList();
  }

  char* RTObject_impl::get_sdo_id()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return CORBA::string_dup(properties_.getProperty("instance_name").c_str());
  }

  char* RTObject_impl::get_sdo_type()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return CORBA::string_dup(properties_.getProperty("description").c_str());
  }

  SDOPackage::DeviceProfile* RTObject_impl::get_device_profile()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    SDOPackage::DeviceProfile* d = new SDOPackage::DeviceProfile();
    d->device_type = CORBA::string_dup(properties_.getProperty("sdo.device_profile.device_type").c_str());
    d->manufacturer = CORBA::string_dup(properties_.getProperty("sdo.device_profile.manufacturer").c_str());
    d->model = CORBA::string_dup(properties_.getProperty("sdo.device_profile.model").c_str());
    d->version = CORBA::string_dup(properties_.getProperty("sdo.device_profile.version").c_str());
    return d;
  }

  SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles()
  {
    return new SDOPackage::ServiceProfileList();
  }

  SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char* id)
  {
    throw SDOPackage::InvalidParameter(("no service profile " + std::string(id ? id : "")).c_str());
  }

  SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char* id)
  {
    throw SDOPackage::InvalidParameter(("no service " + std::string(id ? id : "")).c_str());
  }

  SDOPackage::Configuration_ptr RTObject_impl::get_configuration()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (exiting_) {
      throw SDOPackage::NotAvailable("the component is exiting");
    }
    if (!configuration_) {
      configuration_.reset(new ConfigurationServant(*this));
    }
    return SDOPackage::Configuration::_duplicate(configuration_->activate(poa_.in()));
  }

  SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring()
  {
    throw SDOPackage::InterfaceNotImplemented("monitoring is not offered");
  }

  SDOPackage::OrganizationList* RTObject_impl::get_organizations()
  {
    return new SDOPackage::OrganizationList();
  }

  SDOPackage::NVList* RTObject_impl::get_status_list()
  {
    return new SDOPackage::NVList();
  }

  CORBA::Any* RTObject_impl::get_status(const char* name)
  {
    throw SDOPackage::InvalidParameter(("no status " + std::string(name ? name : "")).c_str());
  }

  const char* RTObject_impl::getInstanceName()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    coil::Properties* n = properties_.findNode("instance_name");
    return n != nullptr ? n->getValue().c_str() : "";
  }

  void RTObject_impl::setInstanceName(const char* instance_name)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    properties_.setProperty("instance_name", instance_name ? instance_name : "");
  }

  namespace
  {
    const char* nodeValue(const coil::Properties& p, const char* key)
    {
      coil::Properties* n = p.findNode(key);
      if (n == nullptr) {
        return "";
      }
      return n->getValue().empty() ? n->getDefaultValue().c_str() : n->getValue().c_str();
    }
  }

  const char* RTObject_impl::getTypeName() { return nodeValue(properties_, "type_name"); }
  const char* RTObject_impl::getDescription() { return nodeValue(properties_, "description"); }
  const char* RTObject_impl::getVersion() { return nodeValue(properties_, "version"); }
  const char* RTObject_impl::getVendor() { return nodeValue(properties_, "vendor"); }
  const char* RTObject_impl::getCategory() { return nodeValue(properties_, "category"); }

  std::vector<std::string> RTObject_impl::getNamingNames()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::string> out;
    std::string names = properties_.getProperty("naming.names");
    std::string::size_type start = 0;
    while (start < names.size()) {
      std::string::size_type c = names.find(',', start);
      std::string item = names.substr(start, c == std::string::npos ? std::string::npos : c - start);
      if (!item.empty()) {
        out.push_back(item);
      }
      if (c == std::string::npos) {
        break;
      }
      start = c + 1;
    }
    return out;
  }

  void RTObject_impl::setProperties(const coil::Properties& prop)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    properties_ << prop;
  }

  coil::Properties& RTObject_impl::getProperties()
  {
    return properties_;
  }

  bool RTObject_impl::addPort(PortBase& port)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (PortBase* p : ports_) {
      if (p == &port || p->getShortName() == port.getShortName()) {
        std::cerr << "rtm: " << getInstanceName() << ": a port named '" << port.getShortName()
                  << "' already exists" << std::endl;
        return false;
      }
    }
    std::string instance = getInstanceName();
    port.setOwnerInstanceName(instance);
    port.setName((instance + "." + port.getShortName()).c_str());
    try {
      port.activate(poa_.in());
    } catch (const CORBA::Exception& e) {
      std::cerr << "rtm: " << instance << ": cannot activate port '" << port.getShortName()
                << "': " << e._name() << std::endl;
      return false;
    }
    port.activateInterfaces();
    port.setOwner(objref_.in());
    ports_.push_back(&port);
    return true;
  }

  bool RTObject_impl::addPort(CorbaPort& port)
  {
    return addPort(static_cast<PortBase&>(port));
  }

  bool RTObject_impl::removePort(PortBase& port)
  {
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      bool found = false;
      for (auto it = ports_.begin(); it != ports_.end(); ++it) {
        if (*it == &port) {
          ports_.erase(it);
          found = true;
          break;
        }
      }
      if (!found) {
        return false;
      }
    }
    port.disconnect_all();
    port.deactivate();
    return true;
  }

  std::vector<PortBase*> RTObject_impl::getPorts()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return ports_;
  }

  void RTObject_impl::setObjRef(RTObject_ptr rtobj)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    objref_ = ::RTC::RTObject::_duplicate(rtobj);
    for (PortBase* p : ports_) {
      p->setOwner(rtobj);
    }
  }

  RTObject_ptr RTObject_impl::getObjRef() const
  {
    return objref_.in();
  }

  void RTObject_impl::deactivateAll()
  {
    std::vector<PortBase*> ports;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      ports.swap(ports_);
    }
    for (PortBase* p : ports) {
      try {
        p->disconnect_all();
      } catch (...) {
      }
      p->deactivate();
    }
    if (ownedContext_) {
      ownedContext_->shutdownAll();
      ownedContext_->deactivate();
    }
    if (configuration_) {
      configuration_->deactivate();
    }
  }
}
