/*
 * Turns the text properties of a connector profile into a checked configuration and implements the
 * bounded queue that holds serialized values. readConnectorConfig refuses what the port cannot
 * serve and clamps or ignores odd numbers, with small helpers doing the trimming, parsing and type
 * matching. The resulting BufferConfig sets the size and waiting rules of a CdrBuffer, whose
 * readers and writers share one mutex and one condition variable. stampCdr stands apart and
 * patches the time stamp inside bytes already serialized.
 */
#include "DataPortConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace RTC {
namespace detail {
namespace {
// Text of nothing but white space gives an empty string, since the first loop then stops at the
// end. The casts matter because isspace is undefined for negative char values.
std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
    ++b;
  }
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
    --e;
  }
  return s.substr(b, e - b);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Trimmed, lower-case value of key; "" when absent.
std::string word(const std::map<std::string, std::string>& props, const std::string& key) {
  auto it = props.find(key);
  return it == props.end() ? std::string() : lower(trim(it->second));
}

bool has(const std::map<std::string, std::string>& props, const std::string& key) {
  return props.find(key) != props.end();
}

// A finite number, or false.
bool toDouble(const std::string& text, double& value) {
  std::string t = trim(text);
  if (t.empty()) {
    return false;
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // Trailing text makes the whole value invalid, so "5s" is refused rather than read as 5.
  if (end == nullptr || *end != '\0' || !std::isfinite(v)) {
    return false;
  }
  value = v;
  return true;
}

// Any number strtod reads, infinities and NaN included (a positive
// number too small for a double reads as the smallest positive one);
// false for other text.
bool toNumber(const std::string& text, double& value) {
  std::string t = trim(text);
  if (t.empty()) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  if (end == nullptr || *end != '\0') {
    return false;
  }
  // strtod returns 0 with ERANGE for text such as "1e-400". Using the smallest positive double
  // keeps its sign visible, so a push rate like this is refused as too low, not as not positive.
  if (errno == ERANGE && v == 0.0 && t[0] != '-') {
    v = std::numeric_limits<double>::denorm_min();
  }
  value = v;
  return true;
}

// "IDL:RTC/TimedLong:1.0", "RTC::TimedLong", "RTC/TimedLong" and
// "TimedLong" name the same type.
std::string typePath(std::string t) {
  t = trim(t);
  if (t.compare(0, 4, "IDL:") == 0) {
    t = t.substr(4);
    // Cuts the version at the last colon: "IDL:RTC/TimedLong:1.0" becomes "RTC/TimedLong".
    std::size_t colon = t.rfind(':');
    if (colon != std::string::npos) {
      t = t.substr(0, colon);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == ':' && i + 1 < t.size() && t[i + 1] == ':') {
      out += '/';
      ++i;
    } else {
      out += t[i];
    }
  }
  return out;
}

bool sameType(const std::string& asked, const std::string& own) {
  std::string a = typePath(asked);
  std::string o = typePath(own);
  if (a == o) {
    return true;
  }
  // A bare asked name is compared with the last part of the port's type, so "TimedLong" matches
  // "RTC/TimedLong". A name with a module must match in full. The short form counts only on the
  // asked side.
  if (a.find('/') == std::string::npos) {
    std::size_t slash = o.rfind('/');
    return slash != std::string::npos && o.substr(slash + 1) == a;
  }
  return false;
}

// The buffer setting `name` for this side: the side's own key first.
std::string bufferValue(const std::map<std::string, std::string>& props, DataSide side, const std::string& name) {
  const std::string own = (side == DataSide::In ? "dataport.inport.buffer." : "dataport.outport.buffer.") + name;
  auto it = props.find(own);
  // Presence decides, not content: an empty value under the side's own key still hides the common
  // one.
  if (it != props.end()) {
    return it->second;
  }
  it = props.find("dataport.buffer." + name);
  return it == props.end() ? std::string() : it->second;
}

// Each field starts at its default and changes only when the property holds something usable, so a
// bad buffer setting does not refuse the connection.
BufferConfig readBuffer(const std::map<std::string, std::string>& props, DataSide side) {
  BufferConfig b;
  double v = 0;
  if (toDouble(bufferValue(props, side, "length"), v) && v >= 1) {
    // Fractions are cut and large values clamped: "2.7" gives 2 and "5000" gives 1024, while "0"
    // or "abc" keeps the default of 8. Clamping before the cast keeps the double within the range
    // of size_t.
    b.length = static_cast<std::size_t>(std::min(v, static_cast<double>(kMaxBufferLength)));
  }
  std::string full = lower(trim(bufferValue(props, side, "write.full_policy")));
  if (full == "do_nothing") {
    b.fullPolicy = BufferConfig::DoNothing;
  } else if (full == "block") {
    b.fullPolicy = BufferConfig::BlockWrite;
  }
  if (toDouble(bufferValue(props, side, "write.timeout"), v) && v >= 0) {
    // Zero is allowed and means no waiting; larger values stop at kMaxWaitSeconds, so a peer's
    // setting cannot block a writer for longer.
    b.writeTimeout = std::min(v, kMaxWaitSeconds);
  }
  std::string empty = lower(trim(bufferValue(props, side, "read.empty_policy")));
  if (empty == "do_nothing") {
    b.emptyPolicy = BufferConfig::Nothing;
  } else if (empty == "block") {
    b.emptyPolicy = BufferConfig::BlockRead;
  }
  if (toDouble(bufferValue(props, side, "read.timeout"), v) && v >= 0) {
    b.readTimeout = std::min(v, kMaxWaitSeconds);
  }
  return b;
}
}  // namespace

