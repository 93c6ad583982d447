// The channel server's live side and its serving order, against servers in
// another process (or driven step by step in this one).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChannelTestSupport.h"
#include "link/Channel.h"
#include "link/Live.h"

namespace corvena {
namespace {

using channeltest::connectRaw;
using channeltest::sendRaw;

const char* const kClass = "HS_4535G";

class LiveChannelTest : public channeltest::RuntimeFolderTest {
 protected:
  void TearDown() override {
    for (pid_t child : children_) {
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
    RuntimeFolderTest::TearDown();
  }

  // Forks a server of kClass with live version `version`; `make` builds its
  // handler with access to the server. Returns once it listens.
  std::string startServer(int version, std::function<ChannelServer::MessageHandler(ChannelServer&)> make) {
    const pid_t child = channeltest::forkServer(kClass, [&](ChannelServer& server) {
      server.setLiveVersion(version);
      return make(server);
    });
    if (child < 0) return std::string();
    children_.push_back(child);
    return dir_ + "/" + kClass + ".sock";
  }

  std::vector<pid_t> children_;
};

int code(const char* text) {
  CommandValues v{};
  parseCommand(text, std::strlen(text) + 1, v);
  return toWireInteger(v[0]);
}

// Classic messages are answered with their code plus one; live ones with
// outcome 0 and a status whose frame number is the code.
ChannelServer::MessageHandler echoHandler(ChannelServer&) {
  return [](const ChannelServer::Message& m) {
    ChannelServer::Reply r;
    if (!m.live) {
      r.value = code(m.text) + 1;
      return r;
    }
    LiveAnswer a;
    a.hasStatus = true;
    a.status.frame = code(m.text);
    a.status.line2Count = 2;
    r.payload = formatLiveAnswer(a);
    return r;
  };
}

std::string message(const std::string& text) { return text + std::string(1, '\0'); }

// Reads exactly n bytes, waiting at most a generous time for each part; false
// on end of file or when nothing comes.
bool readExactly(int fd, char* out, std::size_t n, int timeoutMs = 10000) {
  std::size_t have = 0;
  while (have < n) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1) return false;
    ssize_t k = recv(fd, out + have, n - have, 0);
    if (k <= 0) return false;
    have += static_cast<std::size_t>(k);
  }
  return true;
}

bool readPlain(int fd, std::int32_t& value, int timeoutMs = 10000) {
  unsigned char b[4];
  if (!readExactly(fd, reinterpret_cast<char*>(b), 4, timeoutMs)) return false;
  value = static_cast<std::int32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24));
  return true;
}

bool readFramed(int fd, LiveAnswer& answer) {
  std::int32_t length = 0;
  if (!readPlain(fd, length) || length < 0 || length > 100000) return false;
  std::string payload(static_cast<std::size_t>(length), '\0');
  if (length > 0 && !readExactly(fd, &payload[0], payload.size())) return false;
  return parseLiveAnswer(payload.data(), payload.size(), answer);
}

// Nothing arrives on fd within a short look (used only where an answer would be a fault).
bool nothingPending(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 0;
}

CommandValues command(int c, double p1 = 0) {
  CommandValues v{};
  v[0] = c;
  v[1] = p1;
  return v;
}

