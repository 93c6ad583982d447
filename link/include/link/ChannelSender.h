// The sending side of the channel: one message, one 4-byte answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

// How long a delivery waits: the connection and the sending at most `period`
// each; the answer `period` at a time, and when one passes without it,
// `keepWaiting` (when set) decides whether to wait one more. A delivery
// given up closes its connection (a late answer is never taken for the next
// message's) and is `lost` with `timedOut` set. A zero period: no limit.
struct AnswerLimit {
  std::chrono::milliseconds period{0};
  std::function<bool()> keepWaiting;
};
Delivery deliver(const std::string& className, const std::string& text, std::int32_t* answer, const AnswerLimit& limit,
                 bool* timedOut);

}  // namespace corvena
