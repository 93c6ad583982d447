/*
 * Connects a port's service providers and consumers by exchanging stringified object references
 * through the connector profile. Providers are activated on a POA when registered;
 * publishInterfaces writes the references of the active ones into the profile, and
 * subscribeInterfaces looks up a match for each consumer and hands it over. What a connection gave
 * is recorded per connector id, so unsubscribeInterfaces can take it back and fall back to an
 * older connection. A recursive mutex covers registration, activation and these records, but
 * subscribeInterfaces lets go of it while consumers try their new objects.
 */
#include <rtm/CorbaPort.h>
#include <rtm/Manager.h>

#include "ConnectorKeys.h"
#include "NVUtil.h"

#include <iostream>

namespace RTC {
namespace {
// The caller gets a reference of its own to release on either path: the manager's POA is
// duplicated because the manager keeps using it, and _narrow already returns a new one. Without an
// initialized manager, or when its POA is nil, the ORB's RootPOA is used.
PortableServer::POA_ptr defaultPoa() {
  if (Manager::isInitialized()) {
    PortableServer::POA_ptr p = Manager::instance().getPOA();
    if (!CORBA::is_nil(p)) {
      return PortableServer::POA::_duplicate(p);
    }
  }
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  return PortableServer::POA::_narrow(obj.in());
}
}  // namespace

CorbaPort::CorbaPort(const char* name) : PortBase(name) { addProperty("port.port_type", "CorbaPort"); }

CorbaPort::~CorbaPort() {
  // Providers are members of the component: release them while the port
  // still knows them, and leave their destruction to their owner.
  deactivate();
  deactivateInterfaces();
}

// The port keeps only the address of the servant, so the provider must outlive its registration.
// The entry joins the list and the port's interfaces only after activation succeeds; a provider
// that fails leaves no trace there and its name can be tried again.
bool CorbaPort::registerProviderServant(const char* instance_name, const char* type_name,
                                        PortableServer::ServantBase& provider) {
  if (instance_name == nullptr || type_name == nullptr || instance_name[0] == '\0') {
    std::cerr << "rtm: port " << getShortName() << ": a provider needs an instance and a type name" << std::endl;
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Provider& p : providers_) {
    if (p.instanceName == instance_name) {
      std::cerr << "rtm: port " << getShortName() << ": provider '" << instance_name << "' is already registered"
                << std::endl;
      return false;
    }
  }
  Provider p;
  p.instanceName = instance_name;
  p.typeName = type_name;
  p.servant = &provider;
  try {
    activateProvider(p);
  } catch (const CORBA::Exception& e) {
    std::cerr << "rtm: port " << getShortName() << ": cannot activate provider '" << instance_name << "': " << e._name()
              << std::endl;
    return false;
  }
  providers_.push_back(p);
  appendInterface(instance_name, type_name, PROVIDED);
  return true;
}

// Nothing is activated here: the consumer stays without an object from this port until
// subscribeInterfaces finds a provider for it. Names are unique among consumers only, so a
// provider may carry the same one. The consumer is kept by address and must outlive the port's use
// of it.
bool CorbaPort::registerConsumer(const char* instance_name, const char* type_name, CorbaConsumerBase& consumer) {
  if (instance_name == nullptr || type_name == nullptr || instance_name[0] == '\0') {
    std::cerr << "rtm: port " << getShortName() << ": a consumer needs an instance and a type name" << std::endl;
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Consumer& c : consumers_) {
    if (c.instanceName == instance_name) {
      std::cerr << "rtm: port " << getShortName() << ": consumer '" << instance_name << "' is already registered"
                << std::endl;
      return false;
    }
  }
  Consumer c;
  c.instanceName = instance_name;
  c.typeName = type_name;
  c.consumer = &consumer;
  consumers_.push_back(c);
  appendInterface(instance_name, type_name, REQUIRED);
  return true;
}

// Does nothing for an active provider, which lets activateInterfaces run over the whole list at
// any time. The first call picks the POA, and later ones reuse it.
void CorbaPort::activateProvider(Provider& p) {
  if (p.active) {
    return;
  }
  if (CORBA::is_nil(providerPoa_.in())) {
    providerPoa_ = defaultPoa();
  }
  // Read before activate_object, because the POA may take references to the servant itself.
  // deactivateProvider passes this count on as the level from before activation.
  p.baseRefCount = p.servant->_refcount_value();
  PortableServer::ObjectId_var oid = providerPoa_->activate_object(p.servant);
  p.oid = oid.in();
  CORBA::Object_var obj = providerPoa_->id_to_reference(oid.in());
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::String_var ior = orb->object_to_string(obj.in());
  // The string is kept so that publishing needs no ORB call; each new activation replaces it along
  // with the object id.
  p.ior = static_cast<const char*>(ior);
  p.active = true;
}

void CorbaPort::deactivateProvider(Provider& p) {
  if (!p.active) {
    return;
  }
  // Cleared before the wait, so a repeated call returns at once.
  p.active = false;
  detail::deactivateAndWait(providerPoa_.in(), p.oid, p.servant, p.baseRefCount);
}

void CorbaPort::activateInterfaces() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Provider& p : providers_) {
    // Caught per provider, so one that cannot be activated does not keep the rest from being
    // tried.
    try {
      activateProvider(p);
    } catch (const CORBA::Exception& e) {
      std::cerr << "rtm: port " << getShortName() << ": cannot activate provider '" << p.instanceName
                << "': " << e._name() << std::endl;
    }
  }
}

