// Where a channel's files lie in the runtime folder, shared by the address
// lookup and the server.
#pragma once

#include <string>

namespace corvena::detail {

// A channel name that is one file name in the runtime folder: not empty, not
// "." or "..", without '/' or NUL.
bool validChannelFileName(const std::string& channel);

// <dir>/<channel><suffix>, e.g. ".sock" or ".lock".
std::string channelFile(const std::string& dir, const std::string& channel, const char* suffix);

inline void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

}  // namespace corvena::detail
