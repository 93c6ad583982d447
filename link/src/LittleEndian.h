// The link's one binary number: a signed 32-bit integer, little-endian (the
// classic answer, the live handshake answer and the live frame length).
#pragma once

#include <cstdint>

namespace corvena::detail {

constexpr int kInt32Size = 4;

inline void putInt32(std::int32_t value, char out[kInt32Size]) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int i = 0; i < kInt32Size; ++i) out[i] = static_cast<char>((u >> (8 * i)) & 0xffu);
}

inline std::int32_t getInt32(const char in[kInt32Size]) {
  const auto* b = reinterpret_cast<const unsigned char*>(in);
  const std::uint32_t u = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                          (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  return static_cast<std::int32_t>(u);
}

}  // namespace corvena::detail
