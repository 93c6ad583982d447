/*
 * Turns outcomes into words and writes them to stderr as trace lines, one for a received message
 * and one for a queued motion refused at its start. Both kinds take their words from the same
 * helper, so a given reason reads alike in each. Nothing is kept between calls.
 */
#include "shell/CommandTrace.h"

#include <cstdio>
#include <string>

namespace corvena {

const char* outcomeText(Outcome o) {
  switch (o) {
    case Outcome::done:
      return "accepted";
    case Outcome::servoOff:
      return "refused: servo off";
    case Outcome::jointLimit:
      return "refused: joint target outside the soft limits or unreachable";
    case Outcome::cartesianLimit:
      return "refused: Cartesian target outside the soft limits";
    case Outcome::queueFull:
      return "refused: motion queue full";
    case Outcome::notOffered:
      return "refused: not offered by this model";
    case Outcome::ignored:
      return "ignored";
    case Outcome::collision:
      return "refused: collision";
  }
  return "?";
}

namespace {

// A non-empty reason wins whatever the outcome is, even Outcome::done, so callers must pass one
// only with a refusal.
std::string outcomeWords(Outcome o, const std::string& reason) {
  return reason.empty() ? outcomeText(o) : "refused: " + reason;
}

}  // namespace

void traceCommand(const char* program, const ChannelServer::Message& m, bool parsed, const CommandValues& v, Outcome o,
                  int queuedLength, const std::string& reason) {
  std::string line =
      std::string(program) + ": connection " + std::to_string(m.connection) + (m.live ? " (live): " : " (classic): ");
  if (!parsed) {
    line += "unreadable message: ignored\n";
  } else {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.0f", v[0]);
    line += buf;
    // The code in v[0] is printed as it came; the values after it are divided by kWireScale to
    // give physical units.
    for (int k = 1; k < kCommandValueCount; ++k) {
      std::snprintf(buf, sizeof buf, " %.15g", v[k] / kWireScale);
      line += buf;
    }
    line += " -> " + outcomeWords(o, reason);
    // A length of 0 is still printed; only a negative one leaves the queue out.
    if (queuedLength >= 0) line += " (queued, " + std::to_string(queuedLength) + " waiting)";
    line += "\n";
  }
  std::fputs(line.c_str(), stderr);
}

void traceQueuedRefusal(const char* program, const CommandValues& v, Outcome o, int dropped,
                        const std::string& reason) {
  std::fprintf(stderr, "%s: queued motion %.0f at its start -> %s; %d queued after it dropped\n", program, v[0],
               outcomeWords(o, reason).c_str(), dropped);
}

}  // namespace corvena