TEST_F(LiveChannelTest, HandshakeAnswersAndWhatFollowsIt) {
  struct Case {
    const char* name;
    int served, wanted;
    std::int32_t answer;
    bool live;
  };
  const Case cases[] = {
      {"same version", 1, 1, 1, true},
      {"older client", 3, 2, 2, true},
      {"newer client", 2, 5, 2, true},
      {"version zero", 1, 0, 0, false},
      {"negative version", 1, -4, 0, false},
      {"classic server", 0, 1, 901, false},  // 900 is an ordinary message, answered by the handler
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string address = startServer(c.served, echoHandler);
    ASSERT_FALSE(address.empty());
    int fd = connectRaw(address);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendRaw(fd, message(liveHandshakeText(c.wanted))));
    std::int32_t answer = -1;
    ASSERT_TRUE(readPlain(fd, answer));
    EXPECT_EQ(answer, c.answer);
    ASSERT_TRUE(sendRaw(fd, message("103 0 0")));
    if (c.live) {
      LiveAnswer a;
      ASSERT_TRUE(readFramed(fd, a));
      EXPECT_EQ(a.outcome, Outcome::done);
      EXPECT_EQ(a.status.frame, 103);
    } else {
      ASSERT_TRUE(readPlain(fd, answer));
      EXPECT_EQ(answer, 104);
    }
    close(fd);
    kill(children_.back(), SIGKILL);
    waitpid(children_.back(), nullptr, 0);
    children_.pop_back();
  }
}

// The wanted version is a raw integer of the message: one past the 32-bit
// range wants more than any server speaks, so it gets the server's version.
TEST_F(LiveChannelTest, HandshakeVersionsPastThe32BitRange) {
  struct Case {
    const char* wanted;
    int served;
    std::int32_t answer;
    bool live;
  };
  const Case cases[] = {
      {"2147483647", 3, 3, true},           {"2147483648", 1, 1, true},   {"4294967297", 3, 3, true},
      {"99999999999999999999", 2, 2, true}, {"-2147483649", 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const std::string address = startServer(c.served, echoHandler);
    ASSERT_FALSE(address.empty());
    int fd = connectRaw(address);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendRaw(fd, message(std::string("900 ") + c.wanted + " 0 0 0 0 0 0 0 0 0 0 0")));
    std::int32_t answer = -1;
    ASSERT_TRUE(readPlain(fd, answer));
    EXPECT_EQ(answer, c.answer);
    ASSERT_TRUE(sendRaw(fd, message("103")));
    if (c.live) {
      LiveAnswer a;
      ASSERT_TRUE(readFramed(fd, a));
      EXPECT_EQ(a.status.frame, 103);
    } else {
      ASSERT_TRUE(readPlain(fd, answer));
      EXPECT_EQ(answer, 104);
    }
    close(fd);
    kill(children_.back(), SIGKILL);
    waitpid(children_.back(), nullptr, 0);
    children_.pop_back();
  }
}

// A client that sends many queries and reads nothing for a while is served
// only while its unsent answers stay below the output limit; once it reads,
// every answer comes, in order, none lost or doubled.
TEST_F(LiveChannelTest, ANonReadingClientLosesNothingOnceItReads) {
  const std::string address = startServer(1, echoHandler);
  ASSERT_FALSE(address.empty());
  int fd = connectRaw(address);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendRaw(fd, message(liveHandshakeText())));
  std::int32_t version = 0;
  ASSERT_TRUE(readPlain(fd, version));
  ASSERT_EQ(version, 1);
  constexpr int kCount = 5000;  // codes 1000 ... 5999: more than one read, more answers than the peer buffers
  std::string all;
  for (int k = 0; k < kCount; ++k) all += message(std::to_string(1000 + k));
  std::thread writer([&] { EXPECT_TRUE(sendRaw(fd, all)); });
  // The server stops once the answers back up; the socket's buffers hold
  // what it sent. Nothing is read until then.
  int pending = -1, before = -2;
  for (int tries = 0; tries < 500 && pending != before; ++tries) {
    before = pending;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ioctl(fd, FIONREAD, &pending);
  }
  for (int k = 0; k < kCount; ++k) {
    LiveAnswer a;
    ASSERT_TRUE(readFramed(fd, a)) << "answer " << k;
    ASSERT_EQ(a.status.frame, 1000 + k);
  }
  writer.join();
  EXPECT_TRUE(nothingPending(fd));
  close(fd);
}

