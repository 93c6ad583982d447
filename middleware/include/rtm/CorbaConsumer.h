// Holders of the object reference a service port's consumer is connected to.
#ifndef RTM_CORBACONSUMER_H
#define RTM_CORBACONSUMER_H

#include <omniORB4/CORBA.h>

#include <mutex>

namespace RTC {
class CorbaConsumerBase {
 public:
  CorbaConsumerBase() = default;
  CorbaConsumerBase(const CorbaConsumerBase& other);
  CorbaConsumerBase& operator=(const CorbaConsumerBase& other);
  virtual ~CorbaConsumerBase();

  // Takes a duplicate of obj; false (and unchanged) for a nil reference.
  virtual bool setObject(CORBA::Object_ptr obj);
  // The held reference (not duplicated; nil when unset).
  virtual CORBA::Object_ptr getObject();
  virtual void releaseObject();

 protected:
  mutable std::recursive_mutex mutex_;
  CORBA::Object_var objref_;
};

// A consumer of interface T: setObject narrows to T and fails when the
// object does not offer T.
template <class ObjectType, typename ObjectTypePtr = typename ObjectType::_ptr_type,
          typename ObjectTypeVar = typename ObjectType::_var_type>
class CorbaConsumer : public CorbaConsumerBase {
 public:
  CorbaConsumer() = default;
  CorbaConsumer(const CorbaConsumer& other) : CorbaConsumerBase(other) {
    var_ = ObjectType::_duplicate(other.var_.in());
  }
  CorbaConsumer& operator=(const CorbaConsumer& other) {
    if (this != &other) {
      CorbaConsumerBase::operator=(other);
      var_ = ObjectType::_duplicate(other.var_.in());
    }
    return *this;
  }
  ~CorbaConsumer() override = default;

  bool setObject(CORBA::Object_ptr obj) override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (CORBA::is_nil(obj)) {
      return false;
    }
    ObjectTypeVar narrowed;
    try {
      narrowed = ObjectType::_narrow(obj);
    } catch (const CORBA::SystemException&) {
      return false;
    }
    if (CORBA::is_nil(narrowed.in())) {
      return false;
    }
    if (!CorbaConsumerBase::setObject(obj)) {
      return false;
    }
    var_ = narrowed._retn();
    return true;
  }

  void releaseObject() override {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    CorbaConsumerBase::releaseObject();
    var_ = ObjectType::_nil();
  }

  // The narrowed reference (not duplicated; nil when unset).
  ObjectTypePtr _ptr() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return var_.in();
  }
  ObjectTypePtr operator->() { return _ptr(); }

 private:
  ObjectTypeVar var_;
};
}  // namespace RTC

#endif
