/*
 * Turns an already parsed answer into coordinates: both rectangles are checked strictly, while the
 * canvas and cursor objects are taken as they come.
 */
#include "context/remote_window_coords.h"

#include <stdexcept>
#include <string>

namespace orvanta {

namespace {

QRectF ltwh(const QJsonObject& json, const char* key) {
  const QJsonValue value = json.value(QLatin1String(key));
  if (!value.isObject()) throw std::runtime_error(std::string("\"") + key + "\" is not an object");
  const QJsonObject r = value.toObject();
  for (const char* part : {"l", "t", "w", "h"}) {
    if (!r.value(QLatin1String(part)).isDouble())
      throw std::runtime_error(std::string("\"") + key + "." + part + "\" is not a number");
  }
  return QRectF(r.value(QLatin1String("l")).toDouble(), r.value(QLatin1String("t")).toDouble(),
                r.value(QLatin1String("w")).toDouble(), r.value(QLatin1String("h")).toDouble());
}

}  // namespace

RemoteWindowCoords RemoteWindowCoords::fromJson(const QJsonObject& json) {
  RemoteWindowCoords coords;
  coords.windowRect = ltwh(json, "windowRect");
  coords.remoteRect = ltwh(json, "remoteRect");
  // A missing or non-object canvas or cursor becomes an empty object and raises nothing.
  coords.canvas = json.value(QLatin1String("canvas")).toObject();
  coords.cursor = json.value(QLatin1String("cursor")).toObject();
  return coords;
}

}  // namespace orvanta
