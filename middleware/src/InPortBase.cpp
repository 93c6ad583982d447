#include <rtm/InPortBase.h>

#include "DataPortConfig.h"
#include "DataPortSupport.h"
#include "NVUtil.h"

#include <rtm/idl/DataPortSkel.h>

#include <iostream>

namespace RTC
{
  namespace
  {
    const char* const kInportIor = "dataport.corba_cdr.inport_ior";
    const char* const kInportRef = "dataport.corba_cdr.inport_ref";
    const char* const kOutportIor = "dataport.corba_cdr.outport_ior";
    const char* const kOutportRef = "dataport.corba_cdr.outport_ref";

    // The object a pushing peer puts serialized values into. It stores the
    // bytes as they come; they are decoded when the component reads them.
    class InPortCdrServant : public virtual POA_OpenRTM::InPortCdr
    {
    public:
      explicit InPortCdrServant(std::shared_ptr<detail::CdrBuffer> buffer) : buffer_(std::move(buffer)) {}

      OpenRTM::PortStatus put(const OpenRTM::CdrData& data) override
      {
        std::string bytes(reinterpret_cast<const char*>(data.get_buffer()), data.length());
        switch (buffer_->write(std::move(bytes))) {
        case detail::CdrBuffer::Ok: return OpenRTM::PORT_OK;
        case detail::CdrBuffer::Full: return OpenRTM::BUFFER_FULL;
        case detail::CdrBuffer::Timeout: return OpenRTM::BUFFER_TIMEOUT;
        case detail::CdrBuffer::Closed: return OpenRTM::PORT_ERROR;
        case detail::CdrBuffer::Empty: break;
        }
        return OpenRTM::UNKNOWN_ERROR;
      }

    private:
      std::shared_ptr<detail::CdrBuffer> buffer_;
    };
  }

  struct InPortBase::Connector
  {
    std::string id;
    detail::DataConnectorConfig config;
    std::shared_ptr<detail::CdrBuffer> buffer;
    // push: this port's InPortCdr object
    PortableServer::POA_var poa;
    PortableServer::ObjectId oid;
    bool active = false;
    // pull: the out port's OutPortCdr object
    OpenRTM::OutPortCdr_var peer;

    void release()
    {
      if (buffer) {
        buffer->close();
      }
      if (active) {
        active = false;
        detail::deactivateServant(poa.in(), oid);
      }
    }
  };

  InPortBase::InPortBase(const char* name, const char* data_type)
    : PortBase(name), dataType_(data_type ? data_type : "")
  {
    addProperty("port.port_type", "DataInPort");
    addProperty("dataport.data_type", dataType_.c_str());
    addProperty("dataport.subscription_type", "Any");
    addProperty("dataport.marshaling_types", "cdr");
    addProperty("dataport.dataflow_type", "push,pull");
    addProperty("dataport.interface_type", "corba_cdr");
    addProperty("dataport.interface_option.corba_cdr", "");
    addProperty("data_type", dataType_.c_str());
  }

  InPortBase::~InPortBase()
  {
    deactivate();
    deactivateInterfaces();
  }

  bool InPortBase::isNew()
  {
    return unreadCount() > 0;
  }

  bool InPortBase::isEmpty()
  {
    return unreadCount() == 0;
  }

