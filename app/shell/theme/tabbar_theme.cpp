/*
 * Holds the tab bar's two fixed colour sets and the blend between them. light and dark return
 * complete values, and lerp mixes two such values field by field into a new one, changing neither.
 */
#include "shell/theme/tabbar_theme.h"

#include "shell/theme/color_theme_extension.h"

namespace orvanta {

TabbarTheme TabbarTheme::light() {
  // Values are matched to fields by position, in declaration order. Every field is a QColor, so a
  // swapped pair still compiles: here the first is the selected tab's icon, the second the
  // unselected one's.
  return {
      argbColor(0xFF0071FF), argbColor(0xFFA2CBF1),
      argbColor(0xFF000000), argbColor(0xFF707070),
      argbColor(0xFF1A1A1A), argbColor(0xFF606060),
      argbColor(0xFFEEEEEE), colorWithOpacity(Qt::white, 0.54),
      argbColor(0xFFFFFFFF), colorWithOpacity(Qt::white, 0.54),
  };
}

TabbarTheme TabbarTheme::dark() {
  return {
      argbColor(0xFF0071FF), argbColor(0xFF1E4162),
      argbColor(0xFFFFFFFF), argbColor(0xFFC0C0C0),
      argbColor(0xFFC0C0C0), argbColor(0xFFFFFFFF),
      argbColor(0xFF404040), colorWithOpacity(Qt::black, 0.26),
      argbColor(0xFF000000), colorWithOpacity(Qt::black, 0.26),
  };
}

TabbarTheme TabbarTheme::lerp(const TabbarTheme* other, double t) const {
  // With nothing to blend towards, the result is a plain copy, whatever t is.
  if (other == nullptr) return *this;
  return {
      lerpColor(selectedTabIconColor, other->selectedTabIconColor, t),
      lerpColor(unSelectedTabIconColor, other->unSelectedTabIconColor, t),
      lerpColor(selectedTextColor, other->selectedTextColor, t),
      lerpColor(unSelectedTextColor, other->unSelectedTextColor, t),
      lerpColor(selectedIconColor, other->selectedIconColor, t),
      lerpColor(unSelectedIconColor, other->unSelectedIconColor, t),
      lerpColor(dividerColor, other->dividerColor, t),
      lerpColor(hoverColor, other->hoverColor, t),
      lerpColor(closeHoverColor, other->closeHoverColor, t),
      lerpColor(selectedTabBackgroundColor, other->selectedTabBackgroundColor, t),
  };
}

}  // namespace orvanta
