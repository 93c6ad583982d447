// Results of data-port operations, per connection.
#ifndef RTM_DATAPORTSTATUS_H
#define RTM_DATAPORTSTATUS_H

#include <vector>

namespace RTC {
enum class DataPortStatus {
  PORT_OK = 0,
  PORT_ERROR,
  BUFFER_ERROR,
  BUFFER_FULL,
  BUFFER_EMPTY,
  BUFFER_TIMEOUT,
  SEND_FULL,
  SEND_TIMEOUT,
  RECV_EMPTY,
  RECV_TIMEOUT,
  INVALID_ARGS,
  PRECONDITION_NOT_MET,
  CONNECTION_LOST,
  UNKNOWN_ERROR
};

typedef std::vector<DataPortStatus> DataPortStatusList;

// "PORT_OK", "BUFFER_FULL", ...
const char* toString(DataPortStatus status);
}  // namespace RTC

#endif
