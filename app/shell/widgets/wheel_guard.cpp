#include "shell/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace orvanta {

namespace {

// The controls whose value a wheel notch changes (a scroll bar is the page's own).
bool isValueControl(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget) != nullptr) return false;
  return qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractSlider*>(widget) != nullptr;
}

// The scrolling page the widget sits on, if any.
QAbstractScrollArea* scrollingPageOf(const QWidget* widget) {
  for (QWidget* w = widget->parentWidget(); w != nullptr && !w->isWindow(); w = w->parentWidget())
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) return area;
  return nullptr;
}

}  // namespace

WheelGuard::WheelGuard(QObject* parent) : QObject(parent) {
  setObjectName(QStringLiteral("orvanta-wheel-guard"));
  watch_ =
      watchApplicationEvents({QEvent::Polish, QEvent::Show, QEvent::Wheel}, &WheelGuard::filter);
}

void WheelGuard::install() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  if (app->findChild<WheelGuard*>(QString(), Qt::FindDirectChildrenOnly) != nullptr) return;
  new WheelGuard(app);
}

bool WheelGuard::passesWheelOn(const QWidget* widget) {
  return widget != nullptr && isValueControl(widget) && !widget->hasFocus() &&
         scrollingPageOf(widget) != nullptr;
}

bool WheelGuard::filter(QObject* watched, QEvent* event) {
  if (!watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
      // Such a control would otherwise take the focus from the wheel itself (before it hears
      // the wheel), and with it the wheel.
      if (isValueControl(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
      break;
    case QEvent::Wheel:
      if (passesWheelOn(widget)) {
        // Kept from the control and given to the page, as if the pointer were over the page.
        QWidget* viewport = scrollingPageOf(widget)->viewport();
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWheelEvent page(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
                         wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(),
                         wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source());
        QCoreApplication::sendEvent(viewport, &page);
        event->accept();
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace orvanta
