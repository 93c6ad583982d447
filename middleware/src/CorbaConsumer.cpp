/*
 * Holds one counted CORBA object reference behind a recursive mutex. Copying duplicates the
 * reference, so each consumer releases its own.
 */
#include <rtm/CorbaConsumer.h>

namespace RTC {
CorbaConsumerBase::CorbaConsumerBase(const CorbaConsumerBase& other) {
  std::lock_guard<std::recursive_mutex> lock(other.mutex_);
  objref_ = CORBA::Object::_duplicate(other.objref_.in());
}

CorbaConsumerBase& CorbaConsumerBase::operator=(const CorbaConsumerBase& other) {
  if (this != &other) {
    // The two locks are never held together, so a = b and b = a on two threads cannot deadlock.
    CORBA::Object_var copy;
    {
      std::lock_guard<std::recursive_mutex> lock(other.mutex_);
      copy = CORBA::Object::_duplicate(other.objref_.in());
    }
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    objref_ = copy._retn();
  }
  return *this;
}

CorbaConsumerBase::~CorbaConsumerBase() = default;

bool CorbaConsumerBase::setObject(CORBA::Object_ptr obj) {
  // A nil object is refused and the present reference kept; releaseObject() clears it.
  if (CORBA::is_nil(obj)) {
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objref_ = CORBA::Object::_duplicate(obj);
  return true;
}

CORBA::Object_ptr CorbaConsumerBase::getObject() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Not duplicated: the consumer keeps ownership, so callers must not release the result.
  return objref_.in();
}

void CorbaConsumerBase::releaseObject() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  objref_ = CORBA::Object::_nil();
}
}  // namespace RTC
