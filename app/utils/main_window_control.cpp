/*
 * Drives the main window by sending method calls over the window-manager channel of the context's
 * engine, and passes the events that come back on that channel to the context's listeners. Each
 * operation picks a typed sender, and the senders all end in one coroutine that opens the channel
 * and awaits the answer. The listener list and the handler flag live in the context, so nothing is
 * kept here between calls. Without an engine the operations fail through their task, while a
 * listener can still be added.
 */
#include "main_window_control.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <stdexcept>

#include "common/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"
#include "utils/desktop_multi_window.h"

namespace orvanta {

namespace {

// The parameters are taken by value because the coroutine frame lives on after the call returns;
// references to a caller's temporaries would dangle once it suspends. A null engine, never set or
// already destroyed, becomes an exception for whoever awaits the task.
QCoro::Task<QVariant> send(QPointer<Engine> engine, QString method, QVariant arguments) {
  if (!engine) throw std::logic_error("MainWindowControl: the window's engine is gone");
  MethodChannel channel(*engine, QString::fromLatin1(plugins::kWindowManagerChannel));
  co_return co_await channel.invokeMethod(method, arguments);
}

// Drops the answer but still awaits it, so a failed call reaches the awaiting caller.
QCoro::Task<void> sendVoid(QPointer<Engine> engine, QString method, QVariant arguments = {}) {
  co_await send(std::move(engine), std::move(method), std::move(arguments));
}

QCoro::Task<bool> sendBool(QPointer<Engine> engine, QString method) {
  const QVariant answer = co_await send(std::move(engine), std::move(method), QVariant());
  // The type is tested first because toBool() also converts: a number 1 or the text "true" would
  // count as true. Here both give false, as does an empty answer.
  co_return answer.metaType().id() == QMetaType::Bool&& answer.toBool();
}

// An answer that cannot be read as a map becomes an empty one, so the position and size taken from
// it are zeros, not an error.
QCoro::Task<QVariantMap> bounds(QPointer<Engine> engine) {
  const QString method = QStringLiteral("getBounds");
  const QVariant answer = co_await send(std::move(engine), method, QVariant());
  co_return answer.toMap();
}

// Takes its half of the bounds: x 10, y 20, width 800, height 600 gives the point (10, 20) here
// and 800 by 600 in sizeOf.
QCoro::Task<QPointF> positionOf(QPointer<Engine> engine) {
  const QVariantMap b = co_await bounds(std::move(engine));
  co_return QPointF(b.value(QStringLiteral("x")).toDouble(),
                    b.value(QStringLiteral("y")).toDouble());
}

QCoro::Task<QSizeF> sizeOf(QPointer<Engine> engine) {
  const QVariantMap b = co_await bounds(std::move(engine));
  co_return QSizeF(b.value(QStringLiteral("width")).toDouble(),
                   b.value(QStringLiteral("height")).toDouble());
}

QCoro::Task<double> sendDouble(QPointer<Engine> engine, QString method) {
  const QVariant answer = co_await send(std::move(engine), std::move(method), QVariant());
  // Converts, unlike the bool sender: an integer 1 comes back as 1.0, and an answer that is not
  // convertible as 0.0.
  co_return answer.toDouble();
}

// Gives the event handler a task to return without being a coroutine itself; a coroutine lambda
// reads its captures through the lambda object, which would then have to outlive it.
QCoro::Task<QVariant> nullAnswer() {
  co_return QVariant();
}

// The guarded pointer turns null when the engine is destroyed, which is what the check in send
// relies on.
QPointer<Engine> engineOf(WindowContext& context) {
  return QPointer<Engine>(context.engine());
}

}  // namespace

// Like the operations below, this is a plain function that passes on the sender's task: the
// context is read before it returns and need not outlive the wait.
QCoro::Task<void> MainWindowControl::ensureInitialized(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("ensureInitialized"));
}
QCoro::Task<void> MainWindowControl::waitUntilReadyToShow(WindowContext& context,
                                                          QVariantMap options) {
  return sendVoid(engineOf(context), QStringLiteral("waitUntilReadyToShow"), options);
}
QCoro::Task<void> MainWindowControl::minimize(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("minimize"));
}
// The size travels as plain numbers: 400 by 300 is sent as width 400.0 and height 300.0.
QCoro::Task<void> MainWindowControl::setMinimumSize(WindowContext& context, QSizeF size) {
  return sendVoid(engineOf(context), QStringLiteral("setMinimumSize"),
                  QVariantMap{{QStringLiteral("width"), size.width()},
                              {QStringLiteral("height"), size.height()}});
}
QCoro::Task<void> MainWindowControl::setOpacity(WindowContext& context, double opacity) {
  return sendVoid(engineOf(context), QStringLiteral("setOpacity"),
                  QVariantMap{{QStringLiteral("opacity"), opacity}});
}
QCoro::Task<double> MainWindowControl::getOpacity(WindowContext& context) {
  return sendDouble(engineOf(context), QStringLiteral("getOpacity"));
}
QCoro::Task<void> MainWindowControl::show(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("show"));
}
QCoro::Task<void> MainWindowControl::hide(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("hide"));
}
QCoro::Task<void> MainWindowControl::focus(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("focus"));
}
QCoro::Task<void> MainWindowControl::restore(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("restore"));
}
QCoro::Task<void> MainWindowControl::maximize(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("maximize"));
}
QCoro::Task<void> MainWindowControl::center(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("center"));
}
QCoro::Task<void> MainWindowControl::unmaximize(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("unmaximize"));
}
QCoro::Task<void> MainWindowControl::startDragging(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("startDragging"));
}
QCoro::Task<void> MainWindowControl::close(WindowContext& context) {
  return sendVoid(engineOf(context), QStringLiteral("close"));
}
QCoro::Task<bool> MainWindowControl::isMaximized(WindowContext& context) {
  return sendBool(engineOf(context), QStringLiteral("isMaximized"));
}
QCoro::Task<bool> MainWindowControl::isMinimized(WindowContext& context) {
  return sendBool(engineOf(context), QStringLiteral("isMinimized"));
}
// The key differs from the method name, and also from the key that WindowController sends for the
// same switch on its own channel.
QCoro::Task<void> MainWindowControl::setPreventClose(WindowContext& context, bool preventClose) {
  return sendVoid(engineOf(context), QStringLiteral("setPreventClose"),
                  QVariantMap{{QStringLiteral("isPreventClose"), preventClose}});
}
QCoro::Task<void> MainWindowControl::setResizable(WindowContext& context, bool resizable) {
  return sendVoid(engineOf(context), QStringLiteral("setResizable"),
                  QVariantMap{{QStringLiteral("isResizable"), resizable}});
}
QCoro::Task<void> MainWindowControl::setTitle(WindowContext& context, QString title) {
  return sendVoid(engineOf(context), QStringLiteral("setTitle"),
                  QVariantMap{{QStringLiteral("title"), title}});
}
// Position and size are separate requests, so a window that moves or resizes between the two calls
// can give a pair that never existed together.
QCoro::Task<QPointF> MainWindowControl::getPosition(WindowContext& context) {
  return positionOf(engineOf(context));
}
QCoro::Task<QSizeF> MainWindowControl::getSize(WindowContext& context) {
  return sizeOf(engineOf(context));
}
QCoro::Task<void> MainWindowControl::setPosition(WindowContext& context, QPointF position) {
  return sendVoid(
      engineOf(context), QStringLiteral("setPosition"),
      QVariantMap{{QStringLiteral("x"), position.x()}, {QStringLiteral("y"), position.y()}});
}
QCoro::Task<void> MainWindowControl::setSize(WindowContext& context, QSizeF size) {
  return sendVoid(engineOf(context), QStringLiteral("setSize"),
                  QVariantMap{{QStringLiteral("width"), size.width()},
                              {QStringLiteral("height"), size.height()}});
}

