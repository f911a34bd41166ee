// The JSON text of an event as it travels to the UI. Header and source have no other part of the
// core in them, so that a test builds them on their own.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace pendrell::core {

// The same text as event.dump(-1, ' ', false, error_handler_t::replace) gives. An object whose
// values are all texts, the shape of nearly every event and of the long ones (a folder's listing
// is one text of megabytes), is written directly, a run of plain bytes at a time; anything else,
// and a text that is not well-formed UTF-8, goes through the JSON library.
std::string eventText(const nlohmann::ordered_json& event);

// Appends text as a JSON string (its quotes included) the way the JSON library writes it;
// false, with out as it was, when text is not well-formed UTF-8.
bool appendJsonString(std::string& out, std::string_view text);

}  // namespace pendrell::core