bool pushPeriodOf(double rate, std::chrono::nanoseconds& period) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(rate >= kMinPushRate && rate <= kMaxPushRate)) {
    return false;
  }
  const double ns = std::round(1e9 / rate);
  // Leaves one nanosecond of slack for rounding at both ends. A rate of 3 Hz gives 333333333 ns;
  // the limits of 10000 and 0.001 Hz give 100000 ns and 1e12 ns, which the cast can hold.
  if (!(ns >= 1e9 / kMaxPushRate - 1 && ns <= 1e9 / kMinPushRate + 1)) {
    return false;
  }
  period = std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(ns));
  return true;
}

int parseEndian(const std::string& list) {
  int first = -1;
  std::size_t pos = 0;
  bool any = false;
  // The <= lets the loop see an empty last word, so both "" and "little," give -1.
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string::npos) {
      comma = list.size();
    }
    std::string w = lower(trim(list.substr(pos, comma - pos)));
    int e;
    if (w == "little") {
      e = 0;
    } else if (w == "big") {
      e = 1;
    } else {
      // Each word is checked, even after the choice is made: "little,big" gives 0, but
      // "little,middle" is refused as a whole.
      return -1;
    }
    if (!any) {
      first = e;
      any = true;
    }
    pos = comma + 1;
  }
  return first;
}

