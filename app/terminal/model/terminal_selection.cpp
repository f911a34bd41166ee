/*
 * Puts a selection's two points in reading order, tests cells against them and shifts them as
 * history lines go, leaving the stored anchor and end in the order they came.
 */
#include "terminal/model/terminal_selection.h"

namespace orvanta {

std::pair<QPoint, QPoint> TerminalSelection::ordered() const {
  const auto before = [](QPoint a, QPoint b) {
    return a.y() < b.y() || (a.y() == b.y() && a.x() <= b.x());
  };
  const auto& s = *range_;
  return before(s.first, s.second) ? s : std::make_pair(s.second, s.first);
}

bool TerminalSelection::contains(int line, int column) const {
  if (!range_) return false;
  const auto [from, to] = ordered();
  if (line < from.y() || line > to.y()) return false;
  if (line == from.y() && column < from.x()) return false;
  if (line == to.y() && column > to.x()) return false;
  return true;
}

void TerminalSelection::linesMovedUp() {
  if (!range_) return;
  range_->first.ry() -= 1;
  range_->second.ry() -= 1;
  if (range_->first.y() < 0 || range_->second.y() < 0) range_.reset();
}

}  // namespace orvanta
