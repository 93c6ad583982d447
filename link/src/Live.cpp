/*
 * Writes and reads the text of live answers and notifications, and runs the client connection that
 * exchanges them. A record is a series of LF-terminated lines in fixed order, so the append
 * functions and the parse functions mirror each other and have to change together. LiveClient must
 * open before it sends; a command goes out as NUL-ended text and the answer comes back as a
 * length-prefixed frame in buffer_. Notifications that arrive ahead of an answer are queued in
 * notices_, which nextNotice empties first. An exchange that breaks off closes the connection,
 * which also clears both.
 */
#include "link/Live.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LittleEndian.h"
#include "SocketIo.h"

namespace corvena {

namespace {

constexpr std::uint32_t kMaxPayload = 1u << 20;  // a status record is a few hundred bytes

void appendNumber(std::string& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);  // shortest text that reads back the same double
  out.append(buf, r.ptr);
}

void appendNumber(std::string& out, long long v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Writes the key, then one blank before each value, then LF: home 0 90 for two values. Line::key
// and Line::numbers read exactly this shape. A count of 0 leaves the bare key, which they accept.
template <typename T>
void appendLine(std::string& out, const char* key, const T* values, int count) {
  out += key;
  for (int i = 0; i < count; ++i) {
    out.push_back(' ');
    appendNumber(out, values[i]);
  }
  out.push_back('\n');
}

// A cursor over one line of the payload.
struct Line {
  const char* p;
  const char* end;

  bool atEnd() const { return p == end; }
  // Moves past the word only on a full match: the next character must be a blank or the line's
  // end, so line1 doesn't match line10. On a mismatch p stays put.
  bool key(const char* word) {
    const std::size_t n = std::strlen(word);
    if (static_cast<std::size_t>(end - p) < n || std::memcmp(p, word, n) != 0) return false;
    if (p + n != end && p[n] != ' ') return false;
    p += n;
    return true;
  }
  bool blank() {
    if (p == end || *p != ' ') return false;
    ++p;
    return true;
  }
  // One blank and a number (a double, or an integer of T's type).
  template <typename T>
  bool value(T& v) {
    if (!blank()) return false;
    const auto r = std::from_chars(p, end, v);
    // The number must fill its column. With an integer T, 12.5 stops at the point and is refused.
    if (r.ec != std::errc() || (r.ptr != end && *r.ptr != ' ')) return false;
    p = r.ptr;
    return true;
  }
  // Values up to the end of the line, at most `capacity`; their count in `count`.
  bool numbers(double* out, int capacity, int& count) {
    count = 0;
    while (!atEnd()) {
      // Capacity is tested before out[count] is touched, so one value too many fails the line
      // instead of overrunning the array.
      if (count == capacity || !value(out[count])) return false;
      ++count;
    }
    return true;
  }
};

// Splits the payload into LF-terminated lines.
struct Lines {
  const char* p;
  const char* end;
  // Hands out the line without its LF. A last piece without LF counts as no line and stays unread,
  // which lets parseStatus notice a truncated record.
  bool next(Line& line) {
    if (p == end) return false;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (lf == nullptr) return false;
    line = Line{p, lf};
    p = lf + 1;
    return true;
  }
};

// The settings lines, all five in this order: "home" (N values),
// "jointLimits" (N pairs upper lower), "cartesianLimits" (3 pairs),
// "maxSpeedJoint" (N values), "baseOffset" (12 values).
bool parseSettings(Lines& lines, LiveSettings& s) {
  Line l{};
  int n = 0;
  if (!lines.next(l) || !l.key("home") || !l.numbers(s.home.data(), arms::kMaxJoints, n)) return false;
  s.jointCount = n;
  double pairs[2 * arms::kMaxJoints];
  if (!lines.next(l) || !l.key("jointLimits") || !l.numbers(pairs, 2 * arms::kMaxJoints, n) || n != 2 * s.jointCount) {
    return false;
  }
  for (int i = 0; i < s.jointCount; ++i) {
    // Pairs come upper first: 170 -170 120 -120 gives upper limits 170 and 120, lower limits -170
    // and -120.
    s.jointUpper[static_cast<std::size_t>(i)] = pairs[2 * i];
    s.jointLower[static_cast<std::size_t>(i)] = pairs[2 * i + 1];
  }
  if (!lines.next(l) || !l.key("cartesianLimits") || !l.numbers(s.cartesianLimits.data(), 6, n) || n != 6) {
    return false;
  }
  if (!lines.next(l) || !l.key("maxSpeedJoint") || !l.numbers(s.maxSpeedJoint.data(), arms::kMaxJoints, n) ||
      n != s.jointCount) {
    return false;
  }
  return lines.next(l) && l.key("baseOffset") && l.numbers(s.baseOffset.data(), 12, n) && n == 12;
}

void appendSettings(std::string& out, const LiveSettings& s) {
  const int n = s.jointCount < 0 ? 0 : (s.jointCount > arms::kMaxJoints ? arms::kMaxJoints : s.jointCount);
  appendLine(out, "home", s.home.data(), n);
  double pairs[2 * arms::kMaxJoints];
  for (int i = 0; i < n; ++i) {
    pairs[2 * i] = s.jointUpper[static_cast<std::size_t>(i)];
    pairs[2 * i + 1] = s.jointLower[static_cast<std::size_t>(i)];
  }
  appendLine(out, "jointLimits", pairs, 2 * n);
  appendLine(out, "cartesianLimits", s.cartesianLimits.data(), 6);
  appendLine(out, "maxSpeedJoint", s.maxSpeedJoint.data(), n);
  appendLine(out, "baseOffset", s.baseOffset.data(), 12);
}

// A name of the work cell, one word on its line.
void appendWord(std::string& out, const std::string& word) {
  out.push_back(' ');
  // A word must have at least one character, or word() would refuse the line. Inner blanks and
  // line ends become underscores to keep it a single column: part A goes out as part_A.
  if (word.empty()) out.push_back('-');
  for (char c : word) out.push_back(c == ' ' || c == '\n' || c == '\r' ? '_' : c);
}

// The gripper line "gripper OPENING HELD" (HELD: a workpiece or none) and
// one line "workpiece NAME X Y Z A B C HOLDER" per workpiece, when there are.
void appendGripper(std::string& out, const LiveStatus& s) {
  if (s.hasGripper) {
    out += "gripper ";
    appendNumber(out, s.gripperOpening);
    appendWord(out, s.held.empty() ? std::string("none") : s.held);
    out.push_back('\n');
  }
  for (const LiveWorkpiece& w : s.workpieces) {
    out += "workpiece";
    appendWord(out, w.name);
    for (double v : w.pose) {
      out.push_back(' ');
      appendNumber(out, v);
    }
    appendWord(out, w.holder);
    out.push_back('\n');
  }
}

// One blank and a word up to the next blank or the end of the line.
bool word(Line& l, std::string& out) {
  if (!l.blank() || l.atEnd() || *l.p == ' ') return false;
  const char* start = l.p;
  while (l.p != l.end && *l.p != ' ') ++l.p;
  out.assign(start, l.p);
  return true;
}

// Reads the optional gripper line and the workpiece lines after it. It looks ahead on a copy of
// the cursor and moves lines only when the key matches, so the first line of another kind is left
// for the caller. True with nothing read is normal; false means that a line had the right key but
// bad contents.
bool parseGripper(Lines& lines, LiveStatus& s) {
  Line l{};
  Lines ahead = lines;
  s.hasGripper = false;
  s.held.clear();
  s.workpieces.clear();
  if (ahead.next(l) && l.key("gripper")) {
    lines = ahead;
    if (!l.value(s.gripperOpening) || !word(l, s.held) || !l.atEnd()) return false;
    if (s.held == "none") s.held.clear();
    s.hasGripper = true;
  }
  for (ahead = lines; ahead.next(l) && l.key("workpiece"); ahead = lines) {
    lines = ahead;
    LiveWorkpiece w;
    if (!word(l, w.name)) return false;
    for (double& v : w.pose)
      if (!l.value(v)) return false;
    if (!word(l, w.holder) || !l.atEnd()) return false;
    s.workpieces.push_back(std::move(w));
  }
  return true;
}

// Fills s field by field in the order appendStatus writes, so a failure leaves it half filled.
// hasSettings is switched on here but not off, so the callers pass a new LiveStatus and move it
// out only on success.
bool parseStatus(Lines& lines, LiveStatus& s) {
  Line l{};
  if (!lines.next(l) || !l.key("frame") || !l.value(s.frame) || !l.value(s.seconds) || !l.value(s.nanoseconds) ||
      !l.atEnd()) {
    return false;
  }
  int n = 0;
  if (!lines.next(l) || !l.key("line1") || !l.numbers(s.record.line1.data(), kStatusLine1Count, n) ||
      n != kStatusLine1Count) {
    return false;
  }
  if (!lines.next(l) || !l.key("line2") || !l.numbers(s.record.line2.data(), kMaxStatusLine2, n) || n < 1) {
    return false;
  }
  s.line2Count = n;
  if (!lines.next(l) || !l.key("line3") || !l.numbers(s.record.line3.data(), kStatusLine3Count, n) ||
      n != kStatusLine3Count) {
    return false;
  }
  if (!lines.next(l) || !l.key("state") || !l.value(s.state) || !l.atEnd()) return false;
  if (!lines.next(l) || !l.key("motion") || !l.value(s.step) || !l.value(s.stepCount) || !l.value(s.queueLength) ||
      !l.atEnd()) {
    return false;
  }
  if (!lines.next(l) || !l.key("joints") || !l.numbers(s.joints.data(), arms::kMaxJoints, n)) return false;
  s.jointCount = n;
  if (!lines.next(l) || !l.key("hand") || !l.numbers(s.hand.data(), kLiveHandValueCount, n) ||
      n != kLiveHandValueCount) {
    return false;
  }
  // The settings are optional. The peek works on a copy because parseSettings reads the home line
  // itself.
  Lines ahead = lines;
  if (ahead.next(l) && l.key("home")) {
    if (!parseSettings(lines, s.settings)) return false;
    s.hasSettings = true;
  }
  if (!parseGripper(lines, s)) return false;
  s.alarms.clear();
  // All that is left has to be alarm lines; any other key, or text without a closing LF, fails the
  // whole record.
  while (lines.p != lines.end) {
    LiveAlarm a;
    if (!lines.next(l) || !l.key("alarm") || !l.value(a.code)) return false;
    if (!l.atEnd()) {
      if (!l.blank()) return false;
      a.text.assign(l.p, l.end);
    }
    s.alarms.push_back(std::move(a));
  }
  return true;
}

}  // namespace

const char* outcomeName(Outcome o) {
  switch (o) {
    case Outcome::done:
      return "done";
    case Outcome::servoOff:
      return "servoOff";
    case Outcome::jointLimit:
      return "jointLimit";
    case Outcome::cartesianLimit:
      return "cartesianLimit";
    case Outcome::queueFull:
      return "queueFull";
    case Outcome::notOffered:
      return "notOffered";
    case Outcome::ignored:
      return "ignored";
    case Outcome::collision:
      return "collision";
  }
  return "unknown";
}

namespace {

// The lines of the live status record, from its frame line on.
void appendStatus(std::string& out, const LiveStatus& s) {
  const long long frame[] = {s.frame, s.seconds, s.nanoseconds};
  appendLine(out, "frame", frame, 3);
  appendLine(out, "line1", s.record.line1.data(), kStatusLine1Count);
  // At least one value goes out, since parseStatus refuses an empty line2.
  const int k = s.line2Count < 1 ? 1 : (s.line2Count > kMaxStatusLine2 ? kMaxStatusLine2 : s.line2Count);
  appendLine(out, "line2", s.record.line2.data(), k);
  appendLine(out, "line3", s.record.line3.data(), kStatusLine3Count);
  const long long state[] = {static_cast<long long>(s.state)};
  appendLine(out, "state", state, 1);
  const long long motion[] = {s.step, s.stepCount, s.queueLength};
  appendLine(out, "motion", motion, 3);
  const int n = s.jointCount < 0 ? 0 : (s.jointCount > arms::kMaxJoints ? arms::kMaxJoints : s.jointCount);
  appendLine(out, "joints", s.joints.data(), n);
  appendLine(out, "hand", s.hand.data(), kLiveHandValueCount);
  if (s.hasSettings) appendSettings(out, s.settings);
  appendGripper(out, s);
  for (const LiveAlarm& a : s.alarms) {
    out += "alarm ";
    appendNumber(out, static_cast<long long>(a.code));
    if (!a.text.empty()) {
      out.push_back(' ');
      for (char c : a.text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);  // one line each
    }
    out.push_back('\n');
  }
}

constexpr std::string_view kNotifyLine = "notify\n";

}  // namespace

// Optional parts are left out rather than written empty: no reason line for an empty reason, no
// ran line for a negative count.
std::string formatLiveAnswer(const LiveAnswer& answer) {
  std::string out;
  out.reserve(answer.hasStatus ? 1024 : 4);
  appendNumber(out, static_cast<long long>(answer.outcome));
  out.push_back('\n');
  if (!answer.reason.empty()) {
    out += "reason ";
    for (char c : answer.reason) out.push_back(c == '\n' || c == '\r' ? ' ' : c);  // one line
    out.push_back('\n');
  }
  if (answer.ran >= 0) {
    out += "ran ";
    appendNumber(out, static_cast<long long>(answer.ran));
    out.push_back('\n');
  }
  if (answer.hasStatus) appendStatus(out, answer.status);
  return out;
}

std::string formatLiveNotification(const LiveStatus& status) {
  std::string out;
  out.reserve(1024);
  out.append(kNotifyLine);
  appendStatus(out, status);
  return out;
}

bool isLiveNotification(const char* data, std::size_t size) {
  // An answer begins with a decimal outcome code, so it can't be mistaken for the notify line.
  // Data shorter than that line merely compares unequal.
  return data != nullptr && std::string_view(data, size).substr(0, kNotifyLine.size()) == kNotifyLine;
}

bool parseLiveNotification(const char* data, std::size_t size, LiveStatus& status) {
  if (!isLiveNotification(data, size)) return false;
  Lines lines{data + kNotifyLine.size(), data + size};
  LiveStatus parsed;
  if (!parseStatus(lines, parsed)) return false;
  status = std::move(parsed);
  return true;
}

// Gives the text from the line1 line on. The view points into the caller's characters and lasts no
// longer than they do; with fewer than two line feeds it is empty.
std::string_view liveNotificationContent(std::string_view notification) {
  // After the "notify" line and the frame line.
  std::size_t at = 0;
  for (int line = 0; line < 2; ++line) {
    const std::size_t lf = notification.find('\n', at);
    if (lf == std::string_view::npos) return notification.substr(notification.size());
    at = lf + 1;
  }
  return notification.substr(at);
}

std::string liveSubscribeText(bool on) {
  CommandValues v{};
  v[0] = kLiveSubscribeCode;
  v[1] = on ? 1 : 0;
  return encodeCommand(v);
}

bool parseLiveAnswer(const char* data, std::size_t size, LiveAnswer& answer) {
  if (data == nullptr) return false;
  Lines lines{data, data + size};
  Line l{};
  if (!lines.next(l)) return false;
  int outcome = -1;
  const auto r = std::from_chars(l.p, l.end, outcome);
  // The code must fill its line and lie between 0 and Outcome::collision, which is taken as the
  // highest; a larger enumerator would be refused until this bound moves.
  if (r.ec != std::errc() || r.ptr != l.end || outcome < 0 || outcome > static_cast<int>(Outcome::collision)) {
    return false;
  }
  LiveAnswer parsed;
  parsed.outcome = static_cast<Outcome>(outcome);
  // The reason, the run count and the status are each optional but come in this order. ahead tries
  // a line, and lines follows only when its key matched.
  Lines ahead = lines;
  if (ahead.next(l) && l.key("reason")) {
    if (!l.blank() || l.atEnd()) return false;
    parsed.reason.assign(l.p, l.end);
    lines = ahead;
  }
  ahead = lines;
  if (ahead.next(l) && l.key("ran")) {
    if (!l.blank()) return false;
    const auto rr = std::from_chars(l.p, l.end, parsed.ran);
    if (rr.ec != std::errc() || rr.ptr != l.end || parsed.ran < 0) return false;
    lines = ahead;
  }
  if (lines.p != lines.end) {
    if (!parseStatus(lines, parsed.status)) return false;
    parsed.hasStatus = true;
  }
  answer = std::move(parsed);
  return true;
}

std::string liveHandshakeText(int version) {
  CommandValues v{};
  v[0] = kLiveHandshakeCode;
  v[1] = version;
  return encodeCommand(v);
}

LiveClient::~LiveClient() { close(); }

// Can be called again at any time, since fd_ of -1 marks no connection. Dropping buffer_ and
// notices_ keeps data of one connection from showing up in the next.
void LiveClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  notices_.clear();
}