TEST_F(LiveChannelTest, LiveClientOpensSendsAndFallsBack) {
  {
    const std::string address = startServer(1, echoHandler);
    ASSERT_FALSE(address.empty());
    LiveClient client;
    int version = -1;
    ASSERT_EQ(client.open(address, &version), Delivery::delivered);
    EXPECT_EQ(version, 1);
    EXPECT_TRUE(client.isOpen());
    for (int c : {103, 106, 214, 203}) {
      LiveAnswer a;
      ASSERT_EQ(client.send(command(c), a), Delivery::delivered);
      EXPECT_TRUE(a.hasStatus);
      EXPECT_EQ(a.status.frame, c);
    }
    // Classic senders on the same server keep their plain answers.
    std::int32_t answer = 0;
    EXPECT_EQ(deliver(kClass, "108", &answer), Delivery::delivered);
    EXPECT_EQ(answer, 109);

    kill(children_.back(), SIGKILL);
    waitpid(children_.back(), nullptr, 0);
    children_.pop_back();
    LiveAnswer a;
    EXPECT_EQ(client.send(command(103), a), Delivery::lost);
    EXPECT_FALSE(client.isOpen());
    EXPECT_EQ(client.send(command(103), a), Delivery::noSimulator);
    EXPECT_EQ(client.open(address, &version), Delivery::noSimulator);
  }
  const std::string address = startServer(0, echoHandler);
  ASSERT_FALSE(address.empty());
  LiveClient client;
  int version = -1;
  // 901 is no version this client asked for: the connection is not trusted.
  EXPECT_EQ(client.open(address, &version), Delivery::lost);
  EXPECT_FALSE(client.isOpen());
}

