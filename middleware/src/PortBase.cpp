/*
 * Makes and releases connections between ports by passing one profile along the list of ports it
 * names. connect() checks the profile and calls the first port; each port's notify_connect()
 * publishes its interfaces, calls the next port and subscribes on the way back, so the last port
 * subscribes first. disconnect() and notify_disconnect() follow the same list to release. The
 * state sits under the recursive mutex_, which is given up while a connection is handed to another
 * port; sets of ids mark the operations under way, so that a chain returning to the same port ends
 * there.
 */
#include <rtm/PortBase.h>

#include "ConnectorKeys.h"
#include "NVUtil.h"

#include <omniORB4/omniORB.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace RTC {
namespace {
// A string counts by its characters, so "hello" is 5; any other type is marshalled to learn its
// encoded size. The extracted pointer still belongs to the Any and must not be freed.
CORBA::ULong encodedSize(const CORBA::Any& value) {
  const char* s = nullptr;
  if (value >>= s) {
    return static_cast<CORBA::ULong>(std::strlen(s));
  }
  cdrMemoryStream out;
  value >>= out;
  return out.bufSize();
}

// True when the profile stays within what one connect may bring, lists
// only non-nil ports and none of them twice.
bool acceptableProfile(const ConnectorProfile& cprof) {
  const CORBA::ULong n = cprof.ports.length();
  // An empty list is refused here, which is why connect() can use ports[0] without a check of its
  // own.
  if (n == 0 || n > PortBase::maxConnectorPorts) {
    return false;
  }
  const CORBA::ULong nameLength = static_cast<CORBA::ULong>(std::strlen(cprof.name));
  const CORBA::ULong idLength = static_cast<CORBA::ULong>(std::strlen(cprof.connector_id));
  if (nameLength > PortBase::maxConnectorNameLength || idLength > PortBase::maxConnectorNameLength) {
    return false;
  }
  const CORBA::ULong np = cprof.properties.length();
  if (np > PortBase::maxConnectorProperties) {
    return false;
  }
  CORBA::ULong bytes = nameLength + idLength;
  for (CORBA::ULong i = 0; i < np; ++i) {
    const CORBA::ULong key = static_cast<CORBA::ULong>(std::strlen(cprof.properties[i].name));
    if (key > PortBase::maxPropertyNameLength) {
      return false;
    }
    bytes += key + encodedSize(cprof.properties[i].value);
    // Tested after each property, so the loop ends at the first one that goes over the limit
    // instead of encoding them all.
    if (bytes > PortBase::maxConnectorProfileBytes) {
      return false;
    }
  }
  for (CORBA::ULong i = 0; i < n; ++i) {
    if (CORBA::is_nil(cprof.ports[i])) {
      return false;
    }
    for (CORBA::ULong j = 0; j < i; ++j) {
      try {
        if (cprof.ports[i]->_is_equivalent(cprof.ports[j])) {
          return false;
        }
      } catch (const CORBA::SystemException&) {
        return false;
      }
    }
  }
  return true;
}

// Removes an id from a set of running operations when the scope ends.
class Running {
 public:
  // Create it right after the insert: the destructor then removes the id on each return path and
  // on an exception. The set is held by reference and has to outlive this object, while the id is
  // copied.
  Running(std::recursive_mutex& mutex, std::set<std::string>& ids, const std::string& id)
      : mutex_(mutex), ids_(ids), id_(id) {}
  ~Running() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ids_.erase(id_);
  }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  std::recursive_mutex& mutex_;
  std::set<std::string>& ids_;
  std::string id_;
};

