#include "SimulatorClient.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

namespace corvena::component {

namespace {
// The pause between the query's answer and reading the file.
constexpr std::chrono::milliseconds kStatusWait{10};

// Sleeps on this thread wake when asked, not up to the default 50 us later.
void preciseSleeps() {
  thread_local bool set = false;
  if (!set) {
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    set = true;
  }
}

// The file at `path` when the query is sent, held open until the answer is
// read: its inode number cannot be taken by a new file meanwhile, so a
// different number at the read means the file was replaced since.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      dev_ = static_cast<unsigned long long>(st.st_dev);
      ino_ = static_cast<unsigned long long>(st.st_ino);
    } else if (fd_ >= 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~HeldFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool is(unsigned long long dev, unsigned long long ino) const { return fd_ >= 0 && dev == dev_ && ino == ino_; }

 private:
  int fd_ = -1;
  unsigned long long dev_ = 0, ino_ = 0;
};

bool sameStamp(const StatusStamp& a, const StatusStamp& b) { return !isFresh(a, b) && !isFresh(b, a); }

void sleepUntil(std::chrono::steady_clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}
}  // namespace

SimulatorClient::SimulatorClient(const ModelDescription& model, std::string channel, std::string statusPath)
    : model_(model), channel_(std::move(channel)), statusPath_(std::move(statusPath)) {}

void SimulatorClient::resetCommand(int code) {
  commandValues_.fill(0.0);
  commandValues_[0] = code;
}

Delivery SimulatorClient::sendCommand(const AnswerLimit& limit) {
  return deliver(channel_, encodeCommand(commandValues_), nullptr, limit, &timedOut_);
}

StatusRead SimulatorClient::readStatus(std::unique_lock<std::mutex>& held, const AnswerLimit& limit) {
  statusFileOpened_ = false;
  preciseSleeps();
  // A file stamped later than the request time was written for this query
  // (or a later one); so was one stamped in the same millisecond that is not
  // the file that was there when the query was sent.
  requestTime_ = localStampNow();
  const HeldFile before(statusPath_);
  if (sendCommand(limit) != Delivery::delivered) {
    return timedOut_ ? StatusRead::silent : StatusRead::notDelivered;
  }
  const auto answered = std::chrono::steady_clock::now();
  // Other operations go on during the wait; a query in flight meanwhile
  // rewrites the file with a newer status, which is fresh for this one too.
  held.unlock();
  sleepUntil(answered + kStatusWait);
  held.lock();
  StatusFileFound found;
  const bool parsed = readStatusFile(statusPath_, model_.arm.statusLine2Count, status_, &found);
  if (!found.opened) {
    return StatusRead::missing;
  }
  statusFileOpened_ = true;
  if (!parsed) {
    return StatusRead::stale;
  }
  if (isFresh(requestTime_, status_.stamp)) {
    return StatusRead::fresh;
  }
  return sameStamp(requestTime_, status_.stamp) && !before.is(found.dev, found.ino) ? StatusRead::fresh
                                                                                    : StatusRead::stale;
}

std::string absoluteStatusPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  if (ec || p.empty()) {
    p = std::filesystem::absolute(path, ec).lexically_normal();
  }
  return p.string();
}

void QueryHealth::note(StatusRead result, const std::string& typeName, const std::string& channel,
                       const std::string& statusPath, std::chrono::milliseconds limit) {
  Failure now = Failure::none;
  if (result == StatusRead::notDelivered) {
    now = Failure::noSimulator;
  } else if (result == StatusRead::silent) {
    now = Failure::silent;
  } else if (result != StatusRead::fresh) {
    now = Failure::statusFile;
  }
  say(now, typeName, channel, statusPath, limit);
}

void QueryHealth::noteCommand(bool silent, const std::string& typeName, const std::string& channel,
                              std::chrono::milliseconds limit) {
  // An answered command tells nothing about the status file: only a silent
  // simulator and its recovery are said.
  if (silent) {
    say(Failure::silent, typeName, channel, std::string(), limit);
  } else if (failure_ == Failure::silent) {
    say(Failure::none, typeName, channel, std::string(), limit);
  }
}

void QueryHealth::say(Failure now, const std::string& typeName, const std::string& channel,
                      const std::string& statusPath, std::chrono::milliseconds limit) {
  if (now == failure_) {
    return;
  }
  std::ostream& out = out_ ? *out_ : std::cerr;
  switch (now) {
    case Failure::noSimulator:
      out << typeName << ": queries failing: no simulator at channel " << channel << " (" << channelPlace(channel)
          << ")" << std::endl;
      break;
    case Failure::statusFile:
      out << typeName << ": queries failing: status file " << absoluteStatusPath(statusPath)
          << " missing or not rewritten: a simulator and its component must run two levels below one common folder"
          << std::endl;
      break;
    case Failure::silent:
      out << typeName << ": the simulator at channel " << channel << " did not answer within " << secondsText(limit)
          << " (stopped?); operations that need it answer -2 until it does" << std::endl;
      break;
    case Failure::none:
      out << typeName << (failure_ == Failure::silent ? ": the simulator answers again" : ": queries answered again")
          << std::endl;
      break;
  }
  failure_ = now;
}

std::string channelPlace(const std::string& channel) {
  std::string error;
  const std::string dir = runtimeDirectory(&error);
  if (dir.empty()) {
    return error;
  }
  const char* own = std::getenv("CORVENA_RUNTIME_DIR");
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  const char* from = own && *own   ? "runtime folder from $CORVENA_RUNTIME_DIR"
                     : xdg && *xdg ? "runtime folder from $XDG_RUNTIME_DIR"
                                   : "runtime folder: neither $CORVENA_RUNTIME_DIR nor $XDG_RUNTIME_DIR is set";
  const std::string address = channelAddress(channel);
  return (address.empty() ? dir : address) + ", " + from;
}

std::string secondsText(std::chrono::milliseconds t) {
  std::ostringstream s;
  s << static_cast<double>(t.count()) / 1000.0 << " s";
  return s.str();
}

}  // namespace corvena::component
