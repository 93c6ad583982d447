#include "link/StatusFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DecimalScan.h"
#include "link/CommandMessage.h"

namespace corvena {

namespace {

bool validLine2Count(int n) { return n >= 1 && n <= kMaxStatusLine2; }

// A cursor with the conversions of formatted input ("%lf", "%d", literal ',').
struct Scanner {
  const char* p;
  const char* end;

  void skipSpace() {
    while (p < end && detail::isCSpace(*p)) ++p;
  }
  bool readDouble(double& out) {
    skipSpace();
    const std::size_t n = detail::scanDecimal(p, end);
    if (n == 0) return false;
    out = detail::decimalValue(p, n);
    p += n;
    return true;
  }
  bool readInt(int& out) {
    skipSpace();
    const std::size_t n = detail::scanInteger(p, end);
    if (n == 0) return false;
    const char* q = p;
    bool negative = false;
    if (*q == '+' || *q == '-') negative = *q++ == '-';
    long long v = 0;
    for (; q < p + n; ++q) {
      v = v * 10 + (*q - '0');
      if (v > static_cast<long long>(INT_MAX) + 1) return false;  // out of range: not a field
    }
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    out = static_cast<int>(v);
    p += n;
    return true;
  }
  bool literal(char c) {
    if (p < end && *p == c) {
      ++p;
      return true;
    }
    return false;
  }
};

// One "%lf,%lf,..." line: stops at the first field that fails, like fscanf;
// fields read before it are kept. Returns whether all `count` were read.
template <typename T, typename Read>
bool scanLine(Scanner& s, T* fields, int count, Read read) {
  for (int i = 0; i < count; ++i) {
    if (i > 0 && !s.literal(',')) return false;
    if (!read(s, fields[i])) return false;
  }
  return true;
}

void appendf(std::string& out, const char* format, double v) {
  char buf[400];  // "%.2f" of the largest double is 312 characters
  int n = std::snprintf(buf, sizeof buf, format, v);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

void appendInt(std::string& out, long long v) {
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%lld", v);
  if (n > 0) out.append(buf, static_cast<std::size_t>(n));
}

// Puts `temp` in the place of `path` atomically: a reader opens either the
// old file or the new one, never a partial one and never none. Exchanging the
// two names and then removing the old file avoids the data flush some file
// systems (ext4) make when a rename replaces an existing file.
bool replaceFile(const std::string& temp, const std::string& path) {
#ifdef RENAME_EXCHANGE
  static std::atomic<bool> exchangeWorks{true};
  struct stat st {};
  // Only a regular file is exchanged: anything else at the path (a folder, a
  // link) is left to rename, which refuses or replaces it as it always did.
  if (exchangeWorks.load(std::memory_order_relaxed) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      // The old file, now under the temporary name. Something other than a
      // file that took its place meanwhile goes back where it was.
      if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE);
        return false;
      }
      ::unlink(temp.c_str());
      return true;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) exchangeWorks = false;  // not on this file system
    // ENOENT: the file went meanwhile; a plain rename puts the new one there.
  }
#endif
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace

StatusStamp localStampNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  StatusStamp s;
  s.year = static_cast<std::uint16_t>(local.tm_year + 1900);
  s.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  s.day = static_cast<std::uint16_t>(local.tm_mday);
  s.hour = static_cast<std::uint16_t>(local.tm_hour);
  s.minute = static_cast<std::uint16_t>(local.tm_min);
  s.second = static_cast<std::uint16_t>(local.tm_sec);
  s.millisecond = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
  return s;
}

bool isFresh(const StatusStamp& request, const StatusStamp& stamp) {
  const std::uint16_t a[] = {request.year,   request.month,  request.day,        request.hour,
                             request.minute, request.second, request.millisecond};
  const std::uint16_t b[] = {stamp.year,   stamp.month,  stamp.day,        stamp.hour,
                             stamp.minute, stamp.second, stamp.millisecond};
  for (int i = 0; i < 7; ++i) {
    if (a[i] != b[i]) return b[i] > a[i];
  }
  return false;
}