namespace {

// One framed payload into `payload`, by `deadline`.
detail::Waited readFrame(int fd, std::string& payload, detail::Clock::time_point deadline) {
  char prefix[detail::kInt32Size];
  detail::Waited w = detail::receiveAllBy(fd, prefix, sizeof prefix, deadline);
  if (w != detail::Waited::done) return w;
  const auto length = static_cast<std::uint32_t>(detail::getInt32(prefix));
  // A negative length turns into a huge unsigned one, -1 into 4294967295, so this one test refuses
  // it too, before payload is resized.
  if (length > kMaxPayload) return detail::Waited::failed;
  payload.resize(length);
  if (length > 0) w = detail::receiveAllBy(fd, &payload[0], length, deadline);
  return w;
}

}  // namespace

// Parses the frame in buffer_ and queues it. When kNoticesKept are waiting the oldest gives way,
// so a slow reader gets the latest states. A notification that doesn't parse is dropped silently;
// nextNotice detects that by the queue staying empty.
void LiveClient::keepNotice() {
  LiveStatus s;
  if (!parseLiveNotification(buffer_.data(), buffer_.size(), s)) return;
  if (notices_.size() >= kNoticesKept) notices_.pop_front();
  notices_.push_back(std::move(s));
}

// Connects, checks the peer and agrees on a protocol version under a single deadline. A delivered
// result doesn't yet mean a usable connection: version 0 closes it again, and send then answers
// noSimulator.
Delivery LiveClient::open(const std::string& address, int* version) {
  close();
  timedOut_ = false;
  if (version) *version = 0;
  sockaddr_un addr{};
  if (!detail::fillAddress(address, addr)) return Delivery::noSimulator;
  const auto deadline = detail::deadlineAfter(limit_);
  detail::Waited how = detail::Waited::failed;
  const int fd = detail::connectBy(addr, deadline, how);
  if (fd < 0) {
    timedOut_ = how == detail::Waited::timedOut;
    return timedOut_ ? Delivery::lost : Delivery::noSimulator;
  }
  // Only a simulator of our own user is spoken to.
  ucred cred{};
  socklen_t len = sizeof cred;
  // SO_PEERCRED gives the user of the process that listens on the socket; the test comes before
  // the first byte is sent.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid()) {
    ::close(fd);
    return Delivery::noSimulator;
  }
  fd_ = fd;
  char bytes[detail::kInt32Size];
  const std::string handshake = liveHandshakeText(kLiveProtocolVersion);
  // The size plus one sends the NUL as well, which parseCommand needs to find the end of the text.
  detail::Waited w = detail::sendAllBy(fd_, handshake.c_str(), handshake.size() + 1, deadline);
  if (w == detail::Waited::done) w = detail::receiveAllBy(fd_, bytes, sizeof bytes, deadline);
  if (w != detail::Waited::done) {
    close();
    timedOut_ = w == detail::Waited::timedOut;
    return Delivery::lost;
  }
  const std::int32_t spoken = detail::getInt32(bytes);
  if (spoken < 0 || spoken > kLiveProtocolVersion) {
    close();  // not an answer to what we asked
    return Delivery::lost;
  }
  if (spoken == 0) close();  // a classic simulator: the connection is of no further use here
  if (version) *version = spoken;
  return Delivery::delivered;
}

