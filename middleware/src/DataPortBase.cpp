/*
 * Runs the connections of a data port, in or out, from the profile exchange to teardown.
 * publishInterfaces checks the profile and parks a new connection in pending_, subscribeInterfaces
 * moves it to connectors_ once the peer is attached, and dropConnector releases it into retired_,
 * where reap later joins it. One mutex guards these three lists and is let go before connections
 * are released or joined. Listeners have a separate mutex and hear only of connections that
 * reached connectors_.
 */
#include <rtm/DataPortBase.h>

#include "DataPortSupport.h"
#include "NVUtil.h"

#include <iostream>

namespace RTC {
namespace detail {
// The buffer is closed first, so calls blocked in it wake up before the servant they came through
// is deactivated. Clearing active makes a second release harmless to the servant.
void DataConnection::release() {
  if (buffer) {
    buffer->close();
  }
  if (active) {
    active = false;
    deactivateServant(poa.in(), oid);
  }
}

// The constructor only advertises what the port can do; what a connection really uses is read from
// its profile in publishInterfaces. A null data type becomes an empty string.
DataPortBase::DataPortBase(const char* name, const char* data_type, bool in)
    : PortBase(name), dataType_(data_type ? data_type : ""), in_(in) {
  addProperty("port.port_type", in ? "DataInPort" : "DataOutPort");
  addProperty("dataport.data_type", dataType_.c_str());
  if (in) {
    addProperty("dataport.subscription_type", "Any");
  } else {
    addProperty("dataport.subscription_type", "block,flush,new,nonblock,periodic");
    addProperty("dataport.io_mode", "block,flush,new,nonblock,periodic");
  }
  addProperty("dataport.marshaling_types", "cdr");
  addProperty("dataport.dataflow_type", "push,pull");
  addProperty("dataport.interface_type", "corba_cdr");
  addProperty("dataport.interface_option.corba_cdr", "");
  addProperty("data_type", dataType_.c_str());
}

// Listeners added with autoclean belong to the port and are deleted here; the others stay with
// whoever added them.
DataPortBase::~DataPortBase() {
  for (const Listener& l : listeners_) {
    if (l.autoclean) {
      delete l.listener;
    }
  }
}

std::size_t DataPortBase::connectorCount() {
  std::lock_guard<std::mutex> lock(connMutex_);
  return connectors_.size();
}

// Returns a copy of the list, so the caller can work through it without the lock. The shared
// pointers keep a connection alive even if it is dropped meanwhile.
std::vector<std::shared_ptr<DataConnection>> DataPortBase::connections() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return connectors_;
}

ReturnCode_t DataPortBase::connect(ConnectorProfile& connector_profile) {
  // Defaults are added only where the key is absent, so a caller's own choice stands. With
  // "little,big" parseEndian picks the first word, little.
  if (!has(connector_profile.properties, "dataport.serializer.cdr.endian")) {
    appendString(connector_profile.properties, "dataport.serializer.cdr.endian", "little,big");
  }
  if (!has(connector_profile.properties, "dataport.data_type")) {
    appendString(connector_profile.properties, "dataport.data_type", dataType_);
  }
  return PortBase::connect(connector_profile);
}

ReturnCode_t DataPortBase::notify_connect(ConnectorProfile& connector_profile) {
  ReturnCode_t r = PortBase::notify_connect(connector_profile);
  if (r != RTC_OK) {
    // Only the pending list is searched: a failed connect can leave a connection that was
    // published but not subscribed, while an established one with this id is left alone.
    dropConnector(static_cast<const char*>(connector_profile.connector_id), true);
  }
  reap();
  return r;
}

ReturnCode_t DataPortBase::notify_disconnect(const char* connector_id) {
  ReturnCode_t r = PortBase::notify_disconnect(connector_id);
  // Joining waits until the base class has finished the disconnect, because dropConnector only
  // releases connections and leaves them in retired_.
  reap();
  return r;
}

ReturnCode_t DataPortBase::publishInterfaces(ConnectorProfile& connector_profile) {
  DataConnectorConfig config;
  std::string why;
  ReturnCode_t r = readConnectorConfig(toMap(connector_profile.properties), in_ ? DataSide::In : DataSide::Out,
                                       dataType_, config, why);
  if (r != RTC_OK) {
    std::cerr << "rtm: port " << getName() << ": connection refused: " << why << std::endl;
    return r;
  }
  // The connection is built only after the profile was accepted, so a refusal has nothing to clean
  // up.
  std::shared_ptr<DataConnection> c = newConnection(config);
  c->id = static_cast<const char*>(connector_profile.connector_id);
  c->config = config;
  const char* const side = in_ ? "dataport.inport" : "dataport.outport";
  if (!has(connector_profile.properties, side)) {
    appendString(connector_profile.properties, side, "");
  }
  // The side that receives calls needs a buffer and a servant here: an in port for push, an out
  // port for pull. The opposite side attaches to that object in subscribeInterfaces.
  if (c->config.flow == (in_ ? DataConnectorConfig::Push : DataConnectorConfig::Pull)) {
    c->buffer = std::make_shared<CdrBuffer>(c->config.buffer);
    try {
      c->poa = dataPortPoa();
      CORBA::Object_var ref;
      std::string ior;
      PortableServer::ObjectId_var oid = activateServant(c->poa.in(), newServant(*c), ref.out(), ior);
      c->oid = oid.in();
      // Set only when oid is known, so that release() in the handler below deactivates the servant
      // only if there is an id to do it with.
      c->active = true;
      // The object is published both as a string and as a reference, and findPublished is given
      // both keys on the other side.
      setString(connector_profile.properties, in_ ? kInportIor : kOutportIor, ior);
      setObject(connector_profile.properties, in_ ? kInportRef : kOutportRef, ref.in());
    } catch (const CORBA::Exception& e) {
      c->release();
      std::cerr << "rtm: port " << getName() << ": cannot offer its " << (in_ ? "InPortCdr" : "OutPortCdr")
                << " object: " << e._name() << std::endl;
      return RTC_ERROR;
    }
  }
  std::lock_guard<std::mutex> lock(connMutex_);
  pending_.push_back(c);
  return RTC_OK;
}

ReturnCode_t DataPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  std::shared_ptr<DataConnection> c;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      // Taking the connection out of pending_ makes this call its only holder. An id that was not
      // published first, or was already subscribed, ends in RTC_ERROR.
      if ((*it)->id == id) {
        c = *it;
        pending_.erase(it);
        break;
      }
    }
  }
  if (!c) {
    return RTC_ERROR;
  }
  // The mirror of the test in publishInterfaces: an in port pulls from the peer's object, an out
  // port pushes to it. For the other flow the peer calls this port, so there is nothing to attach.
  if (c->config.flow == (in_ ? DataConnectorConfig::Pull : DataConnectorConfig::Push)) {
    CORBA::Object_var obj = in_ ? findPublished(connector_profile.properties, kOutportIor, kOutportRef)
                                : findPublished(connector_profile.properties, kInportIor, kInportRef);
    if (CORBA::is_nil(obj.in()) || !attachPeer(*c, obj.in())) {
      std::cerr << "rtm: port " << getName()
                << (in_ ? ": no OutPortCdr object to pull from" : ": no InPortCdr object to push to") << std::endl;
      return BAD_PARAMETER;
    }
  }
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    connectors_.push_back(c);
  }
  // Called after connMutex_ is released, so a listener may ask the port for its connections.
  notifyListeners(ConnectorListenerType::ON_CONNECT, connector_profile);
  return RTC_OK;
}

void DataPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile) {
  const std::string id = static_cast<const char*>(connector_profile.connector_id);
  // Looked up before the drop, because afterwards the id is gone from connectors_. A connection
  // that was still pending had no ON_CONNECT and so gets no ON_DISCONNECT.
  bool made = false;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (const auto& c : connectors_) {
      made = made || c->id == id;
    }
  }
  dropConnector(id, false);
  if (made) {
    notifyListeners(ConnectorListenerType::ON_DISCONNECT, connector_profile);
  }
}

void DataPortBase::addConnectorListener(ConnectorListenerType type, ConnectorListener* listener, bool autoclean) {
  // A rejected listener is not taken over, even with autoclean, and remains the caller's to
  // delete.
  if (listener == nullptr || type >= ConnectorListenerType::CONNECTOR_LISTENER_NUM) {
    return;
  }
  std::lock_guard<std::mutex> lock(listenerMutex_);
  listeners_.push_back(Listener{type, listener, autoclean});
}

// Removes the first entry matching both type and pointer, so a listener added twice for one type
// needs two calls.
void DataPortBase::removeConnectorListener(ConnectorListenerType type, ConnectorListener* listener) {
  std::lock_guard<std::mutex> lock(listenerMutex_);
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if (it->type == type && it->listener == listener) {
      if (it->autoclean) {
        delete it->listener;
      }
      listeners_.erase(it);
      return;
    }
  }
}

