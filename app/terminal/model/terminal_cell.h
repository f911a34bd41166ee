// One character cell of a terminal as its view paints it, shared by the screen and its history.
#pragma once

#include <QtGui/qrgb.h>
#include <QString>
#include <array>
#include <cstdint>

namespace orvanta {

struct TerminalCell {
  // The most code points of one cell: a base character and its combining marks.
  static constexpr int kMaxChars = 6;

  char32_t ch = 0;  // 0: blank
  // The combining marks that follow ch in the cell (0 past the last).
  std::array<char32_t, kMaxChars - 1> marks{};
  QRgb fg = 0;
  QRgb bg = 0;
  bool defaultBg = true;  // the background is the terminal's own (painted see-through)
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool reverse = false;
  bool dim = false;
  bool overline = false;
  bool conceal = false;
  bool blink = false;  // drawn blinking
  uint8_t width = 1;   // 2: a wide character; the cell after it is its right half (width 0)

  // The cell's text: the character and its marks; empty for a blank or a right half.
  QString text() const;
};

}  // namespace orvanta
