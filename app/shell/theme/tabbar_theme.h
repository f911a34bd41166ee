// The tab bar's colours, carried by the light and dark themes.
#pragma once

#include <QColor>

namespace orvanta {

struct TabbarTheme {
  QColor selectedTabIconColor;
  QColor unSelectedTabIconColor;
  QColor selectedTextColor;
  QColor unSelectedTextColor;
  QColor selectedIconColor;
  QColor unSelectedIconColor;
  QColor dividerColor;
  QColor hoverColor;
  QColor closeHoverColor;
  QColor selectedTabBackgroundColor;

  static TabbarTheme light();
  static TabbarTheme dark();

  // Each colour between its own two values.
  TabbarTheme lerp(const TabbarTheme* other, double t) const;

  bool operator==(const TabbarTheme&) const = default;
};

}  // namespace orvanta
