/*
 * Bounds a deque of scrolled-off terminal lines: pushing trims it at the front, and popNewest
 * moves lines out of the back.
 */
#include "terminal/model/terminal_history.h"

namespace orvanta {

void TerminalHistory::push(Line line) {
  lines_.push_back(std::move(line));
  while (int(lines_.size()) > maxLines_) lines_.pop_front();
}

std::optional<TerminalHistory::Line> TerminalHistory::popNewest() {
  if (lines_.empty()) return std::nullopt;
  Line line = std::move(lines_.back());
  lines_.pop_back();
  return line;
}

}  // namespace orvanta
