// Simulator link: message encoding and parsing, and the channel round trip.
#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "link/Channel.h"
#include "link/CommandMessage.h"

namespace {

void BM_EncodeParse(benchmark::State& state) {
  corvena::CommandValues in{214, 3000, -4512, 9050, 0, 12345, -1, 0, 0, 0, 0, 0, 0};
  corvena::CommandValues out{};
  for (auto _ : state) {
    const std::string text = corvena::encodeCommand(in);
    corvena::parseCommand(text.c_str(), text.size() + 1, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_EncodeParse);

void BM_Parse(benchmark::State& state) {
  const std::string text = corvena::encodeCommand({214, 3000, -4512, 9050, 0, 12345, -1, 0, 0, 0, 0, 0, 0});
  corvena::CommandValues out{};
  for (auto _ : state) {
    corvena::parseCommand(text.c_str(), text.size() + 1, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Parse);

// A server process answering every message at once; the client measures deliver().
void BM_ChannelRoundTrip(benchmark::State& state) {
  char dir[] = "/tmp/link-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("cannot create a runtime directory");
    return;
  }
  const std::string runtime = std::string(dir) + "/run";
  setenv("CORVENA_RUNTIME_DIR", runtime.c_str(), 1);
  int ready[2];
  if (pipe(ready) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    corvena::ChannelServer server;
    if (!server.listen("BENCH", nullptr)) _exit(1);
    if (write(ready[1], "x", 1) != 1) _exit(1);
    for (;;) {
      if (server.wait(-1)) server.handlePending([](const char*) { return 0; });
    }
  }
  close(ready[1]);
  char c = 0;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (started) {
    const std::string text = corvena::encodeCommand({104});
    for (auto _ : state) {
      if (corvena::deliver("BENCH", text) != corvena::Delivery::delivered) {
        state.SkipWithError("delivery failed");
        break;
      }
    }
  } else {
    state.SkipWithError("server did not start");
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::system(("rm -rf '" + std::string(dir) + "'").c_str());
  unsetenv("CORVENA_RUNTIME_DIR");
}
BENCHMARK(BM_ChannelRoundTrip);

}  // namespace

BENCHMARK_MAIN();
