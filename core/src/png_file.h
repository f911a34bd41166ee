// Writes an RGBA image as a PNG file (zlib's deflate and checksums).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pendrell::core {

// The error text, or "" when the file was written.
std::string writePng(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgba);

}  // namespace pendrell::core
