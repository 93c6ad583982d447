// Command messages: thirteen numbers (a code and twelve parameters) as text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvena {

constexpr int kCommandValueCount = 13;
constexpr std::size_t kReceiveBufferSize = 508;  // simulator's receiving buffer, NUL included
constexpr double kWireScale = 100.0;             // physical values travel multiplied by this

using CommandValues = std::array<double, kCommandValueCount>;

// Truncates toward zero to a signed 32-bit integer; NaN, infinities and values
// outside the 32-bit range become INT32_MIN. Never undefined behaviour.
std::int32_t toWireInteger(double value);

// The text of a message: thirteen decimal integers joined by single blanks,
// without the terminating NUL (the channel adds it).
std::string encodeCommand(const CommandValues& values);

// Parses a received message of `size` bytes. The text must end with a NUL
// within the receiving buffer; otherwise the message is ignored and false is
// returned (values untouched). Tokens are separated by blanks only; each
// converts as a decimal floating-point number (C locale), a token that is not
// a number reads as 0, missing positions read as 0, extra tokens are ignored.
bool parseCommand(const char* data, std::size_t size, CommandValues& values);

}  // namespace corvena
