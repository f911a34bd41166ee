// A selection of a terminal's text in line coordinates (the history's lines first, then the
// screen's rows), from the anchor to the end, both inclusive, in whichever order they came.
#pragma once

#include <QPoint>
#include <optional>
#include <utility>

namespace orvanta {

class TerminalSelection {
 public:
  void set(QPoint anchor, QPoint end) { range_ = std::make_pair(anchor, end); }
  void reset() { range_.reset(); }
  explicit operator bool() const { return range_.has_value(); }

  // The start and the end in reading order; only with a selection.
  std::pair<QPoint, QPoint> ordered() const;
  bool contains(int line, int column) const;
  // The oldest line of the history went: the selection moves up with its lines, and goes when
  // part of it went too.
  void linesMovedUp();

 private:
  std::optional<std::pair<QPoint, QPoint>> range_;
};

}  // namespace orvanta
