/*
 * Carries NUL-terminated text messages over a Unix-domain stream socket and brings a 4-byte answer
 * back for each. The sending half blocks and keeps one connection per thread; the serving half
 * never blocks on a peer and works in passes. After a successful listen(), the owner alternates
 * wait() and handlePending(), which accepts peers, flushes old answers, reads and splits input,
 * runs the handler and finally drops dead connections. Both halves derive the socket path from the
 * same runtime folder, whose ownership and mode are checked on each lookup.
 */
#include "link/Channel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "link/CommandMessage.h"

namespace corvena {

namespace {

constexpr std::size_t kReadChunk = 4096;
// The limit is tested before each read, so one call can take up to 65535 + 4096 = 69631 bytes.
constexpr std::size_t kReadLimitPerCall = 64 * 1024;  // per connection and call, so one peer cannot starve the loop
constexpr std::size_t kOutputLimit = 4096;           // stop reading a peer that does not take its answers

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A path that would not fit with its NUL is refused rather than cut, since a shortened path would
// name a different socket.
bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// One send may take only part of the data, so the rest is sent in further rounds. MSG_NOSIGNAL
// turns a vanished peer into an error return instead of a SIGPIPE that would end the process.
// After false, part of the data may already have gone out.
bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Shifting an unsigned copy gives the same byte order on any host: -2 becomes FE FF FF FF, lowest
// byte first.
void encodeAnswer(std::int32_t value, char out[4]) {
  const std::uint32_t u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xffu);
}

// The name becomes one path component, so a slash or a NUL would change which file is meant.
bool validClassName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

}  // namespace