// Seconds > 0 as whole milliseconds (at least 1), or 0 when text is not such a number.
CORBA::ULong timeoutMs(const std::string& text) {
  char* end = nullptr;
  const double s = std::strtod(text.c_str(), &end);
  // Trailing text such as "5s" gives 0, and so do zero, negatives and NaN, for which s > 0.0 is
  // false. "0.25" gives 250, "0.0001" is raised to 1, and large values are capped at 4e9, which
  // still fits the 32-bit result.
  if (text.empty() || *end != '\0' || !(s > 0.0)) {
    return 0;
  }
  return static_cast<CORBA::ULong>(std::max(1.0, std::min(s * 1000.0, 4e9)));
}

// How long a call to another port of a connection may wait, in ms: the
// port's port.connection.call_timeout (seconds; default
// peerCallTimeoutMs), or the connector's when that is shorter.
CORBA::ULong callTimeoutMs(const coil::Properties& port, const SDOPackage::NVList& connector) {
  CORBA::ULong ms = timeoutMs(port.getProperty("port.connection.call_timeout"));
  if (ms == 0) {
    ms = PortBase::peerCallTimeoutMs;
  }
  const CORBA::ULong asked = timeoutMs(detail::findString(connector, "port.connection.call_timeout"));
  // A connector can only shorten the wait: with 2 s set for the port, 0.5 s asked gives 500 ms,
  // while 5 s asked leaves 2000 ms.
  return asked != 0 && asked < ms ? asked : ms;
}

// A peer's port that has stopped answering must not hold a connection
// sequence (and the thread serving it) for ever.
void boundCalls(PortService_ptr peer, CORBA::ULong ms) { omniORB::setClientCallTimeout(peer, ms); }
}  // namespace

PortBase::PortBase(const char* name) : shortName_(name ? name : "") {
  profile_.name = CORBA::string_dup(shortName_.c_str());
  profile_.port_ref = ::RTC::PortService::_nil();
  profile_.owner = ::RTC::RTObject::_nil();
}

PortBase::~PortBase() { deactivate(); }

void PortBase::_add_ref() { lifetime_.add(); }
void PortBase::_remove_ref() { lifetime_.remove(); }
CORBA::ULong PortBase::_refcount_value() { return lifetime_.value(); }

PortService_ptr PortBase::activate(PortableServer::POA_ptr poa) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!CORBA::is_nil(portRef_.in())) {
    return portRef_.in();
  }
  poa_ = PortableServer::POA::_duplicate(poa);
  oid_ = poa_->activate_object(this);
  CORBA::Object_var obj = poa_->id_to_reference(oid_.in());
  portRef_ = ::RTC::PortService::_narrow(obj.in());
  profile_.port_ref = ::RTC::PortService::_duplicate(portRef_.in());
  return portRef_.in();
}

void PortBase::deactivate() {
  PortableServer::POA_var poa;
  PortableServer::ObjectId_var oid;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    deactivateInterfaces();
    if (CORBA::is_nil(portRef_.in())) {
      return;
    }
    poa = poa_._retn();
    oid = oid_._retn();
    portRef_ = ::RTC::PortService::_nil();
    profile_.port_ref = ::RTC::PortService::_nil();
  }
  // Done after the lock is released, since a request still being served by this port may need
  // mutex_ to finish.
  detail::deactivateAndWait(poa.in(), oid.in(), this, 1);
}

bool PortBase::isActive() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !CORBA::is_nil(portRef_.in());
}

void PortBase::setName(const char* name) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  profile_.name = CORBA::string_dup(name ? name : "");
}

const char* PortBase::getName() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return profile_.name;
}

const PortProfile& PortBase::getProfile() const { return profile_; }

void PortBase::setPortRef(PortService_ptr port_ref) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  portRef_ = ::RTC::PortService::_duplicate(port_ref);
  profile_.port_ref = ::RTC::PortService::_duplicate(port_ref);
}

PortService_ptr PortBase::getPortRef() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return portRef_.in();
}

void PortBase::setOwner(RTObject_ptr owner) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  profile_.owner = ::RTC::RTObject::_duplicate(owner);
}

void PortBase::setOwnerInstanceName(const std::string& instance) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ownerInstance_ = instance;
}

