// CORBA helpers shared by the data ports.
#ifndef CORVENA_RTM_DATAPORTSUPPORT_H
#define CORVENA_RTM_DATAPORTSUPPORT_H

#include "DataPortConfig.h"

#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

#include <algorithm>
#include <memory>
#include <string>

namespace RTC {
namespace detail {
// Where a port publishes its object for a connection.
const char* const kInportIor = "dataport.corba_cdr.inport_ior";
const char* const kInportRef = "dataport.corba_cdr.inport_ref";
const char* const kOutportIor = "dataport.corba_cdr.outport_ior";
const char* const kOutportRef = "dataport.corba_cdr.outport_ref";

// One connection of a data port.
struct DataConnection {
  std::string id;
  DataConnectorConfig config;
  // The object this port offers for the connection and the values it
  // holds (in port: push; out port: pull).
  std::shared_ptr<CdrBuffer> buffer;
  PortableServer::POA_var poa;
  PortableServer::ObjectId oid;
  bool active = false;

  virtual ~DataConnection() = default;
  // Closes the buffer, withdraws the offered object and tells the
  // connection's threads to end; never waits for them.
  virtual void release();
  // Waits for the threads of a released connection to end (a sender
  // may be in a call to its peer: up to the call timeout). Called
  // without the port's locks.
  virtual void join() {}
};

// The manager's POA, else the root POA of the process's ORB.
PortableServer::POA_ptr dataPortPoa();
CORBA::ORB_ptr dataPortOrb();

// Sets name to an object reference in the any (replacing an entry).
void setObject(SDOPackage::NVList& nv, const std::string& name, CORBA::Object_ptr obj);
// The object a peer published under iorKey (a stringified reference) or
// else refKey (an object reference in the any); nil when neither holds one.
CORBA::Object_ptr findPublished(const SDOPackage::NVList& nv, const std::string& iorKey, const std::string& refKey);
// Bounds every call on obj to seconds.
void limitCalls(CORBA::Object_ptr obj, double seconds);

// How long a port asks a peer's object whether it is of the kind needed
// (at most; less when the connection's call timeout is shorter).
constexpr double kTypeCheckSeconds = 2.0;

// True when the reference itself names repoId as its object's type.
bool namesType(CORBA::Object_ptr obj, const char* repoId);

// obj as a T whose calls are bounded to seconds; nil when it is no T.
// A reference that names T as its type is taken without a call (a peer
// that is no T fails its first transfer); any other is asked, within
// min(seconds, kTypeCheckSeconds). Never call it holding a lock others
// need.
template <class T>
typename T::_ptr_type narrowBounded(CORBA::Object_ptr obj, double seconds) {
  if (CORBA::is_nil(obj)) {
    return T::_nil();
  }
  typename T::_var_type peer;
  try {
    if (namesType(obj, T::_PD_repoId)) {
      peer = T::_unchecked_narrow(obj);
    } else {
      limitCalls(obj, std::min(seconds, kTypeCheckSeconds));
      peer = T::_narrow(obj);
    }
  } catch (const CORBA::SystemException&) {
    return T::_nil();
  }
  limitCalls(peer.in(), seconds);
  return peer._retn();
}

// Activates servant (whose count the POA takes over) and returns its id
// and stringified reference. On failure the servant is released.
PortableServer::ObjectId* activateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                                          CORBA::Object_out ref, std::string& ior);
// Deactivates an object, ignoring a POA or ORB that is already gone.
void deactivateServant(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid);

// What a failed transfer call means for the connection.
DataPortStatus callFailure(const CORBA::SystemException& e);
}  // namespace detail
}  // namespace RTC

#endif
