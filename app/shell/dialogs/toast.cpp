/*
 * Puts passing messages and a busy spinner on the window's overlay as child widgets, so that they
 * float above its content and go when it goes. showToast looks up the overlay, builds a Toast that
 * sizes and places itself, and starts the timer that ends it. While it lives, a Toast watches the
 * overlay's events and places itself again after a resize. The timer, a click on an error and a
 * newer error each end a toast through deleteLater.
 */
#include "shell/dialogs/toast.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "context/window_context.h"
#include "shell/dialogs/waiting_spinner.h"
#include "shell/frame/global_key.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

Toast::Toast(const QString& text, QPointF alignment, QWidget* overlay, bool error)
    : QLabel(overlay), alignment_(alignment), error_(error) {
  // A peer's toast is shown as written: plain before the text is given.
  setPlainText(this, text);
  setObjectName(error ? QStringLiteral("error-toast") : QStringLiteral("toast"));
  // An error toast is closed by a click; the others let the pointer through.
  if (!error) setAttribute(Qt::WA_TransparentForMouseEvents);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(20, 5, 20, 5);
  QFont f = font();
  f.setPixelSize(18);
  f.setWeight(QFont::Light);
  setFont(f);
  overlay->installEventFilter(this);
  // Placed last, because sizeHint depends on the text, font and margins set above. Later calls
  // come only when the overlay is resized.
  place();
}

bool Toast::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QLabel::eventFilter(watched, event);
}

void Toast::place() {
  QWidget* overlay = parentWidget();
  if (overlay == nullptr) return;
  const QSize size = sizeHint().boundedTo(overlay->size());
  // Alignment runs from -1 (left or top) over 0 (centre) to 1 (right or bottom) of the free space.
  // With an overlay 800 wide and a toast 200 wide, half the free space is 300, so 0 gives x = 300,
  // 0.5 gives 450 and 1 gives 600.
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
  painter.fillPath(shape, error_ ? QColor(Qt::red) : colors.toastBackground);
  painter.setPen(error_ ? QColor(Qt::white) : colors.toastText);
  painter.setFont(font());
  // QLabel's own painting is not called, so the text is drawn here, inside the margins set in the
  // constructor.
  painter.drawText(contentsRect(), Qt::AlignCenter, text());
}

void Toast::mousePressEvent(QMouseEvent* event) {
  QLabel::mousePressEvent(event);
  if (error_) deleteLater();
}

Toast* showToast(WindowContext& context, const QString& text, QPointF alignment) {
  return showToast(context, text, alignment, ToastOptions{});
}

Toast* showToast(WindowContext& context, const QString& text, QPointF alignment,
                 ToastOptions options) {
  QWidget* overlay = context.globalKey().currentWidget();
  if (overlay == nullptr) return nullptr;
  if (options.error) {
    // One error toast at a time: the newer replaces the older.
    for (Toast* old : overlay->findChildren<Toast*>(QString(), Qt::FindDirectChildrenOnly))
      if (old->isError()) old->deleteLater();
  }
  auto* toast = new Toast(text, alignment, overlay, options.error);
  toast->show();
  toast->raise();
  // The toast is the timer's context object, so the call is dropped if a click or a newer error
  // has already deleted it.
  QTimer::singleShot(options.duration, toast, &QObject::deleteLater);
  return toast;
}

QWidget* showLoadingOverlay(WindowContext& context, std::chrono::milliseconds duration) {
  QWidget* overlay = context.globalKey().currentWidget();
  if (overlay == nullptr) return nullptr;
  auto* spinner = new WaitingSpinner(overlay);
  spinner->resize(spinner->sizeHint());
  spinner->setObjectName(QStringLiteral("loading-overlay"));
  spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
  spinner->move((overlay->width() - spinner->width()) / 2,
                (overlay->height() - spinner->height()) / 2);
  spinner->show();
  spinner->raise();
  QTimer::singleShot(duration, spinner, &QObject::deleteLater);
  return spinner;
}

}  // namespace orvanta
