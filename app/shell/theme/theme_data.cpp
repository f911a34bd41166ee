/*
 * Builds the light and dark themes as plain values and turns a theme into what Qt's widgets paint
 * with. makeLight and makeDark start from the field defaults of ThemeData, set their own values
 * over them and take the extra and tab bar colours from those types' own light and dark sets. The
 * other methods read a theme already filled in: applyTo hands a window the palette and font
 * derived from it, while the scroll bars' style sheet is fetched separately. A ThemeData made
 * without these two has invalid QColors for its grounds, so palette needs one of them first.
 */
#include "shell/theme/theme_data.h"

#include <QWidget>

namespace orvanta {

namespace {

// The toolkit's standard blue.
const QColor kStandardBlue = argbColor(0xFF2196F3);
const QColor kAccent = argbColor(0xFF0071FF);
const QColor kLabelLarge = argbColor(0xAA0071FF);
// The ground of a selected or pointed-at item (a list's, a drop-down's, a menu's): the accent a
// shade darker, so that its white text reads at 4.5:1 or more.
const QColor kSelection = argbColor(0xFF0060D6);

// Writes a colour for a Qt style sheet. Alpha goes out as an integer from 0 to 255, the scale
// QColor::alpha returns, and not as the fraction from 0 to 1 that web CSS uses: opaque white
// becomes rgba(255, 255, 255, 255).
QString css(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}

}  // namespace

QString toShortString(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::dark:
      return QStringLiteral("dark");
    case ThemeMode::system:
      // Leaves the switch for the return below, which also catches a value outside the enum. With
      // no default label, a compiler can warn when a new mode is not handled here.
      break;
  }
  return QStringLiteral("system");
}

ThemeData ThemeData::makeLight() {
  ThemeData t;
  t.dark = false;
  t.scaffoldBackground = argbColor(0xFFFFFFFF);
  t.dialogBackground = argbColor(0xFFFFFFFF);
  t.cardColor = argbColor(0xFFEFEFF2);
  t.hoverColor = argbColor(0xFFE0E0E0);
  t.hintColor = argbColor(0xFFAAAAAA);
  // Filled by position as pairs of a colour and the one drawn on it: primary, secondary, error,
  // surface, background. The last pair is therefore a light grey ground with black on it.
  t.colorScheme = {kStandardBlue,         Qt::white, kAccent,   Qt::black,
                   argbColor(0xFFB00020), Qt::white, Qt::white, Qt::black,
                   argbColor(0xFFEFEFF2), Qt::black};
  // In order: elevation, corner radius, border colour.
  t.dialog = {15, 18, argbColor(0xFFEFEFF2)};
  t.input = {true, argbColor(0xFFEFEFF2), true, 8};
  t.textButton.radius = 18;
  t.textButton.splash = false;
  // The foreground and the disabled colours stay empty optionals in this theme, so code that reads
  // them needs a fallback of its own; makeDark does set them.
  t.elevatedButton.background = kAccent;
  t.elevatedButton.radius = 8;
  t.outlinedButton.background = argbColor(0xFFEFEFF2);
  t.outlinedButton.foreground = colorWithOpacity(Qt::black, 0.87);
  t.outlinedButton.radius = 8;
  t.menuBarBackground = Qt::white;
  t.popupMenu = {QColor(Qt::white), 8, argbColor(0xFFECECEC)};
  t.tabLabelColor = colorWithOpacity(Qt::black, 0.87);
  const QColor text = colorWithOpacity(Qt::black, 0.87);
  t.titleLarge = {19, std::nullopt, text, false};
  t.titleSmall = {14, std::nullopt, text, false};
  t.bodyMedium = {14, 1.25, text, false};
  t.bodySmall = {12, 1.25, text, false};
  t.labelLarge = {16, std::nullopt, kLabelLarge, false};
  // After thickness and margin the colours run dragged, hovered, resting, the reverse of how a
  // user meets them. The thumb darkens from 9E9E9E at rest to 212121 while dragged.
  t.scrollbar = {6, 4, argbColor(0xFF212121), argbColor(0xFF616161), argbColor(0xFF9E9E9E)};
  t.colors = ColorThemeExtension::light();
  t.tabbar = TabbarTheme::light();
  return t;
}

