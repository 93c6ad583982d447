#include <rtm/ServantLifetime.h>

#include <chrono>
#include <thread>

namespace RTC {
namespace detail {
void ServantLifetime::add() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
}

void ServantLifetime::remove() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (count_ > 0) {
    --count_;
  }
}

CORBA::ULong ServantLifetime::value() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

void deactivateAndWait(PortableServer::POA_ptr poa, const PortableServer::ObjectId& oid,
                       PortableServer::ServantBase* servant, CORBA::ULong base) {
  try {
    poa->deactivate_object(oid);
  } catch (const CORBA::Exception&) {
    return;  // not active (or the POA is gone): nothing holds the servant
  }
  // The POA drops its reference once calls in progress have finished.
  while (servant->_refcount_value() > base) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
}  // namespace detail
}  // namespace RTC