void PortBase::addProperty(const char* key, const char* value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  properties_.setProperty(key ? key : "", value ? value : "");
}

void PortBase::appendInterface(const char* instance_name, const char* type_name, PortInterfacePolarity polarity) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CORBA::ULong n = profile_.interfaces.length();
  profile_.interfaces.length(n + 1);
  profile_.interfaces[n].instance_name = CORBA::string_dup(instance_name);
  profile_.interfaces[n].type_name = CORBA::string_dup(type_name);
  profile_.interfaces[n].polarity = polarity;
}

PortProfile* PortBase::get_port_profile() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  PortProfile* p = new PortProfile(profile_);
  // addProperty() changes only properties_, so the properties are converted into the returned copy
  // on each call.
  p->properties = detail::fromProperties(properties_);
  return p;
}

ConnectorProfileList* PortBase::get_connector_profiles() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return new ConnectorProfileList(profile_.connector_profiles);
}

ConnectorProfile* PortBase::get_connector_profile(const char* connector_id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  CORBA::Long i = findConnector(connector_id);
  if (i < 0) {
    // The CORBA mapping does not allow a null return here, so an unknown id gives an empty
    // profile.
    return new ConnectorProfile();
  }
  return new ConnectorProfile(profile_.connector_profiles[i]);
}

bool PortBase::isExistingConnId(const char* id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return findConnector(id) >= 0;
}

// Returns the position, or -1 for a null or unknown id. Call with mutex_ held; the index holds
// only until the list changes.
CORBA::Long PortBase::findConnector(const char* id) const {
  if (id == nullptr) {
    return -1;
  }
  for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i) {
    if (std::string(id) == static_cast<const char*>(profile_.connector_profiles[i].connector_id)) {
      return static_cast<CORBA::Long>(i);
    }
  }
  return -1;
}

void PortBase::eraseConnector(const char* id) {
  CORBA::Long i = findConnector(id);
  if (i < 0) {
    return;
  }
  ConnectorProfileList& l = profile_.connector_profiles;
  // Closes the gap by moving later entries down: erasing b from a, b, c gives a, c, c, and then
  // the length drops to 2.
  for (CORBA::ULong k = static_cast<CORBA::ULong>(i); k + 1 < l.length(); ++k) {
    l[k] = l[k + 1];
  }
  l.length(l.length() - 1);
}

// Finds this port's place in the chain, which decides which port is called next. -1 means that the
// port is not activated or not listed; an entry whose comparison fails is skipped.
CORBA::Long PortBase::selfIndex(const ConnectorProfile& cprof) const {
  PortService_ptr self = portRef_.in();
  if (CORBA::is_nil(self)) {
    return -1;
  }
  for (CORBA::ULong i = 0; i < cprof.ports.length(); ++i) {
    try {
      if (!CORBA::is_nil(cprof.ports[i]) && self->_is_equivalent(cprof.ports[i])) {
        return static_cast<CORBA::Long>(i);
      }
    } catch (const CORBA::SystemException&) {
    }
  }
  return -1;
}

bool PortBase::isDuplicate(const ConnectorProfile& cprof) const {
  if (cprof.ports.length() < 2) {
    return false;
  }
  if (detail::isYes(properties_.getProperty("allow_dup_connection")) ||
      detail::isYes(detail::findString(cprof.properties, "dataport.allow_dup_connection"))) {
    return false;
  }
  // Order is ignored: a stored A, B matches a new B, A. Testing one direction is enough, because
  // the lengths are equal and acceptableProfile() has refused repeated ports.
  for (CORBA::ULong c = 0; c < profile_.connector_profiles.length(); ++c) {
    const PortServiceList& have = profile_.connector_profiles[c].ports;
    if (have.length() != cprof.ports.length()) {
      continue;
    }
    bool all = true;
    for (CORBA::ULong i = 0; i < cprof.ports.length() && all; ++i) {
      bool found = false;
      for (CORBA::ULong j = 0; j < have.length() && !found; ++j) {
        try {
          found = !CORBA::is_nil(have[j]) && have[j]->_is_equivalent(cprof.ports[i]);
        } catch (const CORBA::SystemException&) {
        }
      }
      all = found;
    }
    if (all) {
      return true;
    }
  }
  return false;
}