// A variable that is set but empty counts as unset. The folder is checked even when it already
// existed, and an empty result means it must not be used.
std::string runtimeDirectory(std::string* error) {
  std::string dir;
  const char* own = std::getenv("CORVENA_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (own && *own) {
    dir = own;
  } else if (xdg && *xdg) {
    dir = std::string(xdg) + "/corvena";
  } else {
    dir = "/tmp/corvena-" + std::to_string(static_cast<unsigned long>(geteuid()));
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  struct stat st {};
  // lstat looks at a symbolic link itself, so a link in place of the folder fails the directory
  // test below. Trailing slashes were removed first because with one the link would be followed.
  if (::lstat(dir.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      setError(error, "cannot examine the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
    // EEXIST is accepted because another process may have created the folder since the lstat; the
    // second lstat then lets the checks below judge it. Only the last path component is created,
    // so a missing parent is an error.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
      setError(error, "cannot create the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
    if (::lstat(dir.c_str(), &st) != 0) {
      setError(error, "cannot examine the runtime directory " + dir + ": " + std::strerror(errno));
      return std::string();
    }
  }
  if (!S_ISDIR(st.st_mode)) {
    setError(error, "the runtime directory " + dir + " is not a directory");
    return std::string();
  }
  if (st.st_uid != geteuid()) {
    setError(error, "the runtime directory " + dir + " belongs to another user");
    return std::string();
  }
  // The mask keeps the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
  // refused.
  if ((st.st_mode & 077) != 0) {
    setError(error, "the runtime directory " + dir + " is open to other users (it must have mode 0700)");
    return std::string();
  }
  return dir;
}

std::string channelAddress(const std::string& className) {
  if (!validClassName(className)) return std::string();
  const std::string dir = runtimeDirectory();
  if (dir.empty()) return std::string();
  return dir + "/" + className + ".sock";
}

const char* deliveryName(Delivery d) {
  switch (d) {
    case Delivery::delivered: return "delivered";
    case Delivery::noSimulator: return "no simulator";
    case Delivery::lost: return "lost";
  }
  return "unknown";
}

// An invalid name or an unusable runtime folder is also reported as noSimulator; the detailed
// reason is not passed on.
Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer) {
  const std::string address = channelAddress(className);
  if (address.empty()) return Delivery::noSimulator;
  return deliverTo(address, text, answer);
}

namespace {

// Each thread keeps its connection to the last address it used, so a call
// costs one send and one receive; a fresh connection is made after a failure,
// a fork, or for another address.
struct CachedConnection {
  int fd = -1;
  // The process that made the connection; deliverTo() compares it with getpid() to notice a fork.
  pid_t pid = 0;
  std::string address;
  ~CachedConnection() { drop(); }
  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    address.clear();
  }
};
// Being per thread, the connection needs no lock, and two threads cannot take each other's
// answers.
thread_local CachedConnection cached;

int connectTo(const sockaddr_un& addr) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Tries the kept connection first, then at most one fresh one, and reads exactly one answer. The
// bytes sent include the NUL that ends the message: a text of "ab", NUL, "cd" goes out as 3 bytes.
Delivery deliverTo(const std::string& address, const std::string& text, std::int32_t* answer) {
  sockaddr_un addr{};
  if (!fillAddress(address, addr)) return Delivery::noSimulator;
  const std::size_t length = std::strlen(text.c_str());  // up to the first NUL

  // After a fork the kept descriptor is a copy of the parent's: closing it is all we may do.
  if (cached.fd >= 0 && (cached.pid != getpid() || cached.address != address)) cached.drop();
  bool sent = false;
  if (cached.fd >= 0) {
    // A kept connection whose server has gone fails at once, before anything
    // reached a simulator; then a fresh connection is tried.
    sent = sendAll(cached.fd, text.c_str(), length + 1);
    if (!sent) cached.drop();
  }
  if (!sent) {
    int fd = connectTo(addr);
    if (fd < 0) return Delivery::noSimulator;  // ENOENT, ECONNREFUSED and the rest alike
    // The descriptor is stored before sending so that drop() closes it on failure.
    cached.fd = fd;
    cached.pid = getpid();
    cached.address = address;
    if (!sendAll(fd, text.c_str(), length + 1)) {
      cached.drop();
      return Delivery::lost;
    }
  }
  unsigned char bytes[4];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    ssize_t k = ::recv(cached.fd, bytes + have, sizeof bytes - have, 0);
    if (k < 0 && errno == EINTR) continue;
    // Zero means the server closed the connection. The message is not sent again here, because the
    // handler may already have run it and a motion command must not run twice.
    if (k <= 0) {
      cached.drop();
      return Delivery::lost;
    }
    have += static_cast<std::size_t>(k);
  }
  // The bytes are unsigned so that values above 7F do not spread their sign into the higher bits:
  // 2C 01 00 00 gives 300.
  const std::uint32_t u = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                          (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
  if (answer) *answer = static_cast<std::int32_t>(u);
  return Delivery::delivered;
}

ChannelServer::~ChannelServer() { close(); }

// Takes the lock, then binds, then listens, and fills the members only once all of that has
// succeeded. Each failure path closes what was opened so far and leaves the server closed.
bool ChannelServer::listen(const std::string& className, std::string* error) {
  close();
  if (!validClassName(className)) {
    setError(error, "invalid channel name \"" + className + "\"");
    return false;
  }
  std::string dirError;
  const std::string dir = runtimeDirectory(&dirError);
  if (dir.empty()) {
    setError(error, dirError);
    return false;
  }
  const std::string address = dir + "/" + className + ".sock";
  sockaddr_un addr{};
  if (!fillAddress(address, addr)) {
    setError(error, "the channel address " + address + " is too long for a local socket");
    return false;
  }

  // The lock decides between servers starting at the same moment; the
  // connection test below catches a live server that holds no lock.
  const std::string lockPath = dir + "/" + className + ".lock";
  // Close-on-exec matters here: a flock belongs to the open file, so a program started by this
  // process would otherwise keep the lock alive. O_NOFOLLOW refuses a symbolic link at this path.
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd < 0) {
    setError(error, "cannot open " + lockPath + ": " + std::strerror(errno));
    return false;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close() may overwrite errno before it is examined.
    const int e = errno;
    ::close(lockFd);
    if (e == EWOULDBLOCK) {
      setError(error, "another simulator already serves " + address);
    } else {
      setError(error, "cannot lock " + lockPath + ": " + std::strerror(e));
    }
    return false;
  }

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setError(error, std::string("cannot create a socket: ") + std::strerror(errno));
    ::close(lockFd);
    return false;
  }
  // EADDRINUSE means only that something exists at the path, not that a server is behind it, so
  // the branch below finds out which.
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
      // From here on the flag just means "give up"; it shares the cleanup below with the case of a
      // live server.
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
  // The device and inode identify the socket file made here, so that close() can tell it from a
  // later one at the same path.
  struct stat st {};
  if (::lstat(address.c_str(), &st) == 0) {
    socketDev_ = static_cast<unsigned long long>(st.st_dev);
    socketIno_ = static_cast<unsigned long long>(st.st_ino);
  }
  listenFd_ = fd;
  lockFd_ = lockFd;
  address_ = address;
  return true;
}

// May be called repeatedly, and from within a handler; handlePending() notices through listenFd_.
// The socket file is removed only if it is still this server's own, and the lock is released last,
// so a server waiting to take over does not meet a removal in progress.
void ChannelServer::close() {
  for (auto& entry : connections_) ::close(entry.first);
  connections_.clear();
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
    ::close(lockFd_);
    lockFd_ = -1;
  }
  address_.clear();
  socketDev_ = socketIno_ = 0;
}

bool ChannelServer::wait(int timeoutMs) {
  if (listenFd_ < 0) return false;
  std::vector<pollfd> fds;
  fds.reserve(connections_.size() + 1);
  fds.push_back(pollfd{listenFd_, POLLIN, 0});
  for (const auto& entry : connections_) {
    const Connection& c = entry.second;
    if (c.closing) return true;  // handlePending has something to drop
    short events = 0;
    // A peer with too many untaken answers is not polled for input; its unread bytes would
    // otherwise make every poll return at once without being consumed.
    if (c.output.size() < kOutputLimit) events |= POLLIN;
    if (!c.output.empty()) events |= POLLOUT;
    fds.push_back(pollfd{entry.first, events, 0});
  }
  int n = ::poll(fds.data(), fds.size(), timeoutMs < 0 ? -1 : timeoutMs);
  // An interrupted poll also gives false, so the wait can end before its timeout.
  return n > 0;
}

