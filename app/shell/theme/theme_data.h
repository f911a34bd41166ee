// One complete theme of the program (light or dark): the palette the widgets paint with, the
// settings of dialogs, fields, buttons, menus, texts and scroll bars, and the program's extra
// colours. Widgets read what the palette does not carry from here.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <optional>

#include "shell/theme/color_theme_extension.h"
#include "shell/theme/tabbar_theme.h"

class QWidget;

namespace orvanta {

enum class ThemeMode { system, light, dark };

// "light", "dark" or "system".
QString toShortString(ThemeMode mode);

struct ThemeData {
  struct ColorScheme {
    QColor primary, onPrimary;
    QColor secondary, onSecondary;
    QColor error, onError;
    QColor surface, onSurface;
    QColor background, onBackground;
  };
  struct DialogStyle {
    double elevation = 15;
    double radius = 18;
    QColor border;
  };
  struct InputStyle {
    bool dense = true;
    QColor fill;
    bool outlined = true;
    double radius = 8;
  };
  struct ButtonStyle {
    std::optional<QColor> background;
    std::optional<QColor> foreground;
    std::optional<QColor> disabledForeground;
    std::optional<QColor> disabledBackground;
    std::optional<QColor> border;
    double borderWidth = 0;
    double radius = 8;
    bool splash = true;
  };
  struct MenuStyle {
    std::optional<QColor> background;
    double radius = 8;
    QColor border;
  };
  struct TextStyle {
    double size = 14;
    std::optional<double> height;  // line height as a factor of the size
    std::optional<QColor> color;
    bool bold = false;
  };
  struct ScrollbarStyle {
    double thickness = 6;
    double margin = 4;
    QColor thumbDragged, thumbHovered, thumb;
  };

  bool dark = false;
  QString fontFamily = QStringLiteral("Arial");
  QColor scaffoldBackground;
  QColor dialogBackground;
  QColor cardColor;
  QColor hoverColor;
  QColor hintColor;
  ColorScheme colorScheme;
  DialogStyle dialog;
  InputStyle input;
  ButtonStyle textButton;
  ButtonStyle elevatedButton;
  ButtonStyle outlinedButton;
  QColor menuBarBackground;
  MenuStyle popupMenu;
  QColor tabLabelColor;
  TextStyle titleLarge, titleSmall, bodyMedium, bodySmall, labelLarge;
  double listTileRadius = 5;
  double checkboxRadius = 5;
  bool splash = false;
  int tooltipWaitMs = 1500;
  ScrollbarStyle scrollbar;
  ColorThemeExtension colors;
  TabbarTheme tabbar;

  static ThemeData makeLight();
  static ThemeData makeDark();

  // What the toolkit's widgets paint with.
  QPalette palette() const;
  QFont font(const QFont& base) const;
  // The scroll bars' look, which the palette cannot express, for a scroll area to set on its own
  // scroll bars. (A style sheet on a whole window would stop its palette from reaching the
  // widgets below.)
  QString scrollBarStyleSheet() const;
  // Gives window (a window's root) this theme: palette, font, background.
  void applyTo(QWidget* window) const;
};

}  // namespace orvanta
