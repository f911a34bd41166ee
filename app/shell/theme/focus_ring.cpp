#include "shell/theme/focus_ring.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

constexpr qreal kRingWidth = 2;
constexpr qreal kRadius = 4;

}  // namespace

QColor focusRingColor(const QWidget* widget) {
  // 4.9:1 on the light theme's cards and 5.8:1 on the dark theme's, more on their windows.
  return MyTheme::currentTheme(widget).dark ? QColor(0x4D, 0xA3, 0xFF) : QColor(0x00, 0x60, 0xDF);
}

bool drawFocusRing(const QStyleOption& option, QPainter& painter, const QWidget* widget) {
  if (!(option.state & QStyle::State_KeyboardFocusChange)) return false;
  const QRectF outer = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
  if (outer.width() < 2 * kRingWidth || outer.height() < 2 * kRingWidth) return true;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  const qreal half = kRingWidth / 2;
  painter.setPen(QPen(focusRingColor(widget), kRingWidth));
  painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), kRadius, kRadius);
  // A line of the background inside the ring: the ring then shows on a button filled with a
  // colour close to its own.
  const QRectF inner =
      outer.adjusted(kRingWidth + 0.5, kRingWidth + 0.5, -kRingWidth - 0.5, -kRingWidth - 0.5);
  if (inner.width() > 2 && inner.height() > 2) {
    painter.setPen(QPen(MyTheme::currentTheme(widget).scaffoldBackground, 1));
    painter.drawRoundedRect(inner, kRadius - 1, kRadius - 1);
  }
  painter.restore();
  return true;
}

}  // namespace orvanta
