// The --trace lines on stderr: every command received and what came of it,
// and every queued motion refused at its start.
#pragma once

#include "engine/Engine.h"
#include "link/Channel.h"

#include <string>

namespace corvena {

// The words of an outcome in a trace line.
const char* outcomeText(Outcome outcome);

// One line for a message: who sent it, its code and physical values, and its
// outcome; `queuedLength` is how many motions wait when the message was
// queued, else -1. A refusal's `reason` (a collision's text) replaces the
// outcome's own words.
void traceCommand(const char* program, const ChannelServer::Message& message, bool parsed, const CommandValues& values,
                  Outcome outcome, int queuedLength, const std::string& reason = {});

// One line for a queued motion refused when it came to start.
void traceQueuedRefusal(const char* program, const CommandValues& values, Outcome outcome, int dropped,
                        const std::string& reason = {});

}  // namespace corvena
