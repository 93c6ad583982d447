// The sending side of the channel: one message, one 4-byte answer.
#pragma once

#include <cstdint>
#include <string>

namespace corvena {

enum class Delivery { delivered, noSimulator, lost };
const char* deliveryName(Delivery d);

// Delivers `text` to the simulator serving `className` and waits (without a
// time limit) for its answer.
// The text is cut at its first NUL, so one call never carries two messages.
// Each thread keeps its connection for the next call; a kept connection whose
// server has gone is replaced before anything is sent.
Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer = nullptr);
// The same, to an explicit socket path.
Delivery deliverTo(const std::string& address, const std::string& text, std::int32_t* answer = nullptr);

}  // namespace corvena
