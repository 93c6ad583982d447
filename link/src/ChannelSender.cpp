#include "link/ChannelSender.h"

#include <atomic>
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
using detail::receiveAll;
using detail::sendAll;

const char* deliveryName(Delivery d) {
  switch (d) {
    case Delivery::delivered: return "delivered";
    case Delivery::noSimulator: return "no simulator";
    case Delivery::lost: return "lost";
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
  const std::string address = senderAddress(className);
  if (address.empty()) return Delivery::noSimulator;
  const Delivery d = deliverTo(address, text, answer);
  if (d != Delivery::delivered) addressCache.valid = false;  // check the directory again next time
  return d;
}

Delivery deliverTo(const std::string& address, const std::string& text, std::int32_t* answer) {
  const std::size_t length = std::strlen(text.c_str());  // up to the first NUL

  // After a fork the kept descriptor is a copy of the parent's: closing it is all we may do.
  const unsigned generation = currentGeneration();
  if (cached.fd >= 0 && (cached.generation != generation || cached.address != address)) cached.drop();
  bool sent = false;
  if (cached.fd >= 0) {
    // A kept connection whose server has gone fails at once, before anything
    // reached a simulator; then a fresh connection is tried.
    sent = sendAll(cached.fd, text.c_str(), length + 1);
    if (!sent) cached.drop();
  }
  if (!sent) {
    sockaddr_un addr{};
    if (!fillAddress(address, addr)) return Delivery::noSimulator;
    int fd = connectTo(addr);
    if (fd < 0) return Delivery::noSimulator;  // ENOENT, ECONNREFUSED and the rest alike
    cached.fd = fd;
    cached.generation = generation;
    cached.address = address;
    if (!sendAll(fd, text.c_str(), length + 1)) {
      cached.drop();
      return Delivery::lost;
    }
  }
  char bytes[detail::kInt32Size];
  if (!receiveAll(cached.fd, bytes, sizeof bytes)) {
    cached.drop();
    return Delivery::lost;
  }
  if (answer) *answer = detail::getInt32(bytes);
  return Delivery::delivered;
}

}  // namespace corvena
