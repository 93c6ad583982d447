/*
 * Carries an RT component through its life: it wraps the user callbacks and keeps the ports, the
 * configuration sets and the execution contexts that the component owns or has joined. initialize
 * creates the owned context, runs on_initialize and then starts the context; exit leaves the
 * contexts, finalizes and notifies the manager. Callbacks run through guarded, which turns an
 * exception into RTC_ERROR. mutex_ guards the properties, the port and context lists and the state
 * flags, and is handed to the configuration objects too. It is recursive because locked methods
 * call others that lock, and it is let go before calls to contexts and user callbacks.
 */
#include <rtm/RTObject.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>

#include "NVUtil.h"
#include "SdoConfiguration.h"

#include <cstdlib>
#include <iostream>

namespace RTC {
namespace {
// Runs a callback so that no exception from user code reaches the execution context or the CORBA
// caller. The catch-all takes CORBA exceptions as well, and the original error is not reported
// beyond the return code.
template <class F>
ReturnCode_t guarded(F f) {
  try {
    return f();
  } catch (...) {
    return RTC_ERROR;
  }
}
}  // namespace

// Members are initialised in the order the class declares them, so properties_ has to be declared
// ahead of m_configsets, and m_configsets ahead of configuration_. getNode creates the "conf" node
// when it is missing, so the configuration sets start from an existing node.
RTObject_impl::RTObject_impl(Manager* manager)
    : manager_(manager),
      m_configsets(properties_.getNode("conf"), mutex_),
      configuration_(new detail::SdoConfiguration(m_configsets, properties_, mutex_)) {
  if (manager != nullptr) {
    orb_ = CORBA::ORB::_duplicate(manager->getORB());
    poa_ = PortableServer::POA::_duplicate(manager->getPOA());
  } else {
    // Without a manager the component gets its ORB and root POA by itself. The zero argc means
    // that no command line options reach the ORB.
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj.in());
  }
  // Stays nil until setObjRef is called, which is why shutdownContexts and detach_context test it
  // before use.
  objref_ = ::RTC::RTObject::_nil();
  ownedRef_ = ::RTC::ExecutionContext::_nil();
}

// _duplicate takes references of its own, so the caller still has to release the ones it passed
// in.
RTObject_impl::RTObject_impl(CORBA::ORB_ptr orb, PortableServer::POA_ptr poa)
    : orb_(CORBA::ORB::_duplicate(orb)),
      poa_(PortableServer::POA::_duplicate(poa)),
      m_configsets(properties_.getNode("conf"), mutex_),
      configuration_(new detail::SdoConfiguration(m_configsets, properties_, mutex_)) {
  objref_ = ::RTC::RTObject::_nil();
  ownedRef_ = ::RTC::ExecutionContext::_nil();
}

RTObject_impl::~RTObject_impl() {
  // The ports are members of the derived class and already gone; the
  // manager has released them before deleting the component.
  ports_.clear();
  // There is no owned context when initialize was not called or was refused.
  if (ownedContext_) {
    ownedContext_->shutdownAll();
    ownedContext_->deactivate();
  }
  configuration_->deactivate();
}

DataFlowComponentBase::DataFlowComponentBase(Manager* manager) : RTObject_impl(manager) {}
DataFlowComponentBase::~DataFlowComponentBase() = default;

void RTObject_impl::_add_ref() { lifetime_.add(); }
void RTObject_impl::_remove_ref() { lifetime_.remove(); }
CORBA::ULong RTObject_impl::_refcount_value() { return lifetime_.value(); }

// The default callbacks do nothing and succeed, so a component overrides only those it needs.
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