void CorbaPort::deactivateInterfaces() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (Provider& p : providers_) {
    deactivateProvider(p);
  }
}

// Gives an empty string for a null or unknown name and also for a provider that is registered but
// not active, whose stored reference is out of date.
std::string CorbaPort::providerIOR(const char* instance_name) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  for (const Provider& p : providers_) {
    if (instance_name != nullptr && p.instanceName == instance_name && p.active) {
      return p.ior;
    }
  }
  return std::string();
}

ReturnCode_t CorbaPort::publishInterfaces(ConnectorProfile& connector_profile) {
  const std::string instance = getOwnerInstanceName();
  for (const Provider& p : providers_) {
    if (!p.active) {
      continue;
    }
    // Each reference goes out under two keys, one that includes the owner and port names and one
    // built from type and instance name alone, so a peer can find it by either form.
    detail::setString(connector_profile.properties,
                      detail::providedKey(instance, getShortName(), p.typeName, p.instanceName), p.ior);
    detail::setString(connector_profile.properties, detail::oldFormKey(p.typeName, p.instanceName), p.ior);
  }
  return RTC_OK;
}

// Works in three steps: resolve references under the lock, let the consumers try them without it,
// then record the results under it again. Strict mode turns a missing, unreadable or refused
// reference into RTC_ERROR; otherwise that consumer is skipped.
ReturnCode_t CorbaPort::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::map<std::string, std::string> props = detail::toMap(connector_profile.properties);
  const bool strict = detail::isStrict(detail::findString(connector_profile.properties, "port.connection.strictness"));
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  const std::string instance = getOwnerInstanceName();
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);

  struct Pending {
    Consumer* consumer;
    CORBA::Object_var obj;
    bool taken;
  };
  std::vector<Pending> toSet;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (Consumer& c : consumers_) {
      detail::ProviderLookup found = detail::findProvider(props, instance, getShortName(), c.typeName, c.instanceName);
      // An explicit nil entry is accepted even in strict mode, and the consumer simply gets
      // nothing from this connector.
      if (found.kind == detail::ProviderLookup::Nil) {
        continue;
      }
      if (found.kind != detail::ProviderLookup::Reference) {
        if (strict) {
          std::cerr << "rtm: port " << getName() << ": no provider for consumer '" << c.instanceName << "' ("
                    << c.typeName << ")" << std::endl;
          // Returning here leaves the consumers as they were, since setObject is not called before
          // all lookups are done.
          return RTC_ERROR;
        }
        continue;
      }
      CORBA::Object_var obj;
      try {
        obj = orb->string_to_object(found.value.c_str());
      } catch (const CORBA::SystemException&) {
        // Text the ORB cannot parse is treated like a nil reference, so one check below handles
        // both.
        obj = CORBA::Object::_nil();
      }
      if (CORBA::is_nil(obj.in())) {
        if (strict) {
          std::cerr << "rtm: port " << getName() << ": bad reference for consumer '" << c.instanceName << "' in "
                    << found.key << std::endl;
          return RTC_ERROR;
        }
        continue;
      }
      toSet.push_back(Pending{&c, obj._retn(), false});
    }
  }
  // Without the lock: a consumer's narrow may ask the provider whether it
  // offers the type. That question is bounded; later calls (motions may
  // last long) are not.
  for (Pending& p : toSet) {
    omniORB::setClientCallTimeout(p.obj.in(), kProviderCheckMs);
    p.taken = p.consumer->consumer->setObject(p.obj.in());
    // The limit belongs to the object reference, so it has to be lifted again or it would also cut
    // off the consumer's later calls.
    omniORB::setClientCallTimeout(p.obj.in(), 0);
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Only the first refusal is remembered for the message; the loop goes on so that all accepted
  // objects are recorded and can be undone together.
  const Pending* refused = nullptr;
  for (Pending& p : toSet) {
    if (p.taken) {
      Consumer::Setting setting;
      setting.connector = id;
      setting.object = CORBA::Object::_duplicate(p.obj.in());
      p.consumer->connectors.push_back(setting);
    } else if (refused == nullptr) {
      refused = &p;
    }
  }
  if (refused != nullptr && strict) {
    std::cerr << "rtm: port " << getName() << ": the object for consumer '" << refused->consumer->instanceName
              << "' does not offer " << refused->consumer->typeName << std::endl;
    // Takes back what the other consumers accepted from this connector. It must follow the
    // recording loop, because it finds them by connector id, and it locks mutex_ a second time,
    // which needs the recursive type.
    unsubscribeInterfaces(connector_profile);
    return RTC_ERROR;
  }
  return RTC_OK;
}

void CorbaPort::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  for (Consumer& c : consumers_) {
    for (auto it = c.connectors.begin(); it != c.connectors.end(); ++it) {
      if (it->connector == id) {
        // The last entry is the object in use. With connectors A then B, removing B sets A's
        // object again, while removing A leaves the consumer on B untouched. It must be worked out
        // before erase, which invalidates the iterator.
        const bool current = it + 1 == c.connectors.end();
        c.connectors.erase(it);
        // The consumer never keeps the object of a connector that is gone:
        // it falls back to the one an earlier, remaining connector gave.
        if (c.connectors.empty()) {
          c.consumer->releaseObject();
        } else if (current && !c.consumer->setObject(c.connectors.back().object.in())) {
          c.consumer->releaseObject();
        }
        break;
      }
    }
  }
}
}  // namespace RTC
