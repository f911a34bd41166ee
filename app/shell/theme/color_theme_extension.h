// The program's own colours beyond the toolkit's palette, one set per theme.
#pragma once

#include <QColor>

namespace orvanta {

// A colour between a and b at t (0 ... 1), each channel on its own.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// A colour from its 32-bit ARGB value.
inline QColor argbColor(quint32 value) {
  return QColor::fromRgba(value);
}
// Black or white with an opacity ("black at 26 %").
inline QColor colorWithOpacity(Qt::GlobalColor base, double opacity) {
  QColor color(base);
  color.setAlpha(qRound(255 * opacity));
  return color;
}

struct ColorThemeExtension {
  QColor windowBorder;    // border of every tab window
  QColor comboBoxBorder;  // border of an enabled combo box
  QColor toolbarBorder;   // the remote toolbar's border
  QColor dragHandle;      // drag handle of the draggable toolbar
  QColor shadow;          // the remote toolbar's shadow
  QColor toastBackground;
  QColor toastText;
  QColor divider;  // the remote toolbar's dividers

  static ColorThemeExtension light();
  static ColorThemeExtension dark();

  // The colours at t of an animation from this set to other; this set when there is no other.
  ColorThemeExtension lerp(const ColorThemeExtension* other, double t) const;

  bool operator==(const ColorThemeExtension&) const = default;
};

}  // namespace orvanta