ReturnCode_t PortBase::connect(ConnectorProfile& connector_profile) {
  if (!acceptableProfile(connector_profile)) {
    return BAD_PARAMETER;
  }
  std::string id = static_cast<const char*>(connector_profile.connector_id);
  CORBA::ULong limit;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    limit = callTimeoutMs(properties_, connector_profile.properties);
    if (id.empty()) {
      id = detail::newUUID();
      connector_profile.connector_id = CORBA::string_dup(id.c_str());
    } else if (isExistingConnId(id.c_str()) || requested_.count(id) != 0) {
      // Made already, or a first port that calls back here for it.
      return BAD_PARAMETER;
    }
    // Kept apart from connecting_: when this port is in the list, the chain enters its own
    // notify_connect() with the same id and must be let through, while a second connect() for that
    // id must not.
    requested_.insert(id);
  }
  Running running(mutex_, requested_, id);
  PortService_var first = ::RTC::PortService::_duplicate(connector_profile.ports[0]);
  boundCalls(first.in(), limit);
  try {
    return first->notify_connect(connector_profile);
  } catch (const CORBA::SystemException&) {
    // The first port is gone or does not answer.
    return BAD_PARAMETER;
  }
}

ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile) {
  // Every port checks the profile itself: notify_connect may come from
  // anyone, and each port before this one has added to it.
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  if (id.empty() || !acceptableProfile(connector_profile)) {
    return BAD_PARAMETER;
  }
  CORBA::Long self;
  CORBA::ULong limit;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    limit = callTimeoutMs(properties_, connector_profile.properties);
    // A connection that comes back to this port while it is being made
    // here would otherwise go round for ever.
    if (connecting_.count(id) != 0 || isExistingConnId(id.c_str())) {
      return BAD_PARAMETER;
    }
    // Connections still being made count too, as they are stored only after the lock has been
    // given up and taken again; otherwise several at once could pass the limit together.
    if (profile_.connector_profiles.length() + connecting_.size() >= maxConnectors) {
      return RTC_ERROR;
    }
    if (isDuplicate(connector_profile)) {
      return PRECONDITION_NOT_MET;
    }
    self = selfIndex(connector_profile);
    if (self < 0) {
      return BAD_PARAMETER;
    }
    // Published before handing on, so that later ports have this port's additions to the profile
    // when they subscribe. For ports A, B, C the order is publish A, B, C, then subscribe C, B, A.
    ReturnCode_t r = publishInterfaces(connector_profile);
    if (r != RTC_OK) {
      return r;
    }
    // Inserted before the lock is given up, so a call that comes back with this id is refused by
    // the check above.
    connecting_.insert(id);
  }
  Running running(mutex_, connecting_, id);

  // Hand on to the next port; it and those after it publish and subscribe.
  PortService_var next;
  if (static_cast<CORBA::ULong>(self) + 1 < connector_profile.ports.length()) {
    next = ::RTC::PortService::_duplicate(connector_profile.ports[self + 1]);
    boundCalls(next.in(), limit);
    ReturnCode_t r;
    try {
      r = next->notify_connect(connector_profile);
    } catch (const CORBA::SystemException&) {
      r = BAD_PARAMETER;  // a port of the profile is gone or does not answer
    }
    if (r != RTC_OK) {
      return r;
    }
  }

  // Without the lock: taking the peer's objects may ask the peer.
  ReturnCode_t r = subscribeInterfaces(connector_profile);
  if (r == RTC_OK) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CORBA::ULong n = profile_.connector_profiles.length();
    profile_.connector_profiles.length(n + 1);
    // The stored copy includes what the later ports added, since the profile travels down the
    // chain and back.
    profile_.connector_profiles[n] = connector_profile;
    return RTC_OK;
  }
  // Undo what the ports after this one made.
  if (!CORBA::is_nil(next.in())) {
    try {
      // Reaches the ports further on as well, since each notify_disconnect() calls its successor.
      // The subscribe error is still the one returned.
      next->notify_disconnect(connector_profile.connector_id);
    } catch (const CORBA::SystemException&) {
    }
  }
  return r;
}

