// Data in port without its data type: connections (push: an InPortCdr
// object per connection that peers put serialized values into; pull: the
// peer's OutPortCdr object), their buffers and the port profile.
#ifndef RTM_INPORTBASE_H
#define RTM_INPORTBASE_H

#include <rtm/DataPortStatus.h>
#include <rtm/PortBase.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace RTC
{
  class InPortBase : public PortBase
  {
  public:
    // data_type is the repository id of the values ("IDL:RTC/TimedLong:1.0").
    InPortBase(const char* name, const char* data_type);
    ~InPortBase() override;

    // True when a pushed value waits to be read.
    bool isNew();
    // True when no pushed value waits to be read.
    bool isEmpty();
    // Values waiting on all connections.
    std::size_t unreadCount();
    // Number of connections.
    std::size_t connectorCount();
    // The status of the last read.
    DataPortStatus getStatus() const;

    // The port adds the byte order and its data type to a profile that
    // has none, then connects.
    ReturnCode_t connect(ConnectorProfile& connector_profile) override;
    ReturnCode_t notify_connect(ConnectorProfile& connector_profile) override;

    void deactivateInterfaces() override;

    struct Connector;

  protected:
    // Serialized bytes of the next value: an unread pushed value (oldest
    // first, the connections in order), else a pulled one, else the
    // buffer's read-back. False when there is none.
    bool readCdr(std::string& bytes, bool& bigEndian);

    ReturnCode_t publishInterfaces(ConnectorProfile& connector_profile) override;
    ReturnCode_t subscribeInterfaces(const ConnectorProfile& connector_profile) override;
    void unsubscribeInterfaces(const ConnectorProfile& connector_profile) override;

  private:
    void dropConnector(const std::string& id, bool pendingOnly);

    const std::string dataType_;
    mutable std::mutex connMutex_;
    std::vector<std::shared_ptr<Connector>> connectors_;
    std::vector<std::shared_ptr<Connector>> pending_;
    DataPortStatus lastStatus_ = DataPortStatus::PORT_OK;
  };
}

#endif
