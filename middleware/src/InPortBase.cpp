/*
 * Receives serialized values for an in port, in one of two ways per connection. On push
 * connections a peer calls put() on a servant, which checks the bytes and writes them to the
 * connection's buffer; on pull connections readCdr() fetches a value from the peer's object.
 * readCdr() tries buffered values first, then the pull peers, then the first push buffer's empty
 * policy, and records the outcome in lastStatus_ under connMutex_. The bytes leave here still
 * encoded, together with the byte order needed to decode them.
 */
#include <rtm/InPortBase.h>

#include "DataPortConfig.h"
#include "DataPortSupport.h"

#include <rtm/idl/DataPortSkel.h>

namespace RTC {
namespace {
// The object a pushing peer puts serialized values into. Bytes that
// cannot hold a value of the port's type (a length beyond the bytes,
// too few bytes) are refused with PORT_ERROR; others are stored as
// they come and decoded when the component reads them.
class InPortCdrServant : public virtual POA_OpenRTM::InPortCdr {
 public:
  InPortCdrServant(std::shared_ptr<detail::CdrBuffer> buffer, const detail::CdrLayout* layout, bool bigEndian)
      : buffer_(std::move(buffer)), layout_(layout), bigEndian_(bigEndian) {}

  OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override {
    const char* const raw = reinterpret_cast<const char*>(data.get_buffer());
    // The check runs before the buffer is touched, so a refused value displaces nothing. With a
    // null layout_ the bytes go in unchecked.
    if (layout_ != nullptr && !detail::cdrFits(*layout_, raw, data.length(), bigEndian_)) {
      return OpenRTM::PORT_ERROR;
    }
    std::string bytes(raw, data.length());
    switch (buffer_->write(std::move(bytes))) {
      case detail::CdrBuffer::Ok:
        return OpenRTM::PORT_OK;
      case detail::CdrBuffer::Full:
        return OpenRTM::BUFFER_FULL;
      case detail::CdrBuffer::Timeout:
        return OpenRTM::BUFFER_TIMEOUT;
      case detail::CdrBuffer::Closed:
        return OpenRTM::PORT_ERROR;
      case detail::CdrBuffer::Empty:
        break;
    }
    return OpenRTM::UNKNOWN_ERROR;
  }

