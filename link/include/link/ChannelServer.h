// The serving side of the channel: the simulator's end, in passes driven by
// its frame loop.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <poll.h>
#include <string>
#include <vector>

namespace corvena {

class ChannelServer {
 public:
  // Receives the NUL-terminated text of one complete message; returns the answer.
  using Handler = std::function<std::int32_t(const char* text)>;

  // One complete message. `connection` names its connection for answer();
  // ids are never reused while the server lives. `text` is NUL-terminated.
  struct Message {
    int connection;
    bool live;
    const char* text;
  };
  // For a classic connection: `value` is the 4-byte answer. For a live one:
  // `payload` is framed (uint32 LE length + bytes) by the server; an empty
  // payload is sent as the outcome `ignored`. deferred: no answer now, the
  // caller calls answer() (classic) or answerFramed() (live) later; until
  // then that connection's next messages wait.
  struct Reply {
    bool deferred = false;
    std::int32_t value = 0;
    std::string payload;
  };
  using MessageHandler = std::function<Reply(const Message&)>;

  ChannelServer() = default;
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Serves the address of `className`. Fails when another live server has it;
  // a stale socket file is taken over.
  bool listen(const std::string& className, std::string* error);
  // Closes every connection and removes the socket and lock files this server made.
  void close();

  // 0: no live support (code 900 is an ordinary message, answered by the
  // handler). Else the highest live protocol version served: the server
  // answers handshakes itself (min(wanted, version) as the plain 4-byte
  // answer, a wanted version above the 32-bit range counting as the
  // highest; a wanted version below 1 answers 0 and changes nothing).
  void setLiveVersion(int version);
  int liveVersion() const { return liveVersion_; }

  // While held, complete messages of classic connections wait (not read
  // further, not handled); live connections are served, and handshakes answered.
  void holdClassic(bool hold);
  // The deferred 4-byte answer of a classic connection; nothing when that
  // connection is gone or has no deferred message.
  void answer(int connection, std::int32_t value);
  // The deferred framed answer of a live connection; nothing when that
  // connection is gone or has no deferred message.
  void answerFramed(int connection, const std::string& payload);

  // Waits until a message may be pending or `timeoutMs` has passed (0: no
  // wait, negative: no limit). Returns true when something is readable or
  // waiting to be handled.
  bool wait(int timeoutMs);
  // The same to the nanosecond (negative: no wait), so that a frame loop can
  // wait for the channel right up to its deadline.
  bool wait(std::chrono::nanoseconds timeout);

  // Accepts and reads what is available without blocking, then handles at
  // most one complete message per connection, in turn, each to its end.
  // Partial messages wait in their connection. A connection whose unsent
  // answers have reached kOutputLimit is neither read nor served until they
  // drain. Beyond maxConnections() open connections new ones are refused
  // (closed at once), said once on standard error. Returns the number of
  // messages passed to the handler.
  int handlePending(const MessageHandler& handler);
  // The same for classic-only users: live messages are answered `ignored`.
  int handlePending(const Handler& handler);

  const std::string& address() const { return address_; }

  // Frame notifications (link/README.md). A subscribed live connection gets
  // each payload given to notify(), framed, after what it was sent before;
  // one whose peer has not yet taken its earlier output gets only the newest
  // payload once it has. A closed connection is no longer subscribed.
  void subscribe(int connection, bool on);
  bool hasSubscribers() const { return subscribers_ > 0; }
  void notify(const std::string& payload);

  // Unsent answer bytes past which a connection is not served further.
  static constexpr std::size_t kOutputLimit = 4096;
  // The most connections served at once: 1024, fewer when the descriptor
  // limit leaves less room (a few dozen descriptors stay for files).
  std::size_t maxConnections() const { return maxConnections_; }

 private:
  struct Pending {
    std::string text;
    bool ignored = false;  // did not fit the receiving buffer: answered, never run
  };
  struct Connection {
    int fd = -1;
    std::string input;  // bytes of the last read not yet split into messages
    std::size_t inputPos = 0;
    std::string buffer;         // the message being received, without its NUL
    bool overflow = false;      // past the receiving buffer without a NUL: drop up to the next NUL
    std::deque<Pending> ready;  // at most one: the next complete message
    std::string output;         // answers not yet taken by the peer
    bool live = false;
    bool deferred = false;    // a message waits for answer()
    bool readable = false;    // the last poll saw input or a hang-up
    bool closing = false;     // peer gone or failed: drop once nothing is left to do
    bool subscribed = false;  // gets frame notifications
    bool noticeOwed = false;  // the newest notification waits until the output has drained
  };
  bool acceptsInput(const Connection& c) const;
  bool servable(const Connection& c) const;
  void pollAll(const timespec* timeout);  // null: no limit
  void acceptAll();
  bool readFrom(Connection& c);
  void splitNext(Connection& c);
  void refuse(int fd);
  bool flush(Connection& c);
  bool answerHandshake(Connection& c, const Pending& m);
  void queueAnswer(Connection& c, std::int32_t value);
  void queueFramed(Connection& c, const std::string& payload);
  int listenFd_ = -1;
  int lockFd_ = -1;
  int liveVersion_ = 0;
  int nextId_ = 1;
  int subscribers_ = 0;
  std::string notice_;  // the newest notification
  std::size_t maxConnections_ = 1024;
  bool refusing_ = false;      // the bound was reached and said
  unsigned long refused_ = 0;  // connections refused since
  bool hold_ = false;
  bool handling_ = false;
  bool polled_ = false;  // readiness below is from a wait() not yet consumed
  bool listenReadable_ = false;
  unsigned long long socketDev_ = 0, socketIno_ = 0;
  std::string address_, lockPath_;
  std::map<int, Connection> connections_;
  std::vector<pollfd> pollFds_;
  std::vector<int> pollIds_;
};

}  // namespace corvena
