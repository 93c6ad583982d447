#include "link/ChannelServer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "ChannelFiles.h"
#include "LittleEndian.h"
#include "SocketIo.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/RuntimeFolder.h"

namespace corvena {

using detail::fillAddress;
using detail::setError;

namespace {

constexpr std::size_t kReadChunk = 4096;  // one read per readable connection and pass
constexpr int kAcceptsPerPass = 16;
constexpr std::size_t kMostConnections = 1024;
constexpr rlim_t kSpareDescriptors = 64;  // for the files the program opens beside its connections

// The connection bound the descriptor limit leaves room for.
std::size_t connectionBound() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kMostConnections;
  const rlim_t room = r.rlim_cur > 2 * kSpareDescriptors ? r.rlim_cur - kSpareDescriptors : r.rlim_cur / 2;
  return room < kMostConnections ? static_cast<std::size_t>(room ? room : 1) : kMostConnections;
}

bool sameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  return ::fstat(fd, &a) == 0 && ::lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Locks <dir>/<class>.lock. A file removed by a closing server between our
// open and our lock is not the lock any more: open it again.
int takeLock(const std::string& lockPath, std::string* error, const std::string& address) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      setError(error, "cannot open " + lockPath + ": " + std::strerror(errno));
      return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      if (e == EWOULDBLOCK) {
        setError(error, "another simulator already serves " + address);
      } else {
        setError(error, "cannot lock " + lockPath + ": " + std::strerror(e));
      }
      return -1;
    }
    if (sameFile(fd, lockPath)) return fd;
    ::close(fd);
  }
  setError(error, "cannot lock " + lockPath + ": it keeps being replaced");
  return -1;
}

// The handshake's code and wanted version, when `text` is one.
bool handshakeVersion(const std::string& text, int& wanted) {
  CommandValues v{};
  if (!parseCommand(text.c_str(), text.size() + 1, v)) return false;
  if (toWireInteger(v[0]) != kLiveHandshakeCode) return false;
  // A version past the 32-bit range wants more than any server speaks.
  wanted = v[1] >= 2147483648.0 ? INT32_MAX : toWireInteger(v[1]);
  return true;
}

std::string ignoredPayload() {
  LiveAnswer a;
  a.outcome = Outcome::ignored;
  return formatLiveAnswer(a);
}

}  // namespace

ChannelServer::~ChannelServer() { close(); }

bool ChannelServer::listen(const std::string& className, std::string* error) {
  close();
  if (!detail::validChannelFileName(className)) {
    setError(error, "invalid channel name \"" + className + "\"");
    return false;
  }
  std::string dirError;
  const std::string dir = runtimeDirectory(&dirError);
  if (dir.empty()) {
    setError(error, dirError);
    return false;
  }
  const std::string address = detail::channelFile(dir, className, ".sock");
  sockaddr_un addr{};
  if (!fillAddress(address, addr)) {
    setError(error, "the channel address " + address + " is too long for a local socket");
    return false;
  }

  // The lock decides between servers starting at the same moment; the
  // connection test below catches a live server that holds no lock.
  const std::string lockPath = detail::channelFile(dir, className, ".lock");
  const int lockFd = takeLock(lockPath, error, address);
  if (lockFd < 0) return false;

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setError(error, std::string("cannot create a socket: ") + std::strerror(errno));
    ::close(lockFd);
    return false;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EADDRINUSE) {
      setError(error, "cannot bind " + address + ": " + std::strerror(errno));
      ::close(fd);
      ::close(lockFd);
      return false;
    }
    int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool live = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) ::close(probe);
    struct stat st {};
    if (live) {
      setError(error, "another simulator already serves " + address);
    } else if (::lstat(address.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
      setError(error, address + " exists and is not a socket");
      live = true;
    } else {
      ::unlink(address.c_str());  // stale: its server is gone
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        setError(error, "cannot bind " + address + ": " + std::strerror(errno));
        live = true;
      }
    }
    if (live) {
      ::close(fd);
      ::close(lockFd);
      return false;
    }
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    setError(error, "cannot listen on " + address + ": " + std::strerror(errno));
    ::unlink(address.c_str());
    ::close(fd);
    ::close(lockFd);
    return false;
  }
  struct stat st {};
  if (::lstat(address.c_str(), &st) == 0) {
    socketDev_ = static_cast<unsigned long long>(st.st_dev);
    socketIno_ = static_cast<unsigned long long>(st.st_ino);
  }
  listenFd_ = fd;
  lockFd_ = lockFd;
  maxConnections_ = connectionBound();
  refusing_ = false;
  refused_ = 0;
  address_ = address;
  lockPath_ = lockPath;
  return true;
}

