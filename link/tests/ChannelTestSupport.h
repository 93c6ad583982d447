// Shared by the channel tests: a private runtime folder per test, a server
// forked into another process and raw socket calls.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "link/Channel.h"

namespace corvena::channeltest {

// Each test gets its own runtime folder: dir_ = base_/run, in
// CORVENA_RUNTIME_DIR (made by the first server or sender).
class RuntimeFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/link-channel-XXXXXX";
    const char* made = mkdtemp(pattern);
    ASSERT_NE(made, nullptr);
    base_ = made;
    dir_ = base_ + "/run";
    setenv("CORVENA_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("CORVENA_RUNTIME_DIR");
    std::system(("rm -rf '" + base_ + "'").c_str());
  }
  std::string base_, dir_;
};

// Forks a process that serves `className` until it is killed: `prepare` is
// given the listening server and returns the handler it serves with. Returns
// its pid once it listens, -1 when it could not start.
template <typename Prepare>
pid_t forkServer(const char* className, Prepare prepare) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    close(ready[0]);
    ChannelServer server;
    if (!server.listen(className, nullptr)) _exit(3);
    const auto handler = prepare(server);
    if (write(ready[1], "x", 1) != 1) _exit(4);
    for (;;) {
      if (server.wait(1000)) server.handlePending(handler);
    }
  }
  close(ready[1]);
  char c;
  const bool started = read(ready[0], &c, 1) == 1;
  close(ready[0]);
  if (!started) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
  }
  return child;
}

inline int connectRaw(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

inline bool sendRaw(int fd, const std::string& bytes) {
  return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

}  // namespace corvena::channeltest
