// A session event's JSON text read into its object. The bridge reads the events of a session's
// stream on its reader thread, so that a long event (a flood of terminal output is a few hundred
// kilobytes of Base64 per event) is not parsed on the UI thread; text decoded by the UI goes
// through the same reader, so that both give the same object or the same error.
#pragma once

#include <QJsonObject>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct EventRead {
  // The event's object, keys in their order; nothing when the text is not a JSON object.
  std::optional<nlohmann::ordered_json> object;
  // Why it is not: the parser's message, or "the event is not a JSON object".
  std::string error;
};

// Reads UTF-8 text (what QString::toStdString gives: malformed sequences already replaced).
EventRead readEventObject(std::string_view utf8);

// The quick reader behind readEventObject, for an object whose values are texts, integers, true,
// false or null: the shape of almost every event, and of the long ones (a folder's listing is one
// text of megabytes, a batch of terminal output a few hundred kilobytes of Base64 beside its
// terminal's number, which the general parser reads a character at a time). Nothing for any
// other text (other numbers, nested values, \u escapes, anything malformed): the general parser
// reads those, so that the result or the error is the same either way.
std::optional<nlohmann::ordered_json> readFlatObject(std::string_view utf8);

// The object of one the toolkit has parsed already, without writing it out and reading it again:
// integers stay integers (unsigned from zero up, as the reader gives them), other numbers real.
nlohmann::ordered_json eventObjectOf(const QJsonObject& object);

}  // namespace orvanta
