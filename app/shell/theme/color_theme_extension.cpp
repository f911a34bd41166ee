/*
 * Builds the light and dark colour sets from fixed values and blends one set into another, alpha
 * included. Each set is filled by position, so light(), dark() and lerp() must list their values
 * in the order in which the struct declares its colours. All of them are QColor, so two swapped
 * lines would still compile.
 */
#include "shell/theme/color_theme_extension.h"

#include <algorithm>

namespace orvanta {

namespace {

// Halfway from 204 to 85 is 144.5, which gives 144; at t = 2 the sum is -34 and becomes 0.
int lerpChannel(int a, int b, double t) {
  // Truncated like the toolkit's colour interpolation, then kept in range.
  return std::clamp(static_cast<int>(a + (b - a) * t), 0, 255);
}

}  // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

ColorThemeExtension ColorThemeExtension::light() {
  return {
      argbColor(0xFFCCCCCC),
      argbColor(0xFFBBBBBB),
      colorWithOpacity(Qt::black, 0.26),
      argbColor(0xFF424242),
      argbColor(0xFF000000),
      colorWithOpacity(Qt::black, 0.6),
      argbColor(0xFFFFFFFF),
      colorWithOpacity(Qt::black, 0.38),
  };
}

ColorThemeExtension ColorThemeExtension::dark() {
  return {
      argbColor(0xFF555555),
      argbColor(0xFFE5E5E5),
      colorWithOpacity(Qt::white, 0.24),
      argbColor(0xFF9E9E9E),
      argbColor(0xFF9E9E9E),
      colorWithOpacity(Qt::white, 0.6),
      argbColor(0xFF000000),
      colorWithOpacity(Qt::white, 0.38),
  };
}

ColorThemeExtension ColorThemeExtension::lerp(const ColorThemeExtension* other, double t) const {
  // With no other set the result is an unchanged copy, whatever t is.
  if (other == nullptr) return *this;
  return {
      lerpColor(windowBorder, other->windowBorder, t),
      lerpColor(comboBoxBorder, other->comboBoxBorder, t),
      lerpColor(toolbarBorder, other->toolbarBorder, t),
      lerpColor(dragHandle, other->dragHandle, t),
      lerpColor(shadow, other->shadow, t),
      lerpColor(toastBackground, other->toastBackground, t),
      lerpColor(toastText, other->toastText, t),
      lerpColor(divider, other->divider, t),
  };
}

}  // namespace orvanta
