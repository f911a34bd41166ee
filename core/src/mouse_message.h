// Reading a mouse message (session_send_mouse's JSON text) for the simulated peer: the members it
// acts on. Pointer moves come hundreds of times a second, and nearly all of them are flat objects
// of plain texts and numbers, which are read here without building their JSON; anything else
// goes to the full parser, and both readings agree. Header-only, so that a test reads with both.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

#include "json_text.h"

namespace pendrell::core {

// A mouse message's members: its type ("" for a plain move), coordinates and buttons. The texts
// point into the message (or into its JSON).
struct MouseInput {
  std::string_view type;
  std::optional<double> x, y;
  std::string_view buttons;
};

// A coordinate as the peer reads it from the JSON: a number, or a text holding one whole.
inline std::optional<double> mouseNumber(const nlohmann::ordered_json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) return std::nullopt;
  const std::string& s = it->get_ref<const std::string&>();
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The members of a flat JSON object whose values are texts without escapes, numbers, true, false
// or null, handed to member(key, value, isText) in order; false (possibly after some members) for
// any other text, which the full parser then reads. Pointer messages are such objects, and come
// hundreds of times a second.
template <class Member>
bool readFlatObject(std::string_view text, Member&& member) {
  size_t i = 0;
  const auto skipSpace = [&] {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
      ++i;
  };
  // A text without escapes; false for anything else.
  const auto readText = [&](std::string_view& out) {
    if (i >= text.size() || text[i] != '"') return false;
    const size_t start = ++i;
    while (i < text.size() && text[i] != '"') {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '\\' || c < 0x20) return false;
      ++i;
    }
    if (i >= text.size()) return false;
    out = text.substr(start, i - start);
    ++i;
    return true;
  };
  skipSpace();
  if (i >= text.size() || text[i] != '{') return false;
  ++i;
  skipSpace();
  if (i < text.size() && text[i] == '}') {
    ++i;
    skipSpace();
    return i == text.size();
  }
  for (;;) {
    std::string_view key, value;
    skipSpace();
    if (!readText(key)) return false;
    skipSpace();
    if (i >= text.size() || text[i] != ':') return false;
    ++i;
    skipSpace();
    bool isText = false;
    if (i < text.size() && text[i] == '"') {
      if (!readText(value)) return false;
      isText = true;
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ' ' &&
             text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
        ++i;
      value = text.substr(start, i - start);
      if (value != "true" && value != "false" && value != "null") {
        // A number as JSON writes it: the characters a number may hold, read whole below.
        if (value.empty() || value.find_first_not_of("+-.0123456789eE") != std::string_view::npos)
          return false;
      }
    }
    if (!member(key, value, isText)) return false;
    skipSpace();
    if (i >= text.size()) return false;
    if (text[i] == '}') {
      ++i;
      skipSpace();
      return i == text.size();
    }
    if (text[i] != ',') return false;
    ++i;
  }
}

// Whether text is a number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
inline bool isJsonNumber(std::string_view text) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == text.size();
}

// A number member as the peer reads it: a JSON number or a text holding one whole; nothing for
// any other value. False when the value is not one that the fast reading is sure of.
inline bool readNumber(std::string_view value, bool isText, std::optional<double>& out) {
  if (!isText && (value == "true" || value == "false" || value == "null")) {
    out.reset();
    return true;
  }
  // JSON's own numbers are stricter than from_chars ("+1", ".5", "01", "1."): those go to the
  // parser, which refuses the message.
  if (!isText && !isJsonNumber(value)) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
  if (ec == std::errc() && end == value.data() + value.size()) {
    out = v;
    return true;
  }
  if (!isText) return false;  // out of range, or not JSON: the parser decides
  out.reset();
  return true;
}

// A mouse message read without building its JSON; false when the full parser must read it.
inline bool readMouseMessage(std::string_view text, MouseInput& input) {
  bool typeSeen = false, buttonsSeen = false;
  std::optional<double> x, y;
  const bool flat =
      readFlatObject(text, [&](std::string_view key, std::string_view value, bool isText) {
        if (key == "type") {
          if (!isText) return false;
          input.type = value;
          typeSeen = true;
        } else if (key == "buttons") {
          if (!isText) return false;
          input.buttons = value;
          buttonsSeen = true;
        } else if (key == "x") {
          return readNumber(value, isText, x);
        } else if (key == "y") {
          return readNumber(value, isText, y);
        }
        return true;
      });
  if (!flat) return false;
  if (!typeSeen) input.type = {};
  if (!buttonsSeen) input.buttons = {};
  input.x = x;
  input.y = y;
  return true;
}

}  // namespace pendrell::core
