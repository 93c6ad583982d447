// Reference counting for servants owned by value (ports, components,
// execution contexts): the POA's references are counted so deactivation can
// wait for running calls, and the object is never freed by the ORB.
#ifndef RTM_SERVANTLIFETIME_H
#define RTM_SERVANTLIFETIME_H

#include <omniORB4/CORBA.h>
#include <omniORB4/poa.h>

#include <mutex>

namespace RTC {
namespace detail {
class ServantLifetime {
 public:
  void add();
  void remove();
  CORBA::ULong value() const;

 private:
  mutable std::mutex mutex_;
  CORBA::ULong count_ = 1;
};

// Deactivates oid in poa and waits until the POA has released servant.
// The servant's count before activation was base.
void deactivateAndWait(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid,
                       PortableServer::ServantBase* servant, CORBA::ULong base);
}  // namespace detail
}  // namespace RTC

#endif