void ChannelServer::close() {
  for (auto& entry : connections_) ::close(entry.second.fd);
  connections_.clear();
  subscribers_ = 0;
  notice_.clear();
  if (listenFd_ >= 0) {
    struct stat st {};
    if (::lstat(address_.c_str(), &st) == 0 && static_cast<unsigned long long>(st.st_dev) == socketDev_ &&
        static_cast<unsigned long long>(st.st_ino) == socketIno_) {
      ::unlink(address_.c_str());
    }
    ::close(listenFd_);
    listenFd_ = -1;
  }
  if (lockFd_ >= 0) {
    // Removed while still locked, and only when it is still ours; a server
    // that opened it meanwhile sees it replaced and opens it again.
    if (sameFile(lockFd_, lockPath_)) ::unlink(lockPath_.c_str());
    ::close(lockFd_);
    lockFd_ = -1;
  }
  address_.clear();
  lockPath_.clear();
  socketDev_ = socketIno_ = 0;
  polled_ = listenReadable_ = false;
  hold_ = false;
}

void ChannelServer::setLiveVersion(int version) { liveVersion_ = version > 0 ? version : 0; }

void ChannelServer::holdClassic(bool hold) { hold_ = hold; }

bool ChannelServer::acceptsInput(const Connection& c) const {
  return !c.closing && !c.deferred && c.ready.empty() && c.input.empty() && c.output.size() < kOutputLimit;
}

bool ChannelServer::servable(const Connection& c) const {
  // A peer that does not take its answers gets no more until they drain.
  if (c.ready.empty() || c.deferred || c.output.size() >= kOutputLimit) return false;
  if (c.live || !hold_) return true;
  // Held: only a handshake, which the server answers itself, goes ahead.
  int wanted = 0;
  return liveVersion_ > 0 && !c.ready.front().ignored && handshakeVersion(c.ready.front().text, wanted);
}

void ChannelServer::pollAll(const timespec* timeout) {
  pollFds_.clear();
  pollIds_.clear();
  pollFds_.push_back(pollfd{listenFd_, POLLIN, 0});
  for (auto& entry : connections_) {
    Connection& c = entry.second;
    c.readable = false;
    short events = 0;
    if (acceptsInput(c)) events |= POLLIN;
    if (!c.output.empty() && !c.closing) events |= POLLOUT;
    // A connection with nothing to watch is left out, so a hang-up that
    // cannot be acted on yet does not wake the loop again and again.
    pollFds_.push_back(pollfd{events ? c.fd : -1, events, 0});
    pollIds_.push_back(entry.first);
  }
  int n;
  do {
    n = ::ppoll(pollFds_.data(), pollFds_.size(), timeout, nullptr);
  } while (n < 0 && errno == EINTR && timeout && timeout->tv_sec == 0 && timeout->tv_nsec == 0);
  listenReadable_ = false;
  if (n <= 0) return;
  listenReadable_ = (pollFds_[0].revents & POLLIN) != 0;
  for (std::size_t i = 1; i < pollFds_.size(); ++i) {
    if (pollFds_[i].revents & (POLLIN | POLLHUP | POLLERR)) {
      auto it = connections_.find(pollIds_[i - 1]);
      if (it != connections_.end()) it->second.readable = true;
    }
  }
}

bool ChannelServer::wait(int timeoutMs) {
  if (timeoutMs < 0) return wait(std::chrono::nanoseconds::max());
  return wait(std::chrono::nanoseconds(std::chrono::milliseconds(timeoutMs)));
}

bool ChannelServer::wait(std::chrono::nanoseconds timeout) {
  if (listenFd_ < 0) return false;
  bool work = false;
  for (const auto& entry : connections_) {
    if (entry.second.closing || servable(entry.second)) {
      work = true;
      break;
    }
  }
  const timespec none{0, 0};
  timespec limit{};
  const timespec* t = &none;
  if (!work && timeout == std::chrono::nanoseconds::max()) {
    t = nullptr;
  } else if (!work && timeout.count() > 0) {
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000000000);
    limit.tv_nsec = static_cast<long>(timeout.count() % 1000000000);
    t = &limit;
  }
  pollAll(t);
  polled_ = true;
  if (work || listenReadable_) return true;
  for (std::size_t i = 1; i < pollFds_.size(); ++i) {
    if (pollFds_[i].revents != 0) return true;
  }
  return false;
}

