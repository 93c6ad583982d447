// Simulator link: message encoding and parsing, and the channel round trip.
#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "link/Channel.h"
#include "link/CommandMessage.h"
#include "link/Live.h"

namespace {

// Times one encode and one parse per iteration, with the building and freeing of the string inside
// the timed loop. BM_Parse times the parse alone, so the difference between the two is roughly the
// cost of encoding.
void BM_EncodeParse(benchmark::State& state) {
  corvena::CommandValues in{214, 3000, -4512, 9050, 0, 12345, -1, 0, 0, 0, 0, 0, 0};
  corvena::CommandValues out{};
  for (auto _ : state) {
    const std::string text = corvena::encodeCommand(in);
    // The length includes the string's terminating NUL, just as the message is sent in
    // rawPingPongNanoseconds.
    corvena::parseCommand(text.c_str(), text.size() + 1, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EncodeParse);

// The text is encoded once before the loop, so only parsing is timed.
void BM_Parse(benchmark::State& state) {
  const std::string text = corvena::encodeCommand({214, 3000, -4512, 9050, 0, 12345, -1, 0, 0, 0, 0, 0, 0});
  corvena::CommandValues out{};
  for (auto _ : state) {
    corvena::parseCommand(text.c_str(), text.size() + 1, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Parse);

// A forked child serving `className` until killed; `serve` runs its loop.
pid_t forkChild(const std::function<void(int readyFd)>& serve) {
  // The pipe carries the ready signal: the parent blocks until the child writes one byte, which
  // each serve function here does only once it is listening. A first connection therefore cannot
  // come too early.
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    serve(ready[1]);
    // _exit skips the exit handlers and static destructors the child inherited from the parent.
    _exit(0);
  }
  // The parent must drop its own write end before reading. Otherwise a child that dies before it
  // is ready would never cause end of file, and the read would block forever.
  close(ready[1]);
  char c = 0;
  const bool started = child > 0 && read(ready[0], &c, 1) == 1;
  close(ready[0]);
  // A child that ended or failed before its ready byte is killed and reaped here. A failed fork
  // skips this block and returns its own -1, so callers have only one failure value to test.
  if (!started && child > 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

void stopChild(pid_t child) {
  // Callers may pass the -1 of a failed forkChild. Without this check, kill(-1, SIGKILL) would
  // signal every process this user is allowed to signal.
  if (child <= 0) return;
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

// A fresh temp folder whose "run" subfolder is the runtime folder
// (CORVENA_RUNTIME_DIR) while it lives; removed with it.
class RuntimeDir {
 public:
  RuntimeDir() {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array. If it
    // fails, path_ stays empty and made() returns false.
    char pattern[] = "/tmp/link-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) {
      path_ = pattern;
      runtime_ = path_ + "/run";
      // Children forked after this point inherit the variable, so a benchmark creates its
      // RuntimeDir before it calls forkChild.
      setenv("CORVENA_RUNTIME_DIR", runtime_.c_str(), 1);
    }
  }
  ~RuntimeDir() {
    if (made()) {
      std::system(("rm -rf '" + path_ + "'").c_str());
      unsetenv("CORVENA_RUNTIME_DIR");
    }
  }
  // A copy's destructor would delete the folder and unset the variable while the original still
  // needs both.
  RuntimeDir(const RuntimeDir&) = delete;
  RuntimeDir& operator=(const RuntimeDir&) = delete;

  bool made() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  const std::string& runtime() const { return runtime_; }

 private:
  std::string path_, runtime_;
};

// The floor: the same message and 4-byte answer between two processes over a
// plain Unix stream socket, with blocking reads and no framework at all.
double rawPingPongNanoseconds(const std::string& dir, const std::string& text, std::int64_t rounds) {
  const std::string path = dir + "/raw.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address was zeroed and the copy stops one byte short, so sun_path always ends in a NUL.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  const pid_t child = forkChild([&](int readyFd) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 1) != 0) _exit(1);
    // Sent after listen(), so the parent's connect can queue in the backlog even before accept()
    // runs.
    if (write(readyFd, "x", 1) != 1) _exit(1);
    int fd = accept(listener, nullptr, nullptr);
    char buf[512];
    const char answer[4] = {0, 0, 0, 0};
    for (;;) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) _exit(0);
      // The NUL marks the end of a message. A message that arrives in several pieces is answered
      // once, when the piece holding the NUL comes in.
      if (std::memchr(buf, '\0', static_cast<std::size_t>(n)) && send(fd, answer, 4, MSG_NOSIGNAL) != 4) _exit(0);
    }
  });
  if (child < 0) return 0;
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  double ns = 0;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    char answer[4];
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < rounds; ++i) {
      if (send(fd, text.c_str(), text.size() + 1, MSG_NOSIGNAL) <= 0) break;
      std::size_t have = 0;
      // A stream socket may deliver the 4 bytes in parts, so they are counted until the answer is
      // complete.
      while (have < 4) {
        ssize_t k = recv(fd, answer + have, 4 - have, 0);
        if (k <= 0) break;
        have += static_cast<std::size_t>(k);
      }
    }
    // Mean time per round; rounds must not be zero, and the caller passes at least 1000. If
    // connect fails, ns stays 0.
    ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(rounds);
  }
  close(fd);
  stopChild(child);
  return ns;
}

