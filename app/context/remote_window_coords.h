// The geometry of another remote window, as its "remote_window_coords" answer describes it: the
// window's rectangle, its canvas and cursor, and the rectangle of the remote image. The input
// model uses it when the cursor crosses from one remote window into another.
#pragma once

#include <QJsonObject>
#include <QPointF>
#include <QRectF>

namespace orvanta {

struct RemoteWindowCoords {
  QRectF windowRect;
  QJsonObject canvas;
  QJsonObject cursor;
  QRectF remoteRect;
  // Starts at zero.
  QPointF relativeOffset;

  // From {"canvas", "cursor", "windowRect": {"l", "t", "w", "h"}, "remoteRect": {"l", "t", "w",
  // "h"}}; raises std::runtime_error when a rectangle is missing or not numbers.
  static RemoteWindowCoords fromJson(const QJsonObject& json);
};

}  // namespace orvanta
