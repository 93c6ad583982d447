// What simctl prints of a simulator's live status: lines for people, or JSON.
#pragma once

#include "link/Live.h"

#include <string>

namespace corvena::simctl {

// "frame 12\ntime 0.200000000\nstate 0x03 servoOn moving\n..." (numbers as
// the live status writes them, so equal states print equal texts).
std::string statusText(const LiveStatus& status);
std::string statusJson(const LiveStatus& status);

// The names of the state word's bits, blank-separated ("servoOn moving"); "-" for none.
std::string stateNames(std::uint32_t word);

}  // namespace corvena::simctl