ReturnCode_t readConnectorConfig(const std::map<std::string, std::string>& props, DataSide side,
                                 const std::string& dataType, DataConnectorConfig& config, std::string& why) {
  // Filled locally and copied out at the very end, so the caller's config is unchanged after a
  // refusal.
  DataConnectorConfig c;
  const std::string flow = word(props, "dataport.dataflow_type");
  if (flow == "push") {
    c.flow = DataConnectorConfig::Push;
  } else if (flow == "pull") {
    c.flow = DataConnectorConfig::Pull;
  } else {
    why = flow.empty() ? "no dataport.dataflow_type" : "unknown dataflow type '" + flow + "'";
    return BAD_PARAMETER;
  }
  const std::string iface = word(props, "dataport.interface_type");
  if (iface != "corba_cdr") {
    why = iface.empty() ? "no dataport.interface_type" : "unsupported interface type '" + iface + "'";
    return BAD_PARAMETER;
  }
  auto dt = props.find("dataport.data_type");
  // An absent or blank data type is accepted; only one that is given and differs is refused.
  if (dt != props.end() && !trim(dt->second).empty() && !sameType(dt->second, dataType)) {
    why = "data type " + trim(dt->second) + " does not match the port's " + dataType;
    return BAD_PARAMETER;
  }
  const std::string marshaling = word(props, "dataport.marshaling_type");
  if (!marshaling.empty() && marshaling != "cdr") {
    why = "unsupported marshaling type '" + marshaling + "'";
    return RTC_ERROR;
  }
  // Without this key the default, little endian, stays. A key that is present but empty is refused
  // by parseEndian.
  if (has(props, "dataport.serializer.cdr.endian")) {
    int e = parseEndian(props.at("dataport.serializer.cdr.endian"));
    if (e < 0) {
      why = "unsupported byte order '" + props.at("dataport.serializer.cdr.endian") + "'";
      return UNSUPPORTED;
    }
    c.bigEndian = e == 1;
  }
  // Subscription and push settings matter only to the side that sends on its own account. For in
  // ports and pull connections they are not even checked, so a bad value there refuses nothing.
  if (side == DataSide::Out && c.flow == DataConnectorConfig::Push) {
    const std::string sub = word(props, "dataport.subscription_type");
    if (sub.empty() || sub == "flush" || sub == "block") {
      c.subscription = DataConnectorConfig::Flush;
    } else if (sub == "new" || sub == "nonblock") {
      c.subscription = DataConnectorConfig::New;
    } else if (sub == "periodic") {
      c.subscription = DataConnectorConfig::Periodic;
      double rate = 0;
      auto it = props.find("dataport.publisher.push_rate");
      const bool number = it != props.end() && toNumber(it->second, rate);
      // Infinity and NaN pass this test on purpose and meet the next one, which has another return
      // code. So "-1" ends in RTC_ERROR here, while "inf" and "0.0005" end in BAD_PARAMETER below.
      if (!number || (std::isfinite(rate) && rate <= 0)) {
        why = "periodic subscription needs a positive dataport.publisher.push_rate";
        return RTC_ERROR;
      }
      // What the sender waits must be a period the clock can hold.
      if (!std::isfinite(rate) || rate < kMinPushRate || !pushPeriodOf(std::min(rate, kMaxPushRate), c.pushPeriod)) {
        why = "dataport.publisher.push_rate '" + trim(it->second) + "' is not a finite rate of at least " +
              std::to_string(kMinPushRate) + " Hz";
        return BAD_PARAMETER;
      }
      // Clamped like the period computed just before, so the two agree: "20000" gives 10000 Hz and
      // 100000 ns.
      c.pushRate = std::min(rate, kMaxPushRate);
    } else {
      why = "unknown subscription type '" + sub + "'";
      return RTC_ERROR;
    }
    const std::string policy = word(props, "dataport.publisher.push_policy");
    if (policy == "all") {
      c.pushPolicy = DataConnectorConfig::All;
    } else if (policy == "fifo") {
      c.pushPolicy = DataConnectorConfig::Fifo;
    } else if (policy == "skip") {
      c.pushPolicy = DataConnectorConfig::Skip;
    } else {
      // An absent or unknown policy falls back to Newest instead of refusing the connection,
      // unlike an unknown subscription type.
      c.pushPolicy = DataConnectorConfig::Newest;
    }
    double skip = 0;
    // Values above one million are ignored, not clamped, and leave the count at 0. The bound also
    // keeps the cast within int; "2.9" gives 2.
    if (toDouble(word(props, "dataport.publisher.skip_count"), skip) && skip >= 0 && skip <= 1e6) {
      c.skipCount = static_cast<int>(skip);
    }
  }
  c.timestampOnSend = word(props, "dataport.outport.timestamp_policy") == "on_send";
  double timeout = 0;
  // Zero and negative values do not switch the limit off: they keep the default of 0.5 s. "30" is
  // cut to 10.
  if (toDouble(word(props, "dataport.corba_cdr.call_timeout"), timeout) && timeout > 0) {
    c.callTimeout = std::min(timeout, kMaxWaitSeconds);
  }
  c.buffer = readBuffer(props, side);
  config = c;
  return RTC_OK;
}

CdrBuffer::CdrBuffer(const BufferConfig& config) : config_(config) {
  // A length of 0 would leave no room for any value, and the overwrite loop in write() would go on
  // popping from an empty queue.
  if (config_.length == 0) {
    config_.length = 1;
  }
}

