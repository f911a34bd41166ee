/*
 * Decodes the JSON text of session events and reads typed values out of the resulting maps. The
 * lookups answer an absent or mistyped value with nothing or a fallback; the stricter readers
 * build on them and raise EventValueError instead.
 */
#include "session/event_json.h"

#include <limits>

#include "bridge/event_read.h"

namespace orvanta {

std::optional<QString> eventText(const EventMap& event, const char* key) {
  if (!event.is_object()) return std::nullopt;
  const auto it = event.find(key);
  if (it == event.end() || !it->is_string()) return std::nullopt;
  return fromStd(it->get_ref<const std::string&>());
}

QString eventTextOr(const EventMap& event, const char* key, const QString& fallback) {
  return eventText(event, key).value_or(fallback);
}

std::optional<int> parseDecimalInt(const QString& text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return std::nullopt;
  qsizetype i = 0;
  if (t[0] == u'-' || t[0] == u'+') ++i;
  if (i == t.size()) return std::nullopt;
  // Starts after the sign, if there is one: "-12" passes, while "1-2", "1.5" and "- 5" end here.
  for (qsizetype j = i; j < t.size(); ++j) {
    if (t[j] < u'0' || t[j] > u'9') return std::nullopt;
  }
  bool ok = false;
  const qlonglong value = t.toLongLong(&ok);
  // A number past 64 bits clears ok; 2147483648 converts but exceeds int, so both tests come
  // before the cast.
  if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
    return std::nullopt;
  return static_cast<int>(value);
}

int eventDecimalInt(const EventMap& event, const char* key) {
  const std::optional<QString> text = eventText(event, key);
  if (!text) throw EventValueError(std::string("\"") + key + "\" is not a text");
  const std::optional<int> value = parseDecimalInt(*text);
  if (!value)
    throw EventValueError("FormatException: Invalid radix-10 number (at character 1)\n" +
                          toStd(*text));
  return *value;
}

EventMap decodeJson(const QString& text) {
  try {
    return EventMap::parse(toStd(text));
  } catch (const nlohmann::json::exception& e) {
    throw EventValueError(e.what());
  }
}

EventMap decodeEventObject(const QString& text) {
  EventRead read = readEventObject(toStd(text));
  if (!read.object) throw EventValueError(read.error);
  // Moved out of the local result, so that a long event's object is not copied.
  return std::move(*read.object);
}

}  // namespace orvanta
