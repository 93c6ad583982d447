#include "SimulatorClient.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>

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

Delivery SimulatorClient::sendCommand() { return deliver(channel_, encodeCommand(commandValues_)); }

StatusRead SimulatorClient::readStatus(std::unique_lock<std::mutex>& held) {
  statusFileOpened_ = false;
  preciseSleeps();
  // A file stamped later than the request time was written for this query
  // (or a later one); so was one stamped in the same millisecond that is not
  // the file that was there when the query was sent.
  requestTime_ = localStampNow();
  const HeldFile before(statusPath_);
  if (sendCommand() != Delivery::delivered) {
    return StatusRead::notDelivered;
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
                       const std::string& statusPath) {
  Failure now = Failure::none;
  if (result == StatusRead::notDelivered) {
    now = Failure::noSimulator;
  } else if (result != StatusRead::fresh) {
    now = Failure::statusFile;
  }
  if (now == failure_) {
    return;
  }
  std::ostream& out = out_ ? *out_ : std::cerr;
  switch (now) {
    case Failure::noSimulator:
      out << typeName << ": queries failing: no simulator at channel " << channel << " ("
          << channelAddress(channel) << ")" << std::endl;
      break;
    case Failure::statusFile:
      out << typeName << ": queries failing: status file " << absoluteStatusPath(statusPath)
          << " missing or not rewritten: a simulator and its component must run two levels below one common folder"
          << std::endl;
      break;
    case Failure::none:
      out << typeName << ": queries answered again" << std::endl;
      break;
  }
  failure_ = now;
}

}  // namespace corvena::component
