// Data in port without its data type: connections (push: an InPortCdr
// object per connection that peers put serialized values into; pull: the
// peer's OutPortCdr object), their buffers and the port profile.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <rtm/CdrLayout.h>
#include <rtm/DataPortBase.h>
#include <rtm/DataPortStatus.h>

#include <string>

namespace RTC {
class InPortBase : public detail::DataPortBase {
 public:
  // data_type is the repository id of the values ("IDL:RTC/TimedLong:1.0");
  // with their layout, a put of bytes that cannot hold one is answered
  // PORT_ERROR and not stored.
  InPortBase(const char* name, const char* data_type, const detail::CdrLayout* layout = nullptr);
  ~InPortBase() override;

  // True when a pushed value waits to be read.
  bool isNew();
  // True when no pushed value waits to be read.
  bool isEmpty();
  // Values waiting on all connections.
  std::size_t unreadCount();
  // The status of the last read.
  DataPortStatus getStatus() const;

  struct Connector;

 protected:
  // Serialized bytes of the next value: an unread pushed value (oldest
  // first, the connections in order), else a pulled one, else the
  // buffer's read-back. False when there is none.
  bool readCdr(std::string& bytes, bool& bigEndian);
  // The bytes readCdr gave did not decode: the status of the read is
  // PORT_ERROR.
  void undecodable();

 private:
  std::shared_ptr<detail::DataConnection> newConnection(const detail::DataConnectorConfig& config) override;
  PortableServer::ServantBase* newServant(const detail::DataConnection& c) override;
  bool attachPeer(detail::DataConnection& c, CORBA::Object_ptr obj) override;

  const detail::CdrLayout* layout_;

  // Guarded by connMutex_.
  DataPortStatus lastStatus_ = DataPortStatus::PORT_OK;
};
}  // namespace RTC

#endif
