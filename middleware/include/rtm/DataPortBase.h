// What the data in and out ports share: the defaults a connect adds to the
// profile, the connections being made and those made, the object a port
// offers to its peer for a connection and the peer's object it takes.
#ifndef RTM_DATAPORTBASE_H
#define RTM_DATAPORTBASE_H

#include <rtm/ConnectorListener.h>
#include <rtm/PortBase.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC {
namespace detail {
struct DataConnection;
struct DataConnectorConfig;
class CdrBuffer;

class DataPortBase : public PortBase {
 public:
  ~DataPortBase() override;

  // Number of connections.
  std::size_t connectorCount();

  // The port adds the byte order and its data type to a profile that
  // has none, then connects.
  ReturnCode_t connect(ConnectorProfile& connector_profile) override;
  ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;
  // Releases the connection, then waits for its threads (without the
  // port's locks).
  ReturnCode_t notify_disconnect(const char* connector_id) override;

  void deactivateInterfaces() override;

  // Listeners of the port's connections (ConnectorListener.h). With
  // autoclean the port deletes the listener when it is removed or with
  // the port.
  void addConnectorListener(ConnectorListenerType type, ConnectorListener* listener, bool autoclean = true);
  void removeConnectorListener(ConnectorListenerType type, ConnectorListener* listener);

 protected:
  // in: an in port (offers InPortCdr for push, takes OutPortCdr for
  // pull), else an out port (the other way round). Publishes the port's
  // kind, data type and the connections it takes as port properties.
  DataPortBase(const char* name, const char* data_type, bool in);

  // A new connection of the port's own kind for config (which the
  // caller stores in it).
  virtual std::shared_ptr<DataConnection> newConnection(const DataConnectorConfig& config) = 0;
  // The servant offered to the peer for connection c (its config and
  // buffer set).
  virtual PortableServer::ServantBase* newServant(const DataConnection& c) = 0;
  // Takes the peer's object, bounding its calls by the connection's
  // timeout; false when it is not of the kind needed. Runs without the
  // port's locks: it may ask the peer.
  virtual bool attachPeer(DataConnection& c, CORBA::Object_ptr obj) = 0;

  ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) override;
  ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) override;
  void unsubscribeInterfaces(const ConnectorProfile& connector_profile) override;

  // The connections made, oldest first (a copy taken under connMutex_).
  std::vector<std::shared_ptr<DataConnection>> connections() const;

  const std::string dataType_;
  // Guards the connection lists (and what a subclass keeps beside them).
  mutable std::mutex connMutex_;
  std::vector<std::shared_ptr<DataConnection>> connectors_;

 private:
  // Releases the connections of id; their threads are waited for by
  // reap().
  void dropConnector(const std::string& id, bool pendingOnly);
  // Waits for the threads of the connections released so far.
  void reap();

  // Calls the listeners of type for the connection of profile.
  void notifyListeners(ConnectorListenerType type, const ConnectorProfile& profile);

  struct Listener {
    ConnectorListenerType type;
    ConnectorListener* listener;
    bool autoclean;
  };
  std::mutex listenerMutex_;
  std::vector<Listener> listeners_;

  const bool in_;
  std::vector<std::shared_ptr<DataConnection>> pending_;
  std::vector<std::shared_ptr<DataConnection>> retired_;
};
}  // namespace detail
}  // namespace RTC

#endif
