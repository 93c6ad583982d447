// simctl: reaches one simulator by arm and name over its channel and sends it
// a test control (status, step, run, fault), as scripts and CI jobs do.
#pragma once

#include <string>
#include <vector>

namespace corvena::simctl {

namespace exitcode {
constexpr int done = 0;
constexpr int refused = 1;  // the simulator refused (the reason is printed)
constexpr int usage = 2;
constexpr int noSimulator = 3;  // none serves that arm and name, or it stopped answering
}  // namespace exitcode

std::string usageText();

// Runs one command line (the arguments after the program name); what it
// prints goes to `out` and `err`. Returns the exit code.
int run(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace corvena::simctl