void ChannelServer::acceptAll() {
  for (int k = 0; k < kAcceptsPerPass; ++k) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: try again at the next pass
    }
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred || cred.uid != geteuid()) {
      ::close(fd);  // only our own user may drive the simulator
      continue;
    }
    if (connections_.size() >= maxConnections_) {
      refuse(fd);
      continue;
    }
    Connection c;
    c.fd = fd;
    c.readable = true;  // a client usually sends at once: read it in this pass
    connections_.emplace(nextId_++, std::move(c));
  }
}

void ChannelServer::refuse(int fd) {
  ::close(fd);
  ++refused_;
  if (!refusing_) {
    refusing_ = true;
    std::fprintf(stderr, "link: %s: refusing new connections: %zu are open, the most this simulator serves at once\n",
                 address_.c_str(), maxConnections_);
  }
}

bool ChannelServer::readFrom(Connection& c) {
  c.input.resize(kReadChunk);
  ssize_t n;
  int e = 0;
  do {
    n = ::recv(c.fd, &c.input[0], kReadChunk, 0);
    e = errno;
  } while (n < 0 && e == EINTR);
  c.input.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  c.inputPos = 0;
  if (n < 0 && (e == EAGAIN || e == EWOULDBLOCK)) return true;
  if (n <= 0) return false;  // end of file or reset
  splitNext(c);
  return true;
}

// Takes the next message out of the bytes read, when none waits: the bytes
// of one read wait as they came, so a read of many short messages costs the
// read's size, not a queue of messages.
void ChannelServer::splitNext(Connection& c) {
  while (c.ready.empty() && c.inputPos < c.input.size()) {
    const char* const data = c.input.data();
    const char* p = data + c.inputPos;
    const char* end = data + c.input.size();
    const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    const std::size_t next = nul ? static_cast<std::size_t>(nul + 1 - data) : c.input.size();
    if (c.overflow) {
      // The rest of a text already answered as ignored: dropped up to its NUL.
      if (nul) c.overflow = false;
      c.inputPos = next;
      continue;
    }
    const std::size_t length = static_cast<std::size_t>((nul ? nul : end) - p);
    if (c.buffer.size() + length >= kReceiveBufferSize) {
      // The receiving buffer is full without a NUL: ignored, answered once.
      c.buffer.clear();
      c.ready.push_back(Pending{std::string(), true});
      if (!nul) c.overflow = true;
      c.inputPos = next;
      continue;
    }
    c.buffer.append(p, length);
    if (nul) {
      c.ready.push_back(Pending{std::move(c.buffer), false});
      c.buffer.clear();
    }
    c.inputPos = next;
  }
  if (c.inputPos >= c.input.size()) {
    c.input.clear();
    c.inputPos = 0;
  }
}