Delivery LiveClient::send(const CommandValues& values, LiveAnswer& answer) {
  timedOut_ = false;
  if (fd_ < 0) return Delivery::noSimulator;
  // Set once for the whole exchange, so a run of notifications can't stretch the wait for the
  // answer.
  const auto deadline = detail::deadlineAfter(limit_);
  // A broken exchange ends the connection: if it stayed open, a late answer to this command would
  // be read as the answer to the next.
  auto failed = [&](detail::Waited w) {
    close();
    timedOut_ = w == detail::Waited::timedOut;
    return Delivery::lost;
  };
  const std::string text = encodeCommand(values);
  detail::Waited w = detail::sendAllBy(fd_, text.c_str(), text.size() + 1, deadline);  // with its NUL
  if (w != detail::Waited::done) return failed(w);
  // Notifications of a subscribed connection may come first.
  for (;;) {
    w = readFrame(fd_, buffer_, deadline);
    if (w != detail::Waited::done) return failed(w);
    if (!isLiveNotification(buffer_.data(), buffer_.size())) break;
    keepNotice();
  }
  if (!parseLiveAnswer(buffer_.data(), buffer_.size(), answer)) return failed(detail::Waited::failed);
  return Delivery::delivered;
}

Delivery LiveClient::subscribe(LiveAnswer& answer) {
  CommandValues v{};
  v[0] = kLiveSubscribeCode;
  v[1] = 1;
  return send(v, answer);
}