ReturnCode_t RTObject_impl::on_initialize() {
  return guarded([&] {
    // onInitialize has to come first, as it binds the variables that the configuration set is then
    // written to. If it fails, no set is activated and its code is returned as it is.
    ReturnCode_t r = onInitialize();
    if (r == RTC_OK) {
      // The variables bound in onInitialize take the configured set.
      std::string active;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        // The string is copied inside the statement because getProperty may return a reference to
        // the temporary made from "default". The lock covers just this read and is gone before the
        // set is activated.
        active = properties_.getProperty("configuration.active_config", "default");
      }
      if (!m_configsets.activateConfigurationSet(active.c_str())) {
        // The message appears only when another set was asked for by name; a component without a
        // "default" set stays quiet.
        if (active != "default") {
          std::cerr << "rtm: " << getInstanceName() << ": no configuration set '" << active
                    << "' to activate; using 'default'" << std::endl;
        }
        m_configsets.activateConfigurationSet("default");
      }
      m_configsets.update();
    }
    return r;
  });
}
ReturnCode_t RTObject_impl::on_finalize() {
  return guarded([&] { return onFinalize(); });
}
ReturnCode_t RTObject_impl::on_startup(ExecutionContextHandle_t h) {
  return guarded([&] { return onStartup(h); });
}
ReturnCode_t RTObject_impl::on_shutdown(ExecutionContextHandle_t h) {
  return guarded([&] { return onShutdown(h); });
}
ReturnCode_t RTObject_impl::on_activated(ExecutionContextHandle_t h) {
  return guarded([&] {
    // Runs before onActivated so that the callback already sees the current values. An exception
    // from the update skips the callback and gives RTC_ERROR.
    m_configsets.update();
    return onActivated(h);
  });
}
ReturnCode_t RTObject_impl::on_deactivated(ExecutionContextHandle_t h) {
  return guarded([&] { return onDeactivated(h); });
}
ReturnCode_t RTObject_impl::on_aborting(ExecutionContextHandle_t h) {
  return guarded([&] { return onAborting(h); });
}
ReturnCode_t RTObject_impl::on_error(ExecutionContextHandle_t h) {
  return guarded([&] { return onError(h); });
}
ReturnCode_t RTObject_impl::on_reset(ExecutionContextHandle_t h) {
  return guarded([&] { return onReset(h); });
}
ReturnCode_t RTObject_impl::on_execute(ExecutionContextHandle_t h) {
  return guarded([&] {
    // Values set since the last cycle reach the bound variables here.
    m_configsets.update();
    // An exception in the update above skips this cycle's onExecute and is returned as RTC_ERROR.
    return onExecute(h);
  });
}
ReturnCode_t RTObject_impl::on_state_update(ExecutionContextHandle_t h) {
  return guarded([&] { return onStateUpdate(h); });
}
ReturnCode_t RTObject_impl::on_rate_changed(ExecutionContextHandle_t h) {
  return guarded([&] { return onRateChanged(h); });
}

// Works once: it needs created_ still set and no owned context yet, and otherwise answers
// PRECONDITION_NOT_MET. The owned context is kept when on_initialize fails, so a second call is
// refused in that case too.
ReturnCode_t RTObject_impl::initialize() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!created_ || ownedContext_) {
      return PRECONDITION_NOT_MET;
    }
    double rate = std::atof(properties_.getProperty("exec_cxt.periodic.rate", "1000").c_str());
    // atof gives 0 for text without a number, so "abc" ends up at 1000. The negated test also
    // catches NaN, which "rate <= 0.0" would let through.
    if (!(rate > 0.0)) {
      std::cerr << "rtm: " << getInstanceName() << ": exec_cxt.periodic.rate '"
                << properties_.getProperty("exec_cxt.periodic.rate") << "' is not a positive rate; using 1000"
                << std::endl;
      rate = 1000.0;
    }
    ownedContext_.reset(new PeriodicExecutionContext(this, 0, rate));
    double timeout = std::atof(properties_.getProperty("exec_cxt.transition_timeout", "0.5").c_str());
    // Zero, a negative number or unreadable text leaves the context with the timeout it already
    // has.
    if (timeout > 0.0) {
      ownedContext_->setTransitionTimeout(timeout);
    }
    ownedRef_ = ::RTC::ExecutionContext::_duplicate(ownedContext_->activate(poa_.in()));
  }
  // Called without the lock, as it runs user code that may take a while or wait for other threads.
  ReturnCode_t r = on_initialize();
  if (r != RTC_OK) {
    return r;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Cleared only after on_initialize succeeded. While it is set, finalize and exit refuse to
    // run.
    created_ = false;
  }
  // Comes last, so the bound variables hold their configured values and created_ is cleared before
  // the periodic context is started.
  ownedContext_->start();
  return RTC_OK;
}

