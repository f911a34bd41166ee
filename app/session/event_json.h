// The maps of session events as the core sends them: JSON objects that keep their key order and
// tell integers from real numbers. The readers are as strict as the events' contracts: a text
// where a text is due, a decimal integer in a text where a number is read from one.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace orvanta {

using EventMap = nlohmann::ordered_json;

// A value of an event that does not have the kind its contract says.
class EventValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The text under key; nothing when it is absent or not a text.
std::optional<QString> eventText(const EventMap& event, const char* key);
// The text under key, or fallback.
QString eventTextOr(const EventMap& event, const char* key, const QString& fallback = {});
// A decimal integer in a text (an optional sign, then digits, within int's range); nothing
// otherwise.
std::optional<int> parseDecimalInt(const QString& text);
// The text under key read as a decimal integer; raises EventValueError when it is absent or
// unreadable.
int eventDecimalInt(const EventMap& event, const char* key);
// The JSON object of text; raises EventValueError (with the parser's message) otherwise.
EventMap decodeEventObject(const QString& text);
// The JSON value of text, of any kind; raises EventValueError when it is not JSON.
EventMap decodeJson(const QString& text);

inline std::string toStd(const QString& text) {
  return text.toStdString();
}
inline QString fromStd(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace orvanta
