// The one line that is no component operation: "wait [SECONDS]" polls
// getState until the moving bit is clear, at most SECONDS (default 60).
#pragma once

#include <string>
#include <vector>

#include "OperationCall.h"

namespace corvena::opcall {

constexpr const char* kWait = "wait";

// Longest wait without SECONDS, and the interval of its getState calls.
constexpr double kDefaultWaitSeconds = 60.0;
constexpr double kWaitPollSeconds = 0.02;

// The limit of the words of a "wait [SECONDS]" line (throws UsageError).
double parseWait(const std::vector<std::string>& words);

// Polls getState until the moving bit is clear, getState answers an id
// other than 0, or `limit` seconds passed (UsageError for a nil reference).
OperationResult waitUntilStill(ManipulatorCommonInterface_Common_ptr common, double limit);

// The help text of the wait line, one line end after each line.
std::string waitHelp();

}  // namespace corvena::opcall