ReturnCode_t RTObject_impl::finalize() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (created_ || finalized_) {
      return PRECONDITION_NOT_MET;
    }
    // A context still in the list could go on calling the component, so each has to be detached
    // first; exit does that through shutdownContexts.
    if (!attached_.empty()) {
      return PRECONDITION_NOT_MET;
    }
    // Set under the lock and before the callback, so of two simultaneous calls only one reaches
    // on_finalize. It stays set even if on_finalize returns an error.
    finalized_ = true;
  }
  return on_finalize();
}

// Works on a copy of the list so that the calls to the contexts run without mutex_. A context may
// call back into this object from another thread, which would otherwise wait for the lock.
void RTObject_impl::shutdownContexts() {
  std::vector<Attached> attached;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    attached = attached_;
  }
  RTObject_var self = ::RTC::RTObject::_duplicate(objref_.in());
  for (Attached& a : attached) {
    // Each context has its own try, so one that cannot be reached does not stop the component from
    // leaving the rest.
    try {
      // An active component is deactivated before it is removed from the context.
      if (!CORBA::is_nil(self.in()) && a.ref->get_component_state(self.in()) == ACTIVE_STATE) {
        a.ref->deactivate_component(self.in());
      }
      a.ref->remove_component(self.in());
    } catch (const CORBA::SystemException&) {
    }
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Drops the entries of unreachable contexts too, since finalize refuses as long as the list
    // holds anything.
    attached_.clear();
  }
  if (ownedContext_) {
    ownedContext_->shutdownAll();
  }
}

ReturnCode_t RTObject_impl::exit() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (created_ || exiting_) {
      return PRECONDITION_NOT_MET;
    }
    // A second exit call is turned away from here on, is_alive answers false and get_configuration
    // throws.
    exiting_ = true;
  }
  // Has to precede finalize, which would return PRECONDITION_NOT_MET while contexts are still
  // attached.
  shutdownContexts();
  ReturnCode_t r = finalize();
  if (manager_ != nullptr) {
    // The manager is the one that deletes the component, so this comes last and only the local r
    // is used afterwards.
    manager_->notifyFinalized(this);
  }
  // finalize refuses when it has already run, and for exit that counts as success. Other codes
  // from on_finalize are passed on.
  return r == PRECONDITION_NOT_MET ? RTC_OK : r;
}