// A stopped server (SIGSTOP) still takes connections into its backlog but
// answers nothing: every exchange ends at its limit, reported as a time-out,
// and the connection is not reused once the server answers again.
TEST_F(LiveChannelTest, AStoppedServerCostsTheLimitAndNoMore) {
  const std::string address = startServer(1, echoHandler);
  ASSERT_FALSE(address.empty());
  const pid_t server = children_.back();
  using Clock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(300);
  auto within = [&](Clock::time_point start, double periods) {
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(s, 0.29 * periods);
    EXPECT_LT(s, 0.3 * periods + 2.0);
  };
  LiveClient open;
  open.setAnswerLimit(limit);
  int version = -1;
  ASSERT_EQ(open.open(address, &version), Delivery::delivered);
  std::int32_t answer = 0;
  ASSERT_EQ(deliver(kClass, "108", &answer, AnswerLimit{limit, nullptr}, nullptr), Delivery::delivered);

  ASSERT_EQ(kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{server};
  LiveAnswer a;
  auto start = Clock::now();
  EXPECT_EQ(open.send(command(103), a), Delivery::lost);
  EXPECT_TRUE(open.timedOut());
  EXPECT_FALSE(open.isOpen());
  within(start, 1);

  LiveClient fresh;
  fresh.setAnswerLimit(limit);
  start = Clock::now();
  EXPECT_EQ(fresh.open(address, &version), Delivery::lost);  // the handshake is never answered
  EXPECT_TRUE(fresh.timedOut());
  within(start, 1);

  bool timedOut = false;
  start = Clock::now();
  EXPECT_EQ(deliver(kClass, "108", &answer, AnswerLimit{limit, nullptr}, &timedOut), Delivery::lost);
  EXPECT_TRUE(timedOut);
  within(start, 1);

  // Waiting on while told to: three periods, then given up.
  int asked = 0;
  start = Clock::now();
  EXPECT_EQ(deliver(kClass, "108", &answer, AnswerLimit{limit, [&] { return ++asked < 3; }}, &timedOut),
            Delivery::lost);
  EXPECT_TRUE(timedOut);
  EXPECT_EQ(asked, 3);
  within(start, 3);

  ASSERT_EQ(kill(server, SIGCONT), 0);
  // Told to wait on, a delivery gets the answer once the server runs again.
  std::thread later([server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    kill(server, SIGCONT);
  });
  ASSERT_EQ(kill(server, SIGSTOP), 0);
  answer = 0;
  EXPECT_EQ(
      deliver(kClass, "106", &answer, AnswerLimit{std::chrono::milliseconds(100), [] { return true; }}, &timedOut),
      Delivery::delivered);
  later.join();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(answer, 107);
  ASSERT_EQ(fresh.open(address, &version), Delivery::delivered);
  EXPECT_FALSE(fresh.timedOut());
  ASSERT_EQ(fresh.send(command(203), a), Delivery::delivered);
  EXPECT_EQ(a.status.frame, 203);  // its own answer, not a late one of another connection
}

TEST_F(LiveChannelTest, AClassicServerIsToldApartByItsZeroAnswer) {
  const std::string address = startServer(
      0, [](ChannelServer&) { return [](const ChannelServer::Message&) { return ChannelServer::Reply{}; }; });
  ASSERT_FALSE(address.empty());
  LiveClient client;
  int version = -1;
  EXPECT_EQ(client.open(address, &version), Delivery::delivered);
  EXPECT_EQ(version, 0);
  EXPECT_FALSE(client.isOpen());
}

TEST_F(LiveChannelTest, LiveAnswersAreFramedAndPipelined) {
  const std::string address = startServer(1, [](ChannelServer&) {
    return [](const ChannelServer::Message& m) {
      ChannelServer::Reply r;
      const int c = code(m.text);
      if (c == 1) throw std::runtime_error("handler failure");
      if (c == 2) return r;  // empty payload
      LiveAnswer a;
      a.outcome = static_cast<Outcome>(c % 7);
      r.payload = formatLiveAnswer(a);
      return r;
    };
  });
  ASSERT_FALSE(address.empty());
  int fd = connectRaw(address);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendRaw(fd, message(liveHandshakeText())));
  std::int32_t version = 0;
  ASSERT_TRUE(readPlain(fd, version));
  ASSERT_EQ(version, 1);

  // One send carrying several messages, among them texts the server answers itself.
  std::string batch = message("215") + message("1") + message(std::string(600, '7')) + message("2") +
                      message(liveHandshakeText()) + message("217");
  ASSERT_TRUE(sendRaw(fd, batch));
  const Outcome expected[] = {Outcome::notOffered, Outcome::ignored, Outcome::ignored,
                              Outcome::ignored,    Outcome::ignored, Outcome::done};
  for (Outcome o : expected) {
    LiveAnswer a;
    ASSERT_TRUE(readFramed(fd, a));
    EXPECT_EQ(a.outcome, o);
  }
  // A text with no NUL: answered as soon as the buffer is full, even with no NUL to come yet.
  ASSERT_TRUE(sendRaw(fd, std::string(5000, '5')));
  LiveAnswer a;
  ASSERT_TRUE(readFramed(fd, a));
  EXPECT_EQ(a.outcome, Outcome::ignored);
  ASSERT_TRUE(sendRaw(fd, std::string(3000, '5') + message("") + message("214")));
  ASSERT_TRUE(readFramed(fd, a));
  EXPECT_EQ(a.outcome, Outcome::queueFull);  // 214's answer: none for the rest of the long text
  close(fd);
}

// Live messages 500/501 hold and release classic connections, 502 reports
// how many classic messages ran, 600 from a classic connection is
// deferred and 601 answers it with 42.
ChannelServer::MessageHandler controlHandler(ChannelServer& server) {
  auto classic = std::make_shared<int>(0);
  auto deferred = std::make_shared<int>(-1);
  return [&server, classic, deferred](const ChannelServer::Message& m) {
    ChannelServer::Reply r;
    const int c = code(m.text);
    if (!m.live) {
      ++*classic;
      if (c == 600) {
        *deferred = m.connection;
        r.deferred = true;
      }
      r.value = c;
      return r;
    }
    LiveAnswer a;
    a.hasStatus = true;
    a.status.line2Count = 2;
    if (c == 500) server.holdClassic(true);
    if (c == 501) server.holdClassic(false);
    if (c == 601) server.answer(*deferred, 42);
    a.status.frame = *classic;
    r.payload = formatLiveAnswer(a);
    return r;
  };
}

