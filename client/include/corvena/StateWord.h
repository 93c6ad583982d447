// The state word of getState (live mode) and its bits.
#pragma once

#include <cstdint>
#include <string>

namespace corvena::client::state {

constexpr std::uint32_t servoOn = 0x01;    // every axis' servo is on
constexpr std::uint32_t moving = 0x02;     // a motion runs, is paused or waits in the queue
constexpr std::uint32_t alarm = 0x04;      // at least one alarm is active (getActiveAlarm)
constexpr std::uint32_t queueFull = 0x08;  // the next motion would be refused with FULL_MOTION_QUEUE_ERR

// "3 (servo on, moving)", "0 (no bit set)"; bits not listed above in hex.
inline std::string text(std::uint32_t word) {
  static constexpr struct {
    std::uint32_t bit;
    const char* name;
  } bits[] = {{servoOn, "servo on"}, {moving, "moving"}, {alarm, "alarm"}, {queueFull, "queue full"}};
  std::string names;
  std::uint32_t rest = word;
  for (const auto& b : bits) {
    if (word & b.bit) {
      names += (names.empty() ? "" : ", ") + std::string(b.name);
      rest &= ~b.bit;
    }
  }
  if (rest != 0) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (; rest != 0; rest >>= 4) {
      hex.insert(hex.begin(), digits[rest & 0xf]);
    }
    names += (names.empty() ? "0x" : ", 0x") + hex;
  }
  return std::to_string(word) + " (" + (names.empty() ? "no bit set" : names) + ")";
}

}  // namespace corvena::client::state
