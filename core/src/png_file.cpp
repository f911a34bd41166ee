/*
 * Encodes an RGBA image as a PNG in memory, then writes it to disk in one go. The pixel rows are
 * compressed as a single zlib stream and wrapped in the header, data and end chunks. The target is
 * opened only after encoding succeeded, so a bad image or a failed compression leaves an existing
 * file alone.
 */
#include "png_file.h"

#include <zlib.h>

#include <fstream>

namespace pendrell::core {

namespace {

// Highest byte first, as PNG wants its numbers: 400 becomes 00 00 01 90.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length was written, because the checksum covers the type and the data but not
  // the length.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
  put32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::string writePng(const std::string& path, int width, int height,
                     const std::vector<uint8_t>& rgba) {
  if (path.empty()) return "No file name";
  // The signs are checked first, since a negative size cast to size_t would turn huge. An image of
  // 2 by 3 needs exactly 24 bytes.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return "Bad image";
  // Each row starts with its filter type (0: none).
  std::vector<uint8_t> raw;
  // One extra byte a row: 2 by 3 pixels make 24 + 3 = 27 bytes.
  raw.reserve(rgba.size() + static_cast<size_t>(height));
  const size_t stride = static_cast<size_t>(width) * 4;
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(stride * static_cast<size_t>(y));
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
  }
  // Goes into compress2 as the room available and comes back as the bytes used, hence the resize
  // before the chunk is built.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
    return "Failed to compress the screenshot";
  packed.resize(packedSize);

  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  put32(header, static_cast<uint32_t>(width));
  put32(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter, no interlace
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return "Failed to save the screenshot: cannot write " + path;
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  if (!file) return "Failed to save the screenshot: cannot write " + path;
  return "";
}

}  // namespace pendrell::core
