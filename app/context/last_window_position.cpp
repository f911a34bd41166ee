/*
 * Converts a saved window frame to JSON text and back, and formats its values for the log. Writing
 * turns an absent value into JSON null; reading turns a missing or null member into an absent
 * value and throws on a wrong type. The loader catches what the parser and the readers throw, so a
 * bad text ends as no record and not as an exception.
 */
#include "context/last_window_position.h"

#include <QLocale>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "base/debug_print.h"
#include "bridge/core_errors.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN or infinity: the library dumps such a double as null, so it reads back as
// absent.
Json numberJson(std::optional<double> value) {
  return value ? Json(*value) : Json(nullptr);
}

Json flagJson(std::optional<bool> value) {
  return value ? Json(*value) : Json(nullptr);
}

// A member that is absent or null reads as absent; a number must carry a fractional part.
std::optional<double> readNumber(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  // The parser types 1280 as an integer and 1280.0 as a float, so the first is refused. The
  // library's dump writes whole doubles with ".0", which lets toString's own output pass.
  if (!it->is_number_float())
    throw std::runtime_error(std::string("type '") + it->type_name() +
                             "' is not a subtype of type 'double?' in type cast (" + key + ")");
  return it->get<double>();
}

std::optional<bool> readFlag(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean())
    throw std::runtime_error(std::string("type '") + it->type_name() +
                             "' is not a subtype of type 'bool?' in type cast (" + key + ")");
  return it->get<bool>();
}

}  // namespace

QString LastWindowPosition::toString() const {
  // The ordered JSON type keeps insertion order, so the order of these assignments is the order of
  // the keys in the text.
  Json json = Json::object();
  json["width"] = numberJson(width);
  json["height"] = numberJson(height);
  json["offsetWidth"] = numberJson(offsetWidth);
  json["offsetHeight"] = numberJson(offsetHeight);
  json["isMaximized"] = flagJson(isMaximized);
  json["isFullscreen"] = flagJson(isFullscreen);
  return QString::fromStdString(json.dump());
}

std::optional<LastWindowPosition> LastWindowPosition::loadFromString(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  try {
    const Json json = Json::parse(text.toStdString());
    if (!json.is_object()) throw std::runtime_error("the frame record is not a JSON object");
    LastWindowPosition pos;
    pos.width = readNumber(json, "width");
    pos.height = readNumber(json, "height");
    pos.offsetWidth = readNumber(json, "offsetWidth");
    pos.offsetHeight = readNumber(json, "offsetHeight");
    pos.isMaximized = readFlag(json, "isMaximized");
    pos.isFullscreen = readFlag(json, "isFullscreen");
    return pos;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to load LastWindowPosition \"") + text +
               QStringLiteral("\" ") + QString::fromUtf8(e.what()));
    debugPrint(currentStackTrace());
    return std::nullopt;
  }
}

QString windowFrameNumberText(std::optional<double> value) {
  if (!value) return QStringLiteral("null");
  const double d = *value;
  // 1280 gives "1280.0", while 100.5 and 1e15 fail this test and get the shortest text that reads
  // back as the same double.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15)
    return QString::number(d, 'f', 1);
  return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

QString windowFrameFlagText(std::optional<bool> value) {
  if (!value) return QStringLiteral("null");
  return *value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace orvanta