void DataPortBase::notifyListeners(ConnectorListenerType type, const ConnectorProfile& profile) {
  // Held through the callbacks, which keeps a listener from being removed and deleted while it
  // runs. The mutex is not recursive, so a listener must not add or remove listeners on this port.
  std::lock_guard<std::mutex> lock(listenerMutex_);
  bool any = false;
  for (const Listener& l : listeners_) {
    any = any || l.type == type;
  }
  // Without a listener of this type the costly part, turning port references into strings, is
  // skipped.
  if (!any) {
    return;
  }
  std::vector<std::string> ports;
  CORBA::ORB_var orb = dataPortOrb();
  for (CORBA::ULong i = 0; i < profile.ports.length(); ++i) {
    CORBA::String_var ior = orb->object_to_string(profile.ports[i]);
    ports.emplace_back(ior.in());
  }
  coil::Properties properties;
  const std::string prefix = "dataport.";
  for (const auto& entry : toMap(profile.properties)) {
    if (entry.first.compare(0, prefix.size(), prefix) == 0) {
      // Listeners see the keys without their prefix: "dataport.buffer.length" arrives as
      // "buffer.length". Other properties are left out.
      properties.setProperty(entry.first.substr(prefix.size()), entry.second);
    }
  }
  ConnectorInfo info(profile.name, profile.connector_id, ports, properties);
  for (const Listener& l : listeners_) {
    if (l.type == type) {
      (*l.listener)(info);
    }
  }
}

void DataPortBase::dropConnector(const std::string& id, bool pendingOnly) {
  std::vector<std::shared_ptr<DataConnection>> gone;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    for (auto* list : {&pending_, &connectors_}) {
      if (pendingOnly && list == &connectors_) {
        continue;
      }
      for (auto it = list->begin(); it != list->end();) {
        if ((*it)->id == id) {
          gone.push_back(*it);
          it = list->erase(it);
        } else {
          ++it;
        }
      }
    }
  }
  // Release runs without the lock since it may have to deactivate a servant; the connections are
  // already off the lists, so no other thread finds them there.
  for (auto& c : gone) {
    c->release();
  }
  std::lock_guard<std::mutex> lock(connMutex_);
  retired_.insert(retired_.end(), gone.begin(), gone.end());
}

void DataPortBase::reap() {
  std::vector<std::shared_ptr<DataConnection>> done;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    // The swap gives each retired connection to exactly one caller, so two threads reaping at once
    // do not join the same entry.
    done.swap(retired_);
  }
  for (auto& c : done) {
    c->join();
  }
}

void DataPortBase::deactivateInterfaces() {
  std::vector<std::shared_ptr<DataConnection>> gone;
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    gone.swap(connectors_);
    gone.insert(gone.end(), pending_.begin(), pending_.end());
    pending_.clear();
  }
  // All connections are released before the first join, so they can wind down side by side instead
  // of one after another.
  for (auto& c : gone) {
    c->release();
  }
  for (auto& c : gone) {
    c->join();
  }
  reap();
}
}  // namespace detail
}  // namespace RTC