bool ChannelServer::flush(Connection& c) {
  while (!c.output.empty()) {
    ssize_t n = ::send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.output.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

void ChannelServer::queueAnswer(Connection& c, std::int32_t value) {
  char bytes[detail::kInt32Size];
  detail::putInt32(value, bytes);
  c.output.append(bytes, sizeof bytes);
  if (!flush(c)) c.closing = true;
}

void ChannelServer::queueFramed(Connection& c, const std::string& payload) {
  char bytes[detail::kInt32Size];
  detail::putInt32(static_cast<std::int32_t>(static_cast<std::uint32_t>(payload.size())), bytes);
  c.output.append(bytes, sizeof bytes);
  c.output.append(payload);
  if (!flush(c)) c.closing = true;
}

bool ChannelServer::answerHandshake(Connection& c, const Pending& m) {
  int wanted = 0;
  if (liveVersion_ <= 0 || m.ignored || !handshakeVersion(m.text, wanted)) return false;
  if (c.live) {
    queueFramed(c, ignoredPayload());  // already live: nothing to negotiate
    return true;
  }
  if (wanted < 1) {
    queueAnswer(c, 0);
    return true;
  }
  queueAnswer(c, wanted < liveVersion_ ? wanted : liveVersion_);
  c.live = true;
  return true;
}

void ChannelServer::answer(int connection, std::int32_t value) {
  auto it = connections_.find(connection);
  if (it == connections_.end() || !it->second.deferred) return;
  it->second.deferred = false;
  queueAnswer(it->second, value);
}

void ChannelServer::answerFramed(int connection, const std::string& payload) {
  auto it = connections_.find(connection);
  if (it == connections_.end() || !it->second.deferred || !it->second.live) return;
  it->second.deferred = false;
  queueFramed(it->second, payload.empty() ? ignoredPayload() : payload);
}

int ChannelServer::handlePending(const MessageHandler& handler) {
  if (listenFd_ < 0 || handling_) return 0;
  if (!polled_) {
    const timespec none{0, 0};
    pollAll(&none);
  }
  polled_ = false;
  if (listenReadable_) acceptAll();
  listenReadable_ = false;

  int handled = 0;
  handling_ = true;
  // One pass: every connection reads what it needs and has at most one
  // message handled, in turn.
  for (auto it = connections_.begin(); it != connections_.end() && listenFd_ >= 0; ++it) {
    const int id = it->first;
    Connection& c = it->second;
    if (c.closing) continue;
    if (!c.output.empty() && !flush(c)) {
      c.closing = true;
      continue;
    }
    if (c.noticeOwed && c.output.empty()) {
      c.noticeOwed = false;
      queueFramed(c, notice_);
    }
    if (c.readable && acceptsInput(c) && !readFrom(c)) c.closing = true;
    c.readable = false;
    if (!servable(c)) continue;

    Pending m = std::move(c.ready.front());
    c.ready.pop_front();
    splitNext(c);
    if (m.ignored) {
      if (c.live) {
        queueFramed(c, ignoredPayload());
      } else {
        queueAnswer(c, 0);
      }
      continue;
    }
    if (answerHandshake(c, m)) continue;

    const bool live = c.live;
    Reply reply;
    bool failed = false;
    try {
      if (handler) reply = handler(Message{id, live, m.text.c_str()});
    } catch (const std::exception& e) {
      std::fprintf(stderr, "link: command handler failed: %s\n", e.what());
      failed = true;
    } catch (...) {
      std::fprintf(stderr, "link: command handler failed\n");
      failed = true;
    }
    ++handled;
    if (listenFd_ < 0) break;  // closed by the handler
    // The map keeps its elements where they are, so `c` is still this connection.
    if (live && reply.deferred && !failed) {
      c.deferred = true;
    } else if (live) {
      queueFramed(c, failed || reply.payload.empty() ? ignoredPayload() : reply.payload);
    } else if (failed) {
      queueAnswer(c, 0);
    } else if (reply.deferred) {
      c.deferred = true;
    } else {
      queueAnswer(c, reply.value);
    }
  }
  handling_ = false;

  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.closing) {
      if (it->second.subscribed) --subscribers_;
      ::close(it->second.fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  // Said again only once well below the bound, so a peer that keeps the
  // server at it does not fill the log.
  if (refusing_ && connections_.size() <= maxConnections_ * 3 / 4) {
    std::fprintf(stderr, "link: %s: accepting connections again (%lu refused meanwhile)\n", address_.c_str(), refused_);
    refusing_ = false;
    refused_ = 0;
  }
  return handled;
}

void ChannelServer::subscribe(int connection, bool on) {
  auto it = connections_.find(connection);
  if (it == connections_.end() || !it->second.live || it->second.subscribed == on) return;
  it->second.subscribed = on;
  it->second.noticeOwed = false;
  subscribers_ += on ? 1 : -1;
}

void ChannelServer::notify(const std::string& payload) {
  if (subscribers_ == 0) return;
  notice_ = payload;
  for (auto& entry : connections_) {
    Connection& c = entry.second;
    if (!c.subscribed || c.closing) continue;
    if (c.output.empty()) {
      queueFramed(c, notice_);
    } else {
      c.noticeOwed = true;
    }
  }
}

int ChannelServer::handlePending(const Handler& handler) {
  return handlePending([&handler](const Message& m) {
    Reply r;
    if (!m.live) r.value = handler ? handler(m.text) : 0;  // live messages: answered `ignored`
    return r;
  });
}

}  // namespace corvena
