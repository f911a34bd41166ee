/*
 * Sends operations on the main window as typed calls over the window plugin's channel, and passes
 * that plugin's events to a list of listeners. The wrappers take a weak pointer to the context's
 * engine and hand it to one shared template that makes the call. Position and size come from the
 * same bounds request. The listeners and the flag that says whether the event handler is installed
 * live in the context, so they are shared by all who use that context.
 */
#include "context/main_window_control.h"

#include <QPointer>
#include <QVariantMap>
#include <memory>
#include <stdexcept>

#include "context/desktop_multi_window.h"
#include "context/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_calls.h"

namespace orvanta {

namespace {

namespace wm = plugins::window_manager;

// Asks the window's main-window control; the engine is checked when the call is made.
template <class Call>
QCoro::Task<typename Call::Answer> ask(QPointer<Engine> engine,
                                       typename Call::Request request = {}) {
  // This is thrown inside the coroutine, so the caller meets the error when it awaits the task and
  // not at the plain call.
  if (!engine) throw std::logic_error("MainWindowControl: the window's engine is gone");
  co_return co_await plugins::callChannel<Call>(*engine, request);
}

// The bounds are held as a QRect, so the result has whole numbers: bounds at (100, 80) sized 1280
// by 720 give the point (100, 80) here and 1280 by 720 in sizeOf.
QCoro::Task<QPointF> positionOf(QPointer<Engine> engine) {
  const QRect b = co_await ask<wm::GetBounds>(std::move(engine));
  co_return QPointF(b.topLeft());
}

QCoro::Task<QSizeF> sizeOf(QPointer<Engine> engine) {
  const QRect b = co_await ask<wm::GetBounds>(std::move(engine));
  co_return QSizeF(b.size());
}

// The event handler returns this finished task and is no coroutine itself, so its captured pointer
// is read only while the handler's body runs.
QCoro::Task<QVariant> noAnswer() {
  co_return QVariant();
}

// A weak pointer turns null when the engine is destroyed. A context without an engine gives null
// as well, and ask reports both cases with the same exception.
QPointer<Engine> mainEngineOf(WindowContext& context) {
  return QPointer<Engine>(context.engine());
}

wm::Size sizeRequest(QSizeF size) {
  return {size.width(), size.height()};
}

}  // namespace

QCoro::Task<void> MainWindowControl::ensureInitialized(WindowContext& context) {
  return ask<wm::EnsureInitialized>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::waitUntilReadyToShow(WindowContext& context,
                                                          QVariantMap options) {
  // The loosely typed map goes through the call's own decoder first, so the same typed request is
  // sent as for the other operations.
  return ask<wm::WaitUntilReadyToShow>(mainEngineOf(context),
                                       wm::WaitUntilReadyToShow::decodeRequest(options));
}
QCoro::Task<void> MainWindowControl::minimize(WindowContext& context) {
  return ask<wm::Minimize>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::setMinimumSize(WindowContext& context, QSizeF size) {
  return ask<wm::SetMinimumSize>(mainEngineOf(context), sizeRequest(size));
}
QCoro::Task<void> MainWindowControl::setOpacity(WindowContext& context, double opacity) {
  return ask<wm::SetOpacity>(mainEngineOf(context), {opacity});
}
QCoro::Task<double> MainWindowControl::getOpacity(WindowContext& context) {
  return ask<wm::GetOpacity>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::show(WindowContext& context) {
  return ask<wm::Show>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::hide(WindowContext& context) {
  return ask<wm::Hide>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::focus(WindowContext& context) {
  return ask<wm::Focus>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::restore(WindowContext& context) {
  return ask<wm::Restore>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::maximize(WindowContext& context) {
  return ask<wm::Maximize>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::center(WindowContext& context) {
  return ask<wm::Center>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::unmaximize(WindowContext& context) {
  return ask<wm::Unmaximize>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::startDragging(WindowContext& context) {
  return ask<wm::StartDragging>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::close(WindowContext& context) {
  return ask<wm::Close>(mainEngineOf(context));
}
QCoro::Task<bool> MainWindowControl::isMaximized(WindowContext& context) {
  return ask<wm::IsMaximized>(mainEngineOf(context));
}
QCoro::Task<bool> MainWindowControl::isMinimized(WindowContext& context) {
  return ask<wm::IsMinimized>(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::setPreventClose(WindowContext& context, bool preventClose) {
  return ask<wm::SetPreventClose>(mainEngineOf(context), {preventClose});
}
QCoro::Task<void> MainWindowControl::setResizable(WindowContext& context, bool resizable) {
  return ask<wm::SetResizable>(mainEngineOf(context), {resizable});
}
QCoro::Task<void> MainWindowControl::setTitle(WindowContext& context, QString title) {
  return ask<wm::SetTitle>(mainEngineOf(context), {std::move(title)});
}
QCoro::Task<QPointF> MainWindowControl::getPosition(WindowContext& context) {
  return positionOf(mainEngineOf(context));
}
QCoro::Task<QSizeF> MainWindowControl::getSize(WindowContext& context) {
  return sizeOf(mainEngineOf(context));
}
QCoro::Task<void> MainWindowControl::setPosition(WindowContext& context, QPointF position) {
  // The request has four fields; the last two stay absent, so that this call carries a position
  // and nothing else.
  return ask<wm::SetPosition>(mainEngineOf(context),
                              {position.x(), position.y(), std::nullopt, std::nullopt});
}
QCoro::Task<void> MainWindowControl::setSize(WindowContext& context, QSizeF size) {
  return ask<wm::SetSize>(mainEngineOf(context), sizeRequest(size));
}

// Registers the listener first and installs the channel's handler only if that has not happened
// yet. The list keeps a bare pointer, so pair this with removeListener.
void MainWindowControl::addListener(WindowContext& context, MultiWindowListener* listener) {
  MainWindowEvents& events = context.mainWindowEvents();
  events.listeners.add(listener);
  // Without an engine the listener is still kept and the flag stays false, so a later addListener
  // call made once there is an engine installs the handler for all of them.
  if (events.handlerInstalled || context.engine() == nullptr) return;
  events.handlerInstalled = true;
  // The handler is held by the channel and not by the context, so it watches the list through a
  // weak pointer and ignores events once the list is gone.
  QPointer<MultiWindowListenerList> list(&events.listeners);
  MethodChannel(*context.engine(), QString::fromLatin1(plugins::kWindowManagerChannel))
      .setMethodCallHandler([list](MethodCall call) -> QCoro::Task<QVariant> {
        // Calls with another method name are answered with an empty value and reach no listener.
        // An event without a name is delivered as an empty string.
        if (call.method == QLatin1String(plugins::window_manager::OnEvent::kName) && list)
          list->deliver(plugins::window_manager::OnEvent::decodeRequest(call.arguments)
                            .value.value_or(QString()));
        return noAnswer();
      });
}

void MainWindowControl::removeListener(WindowContext& context, MultiWindowListener* listener) {
  // The channel's handler and its flag stay as they are, even when the list becomes empty, so a
  // listener added later needs no new installation.
  context.mainWindowEvents().listeners.remove(listener);
}

MultiWindowListenerList& MainWindowControl::listeners(WindowContext& context) {
  return context.mainWindowEvents().listeners;
}

}  // namespace orvanta
