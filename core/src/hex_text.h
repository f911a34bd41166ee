// Bytes as lower-case hex digits. Header-only and without other dependencies, so that the option
// stores, which tests also build on their own, share it with the rest of the core.
#pragma once

#include <string>
#include <string_view>

namespace pendrell::core {

// Two digits per byte, high nibble first.
inline std::string hexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

}  // namespace pendrell::core