Delivery LiveClient::unsubscribe() {
  CommandValues v{};
  v[0] = kLiveSubscribeCode;
  LiveAnswer answer;
  const Delivery d = send(v, answer);
  // Cleared after send, because send itself may queue notifications that came before the answer.
  notices_.clear();
  return d;
}

// Serves a queued notice without touching the socket; only an empty queue leads to a wait.
// Notice::none leaves the connection open, while after Notice::lost a new open is needed.
LiveClient::Notice LiveClient::nextNotice(LiveStatus& status, std::chrono::milliseconds timeout) {
  if (notices_.empty()) {
    if (fd_ < 0) return Notice::lost;
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
      // A timeout of zero or less just looks, without waiting. A peer that hung up also wakes
      // poll; readFrame then finds the end of the stream and the result is lost.
      r = ::poll(&p, 1, timeout.count() > 0 ? static_cast<int>(timeout.count()) : 0);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
      close();
      return Notice::lost;
    }
    if (r == 0) return Notice::none;
    // A frame has begun: the rest follows at once (bounded by the answer limit).
    if (readFrame(fd_, buffer_, detail::deadlineAfter(limit_)) != detail::Waited::done ||
        !isLiveNotification(buffer_.data(), buffer_.size())) {
      close();
      return Notice::lost;
    }
    keepNotice();
    if (notices_.empty()) {
      close();  // garbled
      return Notice::lost;
    }
  }
  status = std::move(notices_.front());
  notices_.pop_front();
  return Notice::frame;
}

}  // namespace corvena