void ChannelServer::acceptAll() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // EAGAIN, or out of descriptors: try again at the next call
    }
    // The kernel supplies these credentials, so the peer cannot choose what they say.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred ||
        cred.uid != geteuid()) {
      ::close(fd);  // only our own user may drive the simulator
      continue;
    }
    connections_[fd] = Connection{};
  }
}

// Splits the stream at NULs into c.ready; a partial message stays in c.buffer, or as c.overflow,
// until the next call. True means the connection is still usable, false that it ended, though
// messages completed before the end remain in c.ready.
bool ChannelServer::readFrom(int fd, Connection& c) {
  char chunk[kReadChunk];
  std::size_t total = 0;
  while (total < kReadLimitPerCall) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;  // end of file or reset
    total += static_cast<std::size_t>(n);
    const char* p = chunk;
    const char* end = chunk + n;
    while (p < end) {
      const char* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
      if (c.overflow) {
        if (nul == nullptr) {
          p = end;
        } else {
          c.overflow = false;
          // An oversized message still queues one entry, so its sender gets exactly one answer and
          // later answers stay matched to their messages.
          c.ready.push_back(Message{std::string(), true});
          p = nul + 1;
        }
        continue;
      }
      const char* segmentEnd = nul ? nul : end;
      const std::size_t length = static_cast<std::size_t>(segmentEnd - p);
      // With a limit of 508, 500 bytes held plus 7 new ones make 507 and fit; 8 new ones make 508
      // and leave no room for the NUL.
      if (c.buffer.size() + length >= kReceiveBufferSize) {
        // The text does not fit the receiving buffer with its NUL.
        c.buffer.clear();
        if (nul) {
          c.ready.push_back(Message{std::string(), true});
          p = nul + 1;
        } else {
          c.overflow = true;
          p = end;
        }
        continue;
      }
      c.buffer.append(p, length);
      if (nul) {
        c.ready.push_back(Message{std::move(c.buffer), false});
        c.buffer.clear();
        p = nul + 1;
      } else {
        p = end;
      }
    }
  }
  return true;
}

// True means only that the connection has not failed; output may remain when the peer's side is
// full, and goes out on a later pass.
bool ChannelServer::flush(int fd, Connection& c) {
  while (!c.output.empty()) {
    ssize_t n = ::send(fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    c.output.erase(0, static_cast<std::size_t>(n));
  }
  return true;
}

int ChannelServer::handlePending(const Handler& handler) {
  // A handler that calls back into this method gets 0, so passes never nest.
  if (listenFd_ < 0 || handling_) return 0;
  acceptAll();

  // Messages are collected before any runs, so no iteration over connections_ is under way when a
  // handler calls close().
  std::vector<std::pair<int, Message>> work;
  for (auto& entry : connections_) {
    Connection& c = entry.second;
    if (c.closing) continue;
    if (!flush(entry.first, c)) {
      c.closing = true;
      continue;
    }
    // Flushing came first, so a peer that has just drained its answers is read in this same pass.
    // A connection marked closing here still has its complete messages handled below.
    if (c.output.size() < kOutputLimit && !readFrom(entry.first, c)) c.closing = true;
    for (Message& m : c.ready) work.emplace_back(entry.first, std::move(m));
    c.ready.clear();
  }

  int handled = 0;
  handling_ = true;
  for (auto& item : work) {
    std::int32_t answer = 0;
    if (!item.second.ignored) {
      // An exception becomes the answer 0, since a sender without a time limit would otherwise
      // wait on; it also must not skip resetting handling_.
      try {
        answer = handler ? handler(item.second.text.c_str()) : 0;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "link: command handler failed: %s\n", e.what());
        answer = 0;
      } catch (...) {
        std::fprintf(stderr, "link: command handler failed\n");
        answer = 0;
      }
      ++handled;
    }
    if (listenFd_ < 0) break;  // closed by the handler
    // Looked up again by descriptor because the handler may have changed the map.
    auto it = connections_.find(item.first);
    if (it == connections_.end()) continue;
    char bytes[4];
    encodeAnswer(answer, bytes);
    it->second.output.append(bytes, sizeof bytes);
    // Only marked here; the sweep below closes the descriptor, so its number cannot be given to a
    // new peer while items of this pass still refer to it.
    if (!flush(it->first, it->second)) it->second.closing = true;
  }
  handling_ = false;

  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.closing) {
      ::close(it->first);
      // erase() returns the next valid iterator, which is why the loop advances by hand.
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  return handled;
}

}  // namespace corvena
