// Data out port without its data type: connections (push: the peer's
// InPortCdr object and a publisher per connection; pull: an OutPortCdr
// object per connection that peers get values from) and the port profile.
#ifndef RTM_OUTPORTBASE_H
#define RTM_OUTPORTBASE_H

#include <rtm/DataPortBase.h>
#include <rtm/DataPortStatus.h>

#include <mutex>
#include <string>

namespace RTC {
class OutPortBase : public detail::DataPortBase {
 public:
  // data_type is the repository id of the values ("IDL:RTC/TimedLong:1.0").
  OutPortBase(const char* name, const char* data_type);
  ~OutPortBase() override;

  // The results of the last write, one per connection.
  DataPortStatusList getStatusList();
  DataPortStatus getStatus(int index);

  struct Connector;

 protected:
  // value (the port's data type) in the byte order asked for.
  virtual void serialize(const void* value, bool bigEndian, std::string& bytes) = 0;
  // Whether values start with a time stamp (sec, nsec) that the
  // on_send policy may overwrite.
  virtual bool hasTimestamp() const = 0;
  // Hands value to every connection: flush puts it at once
  // (each call bounded by the connection's call timeout), new and
  // periodic leave it to the connection's sender thread, pull stores it
  // for the peer's get. True when every connection took it; false
  // without connections. Never waits for a peer longer than one call
  // timeout, and only while that peer has answered in time before.
  bool writeCdr(const void* value);

 private:
  std::shared_ptr<detail::DataConnection> newConnection(const detail::DataConnectorConfig& config) override;
  PortableServer::ServantBase* newServant(const detail::DataConnection& c) override;
  bool attachPeer(detail::DataConnection& c, CORBA::Object_ptr obj) override;

  std::mutex writeMutex_;
  DataPortStatusList statusList_;
};
}  // namespace RTC

#endif
