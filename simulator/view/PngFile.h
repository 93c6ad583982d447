// Writes 8-bit RGB pictures as PNG files, atomically (temporary file beside
// the target, then rename).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvena {

// `rgb`: width * height * 3 bytes, top row first.
bool writePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgb,
              std::string* error = nullptr);

// Reads an 8-bit RGB or RGBA PNG into RGB (for tests and tools).
bool readPng(const std::string& path, int& width, int& height, std::vector<std::uint8_t>& rgb,
             std::string* error = nullptr);

}  // namespace corvena
