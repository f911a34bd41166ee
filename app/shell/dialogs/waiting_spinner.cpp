/*
 * Draws a three-quarter arc that a periodic timer turns: showing the widget starts the timer,
 * hiding it cancels the timer, and without a window context the arc stands still.
 */
#include "shell/dialogs/waiting_spinner.h"

#include <QPainter>

#include "context/window_context.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

WaitingSpinner::WaitingSpinner(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("waiting-spinner"));
  setFixedSize(sizeHint());
}

void WaitingSpinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  WindowContext* context = WindowContext::of(this);
  if (context == nullptr) return;
  tick_ = context->clock().periodic(std::chrono::milliseconds(50), [this] {
    // 30 degrees every 50 ms make a full turn in 12 ticks, or 600 ms.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void WaitingSpinner::hideEvent(QHideEvent* event) {
  tick_.cancel();
  QWidget::hideEvent(event);
}

void WaitingSpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(MyTheme::currentTheme(this).colorScheme.primary, 4);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const QRectF arc = QRectF(rect()).adjusted(4, 4, -4, -4);
  // QPainter counts sixteenths of a degree counterclockwise, so the minus turns the arc clockwise.
  painter.drawArc(arc, -angle_ * 16, 270 * 16);
}

}  // namespace orvanta
