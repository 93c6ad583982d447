// Helpers of the tests that play a misbehaving peer against real
// processes: an endpoint that accepts and never answers (and references to
// it), calls bounded in time and run aside, and a process's memory.
#pragma once

#include "ManagerFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace mwtest {
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <class F>
inline double secondsOf(F f) {
  const Clock::time_point t0 = Clock::now();
  f();
  return secondsSince(t0);
}

// A reference of its own to obj whose calls give up after ms: a port
// that hangs fails the test instead of holding it.
template <class T>
typename T::_ptr_type bounded(typename T::_ptr_type obj, unsigned ms) {
  CORBA::String_var ior = orb()->object_to_string(obj);
  CORBA::Object_var fresh = orb()->string_to_object(ior.in());
  omniORB::setClientCallTimeout(fresh.in(), ms);
  return T::_narrow(fresh.in());
}

// A loopback TCP port that takes connections (the kernel completes them)
// and never reads or answers.
class SilentEndpoint {
 public:
  SilentEndpoint() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "no listening socket";
    }
    port_ = ntohs(a.sin_port);
  }
  ~SilentEndpoint() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  SilentEndpoint(const SilentEndpoint&) = delete;
  SilentEndpoint& operator=(const SilentEndpoint&) = delete;

  // A stringified IIOP 1.2 reference to object "silent" there, naming typeId.
  std::string ior(const std::string& typeId) const {
    Cdr body;
    body.octet(1);  // little-endian
    body.octet(1);  // IIOP 1.2
    body.octet(2);
    body.text("127.0.0.1");
    body.ushort(static_cast<unsigned short>(port_));
    body.octets("silent");
    body.ulong(0);  // no tagged components
    Cdr ior;
    ior.octet(1);
    ior.text(typeId);
    ior.ulong(1);  // one profile
    ior.ulong(0);  // TAG_INTERNET_IOP
    ior.octets(body.bytes);
    std::string out = "IOR:";
    char h[3];
    for (unsigned char c : ior.bytes) {
      std::snprintf(h, sizeof h, "%02x", c);
      out += h;
    }
    return out;
  }

 private:
  // Little-endian CDR, aligned from its first byte.
  struct Cdr {
    std::string bytes;
    void align(std::size_t n) {
      while (bytes.size() % n != 0) {
        bytes += '\0';
      }
    }
    void octet(unsigned v) { bytes += static_cast<char>(v); }
    void ushort(unsigned short v) {
      align(2);
      octet(v & 0xff);
      octet(v >> 8);
    }
    void ulong(unsigned long v) {
      align(4);
      for (int i = 0; i < 4; ++i) {
        octet((v >> (8 * i)) & 0xff);
      }
    }
    void text(const std::string& s) {
      ulong(s.size() + 1);
      bytes += s;
      bytes += '\0';
    }
    void octets(const std::string& s) {
      ulong(s.size());
      bytes += s;
    }
  };

  int fd_ = -1;
  int port_ = 0;
};

// VmRSS of a process in KiB; -1 when it cannot be read.
inline long rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

// Runs a call on its own thread; the test looks at the others meanwhile.
class Pending {
 public:
  explicit Pending(std::function<RTC::ReturnCode_t()> call)
      : start_(Clock::now()), thread_([this, call] {
          try {
            result_ = call();
          } catch (const CORBA::Exception& e) {
            failure_ = e._name();
          }
          seconds_ = secondsSince(start_);
          done_ = true;
        }) {}
  ~Pending() {
    if (thread_.joinable()) {
      thread_.join();
    }
  }
  bool done() const { return done_; }
  double running() const { return secondsSince(start_); }
  // The call's result once it ended; the seconds it took in *seconds.
  RTC::ReturnCode_t result(double* seconds) {
    thread_.join();
    EXPECT_EQ(failure_, "");
    *seconds = seconds_;
    return result_;
  }

 private:
  Clock::time_point start_;
  std::atomic<bool> done_{false};
  RTC::ReturnCode_t result_ = RTC::RTC_ERROR;
  std::string failure_;
  double seconds_ = 0;
  std::thread thread_;
};
}  // namespace mwtest
