// libFuzzer entry: arbitrary status-file bytes through the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/StatusFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int line2Count = 1 + data[0] % corvena::kMaxStatusLine2;
  const char* text = reinterpret_cast<const char*>(data + 1);
  corvena::StatusRecord record;
  if (corvena::parseStatusText(text, size - 1, line2Count, record)) {
    // A decimal too large for a double reads as an infinity, which is written
    // as "inf" and so is not read back; everything else must round-trip.
    for (double v : record.line1)
      if (!std::isfinite(v)) return 0;
    for (int i = 0; i < line2Count; ++i)
      if (!std::isfinite(record.line2[i])) return 0;
    for (double v : record.line3)
      if (!std::isfinite(v)) return 0;
    // Whatever was accepted formats and reads back to the same stamp.
    const std::string again = corvena::formatStatus(record, line2Count);
    corvena::StatusRecord back;
    if (!corvena::parseStatusText(again.data(), again.size(), line2Count, back)) std::abort();
    if (corvena::isFresh(back.stamp, record.stamp) || corvena::isFresh(record.stamp, back.stamp)) std::abort();
  }
  return 0;
}