ThemeData ThemeData::makeDark() {
  ThemeData t;
  t.dark = true;
  t.scaffoldBackground = argbColor(0xFF18191E);
  t.dialogBackground = argbColor(0xFF18191E);
  t.cardColor = argbColor(0xFF24252B);
  t.hoverColor = argbColor(0xFF2D2E35);
  // The toolkit's default hint colour of a dark theme.
  t.hintColor = colorWithOpacity(Qt::white, 0.6);
  // The same positional pairs as in makeLight; here surface and background are dark and carry
  // white.
  t.colorScheme = {kStandardBlue,
                   Qt::black,
                   kAccent,
                   Qt::black,
                   argbColor(0xFFCF6679),
                   Qt::black,
                   argbColor(0xFF121212),
                   Qt::white,
                   argbColor(0xFF24252B),
                   Qt::white};
  t.dialog = {15, 18, argbColor(0xFF24252B)};
  t.input = {true, argbColor(0xFF24252B), true, 8};
  t.textButton.radius = 18;
  t.textButton.splash = false;
  t.textButton.foreground = colorWithOpacity(Qt::white, 0.7);
  t.textButton.disabledForeground = colorWithOpacity(Qt::white, 0.7);
  t.elevatedButton.background = kAccent;
  t.elevatedButton.foreground = QColor(Qt::white);
  t.elevatedButton.disabledForeground = colorWithOpacity(Qt::white, 0.7);
  t.elevatedButton.disabledBackground = colorWithOpacity(Qt::white, 0.1);
  t.elevatedButton.radius = 8;
  t.outlinedButton.background = argbColor(0xFF24252B);
  t.outlinedButton.border = colorWithOpacity(Qt::white, 0.12);
  t.outlinedButton.borderWidth = 0.5;
  t.outlinedButton.foreground = colorWithOpacity(Qt::white, 0.7);
  t.outlinedButton.disabledForeground = colorWithOpacity(Qt::white, 0.7);
  t.outlinedButton.radius = 8;
  t.menuBarBackground = argbColor(0xFF121212);
  // The menu's background is deliberately an empty optional here, unlike the white of the light
  // theme, so a reader must check it before use.
  t.popupMenu = {std::nullopt, 8, colorWithOpacity(Qt::white, 0.24)};
  t.tabLabelColor = colorWithOpacity(Qt::white, 0.7);
  // The toolkit's default text colours of a dark theme.
  const QColor text(Qt::white);
  t.titleLarge = {19, std::nullopt, text, false};
  t.titleSmall = {14, std::nullopt, text, false};
  t.bodyMedium = {14, 1.25, text, false};
  t.bodySmall = {12, 1.25, colorWithOpacity(Qt::white, 0.7), false};
  t.labelLarge = {16, std::nullopt, kLabelLarge, true};
  // Same order as in the light theme, but the thumb grows lighter as it is used, from 9E9E9E at
  // rest to F5F5F5 while dragged, to stand out from a dark ground.
  t.scrollbar = {6, 4, argbColor(0xFFF5F5F5), argbColor(0xFFE0E0E0), argbColor(0xFF9E9E9E)};
  t.colors = ColorThemeExtension::dark();
  t.tabbar = TabbarTheme::dark();
  return t;
}

// Maps the theme onto Qt's colour roles. setColor without a group sets the active, inactive and
// disabled groups together, so the disabled overrides have to come last or they would be
// overwritten.
QPalette ThemeData::palette() const {
  QPalette p;
  // The body text's colour is optional; without one the scheme's onSurface stands in, so the text
  // roles below still get a colour.
  const QColor text = bodyMedium.color.value_or(colorScheme.onSurface);
  p.setColor(QPalette::Window, scaffoldBackground);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, input.fill);
  p.setColor(QPalette::AlternateBase, cardColor);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::PlaceholderText, hintColor);
  p.setColor(QPalette::Button, cardColor);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, colorScheme.error);
  p.setColor(QPalette::Highlight, kSelection);
  p.setColor(QPalette::HighlightedText, Qt::white);
  // Links: the accent reads at 4.4:1 on white and 4:1 on the dark ground; a shade darker on
  // light and the standard blue on dark keep 4.5:1 on the grounds and cards of each theme.
  const QColor link = dark ? kStandardBlue : kSelection;
  p.setColor(QPalette::Link, link);
  p.setColor(QPalette::LinkVisited, link);
  p.setColor(QPalette::ToolTipBase, dialogBackground);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Light, hoverColor);
  p.setColor(QPalette::Midlight, hoverColor);
  p.setColor(QPalette::Mid, colors.windowBorder);
  p.setColor(QPalette::Dark, colors.windowBorder);
  p.setColor(QPalette::Shadow, colors.shadow);
  QColor disabled = text;
  // Replaces the alpha and does not multiply it: 255 * 0.38 is 96.9, rounded to 97, both for the
  // light theme's text at 0.87 opacity and for the dark theme's opaque white.
  disabled.setAlpha(qRound(255 * 0.38));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, disabled);
  return p;
}

// Swaps the family alone; size, weight and the other attributes stay those of base.
QFont ThemeData::font(const QFont& base) const {
  QFont f = base;
  f.setFamily(fontFamily);
  return f;
}

QString ThemeData::scrollBarStyleSheet() const {
  const int thickness = qRound(scrollbar.thickness);
  const int margin = qRound(scrollbar.margin);
  // The bar is the thumb plus a margin on both sides: 6 + 2 * 4 gives 14 px. The handle's own
  // margin of 4 then leaves 6 px to paint, and the corner radius of 6 / 2 = 3 makes its ends
  // round.
  const int width = thickness + 2 * margin;
  return QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
             "QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
             "QScrollBar::handle { background: %2; border-radius: %3px; margin: %4px; }"
             "QScrollBar::handle:vertical { min-height: 24px; }"
             "QScrollBar::handle:horizontal { min-width: 24px; }"
             "QScrollBar::handle:hover { background: %5; }"
             "QScrollBar::handle:pressed { background: %6; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
      .arg(width)
      .arg(css(scrollbar.thumb))
      .arg(thickness / 2)
      .arg(margin)
      .arg(css(scrollbar.thumbHovered), css(scrollbar.thumbDragged));
}

// Can be called again on the same window at a switch of theme: the font is derived from the
// window's present one and changes in family only. Without the automatic fill, a plain child
// widget would not paint the palette's Window colour.
void ThemeData::applyTo(QWidget* window) const {
  if (window == nullptr) return;
  window->setPalette(palette());
  window->setFont(font(window->font()));
  window->setAutoFillBackground(true);
}

}  // namespace orvanta
