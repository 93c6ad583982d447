#include "link/ChannelSender.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "LittleEndian.h"
#include "SocketIo.h"
#include "link/RuntimeFolder.h"

namespace corvena {

using detail::connectTo;
using detail::fillAddress;
using detail::sendAll;

const char* deliveryName(Delivery d) {
  switch (d) {
    case Delivery::delivered:
      return "delivered";
    case Delivery::noSimulator:
      return "no simulator";
    case Delivery::lost:
      return "lost";
  }
  return "unknown";
}

namespace {

// Bumped in a forked child: descriptors and checks kept by the parent are not ours.
std::atomic<unsigned> forkGeneration{0};
void afterFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }
unsigned currentGeneration() {
  static const bool registered = pthread_atfork(nullptr, nullptr, afterFork) == 0;
  (void)registered;
  return forkGeneration.load(std::memory_order_relaxed);
}

// The sender checks the runtime directory once, and again only when the
// variables naming it change, after a fork, or after a failed delivery.
struct AddressCache {
  bool valid = false;
  unsigned generation = 0;
  std::string own, xdg;
  bool hasOwn = false, hasXdg = false;
  std::string className, address;
};
thread_local AddressCache addressCache;

bool sameVariable(const char* value, bool had, const std::string& kept) {
  return value ? (had && kept == value) : !had;
}

std::string senderAddress(const std::string& className) {
  AddressCache& c = addressCache;
  const char* own = std::getenv("CORVENA_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const unsigned generation = currentGeneration();
  if (c.valid && c.generation == generation && c.className == className && sameVariable(own, c.hasOwn, c.own) &&
      sameVariable(xdg, c.hasXdg, c.xdg)) {
    return c.address;
  }
  c.valid = false;
  std::string address = channelAddress(className);
  if (address.empty()) return address;
  c.hasOwn = own != nullptr;
  c.own = own ? own : "";
  c.hasXdg = xdg != nullptr;
  c.xdg = xdg ? xdg : "";
  c.className = className;
  c.address = address;
  c.generation = generation;
  c.valid = true;
  return address;
}

// Each thread keeps its connection to the last address it used, so a call
// costs one send and one receive; a fresh connection is made after a failure,
// a fork, or for another address.
struct CachedConnection {
  int fd = -1;
  unsigned generation = 0;
  std::string address;
  ~CachedConnection() { drop(); }
  void drop() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    address.clear();
  }
};
thread_local CachedConnection cached;

}  // namespace

Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer) {
  return deliver(className, text, answer, AnswerLimit{}, nullptr);
}

namespace {
Delivery deliverWithin(const std::string& address, const std::string& text, std::int32_t* answer,
                       const AnswerLimit& limit, bool* timedOut);
}  // namespace

Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer, const AnswerLimit& limit,
                 bool* timedOut) {
  if (timedOut) *timedOut = false;
  const std::string address = senderAddress(className);
  if (address.empty()) return Delivery::noSimulator;
  const Delivery d = deliverWithin(address, text, answer, limit, timedOut);
  if (d != Delivery::delivered) addressCache.valid = false;  // check the directory again next time
  return d;
}

Delivery deliverTo(const std::string& address, const std::string& text, std::int32_t* answer) {
  return deliverWithin(address, text, answer, AnswerLimit{}, nullptr);
}

namespace {
Delivery deliverWithin(const std::string& address, const std::string& text, std::int32_t* answer,
                       const AnswerLimit& limit, bool* timedOut) {
  const auto period = limit.period;
  const auto gaveUp = [&](detail::Waited w) {
    cached.drop();
    if (timedOut) *timedOut = w == detail::Waited::timedOut;
    return Delivery::lost;
  };
  const std::size_t length = std::strlen(text.c_str());  // up to the first NUL

  // After a fork the kept descriptor is a copy of the parent's: closing it is all we may do.
  const unsigned generation = currentGeneration();
  if (cached.fd >= 0 && (cached.generation != generation || cached.address != address)) cached.drop();
  bool sent = false;
  if (cached.fd >= 0) {
    // A kept connection whose server has gone fails at once, before anything
    // reached a simulator; then a fresh connection is tried.
    const detail::Waited w = detail::sendAllBy(cached.fd, text.c_str(), length + 1, detail::deadlineAfter(period));
    if (w == detail::Waited::timedOut) return gaveUp(w);
    sent = w == detail::Waited::done;
    if (!sent) cached.drop();
  }
  if (!sent) {
    sockaddr_un addr{};
    if (!fillAddress(address, addr)) return Delivery::noSimulator;
    detail::Waited how = detail::Waited::failed;
    int fd = detail::connectBy(addr, detail::deadlineAfter(period), how);
    if (fd < 0) {
      // ENOENT, ECONNREFUSED and the rest alike; a listener that takes no
      // connection is a simulator that does not answer.
      return how == detail::Waited::timedOut ? gaveUp(how) : Delivery::noSimulator;
    }
    cached.fd = fd;
    cached.generation = generation;
    cached.address = address;
    const detail::Waited w = detail::sendAllBy(fd, text.c_str(), length + 1, detail::deadlineAfter(period));
    if (w != detail::Waited::done) return gaveUp(w);
  }
  char bytes[detail::kInt32Size];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const detail::Waited w = detail::waitFor(cached.fd, POLLIN, detail::deadlineAfter(period));
    if (w == detail::Waited::timedOut && limit.keepWaiting && limit.keepWaiting()) continue;
    if (w != detail::Waited::done) return gaveUp(w);
    const ssize_t k = ::recv(cached.fd, bytes + got, sizeof bytes - got, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return gaveUp(detail::Waited::failed);
    got += static_cast<std::size_t>(k);
  }
  if (answer) *answer = detail::getInt32(bytes);
  return Delivery::delivered;
}
}  // namespace

}  // namespace corvena