long liveQuery(LiveClient& client, int c) {
  LiveAnswer a;
  if (client.send(command(c), a) != Delivery::delivered) return -1;
  return a.status.frame;
}

TEST_F(LiveChannelTest, HeldClassicConnectionsWaitWhileLiveOnesAreServed) {
  const std::string address = startServer(1, controlHandler);
  ASSERT_FALSE(address.empty());
  LiveClient live;
  int version = 0;
  ASSERT_EQ(live.open(address, &version), Delivery::delivered);
  ASSERT_EQ(liveQuery(live, 500), 0);

  int classic = connectRaw(address);
  ASSERT_GE(classic, 0);
  ASSERT_TRUE(sendRaw(classic, message("108") + message("107")));
  // A client shaking hands meanwhile is answered.
  LiveClient second;
  ASSERT_EQ(second.open(address, &version), Delivery::delivered);
  EXPECT_EQ(version, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(liveQuery(second, 502), 0);
  EXPECT_TRUE(nothingPending(classic));

  EXPECT_EQ(liveQuery(live, 501), 0);
  std::int32_t answer = 0;
  ASSERT_TRUE(readPlain(classic, answer));
  EXPECT_EQ(answer, 108);
  ASSERT_TRUE(readPlain(classic, answer));
  EXPECT_EQ(answer, 107);
  EXPECT_EQ(liveQuery(live, 502), 2);
  close(classic);
}

TEST_F(LiveChannelTest, ADeferredAnswerComesWhenTheServerGivesItAndHoldsTheNextMessage) {
  const std::string address = startServer(1, controlHandler);
  ASSERT_FALSE(address.empty());
  int classic = connectRaw(address);
  ASSERT_GE(classic, 0);
  ASSERT_TRUE(sendRaw(classic, message("600") + message("103")));
  LiveClient live;
  int version = 0;
  ASSERT_EQ(live.open(address, &version), Delivery::delivered);
  // Once 600 has run, 103 stays behind it until the deferred answer is given.
  long ran = 0;
  for (int i = 0; i < 10000 && ran == 0; ++i) ran = liveQuery(live, 502);
  ASSERT_EQ(ran, 1);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(liveQuery(live, 502), 1);
  EXPECT_TRUE(nothingPending(classic));
  // Another classic sender is not held up by it.
  std::int32_t answer = 0;
  EXPECT_EQ(deliver(kClass, "106", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 106);

  EXPECT_EQ(liveQuery(live, 601), 2);
  ASSERT_TRUE(readPlain(classic, answer));
  EXPECT_EQ(answer, 42);
  ASSERT_TRUE(readPlain(classic, answer));
  EXPECT_EQ(answer, 103);
  close(classic);
}

// A server in this process, driven one pass at a time.
class DrivenServer {
 public:
  bool start() {
    std::string error;
    if (!server_.listen(kClass, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    return true;
  }
  // Runs passes until `count` messages ran or nothing comes for a long while.
  void runUntil(std::size_t count) {
    for (int idle = 0; seen.size() < count && idle < 200;) {
      if (!server_.wait(50)) {
        ++idle;
        continue;
      }
      server_.handlePending([this](const char* text) {
        seen.push_back(text);
        return 0;
      });
    }
  }
  ChannelServer& server() { return server_; }
  std::vector<std::string> seen;

 private:
  ChannelServer server_;
};

TEST_F(LiveChannelTest, ConnectionsAreServedInTurn) {
  DrivenServer server;
  ASSERT_TRUE(server.start());
  int busy = connectRaw(server.server().address());
  int other = connectRaw(server.server().address());
  ASSERT_GE(busy, 0);
  ASSERT_GE(other, 0);
  std::string backlog;
  for (int i = 0; i < 50; ++i) backlog += message("b");
  ASSERT_TRUE(sendRaw(busy, backlog));
  ASSERT_TRUE(sendRaw(other, message("o1") + message("o2")));
  server.runUntil(52);
  ASSERT_EQ(server.seen.size(), 52u);
  std::vector<std::size_t> at;
  for (std::size_t i = 0; i < server.seen.size(); ++i) {
    if (server.seen[i][0] == 'o') at.push_back(i);
  }
  // One message per connection per pass: the other's two are among the first four.
  ASSERT_EQ(at.size(), 2u);
  EXPECT_LE(at[0], 1u);
  EXPECT_LE(at[1], 3u);
  close(busy);
  close(other);
}

TEST_F(LiveChannelTest, ATextWithoutNulIsAnsweredOnceWhenTheBufferIsFull) {
  struct Case {
    const char* name;
    std::vector<std::string> parts;  // sent one after the other
  };
  const Case cases[] = {
      {"10 KB in one send", {std::string(10000, '1')}},
      {"508 bytes exactly", {std::string(508, '1')}},
      {"507 and more later", {std::string(507, '1'), std::string(400, '2')}},
      {"1 MB in pieces", {std::string(300000, '1'), std::string(700000, '2')}},
  };
  DrivenServer server;
  ASSERT_TRUE(server.start());
  std::atomic<bool> stop{false};
  std::thread loop([&] {
    while (!stop) {
      if (server.server().wait(20)) {
        server.server().handlePending([](const char* text) { return code(text) == 108 ? 8 : 1; });
      }
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = connectRaw(server.server().address());
    ASSERT_GE(fd, 0);
    std::thread sender([&] {
      for (const std::string& p : c.parts) sendRaw(fd, p);
    });
    // The answer comes with no NUL sent yet.
    std::int32_t answer = -1;
    EXPECT_TRUE(readPlain(fd, answer));
    EXPECT_EQ(answer, 0);
    sender.join();
    ASSERT_TRUE(sendRaw(fd, std::string("3", 1) + message("") + message("108")));
    ASSERT_TRUE(readPlain(fd, answer));
    EXPECT_EQ(answer, 8) << "a second answer for the long text";
    close(fd);
  }
  stop = true;
  loop.join();
}

TEST_F(LiveChannelTest, CloseRemovesTheSocketAndLockFiles) {
  struct stat st {};
  {
    ChannelServer first;
    ASSERT_TRUE(first.listen(kClass, nullptr));
    ASSERT_EQ(stat((dir_ + "/" + kClass + ".lock").c_str(), &st), 0);
    // A refused second server leaves both files in place.
    ChannelServer second;
    EXPECT_FALSE(second.listen(kClass, nullptr));
    second.close();
    EXPECT_EQ(stat((dir_ + "/" + kClass + ".lock").c_str(), &st), 0);
    EXPECT_EQ(stat((dir_ + "/" + kClass + ".sock").c_str(), &st), 0);
  }
  EXPECT_NE(stat((dir_ + "/" + kClass + ".lock").c_str(), &st), 0);
  EXPECT_NE(stat((dir_ + "/" + kClass + ".sock").c_str(), &st), 0);

  // A server that exits normally leaves nothing behind; the address is free again.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ChannelServer server;
    if (!server.listen(kClass, nullptr)) _exit(1);
    server.close();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(stat((dir_ + "/" + kClass + ".lock").c_str(), &st), 0);
  ChannelServer again;
  EXPECT_TRUE(again.listen(kClass, nullptr));
}

// Subscriptions as a simulator serves them: 901 P1 subscribes (1) or not (0)
// and is answered with the status of frame 901; 777 P1 publishes P1
// notifications, of frames 1, 2, 3 ... in turn, and is answered with the
// status of frame 777; other live messages as the echo handler does.
ChannelServer::MessageHandler notifyingHandler(ChannelServer& server) {
  auto published = std::make_shared<long>(0);
  return [&server, published](const ChannelServer::Message& m) {
    ChannelServer::Reply r;
    CommandValues v{};
    parseCommand(m.text, std::strlen(m.text) + 1, v);
    const int c = toWireInteger(v[0]);
    if (!m.live) {
      r.value = c + 1;
      return r;
    }
    if (c == kLiveSubscribeCode) server.subscribe(m.connection, toWireInteger(v[1]) == 1);
    for (int k = c == 777 ? toWireInteger(v[1]) : 0; k > 0; --k) {
      LiveStatus s;
      s.frame = ++*published;
      s.line2Count = 2;
      s.jointCount = 2;
      s.joints[0] = static_cast<double>(s.frame);
      server.notify(formatLiveNotification(s));
    }
    LiveAnswer a;
    a.hasStatus = true;
    a.status.frame = c;
    a.status.line2Count = 2;
    r.payload = formatLiveAnswer(a);
    return r;
  };
}

// The frames of the notifications that come, each within `wait`, until the
// one of frame `last` (0: until none comes).
std::vector<long> takeNotices(LiveClient& client, std::chrono::milliseconds wait, long last = 0) {
  std::vector<long> frames;
  LiveStatus s;
  while ((frames.empty() || frames.back() != last) && client.nextNotice(s, wait) == LiveClient::Notice::frame) {
    frames.push_back(s.frame);
    EXPECT_EQ(s.joints[0], static_cast<double>(s.frame));
  }
  return frames;
}

// A subscribed client gets every notification, in order, whether it comes
// while the client waits for an answer or while it does nothing; connections
// that did not subscribe (live or classic) get none, byte for byte as before.
TEST_F(LiveChannelTest, SubscribersGetEveryNotificationAndOthersNone) {
  const std::string address = startServer(1, notifyingHandler);
  ASSERT_FALSE(address.empty());
  LiveClient subscriber, other;
  int version = 0;
  ASSERT_EQ(subscriber.open(address, &version), Delivery::delivered);
  ASSERT_EQ(other.open(address, &version), Delivery::delivered);
  int raw = connectRaw(address);
  ASSERT_GE(raw, 0);
  ASSERT_TRUE(sendRaw(raw, message(liveHandshakeText())));
  std::int32_t plain = 0;
  ASSERT_TRUE(readPlain(raw, plain));

  LiveAnswer a;
  ASSERT_EQ(subscriber.subscribe(a), Delivery::delivered);
  EXPECT_EQ(a.outcome, Outcome::done);
  EXPECT_EQ(a.status.frame, 901);
  EXPECT_TRUE(takeNotices(subscriber, std::chrono::milliseconds(0)).empty());

  // Published while the subscriber waits for its own answer: kept for later.
  ASSERT_EQ(subscriber.send(command(777, 3), a), Delivery::delivered);
  EXPECT_EQ(a.status.frame, 777);
  EXPECT_TRUE(subscriber.noticeKept());
  // Published for another client's message: they come while it waits.
  ASSERT_EQ(other.send(command(777, 2), a), Delivery::delivered);
  ASSERT_TRUE(sendRaw(raw, message("777 1")));
  LiveAnswer rawAnswer;
  ASSERT_TRUE(readFramed(raw, rawAnswer));
  EXPECT_EQ(rawAnswer.status.frame, 777);
  EXPECT_EQ(takeNotices(subscriber, std::chrono::milliseconds(5000), 6), (std::vector<long>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(takeNotices(subscriber, std::chrono::milliseconds(0)).empty());
  EXPECT_FALSE(other.noticeKept());
  EXPECT_EQ(other.nextNotice(rawAnswer.status, std::chrono::milliseconds(0)), LiveClient::Notice::none);
  EXPECT_TRUE(nothingPending(raw));
  std::int32_t answer = 0;
  EXPECT_EQ(deliver(kClass, "108", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 109);

  // Unsubscribed: nothing more, and the connection answers as before.
  ASSERT_EQ(subscriber.unsubscribe(), Delivery::delivered);
  ASSERT_EQ(other.send(command(777, 2), a), Delivery::delivered);
  EXPECT_TRUE(takeNotices(subscriber, std::chrono::milliseconds(200)).empty());
  ASSERT_EQ(subscriber.send(command(103), a), Delivery::delivered);
  EXPECT_EQ(a.status.frame, 103);
  EXPECT_FALSE(subscriber.noticeKept());
  close(raw);
}

// A subscriber that reads nothing while far more is published than the
// socket holds costs the server one pending notification: once it reads, it
// gets what the socket held, in order, and then the newest, none twice.
// Other clients are served meanwhile.
TEST_F(LiveChannelTest, ASubscriberThatDoesNotReadGetsTheNewestOnceItDoes) {
  const std::string address = startServer(1, notifyingHandler);
  ASSERT_FALSE(address.empty());
  LiveClient subscriber, publisher;
  int version = 0;
  ASSERT_EQ(subscriber.open(address, &version), Delivery::delivered);
  ASSERT_EQ(publisher.open(address, &version), Delivery::delivered);
  LiveAnswer a;
  ASSERT_EQ(subscriber.subscribe(a), Delivery::delivered);
  constexpr int kPublished = 40000;  // several megabytes of notifications
  for (int k = 0; k < kPublished / 1000; ++k) {
    ASSERT_EQ(publisher.send(command(777, 1000), a), Delivery::delivered);
    ASSERT_EQ(a.status.frame, 777);
  }
  const std::vector<long> frames = takeNotices(subscriber, std::chrono::milliseconds(5000), kPublished);
  ASSERT_FALSE(frames.empty());
  EXPECT_LT(frames.size(), static_cast<std::size_t>(kPublished));
  EXPECT_EQ(frames.front(), 1);
  EXPECT_EQ(frames.back(), kPublished);
  for (std::size_t i = 1; i < frames.size(); ++i) ASSERT_LT(frames[i - 1], frames[i]) << i;
  EXPECT_TRUE(takeNotices(subscriber, std::chrono::milliseconds(100)).empty());
}

// Served in this process: a subscription ends with its connection, and only
// live connections subscribe.
TEST_F(LiveChannelTest, ASubscriptionEndsWithItsConnection) {
  ChannelServer server;
  ASSERT_TRUE(server.listen(kClass, nullptr));
  server.setLiveVersion(1);
  auto handler = [&server](const ChannelServer::Message& m) {
    server.subscribe(m.connection, true);
    ChannelServer::Reply r;
    r.payload = formatLiveAnswer(LiveAnswer{});
    return r;
  };
  // Passes until `done`, for a few seconds at most.
  auto passUntil = [&](auto done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      if (server.wait(50)) server.handlePending(handler);
    }
  };
  int classic = connectRaw(server.address());
  ASSERT_GE(classic, 0);
  ASSERT_TRUE(sendRaw(classic, message("901 1")));
  passUntil([&] { return !nothingPending(classic); });
  EXPECT_FALSE(server.hasSubscribers());
  std::int32_t plain = -1;
  ASSERT_TRUE(readPlain(classic, plain));
  EXPECT_EQ(plain, 0);

  int live = connectRaw(server.address());
  ASSERT_GE(live, 0);
  ASSERT_TRUE(sendRaw(live, message(liveHandshakeText()) + message("901 1")));
  passUntil([&] { return server.hasSubscribers(); });
  ASSERT_TRUE(server.hasSubscribers());
  ASSERT_TRUE(readPlain(live, plain));
  LiveAnswer a;
  ASSERT_TRUE(readFramed(live, a));
  server.notify(formatLiveNotification(LiveStatus{}));
  ASSERT_TRUE(readPlain(live, plain));
  EXPECT_GT(plain, 0);
  close(live);
  passUntil([&] { return !server.hasSubscribers(); });
  EXPECT_FALSE(server.hasSubscribers());
  server.notify(formatLiveNotification(LiveStatus{}));  // nobody left: nothing sent, nothing fails
  EXPECT_TRUE(nothingPending(classic));
  close(classic);
}

}  // namespace
}  // namespace corvena
