// Connector properties of data ports: what a connection asks for, checked
// against what a port offers, and the buffer that holds serialized data.
// No CORBA calls here.
#ifndef CORVENA_RTM_DATAPORTCONFIG_H
#define CORVENA_RTM_DATAPORTCONFIG_H

#include <rtm/RTC.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace RTC {
namespace detail {
// Bounds on what a connector profile may ask for: it comes from a peer.
constexpr std::size_t kMaxBufferLength = 1024;
constexpr std::size_t kMaxBufferBytes = 64u << 20;  // all values held by one buffer
constexpr double kMaxWaitSeconds = 10.0;            // buffer waits and call timeouts
constexpr double kMaxPushRate = 10000.0;            // Hz; higher rates are clamped
constexpr double kMinPushRate = 0.001;              // Hz; lower ones are refused

struct BufferConfig {
  enum FullPolicy { Overwrite, DoNothing, BlockWrite };
  enum EmptyPolicy { Readback, Nothing, BlockRead };
  std::size_t length = 8;
  FullPolicy fullPolicy = Overwrite;
  double writeTimeout = 1.0;
  EmptyPolicy emptyPolicy = Readback;
  double readTimeout = 1.0;
};

struct DataConnectorConfig {
  enum Flow { Push, Pull };
  enum Subscription { Flush, New, Periodic };
  enum PushPolicy { All, Fifo, Skip, Newest };
  Flow flow = Push;
  Subscription subscription = Flush;
  double pushRate = 0.0;
  // periodic: 1 / pushRate, within [1 / kMaxPushRate, 1 / kMinPushRate]
  std::chrono::nanoseconds pushPeriod{0};
  PushPolicy pushPolicy = Newest;
  int skipCount = 0;
  bool bigEndian = false;
  bool timestampOnSend = false;
  // Bound of one transfer call to the peer, in seconds.
  double callTimeout = 0.5;
  BufferConfig buffer;
};

enum class DataSide { In, Out };

// Reads the connector properties as the port of `side` whose data type
// is `dataType` sees them; numbers beyond the bounds above are clamped
// (push rates only downwards). RTC_OK, or the code a connect is refused
// with: BAD_PARAMETER (dataflow or interface type absent or unknown, a
// dataport.data_type other than the port's, a push rate below
// kMinPushRate, not a number or infinite), RTC_ERROR (marshaling type,
// subscription type, or an out port's push rate that is absent, not
// positive or not a number at all), UNSUPPORTED (byte order). `why`
// tells the reason of a refusal.
ReturnCode_t readConnectorConfig(const std::map<std::string, std::string>& props, DataSide side,
                                 const std::string& dataType, DataConnectorConfig& config, std::string& why);

// The byte order a "little,big" style list asks for: 0 little, 1 big,
// -1 for an empty list or an unknown word.
int parseEndian(const std::string& list);

// The period of a push rate in Hz; false (period untouched) unless the
// rate is finite and within [kMinPushRate, kMaxPushRate].
bool pushPeriodOf(double rate, std::chrono::nanoseconds& period);

// Serialized values of one connection, oldest first, bounded by the
// configured length (and kMaxBufferBytes in all) and policies.
class CdrBuffer {
 public:
  enum Result { Ok, Full, Empty, Timeout, Closed };

  explicit CdrBuffer(const BufferConfig& config);

  // Stores one value; with the block policy waits for room up to the
  // write timeout.
  Result write(std::string data);
  // The oldest unread value; when none is unread, the readback policy
  // gives the last one read again (Empty before any value), the block
  // policy waits up to the read timeout.
  Result read(std::string& data);
  std::size_t unread() const;
  // Wakes and refuses waiting and later calls.
  void close();

 private:
  BufferConfig config_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> items_;
  std::size_t bytes_ = 0;
  std::string last_;
  bool haveLast_ = false;
  bool closed_ = false;
};

// Overwrites the time stamp (the first two unsigned longs) of a
// serialized value with sec and nsec in its byte order. False when the
// data is too short.
bool stampCdr(std::string& data, bool bigEndian, CORBA::ULong sec, CORBA::ULong nsec);
}  // namespace detail
}  // namespace RTC

#endif
