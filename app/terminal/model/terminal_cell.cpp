/*
 * Joins a cell's base character and its combining marks, up to the first zero, into one string.
 */
#include "terminal/model/terminal_cell.h"

namespace orvanta {

QString TerminalCell::text() const {
  if (ch == 0 || width == 0) return {};
  std::array<char32_t, kMaxChars> chars{ch};
  size_t n = 1;
  for (const char32_t mark : marks) {
    if (mark == 0) break;
    chars[n++] = mark;
  }
  return QString::fromUcs4(chars.data(), qsizetype(n));
}

}  // namespace orvanta
