// Status file: the simulator's answer to the query codes, four text lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvena {

constexpr const char* kStatusFilePath = "../../Info.dat";
constexpr int kStatusLine1Count = 6;  // x, y, z, A, B, C
constexpr int kMaxStatusLine2 = 7;
constexpr int kStatusLine3Count = 6;  // alarm total, status flag, four counters

// Local wall-clock time to the millisecond, in file order.
struct StatusStamp {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

struct StatusRecord {
  std::array<double, kStatusLine1Count> line1{};  // hand pose: x, y, z, A, B, C
  std::array<double, kMaxStatusLine2> line2{};    // joint values and the trailing 100.00
  std::array<double, kStatusLine3Count> line3{};  // alarm total, status flag, four counters
  StatusStamp stamp{};
};

StatusStamp localStampNow();

// True when `stamp` is strictly later than `request` (field by field).
bool isFresh(const StatusStamp& request, const StatusStamp& stamp);

// The reader's request time: the local time, returned only once the clock has
// moved past it, so that an answer written after this call is always later.
StatusStamp takeRequestTime();

// The four lines, with `line2Count` values on line 2 (7, 5, 3 or 2).
std::string formatStatus(const StatusRecord& record, int line2Count);

// Stamps `record` with the local time and replaces the file atomically
// (temporary file beside it, exchanged with the old one, which is then
// removed; a plain rename where exchanging is not supported). False when it
// cannot be written.
bool writeStatusFile(const std::string& path, StatusRecord& record, int line2Count);

// Which file a read of the status file met.
struct StatusFileFound {
  bool opened = false;                  // a regular file was there
  unsigned long long dev = 0, ino = 0;  // and this one
};

// Reads the file with `line2Count` values on line 2, without ever blocking: a
// FIFO or a device at the path is not read, only a regular file is. Fields
// that cannot be parsed keep the values they had in `record`. Returns false
// when the file is missing, not a regular file, short or garbled; `found`,
// when given, tells whether a regular file was there and which.
bool readStatusFile(const std::string& path, int line2Count, StatusRecord& record, StatusFileFound* found = nullptr);

// The parsing part of readStatusFile, on the file's bytes.
bool parseStatusText(const char* data, std::size_t size, int line2Count, StatusRecord& record);

}  // namespace corvena
