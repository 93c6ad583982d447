// Channel names: a simulator serves the channel of its arm class, or
// "<class>.<name>" when it is given a name, so that several simulators of one
// arm run side by side.
#pragma once

#include <cstddef>
#include <string>

namespace corvena {

constexpr std::size_t kMaxSimulatorNameLength = 64;

// A usable simulator name: 1 to 64 letters, digits, '_' or '-'. Nothing else
// is allowed, so a name can never move the channel's socket to another folder.
bool validSimulatorName(const std::string& name);

// The channel of the simulator of `className` called `name`: the class name
// itself when `name` is empty, else "<className>.<name>". `name` is not checked.
std::string channelName(const std::string& className, const std::string& name);

}  // namespace corvena
