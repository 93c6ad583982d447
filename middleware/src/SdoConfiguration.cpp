/*
 * Answers the SDO configuration calls of a component by translating between CORBA structures and
 * the coil::Properties nodes that ConfigAdmin works on. A set from a peer passes through peerSet
 * and checkPeerSet before ConfigAdmin is asked to change anything, and a set going out is
 * flattened into dotted names by fromProperties. Profiles and organizations are kept here as
 * copies under mutex_, properties_ is used under the owner's mutex, and the activation state has a
 * lock of its own. Operations that run inside guard let SDO and CORBA system exceptions through
 * and report other failures as InternalError. Once deactivate has run, the servant cannot be
 * activated again.
 */
#include "SdoConfiguration.h"

#include "NVUtil.h"

#include <exception>
#include <utility>
#include <vector>

namespace RTC {
namespace detail {
namespace {
// compare looks at no more characters than the id has, so "" and "_" are not hidden while "__x"
// is.
bool hidden(const std::string& id) { return id.compare(0, 2, "__") == 0; }

// Building a std::string from a null pointer is undefined, so a null text is read as an empty one.
std::string text(const char* s) { return s != nullptr ? s : ""; }

// Every value of a set, empty ones included (a tool may clear a value).
void flatten(const coil::Properties& node, const std::string& prefix, SDOPackage::NVList& nv) {
  // Walks the tree depth first and joins the names with dots, so a node b with value 1 below a
  // node a is listed as "a.b". The node passed in is not listed itself, only what is below it.
  for (const coil::Properties* c : node.getLeaf()) {
    std::string key = prefix.empty() ? c->getName() : prefix + "." + c->getName();
    // An inner node with neither value nor default is only a step in the path and gets no entry. A
    // node without children is listed even when it is empty.
    if (!c->getValue().empty() || !c->getDefaultValue().empty() || c->getLeaf().empty()) {
      // The default stands in for an empty value, so a reader gets the default text for a
      // parameter that has no value of its own.
      appendString(nv, key, c->getValue().empty() ? c->getDefaultValue() : c->getValue());
    }
    flatten(*c, key, nv);
  }
}

// A set from a peer: no more values than a set may hold (refused before
// they are copied), each a text.
coil::Properties peerSet(const SDOPackage::ConfigurationSet& cs) {
  if (cs.configuration_data.length() > ConfigAdmin::maxSetValues) {
    throw SDOPackage::InvalidParameter(
        ("a configuration set holds at most " + std::to_string(ConfigAdmin::maxSetValues) + " values").c_str());
  }
  bool all_text = true;
  coil::Properties set = toProperties(cs, all_text);
  // toProperties leaves out entries it cannot read and goes on, so the flag is what tells a
  // partial copy from a full one. One bad entry refuses the whole set.
  if (!all_text) {
    throw SDOPackage::InvalidParameter("configuration values are named strings (or numbers or booleans)");
  }
  return set;
}

// Refuses what a component that binds parameters does not declare, and
// what goes beyond the bounds of its sets.
void checkPeerSet(ConfigAdmin& admin, const coil::Properties& set, bool adding) {
  // This comes before any change to the sets, so a refused set leaves the stored ones as they
  // were. The message names just the first unknown parameter.
  const std::vector<std::string> unknown = admin.undeclaredParameters(set);
  if (!unknown.empty()) {
    throw SDOPackage::InvalidParameter(("no configuration parameter " + unknown.front()).c_str());
  }
  // An empty text means the set is within its bounds; otherwise the text is the reason passed on
  // to the peer.
  const std::string why = admin.whyOverBounds(set, adding);
  if (!why.empty()) {
    throw SDOPackage::InvalidParameter(why.c_str());
  }
}

// Runs an operation; failures other than the SDO exceptions become
// InternalError.
template <class F>
auto guard(const char* op, F f) -> decltype(f()) {
  // The rethrowing clauses keep the exception's type for the peer. They have to stand before the
  // catch-all, which would otherwise turn a refusal such as InvalidParameter into InternalError.
  try {
    return f();
  } catch (const SDOPackage::InvalidParameter&) {
    throw;
  } catch (const SDOPackage::NotAvailable&) {
    throw;
  } catch (const SDOPackage::InternalError&) {
    throw;
  } catch (const CORBA::SystemException&) {
    throw;
  } catch (const std::exception& e) {
    // The operation's name goes in front of the message, so the peer reads for example
    // "add_organization: " followed by the text of what().
    throw SDOPackage::InternalError((std::string(op) + ": " + e.what()).c_str());
  } catch (...) {
    throw SDOPackage::InternalError(op);
  }
}
}  // namespace

bool anyToString(const CORBA::Any& value, std::string& out) {
  const char* s = nullptr;
  // The Any keeps ownership of the characters it hands out, so they are copied into out and not
  // freed here.
  if (value >>= s) {
    out = s != nullptr ? s : "";
    return true;
  }
  CORBA::Long l;
  CORBA::ULong ul;
  CORBA::Short sh;
  CORBA::UShort ush;
  CORBA::LongLong ll;
  CORBA::ULongLong ull;
  CORBA::Double d;
  CORBA::Float f;
  CORBA::Boolean b;
  // An extraction succeeds only when the Any holds that very type, so a Short of 5 fails the Long
  // and ULong tests and is written as "5" by the Short branch.
  if (value >>= l) {
    out = coil::otos(l);
  } else if (value >>= ul) {
    out = coil::otos(ul);
  } else if (value >>= sh) {
    out = coil::otos(sh);
  } else if (value >>= ush) {
    out = coil::otos(ush);
  } else if (value >>= ll) {
    out = coil::otos(ll);
  } else if (value >>= ull) {
    out = coil::otos(ull);
  } else if (value >>= d) {
    out = coil::otos(d);
  } else if (value >>= f) {
    // Boolean goes through the to_boolean wrapper because the C++ mapping does not promise it a
    // type distinct from char and octet, so a plain extraction could be ambiguous.
    out = coil::otos(f);
  } else if (value >>= CORBA::Any::to_boolean(b)) {
    out = b ? "true" : "false";
  } else {
    // Out is left untouched when no type matches, for example for a struct or a sequence.
    return false;
  }
  return true;
}

coil::Properties toProperties(const SDOPackage::ConfigurationSet& cs, bool& all_text) {
  // The set's id becomes the node's name and its description the node's own value; fromProperties
  // reads them back from the same two places.
  coil::Properties set(text(cs.id).c_str(), text(cs.description).c_str());
  all_text = true;
  for (CORBA::ULong i = 0; i < cs.configuration_data.length(); ++i) {
    std::string v;
    std::string name = text(cs.configuration_data[i].name);
    // An entry without a name or with an unreadable value is skipped and clears all_text, while
    // the entries after it are still copied. The caller decides whether a partial set is
    // acceptable.
    if (name.empty() || !anyToString(cs.configuration_data[i].value, v)) {
      all_text = false;
      continue;
    }
    set.setProperty(name, v);
  }
  return set;
}

void fromProperties(SDOPackage::ConfigurationSet& cs, const coil::Properties& set) {
  cs.id = CORBA::string_dup(set.getName().c_str());
  cs.description = CORBA::string_dup(set.getValue().c_str());
  // flatten appends to the list, so entries left from an earlier use have to go first. The
  // description is not repeated among the values, because flatten starts below the set's node.
  cs.configuration_data.length(0);
  flatten(set, "", cs.configuration_data);
}

// The admin, the properties and the mutex are held by reference, so they have to outlive this
// object, including the deactivation in its destructor.
SdoConfiguration::SdoConfiguration(ConfigAdmin& admin, coil::Properties& properties, std::recursive_mutex& mutex)
    : admin_(admin), properties_(properties), ownerMutex_(mutex) {
  ref_ = SDOPackage::Configuration::_nil();
}

// After an earlier deactivate the reference is already nil, so this second call returns at once.
SdoConfiguration::~SdoConfiguration() { deactivate(); }

SDOPackage::Configuration_ptr SdoConfiguration::activate(PortableServer::POA_ptr poa) {
  std::lock_guard<std::mutex> lock(activation_);
  // Tested under the same lock that deactivate takes to set closed_, so an activation cannot slip
  // in after the servant was closed.
  if (closed_) {
    throw SDOPackage::NotAvailable("the component is being deleted");
  }
  // A nil ref_ means not yet activated. The first call decides the POA; later calls get the same
  // reference and their poa argument is not used.
  if (CORBA::is_nil(ref_.in())) {
    poa_ = PortableServer::POA::_duplicate(poa);
    oid_ = poa_->activate_object(this);
    CORBA::Object_var obj = poa_->id_to_reference(oid_.in());
    ref_ = SDOPackage::Configuration::_narrow(obj.in());
  }
  // The caller is only lent this reference. It has to duplicate it to keep it beyond a deactivate,
  // which releases the one held here.
  return ref_.in();
}

void SdoConfiguration::deactivate() {
  PortableServer::POA_var poa;
  PortableServer::ObjectId_var oid;
  {
    std::lock_guard<std::mutex> lock(activation_);
    // Set before the nil test, so a servant that was never activated also refuses a later
    // activate.
    closed_ = true;
    if (CORBA::is_nil(ref_.in())) {
      return;
    }
    ref_ = SDOPackage::Configuration::_nil();
    // _retn moves ownership into the locals, so the members are empty and the lock is free before
    // the wait begins. An activate arriving meanwhile gets NotAvailable at once instead of
    // blocking until the running calls end.
    poa = poa_._retn();
    oid = oid_._retn();
  }
  // Waits until the servant's reference count is down to 1. It must not be reached from a call on
  // this servant, because that call would wait for its own end.
  detail::deactivateAndWait(poa.in(), oid.in(), this, 1);
}

SDOPackage::DeviceProfile* SdoConfiguration::deviceProfile() {
  {
    // A profile set through set_device_profile wins over the properties. The inner block releases
    // mutex_ before the owner's mutex is taken, so the two are not held together here and cannot
    // deadlock by order.
    std::lock_guard<std::mutex> lock(mutex_);
    if (haveDevice_) {
      return new SDOPackage::DeviceProfile(device_);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(ownerMutex_);
  // The caller takes ownership of the new profile. The four texts are read afresh from the
  // properties on each call until a profile has been set.
  SDOPackage::DeviceProfile* d = new SDOPackage::DeviceProfile();
  d->device_type = CORBA::string_dup(properties_.getProperty("sdo.device_profile.device_type").c_str());
  d->manufacturer = CORBA::string_dup(properties_.getProperty("sdo.device_profile.manufacturer").c_str());
  d->model = CORBA::string_dup(properties_.getProperty("sdo.device_profile.model").c_str());
  d->version = CORBA::string_dup(properties_.getProperty("sdo.device_profile.version").c_str());
  return d;
}

SDOPackage::ServiceProfileList* SdoConfiguration::serviceProfiles() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The caller owns what is returned, so it gets a deep copy that stays valid when services_
  // changes after the lock is released.
  return new SDOPackage::ServiceProfileList(services_);
}

SDOPackage::ServiceProfile* SdoConfiguration::serviceProfile(const char* id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The null test is part of the loop condition, so a null id skips the search and ends in nullptr
  // like an unknown id.
  for (CORBA::ULong i = 0; id != nullptr && i < services_.length(); ++i) {
    if (text(services_[i].id) == id) {
      return new SDOPackage::ServiceProfile(services_[i]);
    }
  }
  return nullptr;
}

SDOPackage::OrganizationList* SdoConfiguration::organizations() {
  std::lock_guard<std::mutex> lock(mutex_);
  return new SDOPackage::OrganizationList(organizations_);
}

CORBA::Boolean SdoConfiguration::set_device_profile(const SDOPackage::DeviceProfile& dProfile) {
  return guard("set_device_profile", [&] {
    {
      // The copy is stored under mutex_ and the properties are written afterwards under the
      // owner's mutex, one lock at a time as in deviceProfile.
      std::lock_guard<std::mutex> lock(mutex_);
      device_ = dProfile;
      haveDevice_ = true;
    }
    std::lock_guard<std::recursive_mutex> lock(ownerMutex_);
    // The texts are copied into the properties for readers of those keys; deviceProfile itself
    // answers from device_ once haveDevice_ is set.
    properties_.setProperty("sdo.device_profile.device_type", text(dProfile.device_type));
    properties_.setProperty("sdo.device_profile.manufacturer", text(dProfile.manufacturer));
    properties_.setProperty("sdo.device_profile.model", text(dProfile.model));
    properties_.setProperty("sdo.device_profile.version", text(dProfile.version));
    return true;
  });
}

CORBA::Boolean SdoConfiguration::add_service_profile(const SDOPackage::ServiceProfile& sProfile) {
  std::string id = text(sProfile.id);
  if (id.empty()) {
    throw SDOPackage::InvalidParameter("a service profile needs an id");
  }
  // The profile is encoded just to measure it, before any lock is taken. With the limit of 8192, a
  // profile of exactly 8192 encoded bytes passes and one of 8193 is refused.
  cdrMemoryStream encoded;
  sProfile >>= encoded;
  if (encoded.bufSize() > maxServiceProfileBytes) {
    throw SDOPackage::InvalidParameter(
        ("a service profile has at most " + std::to_string(maxServiceProfileBytes) + " bytes").c_str());
  }
  return guard("add_service_profile", [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    for (CORBA::ULong i = 0; i < services_.length(); ++i) {
      // A profile with a known id is replaced in place. This comes before the count test, so
      // replacing still works when the list is full.
      if (text(services_[i].id) == id) {
        services_[i] = sProfile;
        return true;
      }
    }
    if (services_.length() >= maxServiceProfiles) {
      throw SDOPackage::InvalidParameter(
          ("a component keeps at most " + std::to_string(maxServiceProfiles) + " service profiles").c_str());
    }
    CORBA::ULong n = services_.length();
    services_.length(n + 1);
    services_[n] = sProfile;
    return true;
  });
}

CORBA::Boolean SdoConfiguration::add_organization(SDOPackage::Organization_ptr organization_object) {
  if (CORBA::is_nil(organization_object)) {
    throw SDOPackage::InvalidParameter("the organization is nil");
  }
  return guard("add_organization", [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is not searched for an equal entry, so an organization added twice takes two of the
    // places and each removal by id frees one.
    if (organizations_.length() >= maxOrganizations) {
      throw SDOPackage::InvalidParameter(
          ("a component keeps at most " + std::to_string(maxOrganizations) + " organizations").c_str());
    }
    CORBA::ULong n = organizations_.length();
    organizations_.length(n + 1);
    // The argument still belongs to the caller, and the list releases its elements itself, so it
    // needs a reference of its own.
    organizations_[n] = SDOPackage::Organization::_duplicate(organization_object);
    return true;
  });
}

CORBA::Boolean SdoConfiguration::remove_service_profile(const char* id) {
  std::string wanted = text(id);
  std::lock_guard<std::mutex> lock(mutex_);
  for (CORBA::ULong i = 0; i < services_.length(); ++i) {
    if (text(services_[i].id) == wanted) {
      // Moves the later entries down by one to keep their order, then drops the last slot. With
      // three profiles and a match at 1, entry 2 moves to 1 and the length becomes 2.
      for (CORBA::ULong j = i + 1; j < services_.length(); ++j) {
        services_[j - 1] = services_[j];
      }
      services_.length(services_.length() - 1);
      return true;
    }
  }
  // A null id also ends here: it is read as empty, and add_service_profile stores no profile with
  // an empty id.
  throw SDOPackage::InvalidParameter(("no service profile " + wanted).c_str());
}

CORBA::Boolean SdoConfiguration::remove_organization(const char* organization_id) {
  std::string wanted = text(organization_id);
  SDOPackage::OrganizationList orgs;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    orgs = organizations_;
  }
  // Ask each organization for its id outside the lock: a remote call.
  for (CORBA::ULong i = 0; i < orgs.length(); ++i) {
    std::string id;
    try {
      CORBA::String_var s = orgs[i]->get_organization_id();
      id = text(s.in());
    } catch (const CORBA::Exception&) {
      // An organization that cannot be asked is passed over, so one unreachable peer does not stop
      // the removal of another.
      continue;
    }
    if (id != wanted) {
      continue;
    }
    // The list may have changed during the remote calls, so index i no longer counts. The entry is
    // looked up again by reference, and if another call has removed it already, the search goes on
    // with the next organization in the copy.
    std::lock_guard<std::mutex> lock(mutex_);
    for (CORBA::ULong j = 0; j < organizations_.length(); ++j) {
      if (organizations_[j]->_is_equivalent(orgs[i].in())) {
        for (CORBA::ULong k = j + 1; k < organizations_.length(); ++k) {
          organizations_[k - 1] = organizations_[k];
        }
        organizations_.length(organizations_.length() - 1);
        return true;
      }
    }
  }
  throw SDOPackage::InvalidParameter(("no organization " + wanted).c_str());
}

SDOPackage::ParameterList* SdoConfiguration::get_configuration_parameters() {
  // Parameters carry no type description here: tools read the values.
  return new SDOPackage::ParameterList();
}

SDOPackage::NVList* SdoConfiguration::get_configuration_parameter_values() {
  return guard("get_configuration_parameter_values", [&] {
    coil::Properties set;
    SDOPackage::NVList* nv = new SDOPackage::NVList();
    // When the active set cannot be found, the peer gets an empty list rather than an exception.
    if (admin_.configurationSet(admin_.activeId().c_str(), set)) {
      flatten(set, "", *nv);
    }
    return nv;
  });
}

CORBA::Any* SdoConfiguration::get_configuration_parameter_value(const char* name) {
  std::string param = text(name);
  if (param.empty()) {
    throw SDOPackage::InvalidParameter("the parameter name is empty");
  }
  return guard("get_configuration_parameter_value", [&] {
    coil::Properties set;
    coil::Properties* node = nullptr;
    if (admin_.configurationSet(admin_.activeId().c_str(), set)) {
      // The lookup runs on a copy of the active set, so node points into the local set and is
      // valid only until the lambda returns.
      node = set.findNode(param);
    }
    if (node == nullptr) {
      throw SDOPackage::InvalidParameter(("no configuration parameter " + param).c_str());
    }
    // The value goes out as a string whatever its meaning, with the default standing in for an
    // empty value as in flatten.
    CORBA::Any* a = new CORBA::Any();
    *a <<= (node->getValue().empty() ? node->getDefaultValue() : node->getValue()).c_str();
    return a;
  });
}

CORBA::Boolean SdoConfiguration::set_configuration_parameter(const char* name, const CORBA::Any& value) {
  std::string param = text(name);
  if (param.empty()) {
    throw SDOPackage::InvalidParameter("the parameter name is empty");
  }
  std::string v;
  if (!anyToString(value, v)) {
    throw SDOPackage::InvalidParameter("a configuration value is a string (or a number or boolean)");
  }
  return guard("set_configuration_parameter", [&] {
    std::string active = admin_.activeId();
    coil::Properties set;
    if (!admin_.configurationSet(active.c_str(), set)) {
      throw SDOPackage::InvalidParameter(("no active configuration set " + active).c_str());
    }
    // A name is accepted if the active set holds it or if the component has bound it, so a bound
    // parameter missing from the set can still be given a value.
    if (set.findNode(param) == nullptr && !admin_.isExist(param.c_str())) {
      throw SDOPackage::InvalidParameter(("no configuration parameter " + param).c_str());
    }
    // The change holds only this one value under the active set's id and present description.
    // Setting gain to 2.5 in a set named fast gives a node "fast" with the single child gain.
    coil::Properties change(active.c_str(), set.getValue().c_str());
    change.setProperty(param, v);
    const std::string why = admin_.whyOverBounds(change, false);
    if (!why.empty()) {
      throw SDOPackage::InvalidParameter(why.c_str());
    }
    if (!admin_.setConfigurationSetValues(change)) {
      // The reason is asked for after the refusal; if there is none to give, the message names the
      // value and the parameter instead.
      const std::string invalid = admin_.whyInvalid(change);
      throw SDOPackage::InvalidParameter(
          (invalid.empty() ? "'" + v + "' is not a valid value of " + param : invalid).c_str());
    }
    return true;
  });
}

SDOPackage::ConfigurationSetList* SdoConfiguration::get_configuration_sets() {
  return guard("get_configuration_sets", [&] {
    std::vector<coil::Properties> sets = admin_.configurationSets(false);
    SDOPackage::ConfigurationSetList* l = new SDOPackage::ConfigurationSetList();
    // The slots are created up front, so each set can be written straight into its place in the
    // list.
    l->length(static_cast<CORBA::ULong>(sets.size()));
    for (CORBA::ULong i = 0; i < sets.size(); ++i) {
      fromProperties((*l)[i], sets[i]);
    }
    return l;
  });
}

SDOPackage::ConfigurationSet* SdoConfiguration::get_configuration_set(const char* config_id) {
  std::string id = text(config_id);
  return guard("get_configuration_set", [&] {
    coil::Properties set;
    if (id.empty() || !admin_.configurationSet(id.c_str(), set)) {
      // The operation declares no InvalidParameter.
      throw SDOPackage::InternalError(("no configuration set " + id).c_str());
    }
    SDOPackage::ConfigurationSet* cs = new SDOPackage::ConfigurationSet();
    fromProperties(*cs, set);
    return cs;
  });
}

CORBA::Boolean SdoConfiguration::set_configuration_set_values(const SDOPackage::ConfigurationSet& configuration_set) {
  std::string id = text(configuration_set.id);
  if (id.empty()) {
    throw SDOPackage::InvalidParameter("a configuration set needs an id");
  }
  // A hidden id gets the same answer as one that does not exist, so the peer cannot tell them
  // apart from the message.
  if (hidden(id) || !admin_.haveConfig(id.c_str())) {
    throw SDOPackage::InvalidParameter(("no configuration set " + id).c_str());
  }
  coil::Properties set = peerSet(configuration_set);
  return guard("set_configuration_set_values", [&] {
    // False because the set exists already and only its values change; add_configuration_set
    // passes true.
    checkPeerSet(admin_, set, false);
    if (!admin_.setConfigurationSetValues(set)) {
      const std::string invalid = admin_.whyInvalid(set);
      throw SDOPackage::InvalidParameter(
          (invalid.empty() ? "a value of set " + id + " is not valid" : invalid).c_str());
    }
    return true;
  });
}

SDOPackage::ConfigurationSet* SdoConfiguration::get_active_configuration_set() {
  if (!admin_.isActive()) {
    throw SDOPackage::NotAvailable("no configuration set is active");
  }
  return guard("get_active_configuration_set", [&] {
    std::string active = admin_.activeId();
    // The node starts with the active id and no description. The lookup's result is not tested, so
    // if it leaves the node as it is, the peer still gets a set with the right id and no values.
    coil::Properties set(active.c_str(), "");
    admin_.configurationSet(active.c_str(), set);
    SDOPackage::ConfigurationSet* cs = new SDOPackage::ConfigurationSet();
    fromProperties(*cs, set);
    return cs;
  });
}

CORBA::Boolean SdoConfiguration::add_configuration_set(const SDOPackage::ConfigurationSet& configuration_set) {
  std::string id = text(configuration_set.id);
  if (!ConfigAdmin::isValidSetId(id)) {
    throw SDOPackage::InvalidParameter(
        ("a new configuration set needs an id of letters, digits, '_' and '-' (at most " +
         std::to_string(ConfigAdmin::maxNameLength) + " bytes) that does not start with \"__\"")
            .c_str());
  }
  coil::Properties set = peerSet(configuration_set);
  return guard("add_configuration_set", [&]() -> CORBA::Boolean {
    // A set that exists already is an answer of false, not an error, and its values are not looked
    // at further.
    if (admin_.haveConfig(id.c_str())) {
      return false;
    }
    checkPeerSet(admin_, set, true);
    if (!admin_.addConfigurationSet(set)) {
      // Another call may have added the same id since the first test. That is again answered with
      // false; any other refusal is reported as an invalid value.
      if (admin_.haveConfig(id.c_str())) {
        return false;
      }
      throw SDOPackage::InvalidParameter(("a value of set " + id + " is not valid").c_str());
    }
    return true;
  });
}

CORBA::Boolean SdoConfiguration::remove_configuration_set(const char* config_id) {
  std::string id = text(config_id);
  // An unknown or hidden id is an error, while a set that ConfigAdmin declines to remove gives a
  // plain false.
  if (id.empty() || hidden(id) || !admin_.haveConfig(id.c_str())) {
    throw SDOPackage::InvalidParameter(("no configuration set " + id).c_str());
  }
  // The default and the active set stay.
  return guard("remove_configuration_set", [&] { return admin_.removeConfigurationSet(id.c_str()); });
}

CORBA::Boolean SdoConfiguration::activate_configuration_set(const char* config_id) {
  std::string id = text(config_id);
  return guard("activate_configuration_set", [&] {
    // Empty and hidden ids are refused before ConfigAdmin is asked, so a peer cannot make a hidden
    // set the active one through this call.
    if (id.empty() || hidden(id) || !admin_.activateConfigurationSet(id.c_str())) {
      throw SDOPackage::InvalidParameter(("no configuration set " + id).c_str());
    }
    return true;
  });
}
}  // namespace detail
}  // namespace RTC