namespace {
// Converts to the clock's own ticks, dropping any fraction of a tick. The waits set by readBuffer
// are at most 10 s, far from overflowing.
std::chrono::steady_clock::duration seconds(double s) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

// Room means two things at once: fewer than length values, and a byte total that still fits with
// the new one. What happens without room depends on the policy: drop the oldest, refuse, or wait.
CdrBuffer::Result CdrBuffer::write(std::string data) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (closed_) {
    return Closed;
  }
  // Such a value would not fit even in an empty buffer, so it is refused before the overwrite
  // policy throws away stored values or the block policy waits in vain.
  if (data.size() > kMaxBufferBytes) {
    return Full;
  }
  auto fits = [this, &data] { return items_.size() < config_.length && bytes_ + data.size() <= kMaxBufferBytes; };
  if (!fits()) {
    switch (config_.fullPolicy) {
      case BufferConfig::Overwrite:
        // One large value may push out several small ones because of the byte limit. The loop ends
        // at the latest with an empty queue, where length is at least 1 and the size was checked
        // above.
        while (!fits()) {
          bytes_ -= items_.front().size();
          items_.pop_front();
        }
        break;
      case BufferConfig::DoNothing:
        return Full;
      case BufferConfig::BlockWrite:
        // The predicate includes closed_, so close() ends the wait early; the test after it tells
        // that case from real room.
        if (!changed_.wait_for(lock, seconds(config_.writeTimeout), [this, &fits] { return closed_ || fits(); })) {
          return Timeout;
        }
        if (closed_) {
          return Closed;
        }
        break;
    }
  }
  bytes_ += data.size();
  items_.push_back(std::move(data));
  // Readers and writers wait on the same condition variable, so waking just one thread might reach
  // one that cannot proceed.
  changed_.notify_all();
  return Ok;
}

// Values still queued are handed out even after close(); Closed comes only once the queue is
// empty. The empty policy is consulted only when nothing is unread.
CdrBuffer::Result CdrBuffer::read(std::string& data) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (items_.empty()) {
    // Tested before the policy, so a closed buffer does not go on repeating its last value.
    if (closed_) {
      return Closed;
    }
    switch (config_.emptyPolicy) {
      case BufferConfig::Readback:
        if (!haveLast_) {
          return Empty;
        }
        data = last_;
        return Ok;
      case BufferConfig::Nothing:
        return Empty;
      case BufferConfig::BlockRead:
        if (!changed_.wait_for(lock, seconds(config_.readTimeout), [this] { return closed_ || !items_.empty(); })) {
          return Timeout;
        }
        // The wait succeeded with nothing queued, so it must have been close() that ended it.
        if (items_.empty()) {
          return Closed;
        }
        break;
    }
  }
  // The value is moved out of the queue and kept for the readback policy; the caller gets a copy.
  last_ = std::move(items_.front());
  haveLast_ = true;
  // The size must come from last_, as the queue's front element has been moved from. The kept
  // value no longer counts towards the byte limit.
  bytes_ -= last_.size();
  items_.pop_front();
  data = last_;
  changed_.notify_all();
  return Ok;
}

// Counts queued values only, so one that readback would repeat is not included.
std::size_t CdrBuffer::unread() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size();
}

void CdrBuffer::close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  // All waiters have to wake, since readers and writers alike may be blocked.
  changed_.notify_all();
}

// Works on the raw bytes without decoding the value, so bigEndian must be the order the data was
// serialized in. Data under 8 bytes is left unchanged.
bool stampCdr(std::string& data, bool bigEndian, CORBA::ULong sec, CORBA::ULong nsec) {
  if (data.size() < 8) {
    return false;
  }
  CORBA::ULong v[2] = {sec, nsec};
  for (int k = 0; k < 2; ++k) {
    for (int b = 0; b < 4; ++b) {
      // For sec = 1, big endian shifts by 24, 16, 8, 0 and writes 0, 0, 0, 1; little endian shifts
      // by 0, 8, 16, 24 and writes 1, 0, 0, 0. The result does not depend on the host's byte
      // order.
      int shift = bigEndian ? 8 * (3 - b) : 8 * b;
      data[k * 4 + b] = static_cast<char>((v[k] >> shift) & 0xff);
    }
  }
  return true;
}
}  // namespace detail
}  // namespace RTC
