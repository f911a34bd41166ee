#include "shell/theme/orvanta_style.h"
#include "shell/widgets/plain_text.h"

#include <cmath>

namespace orvanta::orvanta_style {

using namespace orvanta_palette;

QString rgb(QRgb color) {
  return QColor::fromRgba(color).name(QColor::HexArgb);
}

QRgb textOn(QRgb ground) {
  const auto luminance = [](QRgb c) {
    const auto channel = [](int v) {
      const double x = v / 255.0;
      return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
  };
  const double g = luminance(ground);
  const double onWhite = (luminance(kText) + 0.05) / (g + 0.05);
  const double onNavy = (g + 0.05) / (luminance(kBackground) + 0.05);
  return onWhite >= onNavy ? kText : kBackground;
}

QLabel* text(const QString& content, int pixelSize, QRgb color, bool bold, QWidget* parent) {
  auto* label = plainLabel(content, parent);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb(color)));
  return label;
}

QFrame* card(const QString& objectName, QRgb border, QWidget* parent) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(objectName);
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; "
                                      "border-radius: 14px; }")
                           .arg(objectName, rgb(kCard), rgb(border)));
  return frame;
}

QScrollArea* scrolling(QWidget* content) {
  auto* area = new QScrollArea;
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Without a frame and with a viewport that does not fill its ground, the area is see-through.
  // Not a style sheet: a widget with a style sheet of its own restyles everything inside it each
  // time it gets a new parent, and a page gets several while its window is built.
  area->viewport()->setAutoFillBackground(false);
  area->setWidget(content);
  // setWidget has the content fill its ground; the page's own ground shows through instead. Not
  // a style sheet: a rule without a selector on the content would restyle every widget inside
  // the page, each time the page is built.
  content->setAutoFillBackground(false);
  return area;
}

namespace {

QPushButton* button(const QString& label, const QString& style) {
  auto* b = new QPushButton(label);
  b->setCursor(Qt::PointingHandCursor);
  QFont font = b->font();
  font.setPixelSize(14);
  font.setBold(true);
  b->setFont(font);
  b->setStyleSheet(style);
  return b;
}

}  // namespace

QPushButton* filledButton(const QString& label, QRgb accent) {
  return button(label,
                QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                               "border-radius: 10px; padding: 8px 18px; }"
                               "QPushButton:disabled { background: %3; }")
                    .arg(rgb(accent), rgb(kBackground), rgb((accent & 0x00FFFFFF) | 0x80000000)));
}

QPushButton* outlinedButton(const QString& label, QRgb accent) {
  return button(label, QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                                      "1px solid %1; border-radius: 10px; padding: 8px 18px; }"
                                      "QPushButton:disabled { color: %2; border-color: %2; }")
                           .arg(rgb(accent), rgb(kMuted)));
}

QPushButton* textButton(const QString& label, QRgb accent) {
  return button(label, QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                                      "none; padding: 6px 12px; }"
                                      "QPushButton:disabled { color: %2; }")
                           .arg(rgb(accent), rgb(kMuted)));
}

}  // namespace orvanta::orvanta_style
