// Writes a run as one self-contained HTML page.
#pragma once

#include <string>

#include "replay/ReplayRun.h"

namespace corvena::replay {

// The run's data as the page reads it (JSON; the frame arrays as base64 of
// little-endian typed arrays).
std::string runJson(const Run& run);

// The whole page: the template with the run's data in place.
std::string pageHtml(const Run& run);

// Writes the page to `path` through a temporary file renamed into place;
// false with `error` set when it cannot.
bool writePage(const Run& run, const std::string& path, std::string* error);

}  // namespace corvena::replay
