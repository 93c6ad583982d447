// The per-user runtime folder that holds the channels' sockets, and the
// address of a channel in it.
#pragma once

#include <string>

namespace corvena {

// $CORVENA_RUNTIME_DIR, else $XDG_RUNTIME_DIR/corvena, else /tmp/corvena-<uid>.
// Created with mode 0700 when missing; empty with `error` set when it is not
// a directory owned by this user and closed to others.
std::string runtimeDirectory(std::string* error = nullptr);

// <runtime folder>/<className>.sock; empty when the folder is not usable or
// `className` cannot be a file name there.
std::string channelAddress(const std::string& className);

}  // namespace corvena
