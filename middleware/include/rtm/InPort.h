// Data in port of values of DataType (a generated struct such as
// RTC::TimedDoubleSeq), with OpenRTM-aist's user API:
//
//   RTC::TimedDoubleSeq m_d;
//   RTC::InPort<RTC::TimedDoubleSeq> m_dIn{"in", m_d};
//   addInPort("in", m_dIn);                   // in onInitialize()
//   if (m_dIn.isNew()) { m_dIn.read(); ... }  // in onExecute()
#ifndef RTM_INPORT_H
#define RTM_INPORT_H

#include <rtm/DataTypeUtil.h>
#include <rtm/InPortBase.h>

#include <string>

namespace RTC {
template <class DataType>
class InPort : public InPortBase {
 public:
  // The extra arguments of older releases (buffer size, blocking, time
  // outs) are accepted and ignored: connections configure their buffers.
  InPort(const char* name, DataType& value, int bufsize = 64, bool read_block = false, bool write_block = false,
         int read_timeout = 0, int write_timeout = 0)
      : InPortBase(name, detail::repositoryId<DataType>().c_str(), &detail::cdrLayout<DataType>()), value_(value) {
    (void)bufsize;
    (void)read_block;
    (void)write_block;
    (void)read_timeout;
    (void)write_timeout;
  }
  ~InPort() override = default;

  const char* name() { return getName(); }

  // Reads the next value into the variable given at construction.
  // False when there is none (or it cannot be decoded: getStatus() is
  // PORT_ERROR then): the variable keeps its value.
  bool read() { return read(value_); }
  bool read(DataType& data) {
    std::string bytes;
    bool bigEndian = false;
    if (!readCdr(bytes, bigEndian)) {
      return false;
    }
    if (!detail::fromCdr(bytes, bigEndian, data)) {
      undecodable();
      return false;
    }
    return true;
  }
  // Reads (as read()) and copies the variable to rhs.
  void operator>>(DataType& rhs) {
    read();
    rhs = value_;
  }

 private:
  DataType& value_;
};
}  // namespace RTC

#endif
