// libFuzzer entry: arbitrary received bytes through the message parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "link/CommandMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvena::CommandValues values{};
  const char* text = reinterpret_cast<const char*>(data);
  const bool accepted = corvena::parseCommand(text, size, values);
  const std::size_t limit = size < corvena::kReceiveBufferSize ? size : corvena::kReceiveBufferSize;
  const bool hasNul = std::memchr(text, '\0', limit) != nullptr;
  if (accepted != hasNul) std::abort();
  if (accepted) {
    // Re-encoding what was read and parsing it again gives the wire integers back.
    const std::string again = corvena::encodeCommand(values);
    corvena::CommandValues twice{};
    if (!corvena::parseCommand(again.c_str(), again.size() + 1, twice)) std::abort();
    for (int k = 0; k < corvena::kCommandValueCount; ++k) {
      if (twice[k] != corvena::toWireInteger(values[k])) std::abort();
    }
  }
  return 0;
}