ReturnCode_t PortBase::disconnect(const char* connector_id) {
  PortService_var first;
  CORBA::ULong limit;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A null id gives -1, and the test of i comes first, so count() is not reached with a null
    // pointer.
    CORBA::Long i = findConnector(connector_id);
    // A first port that calls back here for the same connection is not
    // followed round again.
    if (i < 0 || disconnecting_.count(connector_id) != 0) {
      return BAD_PARAMETER;
    }
    const ConnectorProfile& c = profile_.connector_profiles[i];
    limit = callTimeoutMs(properties_, c.properties);
    if (c.ports.length() > 0) {
      first = ::RTC::PortService::_duplicate(c.ports[0]);
    }
    disconnecting_.insert(connector_id);
  }
  Running running(mutex_, disconnecting_, connector_id);
  if (!CORBA::is_nil(first.in())) {
    boundCalls(first.in(), limit);
    try {
      ReturnCode_t r = first->notify_disconnect(connector_id);
      // If the chain got as far as this port, the connection is gone here and the first port's
      // answer stands. Otherwise the code goes on to release it from here.
      if (!isExistingConnId(connector_id)) {
        return r;
      }
    } catch (const CORBA::SystemException&) {
    }
  }
  // The first port is gone (or forgot the connection): release here and
  // pass it on to the ports after this one.
  return notify_disconnect(connector_id);
}

ReturnCode_t PortBase::notify_disconnect(const char* connector_id) {
  PortService_var next;
  CORBA::ULong limit;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CORBA::Long i = findConnector(connector_id);
    if (i < 0) {
      return BAD_PARAMETER;
    }
    ConnectorProfile c = profile_.connector_profiles[i];
    limit = callTimeoutMs(properties_, c.properties);
    CORBA::Long self = selfIndex(c);
    if (self >= 0 && static_cast<CORBA::ULong>(self) + 1 < c.ports.length()) {
      next = ::RTC::PortService::_duplicate(c.ports[self + 1]);
    }
    unsubscribeInterfaces(c);
    // Erased before the next port is called: should the chain return here, findConnector() fails
    // and the call ends with BAD_PARAMETER instead of going round.
    eraseConnector(connector_id);
  }
  if (!CORBA::is_nil(next.in())) {
    boundCalls(next.in(), limit);
    try {
      // The answer is ignored: this port has already released its side, whatever the later ports
      // report.
      next->notify_disconnect(connector_id);
    } catch (const CORBA::SystemException&) {
      // A peer that has gone away has nothing left to release.
    }
  }
  return RTC_OK;
}

ReturnCode_t PortBase::disconnect_all() {
  // The ids are copied first, since each successful disconnect() shortens the list being read.
  std::vector<std::string> ids;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (CORBA::ULong i = 0; i < profile_.connector_profiles.length(); ++i) {
      ids.emplace_back(static_cast<const char*>(profile_.connector_profiles[i].connector_id));
    }
  }
  ReturnCode_t result = RTC_OK;
  for (const std::string& id : ids) {
    ReturnCode_t r = disconnect(id.c_str());
    // BAD_PARAMETER does not count as a failure here, because a peer may have released the
    // connection after the ids were copied. With several failures the last one is returned.
    if (r != RTC_OK && r != BAD_PARAMETER) {
      result = r;
    }
  }
  return result;
}
}  // namespace RTC
