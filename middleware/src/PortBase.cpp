#include <rtm/PortBase.h>

#include "ConnectorKeys.h"
#include "NVUtil.h"

#include <iostream>

namespace RTC
{
  PortBase::PortBase(const char* name) : shortName_(name ? name : "")
  {
    profile_.name = CORBA::string_dup(shortName_.c_str());
    profile_.port_ref = ::RTC::PortService::_nil();
    profile_.owner = ::RTC::RTObject::_nil();
  }

  PortBase::~PortBase()
  {
    deactivate();
  }

  void PortBase::_add_ref() { lifetime_.add(); }
  void PortBase::_remove_ref() { lifetime_.remove(); }
  CORBA::ULong PortBase::_refcount_value() { return lifetime_.value(); }

  PortService_ptr PortBase::activate(PortableServer::POA_ptr poa)
  {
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

  void PortBase::deactivate()
  {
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
    detail::deactivateAndWait(poa.in(), oid.in(), this, 1);
  }

  bool PortBase::isActive() const
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return !CORBA::is_nil(portRef_.in());
  }

  void PortBase::setName(const char* name)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profile_.name = CORBA::string_dup(name ? name : "");
  }

  const char* PortBase::getName() const
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return profile_.name;
  }

  const PortProfile& PortBase::getProfile() const
  {
    return profile_;
  }

  void PortBase::setPortRef(PortService_ptr port_ref)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    portRef_ = ::RTC::PortService::_duplicate(port_ref);
    profile_.port_ref = ::RTC::PortService::_duplicate(port_ref);
  }

  PortService_ptr PortBase::getPortRef() const
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return portRef_.in();
  }

  void PortBase::setOwner(RTObject_ptr owner)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    profile_.owner = ::RTC::RTObject::_duplicate(owner);
  }

  void PortBase::setOwnerInstanceName(const std::string& instance)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ownerInstance_ = instance;
  }

  void PortBase::addProperty(const char* key, const char* value)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    properties_.setProperty(key ? key : "", value ? value : "");
  }

  void PortBase::appendInterface(const char* instance_name, const char* type_name,
                                 PortInterfacePolarity polarity)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CORBA::ULong n = profile_.interfaces.length();
    profile_.interfaces.length(n + 1);
    profile_.interfaces[n].instance_name = CORBA::string_dup(instance_name);
    profile_.interfaces[n].type_name = CORBA::string_dup(type_name);
    profile_.interfaces[n].polarity = polarity;
  }

  PortProfile* PortBase::get_port_profile()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    PortProfile* p = new PortProfile(profile_);
    p->properties = detail::fromProperties(properties_);
    return p;
  }

  ConnectorProfileList* PortBase::get_connector_profiles()
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return new ConnectorProfileList(profile_.connector_profiles);
  }

  ConnectorProfile* PortBase::get_connector_profile(const char* connector_id)
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CORBA::Long i = findConnector(connector_id);
    if (i < 0) {
      return new ConnectorProfile();
    }
    return new ConnectorProfile(profile_.connector_profiles[i]);
  }

  bool PortBase::isExistingConnId(const char* id) const
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return findConnector(id) >= 0;
  }

  CORBA::Long PortBase::findConnector(const char* id) const
  {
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

  void PortBase::eraseConnector(const char* id)
  {
    CORBA::Long i = findConnector(id);
    if (i < 0) {
      return;
    }
    ConnectorProfileList& l = profile_.connector_profiles;
    for (CORBA::ULong k = static_cast<CORBA::ULong>(i); k + 1 < l.length(); ++k) {
      l[k] = l[k + 1];
    }
    l.length(l.length() - 1);
  }

  CORBA::Long PortBase::selfIndex(const ConnectorProfile& cprof) const
  {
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

  bool PortBase::isDuplicate(const ConnectorProfile& cprof) const
  {
    if (cprof.ports.length() < 2) {
      return false;
    }
    if (detail::isYes(properties_.getProperty("allow_dup_connection")) ||
        detail::isYes(detail::findString(cprof.properties, "dataport.allow_dup_connection"))) {
      return false;
    }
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

  ReturnCode_t PortBase::connect(ConnectorProfile& connector_profile)
  {
    if (connector_profile.ports.length() == 0) {
      return BAD_PARAMETER;
    }
    std::string id = static_cast<const char*>(connector_profile.connector_id);
    if (id.empty()) {
      connector_profile.connector_id = CORBA::string_dup(detail::newUUID().c_str());
    } else if (isExistingConnId(id.c_str())) {
      return BAD_PARAMETER;
    }
    PortService_var first = ::RTC::PortService::_duplicate(connector_profile.ports[0]);
    if (CORBA::is_nil(first.in())) {
      return BAD_PARAMETER;
    }
    try {
      return first->notify_connect(connector_profile);
    } catch (const CORBA::SystemException&) {
      return RTC_ERROR;
    }
  }

  ReturnCode_t PortBase::notify_connect(ConnectorProfile& connector_profile)
  {
    CORBA::Long self;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      if (isExistingConnId(connector_profile.connector_id)) {
        return BAD_PARAMETER;
      }
      if (isDuplicate(connector_profile)) {
        return PRECONDITION_NOT_MET;
      }
      self = selfIndex(connector_profile);
      if (self < 0) {
        return BAD_PARAMETER;
      }
      ReturnCode_t r = publishInterfaces(connector_profile);
      if (r != RTC_OK) {
        return r;
      }
    }

    // Hand on to the next port; it and those after it publish and subscribe.
    PortService_var next;
    if (static_cast<CORBA::ULong>(self) + 1 < connector_profile.ports.length()) {
      next = ::RTC::PortService::_duplicate(connector_profile.ports[self + 1]);
    }
    if (!CORBA::is_nil(next.in())) {
      ReturnCode_t r;
      try {
        r = next->notify_connect(connector_profile);
      } catch (const CORBA::SystemException&) {
        r = RTC_ERROR;
      }
      if (r != RTC_OK) {
        return r;
      }
    }

    ReturnCode_t r;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      r = subscribeInterfaces(connector_profile);
      if (r == RTC_OK) {
        CORBA::ULong n = profile_.connector_profiles.length();
        profile_.connector_profiles.length(n + 1);
        profile_.connector_profiles[n] = connector_profile;
        return RTC_OK;
      }
    }
    // Undo what the ports after this one made.
    if (!CORBA::is_nil(next.in())) {
      try {
        next->notify_disconnect(connector_profile.connector_id);
      } catch (const CORBA::SystemException&) {
      }
    }
    return r;
  }

  ReturnCode_t PortBase::disconnect(const char* connector_id)
  {
    PortService_var first;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      CORBA::Long i = findConnector(connector_id);
      if (i < 0) {
        return BAD_PARAMETER;
      }
      const ConnectorProfile& c = profile_.connector_profiles[i];
      if (c.ports.length() > 0) {
        first = ::RTC::PortService::_duplicate(c.ports[0]);
      }
    }
    if (!CORBA::is_nil(first.in())) {
      try {
        ReturnCode_t r = first->notify_disconnect(connector_id);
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

  ReturnCode_t PortBase::notify_disconnect(const char* connector_id)
  {
    PortService_var next;
    {
      std::lock_guard<std::recursive_mutex> lock(mutex_);
      CORBA::Long i = findConnector(connector_id);
      if (i < 0) {
        return BAD_PARAMETER;
      }
      ConnectorProfile c = profile_.connector_profiles[i];
      CORBA::Long self = selfIndex(c);
      if (self >= 0 && static_cast<CORBA::ULong>(self) + 1 < c.ports.length()) {
        next = ::RTC::PortService::_duplicate(c.ports[self + 1]);
      }
      unsubscribeInterfaces(c);
      eraseConnector(connector_id);
    }
    if (!CORBA::is_nil(next.in())) {
      try {
        next->notify_disconnect(connector_id);
      } catch (const CORBA::SystemException&) {
        // A peer that has gone away has nothing left to release.
      }
    }
    return RTC_OK;
  }

  ReturnCode_t PortBase::disconnect_all()
  {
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
      if (r != RTC_OK && r != BAD_PARAMETER) {
        result = r;
      }
    }
    return result;
  }
}
