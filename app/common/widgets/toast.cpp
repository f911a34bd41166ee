/*
 * Shows a short message over a window's overlay widget and deletes it after kToastDuration.
 * showToast makes the label a child of the overlay found through the window's global key, and
 * gives null when there is none. The label watches the overlay's resize events to keep its aligned
 * place, and paints its own background and text in the theme's colours.
 */
#include "toast.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "common/global_key.h"
#include "common/my_theme.h"
#include "common/window_context.h"

namespace orvanta {

Toast::Toast(const QString& text, QPointF alignment, QWidget* overlay)
    : QLabel(text, overlay), alignment_(alignment) {
  setObjectName(QStringLiteral("toast"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(20, 5, 20, 5);
  QFont f = font();
  f.setPixelSize(18);
  f.setWeight(QFont::Light);
  setFont(f);
  overlay->installEventFilter(this);
  place();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QLabel::eventFilter(watched, event);
}

void Toast::place() {
  QWidget* overlay = parentWidget();
  if (overlay == nullptr) return;
  // A message larger than the overlay is cut to the overlay's size, so the free space below is not
  // negative.
  const QSize size = sizeHint().boundedTo(overlay->size());
  // An alignment of 0 is the centre: with 400 free pixels, -1 gives 0, 0 gives 200 and 1 gives
  // 400.
  const double x = (overlay->width() - size.width()) / 2.0 * (1 + alignment_.x());
  const double y = (overlay->height() - size.height()) / 2.0 * (1 + alignment_.y());
  setGeometry(qRound(x), qRound(y), size.width(), size.height());
}

void Toast::paintEvent(QPaintEvent*) {
  const ColorThemeExtension& colors = MyTheme::color(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), 20, 20);
  painter.fillPath(shape, colors.toastBackground);
  painter.setPen(colors.toastText);
  painter.setFont(font());
  painter.drawText(contentsRect(), Qt::AlignCenter, text());
}

Toast* showToast(WindowContext& context, const QString& text, QPointF alignment) {
  QWidget* overlay = context.globalKey().currentWidget();
  if (overlay == nullptr) return nullptr;
  auto* toast = new Toast(text, alignment, overlay);
  toast->show();
  toast->raise();
  // The toast is the timer's context object, so the call is dropped if the overlay goes first and
  // takes the toast along.
  QTimer::singleShot(kToastDuration, toast, &QObject::deleteLater);
  return toast;
}

}  // namespace orvanta