// True only for the owned context or an attached one, and only until exit begins. A nil or unknown
// context gives false, as does a CORBA system exception during the comparison.
CORBA::Boolean RTObject_impl::is_alive(ExecutionContext_ptr exec_context) {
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

ExecutionContextHandle_t RTObject_impl::attach_context(ExecutionContext_ptr exec_context) {
  if (CORBA::is_nil(exec_context)) {
    return -1;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Attaching the same context again returns the handle it already has, so the list holds no
  // duplicates.
  for (Attached& a : attached_) {
    if (a.ref->_is_equivalent(exec_context)) {
      return a.handle;
    }
  }
  Attached a;
  // The counter only goes up, so a handle is not given out again after its context was detached.
  a.handle = nextAttachedHandle_++;
  a.ref = ::RTC::ExecutionContext::_duplicate(exec_context);
  attached_.push_back(a);
  return a.handle;
}

// Runs in three steps: find the reference under the lock, ask the context for the state without
// it, then lock again to erase. An unknown handle gives BAD_PARAMETER, and a component still
// active there gives PRECONDITION_NOT_MET.
ReturnCode_t RTObject_impl::detach_context(ExecutionContextHandle_t exec_handle) {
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
  // A context that does not answer raises a system exception and is treated as not active, so a
  // dead context can still be detached.
  try {
    if (!CORBA::is_nil(objref_.in()) && ec->get_component_state(objref_.in()) == ACTIVE_STATE) {
      return PRECONDITION_NOT_MET;
    }
  } catch (const CORBA::SystemException&) {
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The list may have changed while the lock was free, so the entry is looked up again by its
  // handle.
  for (auto it = attached_.begin(); it != attached_.end(); ++it) {
    if (it->handle == exec_handle) {
      attached_.erase(it);
      break;
    }
  }
  return RTC_OK;
}

// Returns a borrowed reference that the caller must not release; it lasts only as long as the
// member or list entry behind it. Handle 0 stands for the owned context, other handles are
// searched among the attached ones, and an unknown handle gives nil.
ExecutionContext_ptr RTObject_impl::getExecutionContext(ExecutionContextHandle_t ec_id) {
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

ExecutionContext_ptr RTObject_impl::get_context(ExecutionContextHandle_t exec_handle) {
  // The caller of a CORBA operation releases the result, so the borrowed reference is duplicated
  // here.
  return ::RTC::ExecutionContext::_duplicate(getExecutionContext(exec_handle));
}

PeriodicExecutionContext* RTObject_impl::getOwnedContext() { return ownedContext_.get(); }

ExecutionContextList* RTObject_impl::get_owned_contexts() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ExecutionContextList* l = new ExecutionContextList();
  // Before initialize has created the owned context, the returned list is empty. The caller owns
  // the list in either case.
  if (!CORBA::is_nil(ownedRef_.in())) {
    l->length(1);
    (*l)[0] = ::RTC::ExecutionContext::_duplicate(ownedRef_.in());
  }
  return l;
}

ExecutionContextList* RTObject_impl::get_participating_contexts() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ExecutionContextList* l = new ExecutionContextList();
  // Holds the attached contexts only; the owned one is reported by get_owned_contexts.
  l->length(static_cast<CORBA::ULong>(attached_.size()));
  for (CORBA::ULong i = 0; i < attached_.size(); ++i) {
    (*l)[i] = ::RTC::ExecutionContext::_duplicate(attached_[i].ref.in());
  }
  return l;
}

// The reverse of getExecutionContext: 0 for the owned context, the stored handle for an attached
// one, and -1 for nil or unknown contexts.
ExecutionContextHandle_t RTObject_impl::get_context_handle(ExecutionContext_ptr cxt) {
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

ComponentProfile* RTObject_impl::get_component_profile() {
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
    // Assigning from in() copies the whole profile, and pp then frees the one it received.
    p->port_profiles[i] = pp.in();
  }
  p->parent = ::RTC::RTObject::_nil();
  p->properties = detail::fromProperties(properties_);
  return p;
}

PortServiceList* RTObject_impl::get_ports() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  PortServiceList* l = new PortServiceList();
  // A sequence element takes over the reference assigned to it, so each port reference is
  // duplicated below to leave the port's own count intact.
  l->length(static_cast<CORBA::ULong>(ports_.size()));
  for (CORBA::ULong i = 0; i < ports_.size(); ++i) {
    (*l)[i] = ::RTC::PortService::_duplicate(ports_[i]->getPortRef());
  }
  return l;
}

SDOPackage::OrganizationList* RTObject_impl::get_owned_organizations() { return new SDOPackage::OrganizationList(); }

char* RTObject_impl::get_sdo_id() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return CORBA::string_dup(properties_.getProperty("instance_name").c_str());
}

char* RTObject_impl::get_sdo_type() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // The SDO type is taken from the description property, not from type_name.
  return CORBA::string_dup(properties_.getProperty("description").c_str());
}

SDOPackage::DeviceProfile* RTObject_impl::get_device_profile() { return configuration_->deviceProfile(); }

SDOPackage::ServiceProfileList* RTObject_impl::get_service_profiles() { return configuration_->serviceProfiles(); }

SDOPackage::ServiceProfile* RTObject_impl::get_service_profile(const char* id) {
  if (id == nullptr || id[0] == '\0') {
    throw SDOPackage::InvalidParameter("the service profile id is empty");
  }
  SDOPackage::ServiceProfile* p = configuration_->serviceProfile(id);
  if (p == nullptr) {
    throw SDOPackage::InvalidParameter(("no service profile " + std::string(id)).c_str());
  }
  return p;
}

