// Unix stream socket calls shared by the channel's sender and the live client.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>

namespace corvena::detail {

// False when `path` does not fit a socket address.
inline bool fillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// A connected blocking socket, -1 when nobody listens there.
inline int connectTo(const sockaddr_un& addr) {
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

inline bool sendAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// False on end of file or an error before all n bytes came.
inline bool receiveAll(int fd, char* p, std::size_t n) {
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

// Time-limited forms: a deadline on the steady clock; `noDeadline` waits as
// the plain forms do.
using Clock = std::chrono::steady_clock;
constexpr Clock::time_point noDeadline = Clock::time_point::max();

inline Clock::time_point deadlineAfter(std::chrono::milliseconds limit) {
  return limit.count() > 0 ? Clock::now() + limit : noDeadline;
}

enum class Waited { done, failed, timedOut };

// Waits until `fd` is readable (or writable), at most until `deadline`.
inline Waited waitFor(int fd, short events, Clock::time_point deadline) {
  if (deadline == noDeadline) return Waited::done;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Waited::timedOut;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, left > 60000 ? 60000 : static_cast<int>(left) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Waited::failed;
    if (r > 0) return Waited::done;
  }
}

// A connected blocking socket; a listener that does not take the connection
// (its backlog full: the server does not accept) before `deadline` is
// `timedOut`, nobody listening `failed`.
inline int connectBy(const sockaddr_un& addr, Clock::time_point deadline, Waited& how) {
  how = Waited::failed;
  if (deadline == noDeadline) {
    const int fd = connectTo(addr);
    if (fd >= 0) how = Waited::done;
    return fd;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  for (;;) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      ::close(fd);
      return -1;
    }
    if (Clock::now() >= deadline) {
      ::close(fd);
      how = Waited::timedOut;
      return -1;
    }
    ::usleep(2000);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  how = Waited::done;
  return fd;
}

// receiveAll, giving up at `deadline`.
inline Waited receiveAllBy(int fd, char* p, std::size_t n, Clock::time_point deadline) {
  while (n > 0) {
    const Waited w = waitFor(fd, POLLIN, deadline);
    if (w != Waited::done) return w;
    ssize_t k = ::recv(fd, p, n, deadline == noDeadline ? 0 : MSG_DONTWAIT);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return Waited::failed;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return Waited::done;
}

// sendAll, giving up at `deadline` (a server that stopped reading fills the
// socket's buffer).
inline Waited sendAllBy(int fd, const char* p, std::size_t n, Clock::time_point deadline) {
  if (deadline == noDeadline) return sendAll(fd, p, n) ? Waited::done : Waited::failed;
  while (n > 0) {
    const Waited w = waitFor(fd, POLLOUT, deadline);
    if (w != Waited::done) return w;
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (k <= 0) return Waited::failed;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return Waited::done;
}

}  // namespace corvena::detail
