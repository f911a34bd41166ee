#include "home/ui/key_listener.h"

#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

#include "base/application_events.h"
#include "base/platform/key_location.h"
#include "context/window_context.h"
#include "home/model/peer_tab_model.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

// The main window's content inside a key listener: it hears the key events that reach the
// focused widget inside it (or itself, with its own focus), before they are handled.
class KeyListener : public QWidget {
 public:
  KeyListener(WindowContext& context, QWidget* child) : context_(&context) {
    setObjectName(QStringLiteral("KeyListener"));
    setFocusPolicy(Qt::ClickFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) layout->addWidget(child);
    keys_ = watchApplicationEvents(
        {QEvent::KeyPress, QEvent::KeyRelease},
        [this](QObject* watched, QEvent* event) { return keyEvent(watched, event); });
  }

 private:
  bool keyEvent(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWidgetType())
      return false;
    // A key event goes first to the window's focus widget, then up its parents: take it once,
    // at the focus widget, and only when that lies inside this listener.
    auto* target = static_cast<QWidget*>(watched);
    if (target != window()->focusWidget() || (target != this && !isAncestorOf(target)))
      return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (shiftKeyLocation(*key) != KeyLocation::left) return false;
    if (context_ && context_->globalFFI() != nullptr)
      context_->globalFFI()->model<PeerTabModel>().setShiftDown(type == QEvent::KeyPress);
    return false;
  }

  QPointer<WindowContext> context_;
  ApplicationEventWatch keys_;
};

}  // namespace

QWidget* keyListenerBuilder(WindowContext& context, QWidget* child) {
  return new KeyListener(context, child);
}

}  // namespace orvanta
