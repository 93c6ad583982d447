// Local synchronous channel between a component and its simulator.
//
// Address: a Unix-domain stream socket <dir>/<class>.sock in a per-user
// directory of mode 0700. A message is the text with its terminating NUL; the
// sender blocks until the simulator answers with the handler's result as a
// little-endian signed 32-bit integer. One connection may carry several messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct pollfd;

namespace corvena {

// $CORVENA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/corvena, else /tmp/corvena-<uid>.
// Created with mode 0700 when missing; empty with `error` set when it is not
// a directory owned by this user and closed to others.
std::string runtimeDirectory(std::string* error = nullptr);
std::string channelAddress(const std::string& className);

enum class Delivery { delivered, noSimulator, lost };
const char* deliveryName(Delivery d);

// Delivers `text` to the simulator serving `className` and waits (without a
// time limit) for its answer.
// The text is cut at its first NUL, so one call never carries two messages.
// Each thread keeps its connection for the next call; a kept connection whose
// server has gone is replaced before anything is sent.
Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer = nullptr);
// The same, to an explicit socket path.
Delivery deliverTo(const std::string& address, const std::string& text, std::int32_t* answer = nullptr);

class ChannelServer {
 public:
  // Receives the NUL-terminated text of one complete message; returns the answer.
  using Handler = std::function<std::int32_t(const char* text)>;

  ChannelServer() = default;
  ~ChannelServer();
  ChannelServer(const ChannelServer&) = delete;
  ChannelServer& operator=(const ChannelServer&) = delete;

  // Serves the address of `className`. Fails when another live server has it;
  // a stale socket file is taken over.
  bool listen(const std::string& className, std::string* error);
  void close();

  // Waits until a message may be pending or `timeoutMs` has passed (0: no wait).
  // Returns true when something is readable.
  bool wait(int timeoutMs);

  // Accepts and reads whatever is available without blocking, then handles
  // every complete message, each to its end, one after the other. Partial
  // messages wait in their connection. Returns the number of messages handled.
  int handlePending(const Handler& handler);

  const std::string& address() const { return address_; }

 private:
  struct Message {
    std::string text;
    bool ignored = false;  // too long for the receiving buffer: answered, never run
  };
  struct Connection {
    std::string buffer;     // the message being received, without its NUL
    bool overflow = false;  // more than the receiving buffer without a NUL: drop up to the next NUL
    std::vector<Message> ready;
    std::string output;     // answers not yet taken by the peer
    bool closing = false;   // peer gone or failed: drop once nothing is left to do
  };
  void acceptAll();
  bool readFrom(int fd, Connection& c);
  bool flush(int fd, Connection& c);
  int listenFd_ = -1;
  int lockFd_ = -1;
  unsigned long long socketDev_ = 0, socketIno_ = 0;
  bool handling_ = false;
  std::string address_;
  std::map<int, Connection> connections_;
};

}  // namespace corvena
