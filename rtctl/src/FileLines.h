// The lines of a system file, read within bounds.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

namespace rtctl {

// A system file of a large system is some thousand lines of a few hundred
// bytes; these bounds keep a device or a wrong file from being read for ever.
constexpr std::size_t kMaxSystemFileBytes = std::size_t{16} << 20;
constexpr std::size_t kMaxSystemLineBytes = std::size_t{1} << 20;

// Every line of `in` without its LF (a last line without one counts too).
// Throws usage() naming `name` when more than `maxBytes` come in all or a
// line is longer than `maxLine` bytes; nothing past the bound is read.
std::vector<std::string> readLines(std::istream& in, const std::string& name,
                                   std::size_t maxBytes = kMaxSystemFileBytes,
                                   std::size_t maxLine = kMaxSystemLineBytes);

}  // namespace rtctl