StatusStamp takeRequestTime() {
  StatusStamp request = localStampNow();
  for (;;) {
    const StatusStamp now = localStampNow();
    if (isFresh(request, now)) return request;
    if (isFresh(now, request)) {
      request = now;  // the clock stepped back: wait past the new reading instead
      continue;
    }
    timespec pause{0, 100000};  // 0.1 ms
    nanosleep(&pause, nullptr);
  }
}

std::string formatStatus(const StatusRecord& record, int line2Count) {
  if (!validLine2Count(line2Count)) return std::string();
  std::string out;
  out.reserve(256);
  for (std::size_t i = 0; i < record.line1.size(); ++i) {
    if (i) out.push_back(',');
    appendf(out, "%.2f", record.line1[i]);
  }
  out.push_back('\n');
  for (int i = 0; i < line2Count; ++i) {
    if (i) out.push_back(',');
    appendf(out, "%.2f", record.line2[static_cast<std::size_t>(i)]);
  }
  out.push_back('\n');
  for (std::size_t i = 0; i < record.line3.size(); ++i) {
    if (i) out.push_back(',');
    appendInt(out, toWireInteger(record.line3[i]));
  }
  out.push_back('\n');
  const StatusStamp& s = record.stamp;
  const std::uint16_t stamp[] = {s.year, s.month, s.day, s.hour, s.minute, s.second, s.millisecond};
  for (int i = 0; i < 7; ++i) {
    if (i) out.push_back(',');
    appendInt(out, stamp[i]);
  }
  out.push_back('\n');
  return out;
}

bool writeStatusFile(const std::string& path, StatusRecord& record, int line2Count) {
  if (!validLine2Count(line2Count) || path.empty()) return false;
  record.stamp = localStampNow();
  const std::string text = formatStatus(record, line2Count);

  std::string temp = path + ".XXXXXX";
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  const char* p = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok) ok = replaceFile(temp, path);
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

bool parseStatusText(const char* data, std::size_t size, int line2Count, StatusRecord& record) {
  if (!validLine2Count(line2Count) || data == nullptr) return false;
  Scanner s{data, data + size};
  auto readDouble = [](Scanner& sc, double& v) { return sc.readDouble(v); };
  bool ok = scanLine(s, record.line1.data(), kStatusLine1Count, readDouble);
  ok = scanLine(s, record.line2.data(), line2Count, readDouble) && ok;
  ok = scanLine(s, record.line3.data(), kStatusLine3Count, readDouble) && ok;

  std::uint16_t* stamp[] = {&record.stamp.year,   &record.stamp.month,  &record.stamp.day,        &record.stamp.hour,
                            &record.stamp.minute, &record.stamp.second, &record.stamp.millisecond};
  bool stampOk = true;
  for (int i = 0; i < 7 && stampOk; ++i) {
    int v = 0;
    if (i > 0 && !s.literal(','))
      stampOk = false;
    else if (!s.readInt(v))
      stampOk = false;
    else
      *stamp[i] = static_cast<std::uint16_t>(v);  // unsigned 16-bit fields, as the stamp holds them
  }
  return ok && stampOk;
}

bool readStatusFile(const std::string& path, int line2Count, StatusRecord& record, StatusFileFound* found) {
  if (found) *found = StatusFileFound{};
  if (!validLine2Count(line2Count)) return false;
  // Non-blocking, so that a FIFO without a writer is opened at once (and then
  // left unread like anything else that is not a regular file).
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  if (found) {
    found->opened = true;
    found->dev = static_cast<unsigned long long>(st.st_dev);
    found->ino = static_cast<unsigned long long>(st.st_ino);
  }
  // A sound file is a few hundred bytes; anything past 64 KiB is not read.
  static constexpr std::size_t kLimit = 64 * 1024;
  std::string data;
  data.resize(kLimit);
  std::size_t have = 0;
  bool readOk = true;
  while (have < kLimit) {
    ssize_t n = ::read(fd, &data[have], kLimit - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readOk = false;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (!readOk) return false;
  return parseStatusText(data.data(), have, line2Count, record);
}

}  // namespace corvena