// The listener is registered before the early return, so it is kept even when there is no engine
// yet. In that case the flag stays false, and the next call made with an engine installs the
// handler.
void MainWindowControl::addListener(WindowContext& context, MultiWindowListener* listener) {
  MainWindowEvents& events = context.mainWindowEvents();
  events.listeners.add(listener);
  if (events.handlerInstalled || context.engine() == nullptr) return;
  events.handlerInstalled = true;
  // The handler may outlive the list, so it holds a guarded pointer and tests it before each
  // delivery.
  QPointer<MultiWindowListenerList> list(&events.listeners);
  MethodChannel(*context.engine(), QString::fromLatin1(plugins::kWindowManagerChannel))
      .setMethodCallHandler([list](MethodCall call) -> QCoro::Task<QVariant> {
        // An "onEvent" call without an "eventName" delivers an empty name. Other methods are
        // ignored, yet they too are answered with a null value.
        if (call.method == QLatin1String("onEvent") && list)
          list->deliver(call.arguments.toMap().value(QStringLiteral("eventName")).toString());
        return nullAnswer();
      });
}

// The handler and its flag stay in place even when the last listener goes, so a later addListener
// has nothing to install.
void MainWindowControl::removeListener(WindowContext& context, MultiWindowListener* listener) {
  context.mainWindowEvents().listeners.remove(listener);
}

// This is the context's own list, not a copy; adding to it directly would bypass the installation
// of the handler.
MultiWindowListenerList& MainWindowControl::listeners(WindowContext& context) {
  return context.mainWindowEvents().listeners;
}

}  // namespace orvanta
