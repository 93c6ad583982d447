// CORBA helpers shared by the data ports.
#ifndef CORVENA_RTM_DATAPORTSUPPORT_H
#define CORVENA_RTM_DATAPORTSUPPORT_H

#include <rtm/DataPortStatus.h>
#include <rtm/RTC.h>

#include <string>

namespace RTC
{
  namespace detail
  {
    // The manager's POA, else the root POA of the process's ORB.
    PortableServer::POA_ptr dataPortPoa();
    CORBA::ORB_ptr dataPortOrb();

    // Sets name to an object reference in the any (replacing an entry).
    void setObject(SDOPackage::NVList& nv, const std::string& name, CORBA::Object_ptr obj);
    // The object a peer published under iorKey (a stringified reference) or
    // else refKey (an object reference in the any); nil when neither holds one.
    CORBA::Object_ptr findPublished(const SDOPackage::NVList& nv, const std::string& iorKey,
                                    const std::string& refKey);
    // Bounds every call on obj to seconds.
    void limitCalls(CORBA::Object_ptr obj, double seconds);

    // Activates servant (whose count the POA takes over) and returns its id
    // and stringified reference. On failure the servant is released.
    PortableServer::ObjectId* activateServant(PortableServer::POA_ptr poa, PortableServer::ServantBase* servant,
                                              CORBA::Object_out ref, std::string& ior);
    // Deactivates an object, ignoring a POA or ORB that is already gone.
    void deactivateServant(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid);

    // What a failed transfer call means for the connection.
    DataPortStatus callFailure(const CORBA::SystemException& e);
  }
}

#endif
