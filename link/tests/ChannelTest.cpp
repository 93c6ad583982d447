/*
 * Exercises the channel end to end over real Unix sockets, with deliver or a raw connection on one
 * side and ChannelServer on the other, and checks the runtime folder both depend on. ServerThread
 * runs the server loop on a thread of the test process; forkServer puts it in a child for the
 * cases where the server must die by a signal. A message is a text ended by NUL, and its answer is
 * four bytes, collected by readAnswer. Handlers run on the server's thread, so what they share
 * with a test is atomic, guarded by a mutex, or read only after an answer has come back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ChannelTestSupport.h"
#include "link/Channel.h"

namespace corvena {
namespace {

using channeltest::connectRaw;
using channeltest::sendRaw;

const char* const kClass = "RV_3SD";

// Each test gets its own runtime directory.
class ChannelTest : public channeltest::RuntimeFolderTest {};

// Runs a server loop on its own thread until destroyed.
class ServerThread {
 public:
  explicit ServerThread(ChannelServer::Handler handler) : handler_(std::move(handler)) {}
  // Listening happens on the caller's thread before the loop starts, so a client may connect as
  // soon as this returns true. On failure it records the test failure itself and starts no thread.
  bool start(const char* className = kClass) {
    std::string error;
    if (!server_.listen(className, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    thread_ = std::thread([this] {
      while (!stop_) {
        // The short wait lets the loop look at stop_ again even when no client comes; without that
        // the destructor's join could hang.
        if (server_.wait(20)) server_.handlePending(handler_);
      }
    });
    return true;
  }
  // Joins before any member is destroyed, because the loop uses handler_, server_ and stop_. The
  // joinable check covers an object whose start failed or was never called.
  ~ServerThread() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ChannelServer& server() { return server_; }

 private:
  ChannelServer::Handler handler_;
  ChannelServer server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// Forks a process that serves kClass with `handler` until it is killed;
// returns its pid once it listens, -1 when it could not start.
pid_t forkServer(ChannelServer::Handler handler) {
  // The factory is handed the server but has no use for it, and returns the same handler whatever
  // it gets.
  return channeltest::forkServer(kClass, [&](ChannelServer&) { return handler; });
}

// Reads one 4-byte answer; false on end of file.
bool readAnswer(int fd, unsigned char out[4]) {
  // A stream socket may hand over the four bytes in pieces, so they are added up. An error ends
  // the read like end of file does, and may leave out partly filled.
  std::size_t have = 0;
  while (have < 4) {
    ssize_t n = recv(fd, out + have, 4 - have, 0);
    if (n <= 0) return false;
    have += static_cast<std::size_t>(n);
  }
  return true;
}

TEST_F(ChannelTest, DeliversTheTextAndReturnsTheAnswer) {
  std::mutex m;
  std::vector<std::string> seen;
  ServerThread server([&](const char* text) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(text);
    // The first message is answered with 0 and later ones with -2, so both a zero and a negative
    // answer make the trip.
    return static_cast<std::int32_t>(seen.size() == 1 ? 0 : -2);
  });
  ASSERT_TRUE(server.start());
  EXPECT_EQ(server.server().address(), dir_ + "/RV_3SD.sock");
  EXPECT_EQ(channelAddress(kClass), dir_ + "/RV_3SD.sock");

  // Starts at a value the handler never returns, so the 0 checked below must have come from the
  // server.
  std::int32_t answer = 77;
  EXPECT_EQ(deliver(kClass, "108 0 0 0 0 0 0 0 0 0 0 0 0", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(deliver(kClass, "107", &answer), Delivery::delivered);
  EXPECT_EQ(answer, -2);
  // An embedded NUL ends the text: one message, never two.
  EXPECT_EQ(deliver(kClass,
                    std::string("101\0"
                                "219",
                                7),
                    &answer),
            Delivery::delivered);

  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(seen, (std::vector<std::string>{"108 0 0 0 0 0 0 0 0 0 0 0 0", "107", "101"}));
}

TEST_F(ChannelTest, AnswersAreLittleEndianAndOneConnectionCarriesSeveralMessages) {
  // The text itself picks the answer: 16909060 is 0x01020304, so its bytes arrive as 04 03 02 01,
  // and -2 is 0xfffffffe, arriving as fe ff ff ff.
  ServerThread server([](const char* text) { return static_cast<std::int32_t>(std::atoi(text)); });
  ASSERT_TRUE(server.start());
  int fd = connectRaw(server.server().address());
  ASSERT_GE(fd, 0);
  // Both messages go out in one send, before any answer is read. The literal is split after \0
  // because the digits that follow would otherwise join the octal escape; 3 + 9 bytes make 12.
  ASSERT_TRUE(sendRaw(fd, std::string("-2\0"
                                      "16909060\0",
                                      12)));
  unsigned char a[4], b[4];
  ASSERT_TRUE(readAnswer(fd, a));
  ASSERT_TRUE(readAnswer(fd, b));
  EXPECT_EQ(std::vector<int>(a, a + 4), (std::vector<int>{0xfe, 0xff, 0xff, 0xff}));
  EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{0x04, 0x03, 0x02, 0x01}));
  close(fd);
}

TEST_F(ChannelTest, SenderStaysBlockedUntilTheHandlerHasReturned) {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  ServerThread server([&](const char*) {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return 5;
  });
  ASSERT_TRUE(server.start());

  std::atomic<bool> returned{false};
  std::int32_t answer = 0;
  // Starts as lost so that the final check proves deliver set it. Like answer, it is written by
  // the sender thread and read here only after the join.
  Delivery result = Delivery::lost;
  std::thread sender([&] {
    result = deliver(kClass, "214 3000", &answer);
    returned = true;
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // Waits until the handler is surely running; checking returned earlier could pass merely
    // because the message had not arrived yet.
    cv.wait(lock, [&] { return entered; });
  }
  // The handler is still running: whatever the scheduling, the sender must not be back.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load());
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the handler cannot test the flag, miss the notification and then
    // sleep for good.
    release = true;
  }
  cv.notify_all();
  sender.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(result, Delivery::delivered);
  EXPECT_EQ(answer, 5);
}

TEST_F(ChannelTest, ConcurrentSendersAreServedOneAfterTheOther) {
  std::atomic<int> active{0}, most{0}, calls{0};
  ServerThread server([&](const char*) {
    int now = ++active;
    int seen = most.load();
    // Raises the recorded maximum to now. A failed exchange reloads seen, so the loop ends once
    // now is stored or another call has stored at least as much.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // widens the window for an overlap
    ++calls;
    --active;
    return 0;
  });
  ASSERT_TRUE(server.start());
  std::vector<std::thread> senders;
  std::atomic<int> delivered{0};
  for (int s = 0; s < 4; ++s) {
    senders.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (deliver(kClass, "103") == Delivery::delivered) ++delivered;
      }
    });
  }
  for (auto& t : senders) t.join();
  // Four senders with ten messages each give 40 deliveries and 40 handler calls, none lost or run
  // twice; a maximum of 1 active call shows that no two overlapped.
  EXPECT_EQ(delivered.load(), 40);
  EXPECT_EQ(calls.load(), 40);
  EXPECT_EQ(most.load(), 1);
}

TEST_F(ChannelTest, ASenderFollowsARestartedServer) {
  std::atomic<int> calls{0};
  // One counter serves both servers, so an answer tells how many messages have been run in total,
  // whichever server ran them.
  auto handler = [&](const char*) { return ++calls; };
  {
    ServerThread first(handler);
    ASSERT_TRUE(first.start());
    EXPECT_EQ(deliver(kClass, "108"), Delivery::delivered);
  }
  // The first server is gone with its scope, while the sender may still hold a connection to it.
  EXPECT_EQ(deliver(kClass, "108"), Delivery::noSimulator);
  {
    ServerThread second(handler);
    ASSERT_TRUE(second.start());
    std::int32_t answer = 0;
    EXPECT_EQ(deliver(kClass, "108", &answer), Delivery::delivered);
    // The answer is 2, not 3: the message that found no simulator was neither run nor kept back
    // and sent later.
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(deliver(kClass, "108", &answer), Delivery::delivered);
    EXPECT_EQ(answer, 3);
  }
  // Killed rather than closed: the kept connection fails and nothing is delivered.
  const pid_t child = forkServer([](const char*) { return 11; });
  ASSERT_GT(child, 0);
  std::int32_t answer = 0;
  EXPECT_EQ(deliver(kClass, "108", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 11);
  kill(child, SIGKILL);
  // Waits until the child is really gone, so that its sockets are closed before the next delivery
  // is tried.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(deliver(kClass, "108"), Delivery::noSimulator);
}

TEST_F(ChannelTest, NoServerMeansNoSimulator) {
  EXPECT_EQ(deliver(kClass, "108"), Delivery::noSimulator);
  EXPECT_EQ(deliver("", "108"), Delivery::noSimulator);
  EXPECT_EQ(deliver("../x", "108"), Delivery::noSimulator);
  // A path of 200 characters does not fit in sun_path, so no socket can have this address.
  EXPECT_EQ(deliverTo(std::string(200, 'a'), "108"), Delivery::noSimulator);
  EXPECT_STREQ(deliveryName(Delivery::noSimulator), "no simulator");

  // A socket file with nobody listening: connection refused.
  ChannelServer first;
  ASSERT_TRUE(first.listen(kClass, nullptr));
  const std::string address = first.address();
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  // Closing removes the server's socket file; the bind below would fail with "address in use" if
  // it were still there.
  first.close();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, address.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing a bound socket does not remove its file, so a path is left that exists but has no
  // listener.
  close(stale);
  EXPECT_EQ(deliver(kClass, "108"), Delivery::noSimulator);
}

TEST_F(ChannelTest, AServerDyingWhileHandlingLosesTheDelivery) {
  const pid_t child = forkServer([](const char*) -> std::int32_t {
    // The process dies after it has taken the message and before it can answer; the return is
    // never reached and only completes the function.
    raise(SIGKILL);
    return 0;
  });
  ASSERT_GT(child, 0);
  std::int32_t answer = 9;
  EXPECT_EQ(deliver(kClass, "214 3000", &answer), Delivery::lost);
  // A lost delivery leaves the caller's variable as it was, so the answer may be used only after
  // Delivery::delivered.
  EXPECT_EQ(answer, 9);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));

  // Its socket file is stale now and a new server takes it over.
  ChannelServer next;
  std::string error;
  EXPECT_TRUE(next.listen(kClass, &error)) << error;
}

TEST_F(ChannelTest, OversizedTextsAreAnsweredAndNotRun) {
  std::atomic<int> calls{0};
  std::string last;
  ServerThread server([&](const char* text) {
    last = text;
    ++calls;
    return 7;
  });
  ASSERT_TRUE(server.start());
  std::int32_t answer = -1;
  // A text that is too long still counts as delivered and is answered with 0, without a call to
  // the handler. The next case is the smallest such text: 508 characters and the NUL make 509
  // bytes, one too many.
  EXPECT_EQ(deliver(kClass, std::string(600, '1'), &answer), Delivery::delivered);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(deliver(kClass, std::string(508, '1'), &answer), Delivery::delivered);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(calls.load(), 0);

  // 507 characters and the NUL fill the buffer exactly: run.
  EXPECT_EQ(deliver(kClass, std::string(507, '2'), &answer), Delivery::delivered);
  EXPECT_EQ(answer, 7);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(last.size(), 507u);

  // On one connection, in pieces: the long text is skipped up to its NUL, the next one runs.
  int fd = connectRaw(server.server().address());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendRaw(fd, std::string(300, '3')));
  ASSERT_TRUE(sendRaw(fd, std::string(300, '3')));
  ASSERT_TRUE(sendRaw(fd, std::string(2000, '4')));
  // The first NUL ends a text of 300 + 300 + 2000 + 1 = 2601 characters, which is answered with 0.
  // What follows in the same send is the separate message "108", answered with 7.
  ASSERT_TRUE(sendRaw(fd, std::string("5\0"
                                      "108\0",
                                      6)));
  unsigned char a[4], b[4];
  ASSERT_TRUE(readAnswer(fd, a));
  ASSERT_TRUE(readAnswer(fd, b));
  EXPECT_EQ(a[0], 0);
  EXPECT_EQ(b[0], 7);
  close(fd);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(last, "108");
}

TEST_F(ChannelTest, AHalfSentMessageDoesNotHoldUpOthers) {
  std::mutex m;
  std::vector<std::string> seen;
  ServerThread server([&](const char* text) {
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(text);
    return 0;
  });
  ASSERT_TRUE(server.start());
  int fd = connectRaw(server.server().address());
  ASSERT_GE(fd, 0);
  // Without a NUL this is only the start of a message, so the server has to keep it while it
  // serves the two deliveries below.
  ASSERT_TRUE(sendRaw(fd, "214 30"));
  EXPECT_EQ(deliver(kClass, "108"), Delivery::delivered);
  EXPECT_EQ(deliver(kClass, "107"), Delivery::delivered);
  ASSERT_TRUE(sendRaw(fd, std::string("00\0", 3)));
  unsigned char a[4];
  ASSERT_TRUE(readAnswer(fd, a));
  close(fd);
  std::lock_guard<std::mutex> lock(m);
  // Messages run in the order they are completed, not begun: the one started first comes last, put
  // together from "214 30" and "00".
  EXPECT_EQ(seen, (std::vector<std::string>{"108", "107", "214 3000"}));
}

TEST_F(ChannelTest, AClosedConnectionIsDroppedAndAThrowingHandlerAnswersZero) {
  std::atomic<int> calls{0};
  ServerThread server([&](const char* text) -> std::int32_t {
    ++calls;
    if (std::strcmp(text, "throw") == 0) throw std::runtime_error("bad command");
    return 3;
  });
  ASSERT_TRUE(server.start());
  // Twenty peers leave in the middle of a message. None of these texts may reach the handler,
  // which the final count of calls confirms.
  for (int i = 0; i < 20; ++i) {
    int fd = connectRaw(server.server().address());
    ASSERT_GE(fd, 0);
    sendRaw(fd, "partial");
    close(fd);
  }
  // A peer that stops sending after its message still gets the answer.
  int fd = connectRaw(server.server().address());
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sendRaw(fd, std::string("half\0", 5)));
  // Closes only the sending direction, so the server sees end of file right behind the message
  // while the way back stays open.
  ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
  unsigned char a[4];
  ASSERT_TRUE(readAnswer(fd, a));
  EXPECT_EQ(a[0], 3);
  EXPECT_FALSE(readAnswer(fd, a));  // then the server drops it
  close(fd);

  std::int32_t answer = -1;
  // An exception in the handler still gives a delivered message with answer 0, and the server goes
  // on to serve the next one.
  EXPECT_EQ(deliver(kClass, "throw", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(deliver(kClass, "fine", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 3);
  // The three calls are "half", "throw" and "fine"; the unfinished texts added none.
  EXPECT_EQ(calls.load(), 3);
}

TEST_F(ChannelTest, APeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;

  ChannelServer server;
  ASSERT_TRUE(server.listen(kClass, nullptr));
  const std::string address = server.address();
  // Let the other user reach the socket, so that the credential check is what refuses it.
  ASSERT_EQ(chmod(base_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(address.c_str(), 0777), 0);
  const std::string text = "108";

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to do
    // it. The child reports through _exit codes so that it never returns into the test framework
    // it was forked from.
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(10);
    switch (deliverTo(address, text)) {
      case Delivery::lost:
        // The expected outcome: the connection is made, but the server drops it without an answer.
        _exit(0);
      case Delivery::delivered:
        _exit(1);
      case Delivery::noSimulator:
        _exit(2);
    }
    _exit(3);
  }
  int calls = 0;
  int status = 0;
  for (;;) {
    // The server runs on the test's own thread, so calls can be a plain int. WNOHANG below keeps
    // the loop serving while the child is still trying.
    if (server.wait(20)) server.handlePending([&](const char*) { return ++calls; });
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    ASSERT_EQ(done, 0);
  }
  // Back to the private mode that the runtime folder check asks for.
  chmod(dir_.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "0 lost, 1 delivered, 2 could not connect";
  EXPECT_EQ(calls, 0);

  // Our own user is still served.
  std::atomic<bool> back{false};
  // deliverTo blocks until it is answered, so it needs a thread of its own while this one runs the
  // server.
  std::thread own([&] {
    EXPECT_EQ(deliverTo(address, text), Delivery::delivered);
    back = true;
  });
  while (!back) {
    if (server.wait(20)) server.handlePending([&](const char*) { return ++calls; });
  }
  own.join();
  EXPECT_EQ(calls, 1);
}

TEST_F(ChannelTest, ASecondServerOnTheSameAddressIsRefused) {
  ChannelServer first;
  std::string error;
  ASSERT_TRUE(first.listen(kClass, &error)) << error;
  ChannelServer second;
  EXPECT_FALSE(second.listen(kClass, &error));
  EXPECT_NE(error.find("already serves"), std::string::npos) << error;
  // A refused listen leaves the server without an address, and the same object can try again, as
  // it does at the end of this test.
  EXPECT_EQ(second.address(), "");

  // Other models have their own addresses.
  ChannelServer other;
  EXPECT_TRUE(other.listen("HS_4535G", &error)) << error;

  // Once the first is gone, the address is free again and its file removed.
  struct stat st {};
  ASSERT_EQ(stat(first.address().c_str(), &st), 0);
  const std::string address = first.address();
  first.close();
  EXPECT_NE(stat(address.c_str(), &st), 0);
  EXPECT_TRUE(second.listen(kClass, &error)) << error;
}

TEST_F(ChannelTest, ASecondServerInAnotherProcessIsRefused) {
  ChannelServer first;
  ASSERT_TRUE(first.listen(kClass, nullptr));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ChannelServer second;
    // _exit skips destructors, so the child's inherited copy of first gets no chance to clean up
    // the parent's socket file.
    _exit(second.listen(kClass, nullptr) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The refused server did not remove the live one's socket.
  std::thread t([&] {
    // Ends with the first call that handles something. The limit of 1000 turns keeps a message
    // that never comes from hanging the join.
    for (int i = 0; i < 1000 && first.handlePending([](const char*) { return 0; }) == 0; ++i) first.wait(20);
  });
  EXPECT_EQ(deliver(kClass, "101"), Delivery::delivered);
  t.join();
}

TEST_F(ChannelTest, AStaleSocketFileIsTakenOver) {
  std::string error;
  // Besides giving the path, this makes sure the folder is there before bind puts a file in it.
  const std::string dir = runtimeDirectory(&error);
  ASSERT_EQ(dir, dir_) << error;
  const std::string address = dir + "/RV_3SD.sock";
  int stale = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, address.c_str(), sizeof addr.sun_path - 1);
  // Binding creates the file, and closing without ever listening leaves it behind, as a server
  // that was killed would.
  ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(stale);

  ServerThread server([](const char*) { return 1; });
  ASSERT_TRUE(server.start());
  std::int32_t answer = 0;
  EXPECT_EQ(deliver(kClass, "103", &answer), Delivery::delivered);
  EXPECT_EQ(answer, 1);
}

TEST_F(ChannelTest, ANonSocketFileAtTheAddressIsLeftAlone) {
  std::string error;
  ASSERT_FALSE(runtimeDirectory(&error).empty()) << error;
  const std::string address = dir_ + "/RV_3SD.sock";
  FILE* f = fopen(address.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  ChannelServer server;
  EXPECT_FALSE(server.listen(kClass, &error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  struct stat st {};
  // The refused server must not have deleted the file: only a stale socket may be replaced, not
  // other content.
  EXPECT_EQ(stat(address.c_str(), &st), 0);
}

TEST_F(ChannelTest, CloseRemovesOnlyItsOwnSocketFile) {
  ChannelServer server;
  ASSERT_TRUE(server.listen(kClass, nullptr));
  const std::string address = server.address();
  // Something else replaced the file meanwhile: it stays.
  ASSERT_EQ(unlink(address.c_str()), 0);
  FILE* f = fopen(address.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  // The path alone does not decide what is removed: close has to notice that the file there is no
  // longer the socket it bound.
  server.close();
  struct stat st {};
  EXPECT_EQ(stat(address.c_str(), &st), 0);
}

// The sender checks the runtime folder once, but follows the variables that
// name it and a server that went away.
TEST_F(ChannelTest, TheSenderFollowsTheRuntimeFolderItIsGiven) {
  ServerThread first([](const char*) { return 1; });
  ASSERT_TRUE(first.start());
  const std::string other = base_ + "/other";
  // The first server keeps the address it already listens on; only what looks up the folder from
  // now on sees the new one.
  setenv("CORVENA_RUNTIME_DIR", other.c_str(), 1);
  ServerThread second([](const char*) { return 2; });
  ASSERT_TRUE(second.start());

  struct Step {
    const char* dir;  // nullptr: XDG_RUNTIME_DIR only
    std::int32_t answer;
  };
  const std::string xdg = base_ + "/xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0700), 0);
  // The link leads to the folder where the second server listens, so a sender that followed it
  // would get answer 2 instead of no simulator.
  ASSERT_EQ(symlink(other.c_str(), (xdg + "/corvena").c_str()), 0);
  const char* oldXdg = std::getenv("XDG_RUNTIME_DIR");
  // Copied because the setenv below may invalidate the pointer that getenv returned.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  // The answer tells which server was reached, and -1 stands for a refusal. Going back to earlier
  // folders shows that neither a kept connection nor a failed lookup sticks to the sender.
  const Step steps[] = {{dir_.c_str(), 1}, {other.c_str(), 2}, {dir_.c_str(), 1}, {nullptr, -1}, {other.c_str(), 2}};
  for (const Step& s : steps) {
    if (s.dir)
      setenv("CORVENA_RUNTIME_DIR", s.dir, 1);
    else
      unsetenv("CORVENA_RUNTIME_DIR");
    std::int32_t answer = 0;
    // $XDG_RUNTIME_DIR/corvena is a symbolic link here: refused, not followed.
    EXPECT_EQ(deliver(kClass, "101", &answer), s.answer < 0 ? Delivery::noSimulator : Delivery::delivered)
        << (s.dir ? s.dir : "xdg");
    if (s.answer > 0) {
      EXPECT_EQ(answer, s.answer) << s.dir;
    }
  }
  if (oldXdg)
    setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");

  // A forked child makes its own connection and checks.
  setenv("CORVENA_RUNTIME_DIR", dir_.c_str(), 1);
  // Leaves the parent with a sender already in use at the time of the fork, which is the state the
  // child inherits.
  EXPECT_EQ(deliver(kClass, "101"), Delivery::delivered);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::int32_t answer = 0;
    _exit(deliver(kClass, "101", &answer) == Delivery::delivered && answer == 1 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent must still be served after the child has used the channel and exited.
  EXPECT_EQ(deliver(kClass, "101"), Delivery::delivered);
}

TEST_F(ChannelTest, RuntimeDirectoryIsCreatedPrivateAndChecked) {
  std::string error;
  EXPECT_EQ(runtimeDirectory(&error), dir_) << error;
  struct stat st {};
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Any mode other than 0700 is too open here, even one that gives others no write access. Server
  // and sender both refuse the folder, so neither works in a place the other rejects.
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(runtimeDirectory(&error), "");
  EXPECT_NE(error.find("0700"), std::string::npos) << error;
  ChannelServer server;
  EXPECT_FALSE(server.listen(kClass, &error));
  EXPECT_EQ(deliver(kClass, "108"), Delivery::noSimulator);

  const std::string file = base_ + "/plain";
  FILE* f = fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  setenv("CORVENA_RUNTIME_DIR", file.c_str(), 1);
  EXPECT_EQ(runtimeDirectory(&error), "");
  EXPECT_NE(error.find("not a directory"), std::string::npos) << error;

  // The parent of this folder is missing as well, and the lookup fails instead of creating the
  // whole path.
  setenv("CORVENA_RUNTIME_DIR", (base_ + "/no/such").c_str(), 1);
  EXPECT_EQ(runtimeDirectory(&error), "");

  unsetenv("CORVENA_RUNTIME_DIR");
  const char* oldXdg = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = oldXdg ? oldXdg : "";
  setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
  // Without CORVENA_RUNTIME_DIR the folder is "corvena" inside XDG_RUNTIME_DIR, here a real
  // directory and not a link, so it is accepted.
  EXPECT_EQ(runtimeDirectory(&error), base_ + "/corvena") << error;
  if (oldXdg)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace corvena
