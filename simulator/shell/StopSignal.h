// SIGINT and SIGTERM ask the program to end; a client gone away (SIGPIPE)
// does not end it.
#pragma once

namespace corvena {

void installStopSignals();
// A stop signal has arrived.
bool stopRequested();

}  // namespace corvena
