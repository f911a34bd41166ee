// One saved window frame: size, position and whether the window was maximized or full screen.
// Stored as a JSON text whose numbers always carry a fractional part.
#pragma once

#include <QString>
#include <optional>

namespace orvanta {

struct LastWindowPosition {
  std::optional<double> width;
  std::optional<double> height;
  // The left and top edges of the window.
  std::optional<double> offsetWidth;
  std::optional<double> offsetHeight;
  std::optional<bool> isMaximized;
  std::optional<bool> isFullscreen;

  // {"width":1280.0,"height":720.0,"offsetWidth":100.0,"offsetHeight":80.0,
  //  "isMaximized":false,"isFullscreen":false}: these keys in this order, absent values null.
  QString toString() const;
  // No record for the empty text; no record (after a debug line) for a text that is not such an
  // object: numbers without a fractional part or flags that are not booleans are refused.
  static std::optional<LastWindowPosition> loadFromString(const QString& text);

  bool operator==(const LastWindowPosition&) const = default;
};

// A number as the log shows it: whole values keep ".0"; absent values are "null".
QString windowFrameNumberText(std::optional<double> value);
QString windowFrameFlagText(std::optional<bool> value);

}  // namespace orvanta
