// The channel server in a real simulator under load: thousands of live
// clients that send queries and never read their answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvena/testsupport/Support.h"
#include "link/Live.h"

using namespace corvena;
using namespace corvena::testsupport;

namespace {

constexpr std::size_t kClients = 4000;

// Raises the descriptor limit of this process (and so of the simulator it
// starts) to room for `wanted` more; returns the number that fit.
std::size_t roomForDescriptors(std::size_t wanted) {
  rlimit r{};
  if (getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  const rlim_t want = static_cast<rlim_t>(wanted + 200);
  if (r.rlim_cur < want) {
    r.rlim_cur = r.rlim_max == RLIM_INFINITY ? want : std::min(want, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur > 200 ? std::min<std::size_t>(wanted, static_cast<std::size_t>(r.rlim_cur - 200)) : 0;
}

int connectTo(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Descriptors {
  std::vector<int> fds;
  ~Descriptors() { closeAll(); }
  void closeAll() {
    for (int fd : fds) close(fd);
    fds.clear();
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when the server closed the connection without an answer.
bool closedByPeer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 10000) != 1) return false;
  char c;
  const ssize_t n = recv(fd, &c, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// The simulator's memory stays bounded however many clients never read:
// each connection holds at most its output limit of answers, and past the
// connection bound new ones are refused with a line that says so.
TEST(ChannelLoad, ClientsThatNeverReadKeepTheSimulatorsMemoryBounded) {
  const std::size_t clients = roomForDescriptors(kClients);
  ASSERT_GE(clients, 1100u) << "the descriptor limit leaves too little room";
  TempDir tmp("corvena-channel-load");
  const std::string runtime = tmp.dir("run");
  Process simulator(programPath("CorvenaGUI_6Axes"), {"--headless"}, tmp.dir("a/b"), tmp.file("simulator"),
                    {{"CORVENA_RUNTIME_DIR", runtime}});
  const std::string socket = runtime + "/RV_3SD.sock";
  ASSERT_TRUE(waitFor([&] { return fileExists(socket) || !simulator.running(); })) << simulator.err();
  ASSERT_TRUE(simulator.running()) << simulator.err();
  const long before = residentKiB(simulator.pid());

  // Each client turns live and asks for the status again and again: 2048
  // queries in one go, about 500 KB of answers it never reads.
  std::string burst = liveHandshakeText() + std::string(1, '\0');
  while (burst.size() < 8192) burst += std::string("103") + std::string(1, '\0');
  Descriptors open;
  for (std::size_t k = 0; k < clients; ++k) {
    const int fd = connectTo(socket);
    ASSERT_GE(fd, 0) << "client " << k;
    open.fds.push_back(fd);
    const ssize_t sent = send(fd, burst.data(), burst.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // Past the bound the server may have closed the connection already.
    if (k < 1000) {
      ASSERT_EQ(sent, static_cast<ssize_t>(burst.size())) << "client " << k;
    }
  }
  // Until the simulator has done all it will with them: it is (nearly) idle
  // over a fifth of a second.
  long last = -1;
  EXPECT_TRUE(waitFor(
      [&] {
        const long now = cpuTicks(simulator.pid());
        const bool idle = last >= 0 && now - last <= 2;
        last = now;
        if (!idle) usleep(200000);
        return idle;
      },
      60))
      << "the simulator keeps working";
  const long after = residentKiB(simulator.pid());
  EXPECT_LT(after - before, 64 * 1024) << "from " << before << " KiB to " << after << " KiB with " << clients
                                       << " clients";
  EXPECT_TRUE(simulator.running()) << simulator.err();
  EXPECT_EQ(countLinesWith(simulator.err(), "refusing new connections: 1024 are open"), 1) << simulator.err();
  // The clients past the bound were closed at once.
  EXPECT_TRUE(closedByPeer(open.fds.back()));

  // Once they go, the simulator serves again and says so.
  open.closeAll();
  ASSERT_TRUE(waitFor([&] { return contains(simulator.err(), "accepting connections again"); }, 30)) << simulator.err();
  LiveClient client;
  int version = 0;
  ASSERT_EQ(client.open(socket, &version), Delivery::delivered);
  LiveAnswer a;
  CommandValues query{};
  query[0] = 103;
  EXPECT_EQ(client.send(query, a), Delivery::delivered);
  EXPECT_TRUE(a.hasStatus);
}

}  // namespace
