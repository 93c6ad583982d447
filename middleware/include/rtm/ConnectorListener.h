// Callbacks on the connections of a data port, with OpenRTM-aist's user API:
//
//   struct Connected : RTC::ConnectorListener {
//     ReturnCode operator()(RTC::ConnectorInfo& info) override { ...; return NO_CHANGE; }
//   };
//   m_outOut.addConnectorListener(RTC::ConnectorListenerType::ON_CONNECT, new Connected);
//
// ON_CONNECT is called once a connection of the port takes values,
// ON_DISCONNECT once a connection made is gone; the other types exist for
// sources written against OpenRTM-aist and are never called here.
#ifndef RTM_CONNECTORLISTENER_H
#define RTM_CONNECTORLISTENER_H

#include <coil/Properties.h>

#include <cstdint>
#include <string>
#include <vector>

namespace RTC {
// The connection a listener is called for: its name, id, the ports'
// references (stringified) and its properties below "dataport.".
class ConnectorInfo {
 public:
  ConnectorInfo() = default;
  ConnectorInfo(const char* name_, const char* id_, std::vector<std::string> ports_,
                const coil::Properties& properties_)
      : name(name_ ? name_ : ""), id(id_ ? id_ : ""), ports(std::move(ports_)), properties(properties_) {}

  std::string name;
  std::string id;
  std::vector<std::string> ports;
  coil::Properties properties;
};

class ConnectorListenerStatus {
 public:
  enum Enum { NO_CHANGE = 0, INFO_CHANGED = 1 << 0, DATA_CHANGED = 1 << 1, BOTH_CHANGED = INFO_CHANGED | DATA_CHANGED };
};

enum class ConnectorListenerType : std::uint8_t {
  ON_BUFFER_EMPTY = 0,
  ON_BUFFER_READ_TIMEOUT,
  ON_SENDER_EMPTY,
  ON_SENDER_TIMEOUT,
  ON_SENDER_ERROR,
  ON_CONNECT,
  ON_DISCONNECT,
  CONNECTOR_LISTENER_NUM
};

// Its subclasses name the results plainly (NO_CHANGE ...).
class ConnectorListener : public ConnectorListenerStatus {
 public:
  using ReturnCode = ConnectorListenerStatus::Enum;

  virtual ~ConnectorListener() = default;
  // Called from the thread that connects or disconnects, without the
  // port's locks; it must not add or remove listeners of the port.
  virtual ReturnCode operator()(ConnectorInfo& info) = 0;
};
}  // namespace RTC

#endif
