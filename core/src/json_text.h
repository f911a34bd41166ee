// Parsing JSON that comes from a file or from a caller. Header-only, so that the option stores,
// which tests and fuzz targets also build on their own, share it with the rest of the core.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace pendrell::core {

// How deep such JSON may nest. Copying, comparing or merging a value recurses once per level, so
// a file of a million "[" would overflow the stack long after it parsed.
inline constexpr int kMaxJsonDepth = 256;

// Whether text nests arrays and objects deeper than limit; brackets inside strings do not count.
inline bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

// The JSON of text, or a discarded value (is_discarded()) when text is not JSON, holds a number
// beyond a double ("1e999") or nests deeper than kMaxJsonDepth. Throws nothing but bad_alloc.
inline nlohmann::ordered_json parseJsonText(std::string_view text) {
  using Json = nlohmann::ordered_json;
  if (nestsDeeperThan(text, kMaxJsonDepth)) return Json(Json::value_t::discarded);
  return Json::parse(text, nullptr, false);
}

}  // namespace pendrell::core
