// The fixed dark look of the edition's own screens (home, sign-in, account): the palette and the
// few building blocks they share. The look does not follow the app's theme.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QString>

namespace orvanta {

namespace orvanta_palette {
inline constexpr QRgb kBackground = 0xFF020B17;
inline constexpr QRgb kSidebar = 0xFF04111F;
inline constexpr QRgb kCard = 0xFF0A1A2E;
inline constexpr QRgb kCardBorder = 0xFF15304D;
inline constexpr QRgb kValueBox = 0xFF06182B;
inline constexpr QRgb kBlue = 0xFF00A9FF;
inline constexpr QRgb kAmber = 0xFFFFA000;
inline constexpr QRgb kText = 0xFFFFFFFF;
inline constexpr QRgb kMuted = 0xFF8CA3BF;
inline constexpr QRgb kGreen = 0xFF2ECC71;
inline constexpr QRgb kRed = 0xFFE5484D;
inline constexpr QRgb kErrorGround = 0xFF3A1216;
inline constexpr QRgb kOnlineGround = 0xFFDDF7E6;
inline constexpr QRgb kOnlineText = 0xFF1E8E4E;
inline constexpr QRgb kOfflineGround = 0xFFE3E7EC;
inline constexpr QRgb kOfflineText = 0xFF5B6775;
}  // namespace orvanta_palette

namespace orvanta_style {

// "#AARRGGBB" for style sheets.
QString rgb(QRgb color);
// The palette's text colour that reads best on ground: white, or the page's navy on light
// grounds such as the accent blue or a user's tag colour.
QRgb textOn(QRgb ground);
// The blocks below have style sheets of their own, and a widget with a style sheet restyles
// everything inside it each time it gets a new parent: screens built often make them in their
// final parent (before their style sheet is read), not in a loose widget moved in later.
// A label in the palette's type.
QLabel* text(const QString& content, int pixelSize, QRgb color, bool bold = false,
             QWidget* parent = nullptr);
// A rounded navy card named objectName.
QFrame* card(const QString& objectName, QRgb border = orvanta_palette::kCardBorder,
             QWidget* parent = nullptr);
// A page that scrolls vertically; the content paints no ground of its own.
QScrollArea* scrolling(QWidget* content);
// A filled button (accent ground, dark text) or an outlined one (accent text and outline).
QPushButton* filledButton(const QString& label, QRgb accent);
QPushButton* outlinedButton(const QString& label, QRgb accent);
// A flat button of text in the accent colour.
QPushButton* textButton(const QString& label, QRgb accent);

}  // namespace orvanta_style

}  // namespace orvanta
