// libFuzzer entry: arbitrary live answer payloads through the parser.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "link/Live.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  corvena::LiveAnswer answer;
  if (corvena::parseLiveAnswer(text, size, answer)) {
    // Whatever was accepted formats to a payload that is accepted again and
    // formats to the same text.
    const std::string once = corvena::formatLiveAnswer(answer);
    corvena::LiveAnswer back;
    if (!corvena::parseLiveAnswer(once.data(), once.size(), back)) std::abort();
    if (corvena::formatLiveAnswer(back) != once) std::abort();
  }
  return 0;
}
