/*
 * Splits a stream into lines while reading it in 8 KiB chunks, checking the total before a chunk
 * is used and the line length before each byte is added.
 */
#include "FileLines.h"

#include "Text.h"

namespace rtctl {

namespace {

// Uses the largest unit that divides exactly: 16777216 gives "16 MiB", 2048 gives "2 KiB", 1536
// stays "1536 bytes".
std::string sizeText(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) {
    return std::to_string(bytes >> 20) + " MiB";
  }
  if (bytes % 1024 == 0) {
    return std::to_string(bytes >> 10) + " KiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::vector<std::string> readLines(std::istream& in, const std::string& name, std::size_t maxBytes,
                                   std::size_t maxLine) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun and not ended
  std::size_t total = 0;
  char chunk[8192];
  while (in) {
    in.read(chunk, sizeof chunk);
    const std::size_t n = static_cast<std::size_t>(in.gcount());
    if (n == 0) {
      break;
    }
    // total never exceeds maxBytes, so the subtraction can't wrap, as total + n could.
    if (n > maxBytes - total) {
      throw usage(name + " is larger than " + sizeText(maxBytes) + ": not a system file");
    }
    total += n;
    for (std::size_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        lines.push_back(std::move(line));
        line.clear();
        open = false;
        continue;
      }
      if (line.size() >= maxLine) {
        throw usage(name + ":" + std::to_string(lines.size() + 1) + ": a line longer than " + sizeText(maxLine) +
                    ": not a system file");
      }
      line += chunk[i];
      open = true;
    }
  }
  if (in.bad()) {
    throw Failure(kNotFound, "cannot read " + name + " to its end");
  }
  // "a\nb" gives two lines, but "a\n" gives one, without an empty line after it.
  if (open) {
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace rtctl