SDOPackage::SDOService_ptr RTObject_impl::get_sdo_service(const char* id) {
  if (id == nullptr || id[0] == '\0') {
    throw SDOPackage::InvalidParameter("the service id is empty");
  }
  SDOPackage::ServiceProfile* p = configuration_->serviceProfile(id);
  if (p == nullptr) {
    throw SDOPackage::InvalidParameter(("no service " + std::string(id)).c_str());
  }
  // The profile belongs to the caller, and owned deletes it on return. The service reference
  // inside would go with it, hence the duplicate.
  SDOPackage::ServiceProfile_var owned = p;
  return SDOPackage::SDOService::_duplicate(owned->service.in());
}

SDOPackage::Configuration_ptr RTObject_impl::get_configuration() {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Once exit has begun, the configuration object must not be activated again for a new client.
    if (exiting_) {
      throw SDOPackage::NotAvailable("the component is exiting");
    }
  }
  return SDOPackage::Configuration::_duplicate(configuration_->activate(poa_.in()));
}

SDOPackage::Monitoring_ptr RTObject_impl::get_monitoring() {
  throw SDOPackage::InterfaceNotImplemented("monitoring is not offered");
}

SDOPackage::OrganizationList* RTObject_impl::get_organizations() { return configuration_->organizations(); }

SDOPackage::NVList* RTObject_impl::get_status_list() { return new SDOPackage::NVList(); }

CORBA::Any* RTObject_impl::get_status(const char* name) {
  // No status values are kept, so every name is rejected. A null name is replaced by "" because
  // std::string cannot be built from a null pointer.
  throw SDOPackage::InvalidParameter(("no status " + std::string(name ? name : "")).c_str());
}

// The pointer leads into the stored property, so it is good only until the name changes; addPort
// copies it into a string. Unlike nodeValue below, this does not fall back to the default.
const char* RTObject_impl::getInstanceName() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  coil::Properties* n = properties_.findNode("instance_name");
  return n != nullptr ? n->getValue().c_str() : "";
}

void RTObject_impl::setInstanceName(const char* instance_name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Ports added earlier keep the full name they were given in addPort; only later ones pick up the
  // new instance name.
  properties_.setProperty("instance_name", instance_name ? instance_name : "");
}

namespace {
// Falls back to the default when the value is empty. The result points into the node and becomes
// invalid when that property is changed or removed.
const char* nodeValue(const coil::Properties& p, const char* key) {
  coil::Properties* n = p.findNode(key);
  if (n == nullptr) {
    return "";
  }
  return n->getValue().empty() ? n->getDefaultValue().c_str() : n->getValue().c_str();
}
}  // namespace

const char* RTObject_impl::getTypeName() { return nodeValue(properties_, "type_name"); }
const char* RTObject_impl::getDescription() { return nodeValue(properties_, "description"); }
const char* RTObject_impl::getVersion() { return nodeValue(properties_, "version"); }
const char* RTObject_impl::getVendor() { return nodeValue(properties_, "vendor"); }
const char* RTObject_impl::getCategory() { return nodeValue(properties_, "category"); }

std::vector<std::string> RTObject_impl::getNamingNames() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::string> out;
  std::string names = properties_.getProperty("naming.names");
  std::string::size_type start = 0;
  while (start < names.size()) {
    std::string::size_type c = names.find(',', start);
    std::string item = names.substr(start, c == std::string::npos ? std::string::npos : c - start);
    // Empty items are dropped but blanks are kept, so "a,,b" gives "a" and "b", while "a, b" gives
    // "a" and " b".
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

void RTObject_impl::setProperties(const coil::Properties& prop) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Merges instead of replacing: properties that prop does not mention stay, and its defaults
  // arrive here as values.
  properties_ << prop;
}

coil::Properties& RTObject_impl::getProperties() { return properties_; }

