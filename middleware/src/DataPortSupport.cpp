/*
 * Turns status codes into text and gives the data ports their CORBA plumbing: finding the ORB and
 * POA, publishing references in a property list, reading a peer's reference back and putting
 * servants into service. A reference produced by activateServant() can be stored with setObject()
 * and recovered with findPublished(). Functions that return an object reference hand over a count
 * that the caller must release, typically by holding it in a _var.
 */
#include "DataPortSupport.h"

#include "NVUtil.h"

#include <rtm/Manager.h>

#include <cmath>
#include <cstring>

namespace RTC {
const char* toString(DataPortStatus status) {
  switch (status) {
    case DataPortStatus::PORT_OK:
      return "PORT_OK";
    case DataPortStatus::PORT_ERROR:
      return "PORT_ERROR";
    case DataPortStatus::BUFFER_ERROR:
      return "BUFFER_ERROR";
    case DataPortStatus::BUFFER_FULL:
      return "BUFFER_FULL";
    case DataPortStatus::BUFFER_EMPTY:
      return "BUFFER_EMPTY";
    case DataPortStatus::BUFFER_TIMEOUT:
      return "BUFFER_TIMEOUT";
    case DataPortStatus::SEND_FULL:
      return "SEND_FULL";
    case DataPortStatus::SEND_TIMEOUT:
      return "SEND_TIMEOUT";
    case DataPortStatus::RECV_EMPTY:
      return "RECV_EMPTY";
    case DataPortStatus::RECV_TIMEOUT:
      return "RECV_TIMEOUT";
    case DataPortStatus::INVALID_ARGS:
      return "INVALID_ARGS";
    case DataPortStatus::PRECONDITION_NOT_MET:
      return "PRECONDITION_NOT_MET";
    case DataPortStatus::CONNECTION_LOST:
      return "CONNECTION_LOST";
    case DataPortStatus::UNKNOWN_ERROR:
      return "UNKNOWN_ERROR";
  }
  return "UNKNOWN_ERROR";
}

namespace detail {
// omniORB hands back the ORB that already exists, so the empty argument list does not reconfigure
// it; the caller owns the returned reference.
CORBA::ORB_ptr dataPortOrb() {
  int argc = 0;
  return CORBA::ORB_init(argc, nullptr);
}

// getPOA() lends its pointer while _narrow() yields a new reference, so the first is duplicated to
// let callers release either result alike.
PortableServer::POA_ptr dataPortPoa() {
  if (Manager::isInitialized()) {
    PortableServer::POA_ptr p = Manager::instance().getPOA();
    if (!CORBA::is_nil(p)) {
      return PortableServer::POA::_duplicate(p);
    }
  }
  CORBA::ORB_var orb = dataPortOrb();
  CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
  return PortableServer::POA::_narrow(obj.in());
}

void setObject(SDOPackage::NVList& nv, const std::string& name, CORBA::Object_ptr obj) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (name == static_cast<const char*>(nv[i].name)) {
      nv[i].value <<= obj;
      return;
    }
  }
  CORBA::ULong n = nv.length();
  nv.length(n + 1);
  nv[n].name = CORBA::string_dup(name.c_str());
  nv[n].value <<= obj;
}

CORBA::Object_ptr findPublished(const SDOPackage::NVList& nv, const std::string& iorKey, const std::string& refKey) {
  // The string form wins. One that is malformed or resolves to nil is not the end: the exception
  // is swallowed and the search goes on with refKey.
  const std::string ior = findString(nv, iorKey);
  if (!ior.empty()) {
    try {
      CORBA::ORB_var orb = dataPortOrb();
      CORBA::Object_var obj = orb->string_to_object(ior.c_str());
      if (!CORBA::is_nil(obj.in())) {
        return obj._retn();
      }
    } catch (const CORBA::SystemException&) {
    }
  }
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    if (refKey == static_cast<const char*>(nv[i].name)) {
      CORBA::Object_ptr obj = CORBA::Object::_nil();
      if (nv[i].value >>= CORBA::Any::to_object(obj)) {
        // The any keeps its own reference.
        return CORBA::Object::_duplicate(obj);
      }
    }
  }
  return CORBA::Object::_nil();
}

bool namesType(CORBA::Object_ptr obj, const char* repoId) {
  if (CORBA::is_nil(obj) || repoId == nullptr) {
    return false;
  }
  const char* id = obj->_PR_getobj()->_mostDerivedRepoId();
  // Only an exact match counts: an object of a type derived from repoId gives false, and
  // narrowBounded() then asks the object itself.
  return id != nullptr && std::strcmp(id, repoId) == 0;
}

void limitCalls(CORBA::Object_ptr obj, double seconds) {
  if (CORBA::is_nil(obj)) {
    return;
  }
  // Rounding up and the floor of 1 keep a tiny limit from becoming 0, which to omniORB means no
  // limit: 0.0004 s gives 0.4, then 1 ms.
  double ms = std::ceil(seconds * 1000.0);
  if (ms < 1) {
    ms = 1;
  }
  omniORB::setClientCallTimeout(obj, static_cast<CORBA::ULong>(ms));
}

PortableServer::ObjectId* activateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                                          CORBA::Object_out ref, std::string& ior) {
  PortableServer::ObjectId_var oid;
  try {
    oid = poa->activate_object(servant);
  } catch (...) {
    // The creator's count is dropped on this path too, so the servant is destroyed here unless
    // something else still holds it.
    servant->_remove_ref();
    throw;
  }
  // The POA holds the servant now; it is deleted once deactivated and idle.
  servant->_remove_ref();
  try {
    CORBA::Object_var obj = poa->id_to_reference(oid.in());
    CORBA::ORB_var orb = dataPortOrb();
    CORBA::String_var s = orb->object_to_string(obj.in());
    ior = static_cast<const char*>(s);
    ref = obj._retn();
  } catch (...) {
    // Without this the object would stay active although the caller got no id to deactivate it
    // with.
    deactivateServant(poa, oid.in());
    throw;
  }
  return oid._retn();
}

void deactivateServant(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid) {
  if (CORBA::is_nil(poa)) {
    return;
  }
  try {
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {
    // The POA (or the ORB) has gone first and took the object with it.
  }
}

DataPortStatus callFailure(const CORBA::SystemException& e) {
  if (dynamic_cast<const CORBA::TIMEOUT*>(&e) != nullptr) {
    return DataPortStatus::SEND_TIMEOUT;
  }
  // omniORB can report its own call timeout as TRANSIENT with this minor code; other TRANSIENT
  // causes fall through to CONNECTION_LOST.
  if (dynamic_cast<const CORBA::TRANSIENT*>(&e) != nullptr && e.minor() == omni::TRANSIENT_CallTimedout) {
    return DataPortStatus::SEND_TIMEOUT;
  }
  return DataPortStatus::CONNECTION_LOST;
}
}  // namespace detail
}  // namespace RTC