  std::size_t InPortBase::unreadCount()
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    std::size_t n = 0;
    for (const auto& c : connectors_) {
      if (c->buffer && c->config.flow == detail::DataConnectorConfig::Push) {
        n += c->buffer->unread();
      }
    }
    return n;
  }

  std::size_t InPortBase::connectorCount()
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    return connectors_.size();
  }

  DataPortStatus InPortBase::getStatus() const
  {
    std::lock_guard<std::mutex> lock(connMutex_);
    return lastStatus_;
  }

  ReturnCode_t InPortBase::connect(ConnectorProfile& connector_profile)
  {
    if (!detail::has(connector_profile.properties, "dataport.serializer.cdr.endian")) {
      detail::appendString(connector_profile.properties, "dataport.serializer.cdr.endian", "little,big");
    }
    if (!detail::has(connector_profile.properties, "dataport.data_type")) {
      detail::appendString(connector_profile.properties, "dataport.data_type", dataType_);
    }
    return PortBase::connect(connector_profile);
  }

  ReturnCode_t InPortBase::notify_connect(ConnectorProfile& connector_profile)
  {
    ReturnCode_t r = PortBase::notify_connect(connector_profile);
    if (r != RTC_OK) {
      dropConnector(static_cast<const char*>(connector_profile.connector_id), true);
    }
    return r;
  }

  ReturnCode_t InPortBase::publishInterfaces(ConnectorProfile& connector_profile)
  {
    auto c = std::make_shared<Connector>();
    c->id = static_cast<const char*>(connector_profile.connector_id);
    std::string why;
    ReturnCode_t r = detail::readConnectorConfig(detail::toMap(connector_profile.properties), detail::DataSide::In,
                                                 dataType_, c->config, why);
    if (r != RTC_OK) {
      std::cerr << "rtm: port " << getName() << ": connection refused: " << why << std::endl;
      return r;
    }
    if (!detail::has(connector_profile.properties, "dataport.inport")) {
      detail::appendString(connector_profile.properties, "dataport.inport", "");
    }
    if (c->config.flow == detail::DataConnectorConfig::Push) {
      c->buffer = std::make_shared<detail::CdrBuffer>(c->config.buffer);
      InPortCdrServant* servant = new InPortCdrServant(c->buffer);
      try {
        c->poa = detail::dataPortPoa();
        CORBA::Object_var ref;
        std::string ior;
        PortableServer::ObjectId_var oid = detail::activateServant(c->poa.in(), servant, ref.out(), ior);
        c->oid = oid.in();
        c->active = true;
        detail::setString(connector_profile.properties, kInportIor, ior);
        detail::setObject(connector_profile.properties, kInportRef, ref.in());
      } catch (const CORBA::Exception& e) {
        c->release();
        std::cerr << "rtm: port " << getName() << ": cannot offer its InPortCdr object: " << e._name()
                  << std::endl;
        return RTC_ERROR;
      }
    }
    std::lock_guard<std::mutex> lock(connMutex_);
    pending_.push_back(c);
    return RTC_OK;
  }

  ReturnCode_t InPortBase::subscribeInterfaces(const ConnectorProfile& connector_profile)
  {
    const std::string id = static_cast<const char*>(connector_profile.connector_id);
    std::shared_ptr<Connector> c;
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      for (auto it = pending_.begin(); it != pending_.end(); ++it) {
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
    if (c->config.flow == detail::DataConnectorConfig::Pull) {
      CORBA::Object_var obj = detail::findPublished(connector_profile.properties, kOutportIor, kOutportRef);
      if (!CORBA::is_nil(obj.in())) {
        detail::limitCalls(obj.in(), c->config.callTimeout);
        try {
          c->peer = OpenRTM::OutPortCdr::_narrow(obj.in());
        } catch (const CORBA::SystemException&) {
          c->peer = OpenRTM::OutPortCdr::_nil();
        }
      }
      if (CORBA::is_nil(c->peer.in())) {
        std::cerr << "rtm: port " << getName() << ": no OutPortCdr object to pull from" << std::endl;
        return BAD_PARAMETER;
      }
      detail::limitCalls(c->peer.in(), c->config.callTimeout);
    }
    std::lock_guard<std::mutex> lock(connMutex_);
    connectors_.push_back(c);
    return RTC_OK;
  }

  void InPortBase::unsubscribeInterfaces(const ConnectorProfile& connector_profile)
  {
    dropConnector(static_cast<const char*>(connector_profile.connector_id), false);
  }

  void InPortBase::dropConnector(const std::string& id, bool pendingOnly)
  {
    std::vector<std::shared_ptr<Connector>> gone;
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
    for (auto& c : gone) {
      c->release();
    }
  }

  void InPortBase::deactivateInterfaces()
  {
    std::vector<std::shared_ptr<Connector>> gone;
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      gone.swap(connectors_);
      gone.insert(gone.end(), pending_.begin(), pending_.end());
      pending_.clear();
    }
    for (auto& c : gone) {
      c->release();
    }
  }

  bool InPortBase::readCdr(std::string& bytes, bool& bigEndian)
  {
    std::vector<std::shared_ptr<Connector>> conns;
    {
      std::lock_guard<std::mutex> lock(connMutex_);
      conns = connectors_;
    }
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
        OpenRTM::PortStatus s = c->peer->get(data.out());
        if (s == OpenRTM::PORT_OK) {
          bytes.assign(reinterpret_cast<const char*>(data->get_buffer()), data->length());
          bigEndian = c->config.bigEndian;
          return done(DataPortStatus::PORT_OK);
        }
        switch (s) {
        case OpenRTM::BUFFER_EMPTY: status = DataPortStatus::RECV_EMPTY; break;
        case OpenRTM::BUFFER_TIMEOUT: status = DataPortStatus::RECV_TIMEOUT; break;
        case OpenRTM::PORT_ERROR: status = DataPortStatus::PORT_ERROR; break;
        default: status = DataPortStatus::UNKNOWN_ERROR; break;
        }
      } catch (const CORBA::SystemException& e) {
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
}
