#include "event_text.h"

#include <array>
#include <cstring>

namespace pendrell::core {

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (its lead byte 0x80 or more), or 0:
// no overlong forms, no surrogates, nothing past U+10FFFF.
size_t utf8SequenceAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Which bytes go into a JSON string as they are: printable ASCII but the quote and the backslash
// (the JSON library leaves "/" and DEL alone too). Bytes from 0x80 on are checked as UTF-8.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[size_t(c)] = c != '"' && c != '\\';
  return plain;
}();

}  // namespace

bool appendJsonString(std::string& out, std::string_view text) {
  const size_t start = out.size();
  // Most texts need no escape, and a listing's escapes are its quotes: room for a few.
  out.reserve(start + text.size() + text.size() / 8 + 2);
  out += '"';
  size_t run = 0;
  for (size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (kPlain[c]) {
      ++at;
      continue;
    }
    if (c >= 0x80) {
      const size_t length = utf8SequenceAt(text, at);
      if (length == 0) {
        out.resize(start);
        return false;
      }
      at += length;
      continue;
    }
    out.append(text.data() + run, at - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        static const char hex[] = "0123456789abcdef";
        const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out.append(escaped, sizeof escaped);
      }
    }
    run = ++at;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return true;
}

std::string eventText(const nlohmann::ordered_json& event) {
  const auto general = [&] {
    return event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  };
  if (!event.is_object()) return general();
  size_t length = 2;
  for (const auto& [key, value] : event.items()) {
    if (!value.is_string()) return general();
    length += key.size() + value.get_ref<const std::string&>().size() + 6;
  }
  std::string out;
  out.reserve(length);
  out += '{';
  bool first = true;
  for (const auto& [key, value] : event.items()) {
    if (!first) out += ',';
    first = false;
    if (!appendJsonString(out, key)) return general();
    out += ':';
    if (!appendJsonString(out, value.get_ref<const std::string&>())) return general();
  }
  out += '}';
  return out;
}

}  // namespace pendrell::core
