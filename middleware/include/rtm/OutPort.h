// Data out port of values of DataType (a generated struct such as
// RTC::TimedDoubleSeq), with OpenRTM-aist's user API:
//
//   RTC::TimedDoubleSeq m_d;
//   RTC::OutPort<RTC::TimedDoubleSeq> m_dOut{"out", m_d};
//   addOutPort("out", m_dOut);                        // in onInitialize()
//   m_d.data.length(7); ...; RTC::setTimestamp(m_d);  // in onExecute()
//   m_dOut.write();
#ifndef RTM_OUTPORT_H
#define RTM_OUTPORT_H

#include <rtm/DataTypeUtil.h>
#include <rtm/OutPortBase.h>

#include <string>

namespace RTC {
template <class DataType>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, DataType& value)
      : OutPortBase(name, detail::repositoryId<DataType>().c_str()), value_(value) {}
  ~OutPort() override = default;

  const char* name() { return getName(); }

  // Sends the variable given at construction to every connection.
  // False without connections or when a connection failed (see
  // getStatusList()).
  bool write() { return write(value_); }
  bool write(DataType& value) { return writeCdr(&value); }
  bool operator<<(DataType& value) { return write(value); }

 protected:
  void serialize(const void* value, bool bigEndian, std::string& bytes) override {
    detail::toCdr(*static_cast<const DataType*>(value), bigEndian, bytes);
  }
  bool hasTimestamp() const override { return detail::HasTimestamp<DataType>::value; }

 private:
  DataType& value_;
};
}  // namespace RTC

#endif
