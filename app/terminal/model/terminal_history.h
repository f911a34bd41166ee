// The lines that scrolled off the top of a terminal's screen, oldest first, at most maxLines of
// them (none for 0): the oldest go when more come.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "terminal/model/terminal_cell.h"

namespace orvanta {

class TerminalHistory {
 public:
  // A line of the history. Plain lines (ASCII in one rendition, as floods of `cat` or `seq`
  // output are) keep their bytes and the one cell they share: most are short enough to need no
  // allocation, which keeps pushing thousands of them per write cheap.
  struct Line {
    std::vector<TerminalCell> cells;
    std::string plain;
    TerminalCell pen;
    size_t size() const { return plain.empty() ? cells.size() : plain.size(); }
    TerminalCell at(size_t column) const {
      if (plain.empty()) return cells[column];
      TerminalCell c = pen;
      c.ch = char32_t(uint8_t(plain[column]));
      return c;
    }
  };

  explicit TerminalHistory(int maxLines) : maxLines_(maxLines) {}

  int maxLines() const { return maxLines_; }
  int size() const { return int(lines_.size()); }
  bool full() const { return size() == maxLines_; }
  // Line index counts from the oldest, 0 to size() - 1.
  const Line& line(int index) const { return lines_[size_t(index)]; }

  // Adds the newest line, dropping the oldest past maxLines.
  void push(Line line);
  // Takes the newest line back (the screen grew or scrolled down); none when empty.
  std::optional<Line> popNewest();

 private:
  int maxLines_;
  std::deque<Line> lines_;
};

}  // namespace orvanta