// One no-op command through deliver() to a ChannelServer in another process,
// reported beside the raw ping-pong floor measured in the same run
// (ratio: channel time over floor; target within 1.5).
void BM_ChannelRoundTrip(benchmark::State& state) {
  const RuntimeDir dir;
  if (!dir.made()) {
    state.SkipWithError("cannot create a runtime directory");
    return;
  }
  const pid_t child = forkChild([](int readyFd) {
    corvena::ChannelServer server;
    if (!server.listen("BENCH", nullptr)) _exit(1);
    if (write(readyFd, "x", 1) != 1) _exit(1);
    const corvena::ChannelServer::Handler handler = [](const char*) { return 0; };
    for (;;) {
      if (server.wait(-1)) server.handlePending(handler);
    }
  });
  const std::string text = corvena::encodeCommand({104});
  if (child > 0) {
    std::int64_t rounds = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      if (corvena::deliver("BENCH", text) != corvena::Delivery::delivered) {
        state.SkipWithError("delivery failed");
        break;
      }
      ++rounds;
    }
    // The divisor falls back to 1 when the very first delivery fails and rounds is still 0.
    const double channel = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(rounds > 0 ? rounds : 1);
    stopChild(child);
    // The library may call this function with few iterations while it searches for a suitable
    // count. The floor therefore uses at least 1000 rounds: 1 delivery is compared with 1000 raw
    // rounds, 5000 with 5000. It runs after the timed loop, so it does not add to the reported
    // time.
    const double floor = rawPingPongNanoseconds(dir.path(), text, rounds > 1000 ? rounds : 1000);
    state.counters["channel_us"] = channel / 1000.0;
    state.counters["floor_us"] = floor / 1000.0;
    // For example, 12000 ns over a floor of 8000 ns gives 1.5, just on target. A ratio of 0 means
    // the floor could not be measured.
    state.counters["ratio"] = floor > 0 ? channel / floor : 0;
  } else {
    state.SkipWithError("server did not start");
  }
}
// Part of each round trip is spent in the other process, which this process's CPU time would miss,
// so wall time is used.
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime();

// Sample record shared by the codec benchmark and the live query server, so both handle the same
// payload.
corvena::LiveAnswer fullLiveStatus() {
  corvena::LiveAnswer a;
  a.hasStatus = true;
  corvena::LiveStatus& s = a.status;
  s.frame = 987654;
  s.seconds = 1766300000;
  s.nanoseconds = 123456789;
  s.record.line1 = {312.3456789012, -45.6789012345, 401.2345678901, 179.9876543210, -0.1234567890, -179.8765432109};
  // The counts must match the values filled in: seven in line2 here, and six joints for jointCount
  // below.
  s.line2Count = 7;
  s.record.line2 = {12.3456789, -34.5678901, 56.7890123, -78.9012345, 90.1234567, -12.3456789, 100};
  s.record.line3 = {2, 1, 0, 0, 0, 0};
  s.state = corvena::state::servoOn | corvena::state::moving | corvena::state::alarm;
  s.step = 17;
  s.stepCount = 30;
  s.queueLength = 3;
  s.jointCount = 6;
  s.joints = {12.3456789, -34.5678901, 56.7890123, -78.9012345, 90.1234567, -12.3456789};
  s.hand = {312.3456789012, -45.6789012345, 401.2345678901, 180, 0, -180};
  s.alarms = {{2, "関節角度がソフトリミット外です"}};
  return a;
}

// What a live query adds to the round trip: the simulator formats a full
// status record, the client parses it.
void BM_LiveStatusCodec(benchmark::State& state) {
  const corvena::LiveAnswer in = fullLiveStatus();
  corvena::LiveAnswer out;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string payload = corvena::formatLiveAnswer(in);
    if (!corvena::parseLiveAnswer(payload.data(), payload.size(), out)) {
      state.SkipWithError("parse failed");
      break;
    }
    bytes = payload.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LiveStatusCodec);

// A live query through LiveClient to a ChannelServer in another process that
// formats a full record for it (no simulator behind it).
void BM_LiveQueryRoundTrip(benchmark::State& state) {
  const RuntimeDir dir;
  if (!dir.made()) {
    state.SkipWithError("cannot create a runtime directory");
    return;
  }
  const std::string& runtime = dir.runtime();
  const pid_t child = forkChild([](int readyFd) {
    corvena::ChannelServer server;
    if (!server.listen("BENCH", nullptr)) _exit(1);
    // Set before the ready byte, so the version is in place when the parent opens the channel and
    // requires it to be above 0.
    server.setLiveVersion(corvena::kLiveProtocolVersion);
    if (write(readyFd, "x", 1) != 1) _exit(1);
    // Built once, outside the handler, so a query pays for formatting the record but not for
    // filling it.
    const corvena::LiveAnswer record = fullLiveStatus();
    const corvena::ChannelServer::MessageHandler handler = [&](const corvena::ChannelServer::Message&) {
      corvena::ChannelServer::Reply r;
      r.payload = corvena::formatLiveAnswer(record);
      return r;
    };
    for (;;) {
      if (server.wait(-1)) server.handlePending(handler);
    }
  });
  corvena::LiveClient client;
  int version = 0;
  // Opening happens before the timed loop, so the figure covers queries on an already open client.
  if (child > 0 && client.open(runtime + "/BENCH.sock", &version) == corvena::Delivery::delivered && version > 0) {
    corvena::CommandValues query{};
    // The server's handler ignores the message it receives, so the code sent here does not affect
    // the answer.
    query[0] = 103;
    corvena::LiveAnswer answer;
    for (auto _ : state) {
      if (client.send(query, answer) != corvena::Delivery::delivered) {
        state.SkipWithError("query failed");
        break;
      }
    }
  } else {
    state.SkipWithError("no live server");
  }
  client.close();
  // Also reached when the server did not start; stopChild then returns at once.
  stopChild(child);
}
BENCHMARK(BM_LiveQueryRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