 private:
  std::shared_ptr<detail::CdrBuffer> buffer_;
  const detail::CdrLayout* layout_;
  const bool bigEndian_;
};
}  // namespace

struct InPortBase::Connector : detail::DataConnection {
  // pull: the out port's OutPortCdr object
  OpenRTM::OutPortCdr_var peer;
};

InPortBase::InPortBase(const char* name, const char* data_type, const detail::CdrLayout* layout)
    : DataPortBase(name, data_type, true), layout_(layout) {}

// Both calls are made here rather than left to the base destructor, by which time layout_ and this
// class's virtual functions are gone.
InPortBase::~InPortBase() {
  deactivate();
  deactivateInterfaces();
}

bool InPortBase::isNew() { return unreadCount() > 0; }

bool InPortBase::isEmpty() { return unreadCount() == 0; }

std::size_t InPortBase::unreadCount() {
  std::lock_guard<std::mutex> lock(connMutex_);
  std::size_t n = 0;
  for (const auto& c : connectors_) {
    // Pull connections count nothing: their values wait at the peer, so isNew() stays false for a
    // port with pull connections alone.
    if (c->buffer && c->config.flow == detail::DataConnectorConfig::Push) {
      n += c->buffer->unread();
    }
  }
  return n;
}

DataPortStatus InPortBase::getStatus() const {
  std::lock_guard<std::mutex> lock(connMutex_);
  return lastStatus_;
}

std::shared_ptr<detail::DataConnection> InPortBase::newConnection(const detail::DataConnectorConfig&) {
  return std::make_shared<Connector>();
}

PortableServer::ServantBase* InPortBase::newServant(const detail::DataConnection& c) {
  // The servant shares ownership of the buffer, so the buffer outlives the connection while a
  // put() is still running.
  return new InPortCdrServant(c.buffer, layout_, c.config.bigEndian);
}

void InPortBase::undecodable() {
  std::lock_guard<std::mutex> lock(connMutex_);
  lastStatus_ = DataPortStatus::PORT_ERROR;
}

bool InPortBase::attachPeer(detail::DataConnection& c, CORBA::Object_ptr obj) {
  auto& conn = static_cast<Connector&>(c);
  // The result is nil, and so false, when obj is nil, of the wrong kind or does not answer the
  // type check in time.
  conn.peer = detail::narrowBounded<OpenRTM::OutPortCdr>(obj, conn.config.callTimeout);
  return !CORBA::is_nil(conn.peer.in());
}

bool InPortBase::readCdr(std::string& bytes, bool& bigEndian) {
  // The local list keeps each connection alive through the remote calls below, which run without
  // connMutex_; done() takes that lock only to store the status.
  const std::vector<std::shared_ptr<detail::DataConnection>> conns = connections();
  auto done = [this](DataPortStatus s) {
    std::lock_guard<std::mutex> lock(connMutex_);
    lastStatus_ = s;
    return s == DataPortStatus::PORT_OK;
  };
  if (conns.empty()) {
    return done(DataPortStatus::PRECONDITION_NOT_MET);
  }
  // Values pushed and not read yet, oldest connection first.
  for (auto& c : conns) {
    // Testing unread() first matters: read() on a drained buffer would apply its empty policy and
    // could return an old value or wait before the other connections were tried.
    if (c->config.flow == detail::DataConnectorConfig::Push && c->buffer->unread() > 0 &&
        c->buffer->read(bytes) == detail::CdrBuffer::Ok) {
      bigEndian = c->config.bigEndian;
      return done(DataPortStatus::PORT_OK);
    }
  }
  DataPortStatus status = DataPortStatus::BUFFER_EMPTY;
  for (auto& c : conns) {
    if (c->config.flow != detail::DataConnectorConfig::Pull) {
      continue;
    }
    try {
      OpenRTM::CdrData_var data;
      OpenRTM::PortStatus s = static_cast<Connector&>(*c).peer->get(data.out());
      if (s == OpenRTM::PORT_OK) {
        bytes.assign(reinterpret_cast<const char*>(data->get_buffer()), data->length());
        bigEndian = c->config.bigEndian;
        return done(DataPortStatus::PORT_OK);
      }
      // Each failing peer overwrites status, so the last one counts: BUFFER_TIMEOUT from one peer
      // followed by BUFFER_EMPTY from the next leaves RECV_EMPTY.
      switch (s) {
        case OpenRTM::BUFFER_EMPTY:
          status = DataPortStatus::RECV_EMPTY;
          break;
        case OpenRTM::BUFFER_TIMEOUT:
          status = DataPortStatus::RECV_TIMEOUT;
          break;
        case OpenRTM::PORT_ERROR:
          status = DataPortStatus::PORT_ERROR;
          break;
        default:
          status = DataPortStatus::UNKNOWN_ERROR;
          break;
      }
    } catch (const CORBA::SystemException& e) {
      // callFailure() speaks for a sender; its timeout is renamed for the receiving side.
      status = detail::callFailure(e) == DataPortStatus::SEND_TIMEOUT ? DataPortStatus::RECV_TIMEOUT
                                                                      : DataPortStatus::CONNECTION_LOST;
    }
  }
  // Nothing new: the first pushing connection's empty policy decides
  // (read-back of the last value, nothing, or a bounded wait).
  for (auto& c : conns) {
    if (c->config.flow != detail::DataConnectorConfig::Push) {
      continue;
    }
    // Each case returns, so a single push connection keeps the pull status from being reported;
    // the return after the loop serves ports without one.
    switch (c->buffer->read(bytes)) {
      case detail::CdrBuffer::Ok:
        bigEndian = c->config.bigEndian;
        return done(DataPortStatus::PORT_OK);
      case detail::CdrBuffer::Timeout:
        return done(DataPortStatus::BUFFER_TIMEOUT);
      default:
        return done(DataPortStatus::BUFFER_EMPTY);
    }
  }
  return done(status);
}
}  // namespace RTC