bool RTObject_impl::addPort(PortBase& port) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (PortBase* p : ports_) {
    // Refuses the same port object as well as another port with the same short name, since the
    // full name is built from it.
    if (p == &port || p->getShortName() == port.getShortName()) {
      std::cerr << "rtm: " << getInstanceName() << ": a port named '" << port.getShortName() << "' already exists"
                << std::endl;
      return false;
    }
  }
  std::string instance = getInstanceName();
  port.setOwnerInstanceName(instance);
  // For instance "Ctrl0" and port "in" the full name becomes "Ctrl0.in".
  port.setName((instance + "." + port.getShortName()).c_str());
  try {
    port.activate(poa_.in());
  } catch (const CORBA::Exception& e) {
    std::cerr << "rtm: " << instance << ": cannot activate port '" << port.getShortName() << "': " << e._name()
              << std::endl;
    return false;
  }
  port.activateInterfaces();
  port.setOwner(objref_.in());
  // Reached only after a successful activation, so a port that failed is not listed. Only the
  // pointer is kept: the port has to stay alive until removePort or deactivateAll takes it off the
  // list.
  ports_.push_back(&port);
  return true;
}

// The cast selects the PortBase overload; without it this method would call itself forever.
bool RTObject_impl::addPort(CorbaPort& port) { return addPort(static_cast<PortBase&>(port)); }

bool RTObject_impl::removePort(PortBase& port) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    bool found = false;
    for (auto it = ports_.begin(); it != ports_.end(); ++it) {
      if (*it == &port) {
        // The port leaves the list under the lock, so get_ports stops offering it before it is
        // disconnected. If two threads remove the same port, only one finds it and goes on.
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

std::vector<PortBase*> RTObject_impl::getPorts() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Returns a copy of the list, so the caller can walk it while ports are added or removed; the
  // ports themselves are not copied.
  return ports_;
}

void RTObject_impl::updateParameters(const char* config_set) { m_configsets.update(config_set); }

// This and the five listener methods below hand their arguments straight to m_configsets and take
// no lock here.
void RTObject_impl::addConfigurationParamListener(ConfigurationParamListenerType type,
                                                  ConfigurationParamListener* listener, bool autoclean) {
  m_configsets.addConfigurationParamListener(type, listener, autoclean);
}

void RTObject_impl::removeConfigurationParamListener(ConfigurationParamListenerType type,
                                                     ConfigurationParamListener* listener) {
  m_configsets.removeConfigurationParamListener(type, listener);
}

void RTObject_impl::addConfigurationSetListener(ConfigurationSetListenerType type, ConfigurationSetListener* listener,
                                                bool autoclean) {
  m_configsets.addConfigurationSetListener(type, listener, autoclean);
}

void RTObject_impl::removeConfigurationSetListener(ConfigurationSetListenerType type,
                                                   ConfigurationSetListener* listener) {
  m_configsets.removeConfigurationSetListener(type, listener);
}

void RTObject_impl::addConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                                    ConfigurationSetNameListener* listener, bool autoclean) {
  m_configsets.addConfigurationSetNameListener(type, listener, autoclean);
}

void RTObject_impl::removeConfigurationSetNameListener(ConfigurationSetNameListenerType type,
                                                       ConfigurationSetNameListener* listener) {
  m_configsets.removeConfigurationSetNameListener(type, listener);
}

void RTObject_impl::setObjRef(RTObject_ptr rtobj) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objref_ = ::RTC::RTObject::_duplicate(rtobj);
  // Ports added before the reference was known got a nil owner in addPort, so the owner is passed
  // on to them now.
  for (PortBase* p : ports_) {
    p->setOwner(rtobj);
  }
}

// Borrowed: the caller must duplicate the reference if it wants to keep it.
RTObject_ptr RTObject_impl::getObjRef() const { return objref_.in(); }

void RTObject_impl::deactivateAll() {
  std::vector<PortBase*> ports;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The swap empties ports_ in one step, so a second call finds no ports to handle, and the slow
    // disconnects below run without the lock.
    ports.swap(ports_);
  }
  for (PortBase* p : ports) {
    // A failing disconnect must not keep this port, or those after it, from being deactivated.
    try {
      p->disconnect_all();
    } catch (...) {
    }
    p->deactivate();
  }
  // ownedContext_ stays set, so the destructor makes these calls again on the same context.
  if (ownedContext_) {
    ownedContext_->shutdownAll();
    ownedContext_->deactivate();
  }
  configuration_->deactivate();
}
}  // namespace RTC
