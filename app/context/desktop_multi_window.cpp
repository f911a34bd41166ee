/*
 * Carries method calls between this window and the sub-window host, and passes the host's window
 * events to the window's listeners. Outgoing calls are wrapped in a map with the target's id;
 * incoming ones reach the handler set by setMethodHandler, where handleCall() separates window
 * events from calls of other windows. Listeners and listener lists record each other, so either
 * may be destroyed first. Coroutines hold the engine through a guarded pointer, as the window can
 * go while the host is still answering.
 */
#include "context/desktop_multi_window.h"

#include <QVariantMap>
#include <memory>
#include <optional>
#include <stdexcept>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/tied_task.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "engine.h"
#include "plugin_calls.h"

namespace orvanta {

namespace {

// Turns a missing engine into an exception, so the callers can use the reference without a check
// of their own.
Engine& engineOf(WindowContext& context) {
  Engine* engine = context.engine();
  if (engine == nullptr) throw std::logic_error("DesktopMultiWindow: the window's engine is gone");
  return *engine;
}

// Takes its arguments by value, so the coroutine owns them while it is suspended. The shared
// pointer keeps the handler alive for a running call even if setMethodHandler() replaces or clears
// it meanwhile.
QCoro::Task<QVariant> handleCall(QPointer<MultiWindowListenerList> listeners,
                                 std::shared_ptr<DesktopMultiWindow::MethodHandler> handler,
                                 MethodCall call) {
  using plugins::sub_window_events::OnEvent;
  // Window events come over the same channel as calls. They end here with an empty answer and
  // don't reach the window's handler.
  if (call.method == QLatin1String(OnEvent::kName)) {
    const QString eventName = OnEvent::decodeRequest(call.arguments).eventName;
    if (listeners) listeners->deliver(eventName);
    co_return QVariant();
  }
  const QVariantMap message = call.arguments.toMap();
  // A missing or non-integer sender id becomes -1, which can't be mistaken for the main window's
  // 0.
  const int fromWindowId =
      int(plugins::codec::integerOf(message.value(QStringLiteral("fromWindowId"))).value_or(-1));
  // Only the inner arguments are passed on: a message with fromWindowId 3 and arguments "x"
  // reaches the handler as "x" from window 3.
  MethodCall forwarded{call.method, message.value(QStringLiteral("arguments"))};
  co_return co_await (*handler)(std::move(forwarded), fromWindowId);
}

// Tied to the engine that asks: none when it went before the host answered.
TiedTask<std::optional<WindowController>> createdWindow(Tied<Engine> engine, QString argumentText) {
  // Built before the await: g++ 12 destroys brace-initialised temporaries of a co_await twice.
  const plugins::sub_windows::ArgumentText request{std::move(argumentText)};
  const std::optional<qint64> id =
      co_await plugins::callChannel<plugins::sub_windows::CreateWindow>(*engine, request);
  if (!id) throw std::runtime_error("createWindow: the host answered no window id");
  co_return WindowController::fromWindowId(*engine, int(*id));
}

QCoro::Task<WindowController> createWindowIn(QPointer<Engine> engine, QString argumentText) {
  if (!engine) throw std::logic_error("DesktopMultiWindow: the window's engine is gone");
  const std::optional<WindowController> made =
      co_await createdWindow(engine, std::move(argumentText));
  // An empty result means that the engine went during the wait. It is reported with the same
  // exception as an engine missing at the start, so callers have one case to handle.
  if (!made) throw std::logic_error("DesktopMultiWindow: the window's engine is gone");
  co_return *made;
}

// A standard exception, including the one for a missing engine, is logged and becomes an empty
// list, so a caller can't tell a failure from having no sub-windows.
QCoro::Task<QList<int>> subWindowIdsOf(QPointer<Engine> engine) {
  QList<int> ids;
  try {
    if (!engine) throw std::logic_error("the window's engine is gone");
    const QList<qint64> all =
        co_await plugins::callChannel<plugins::sub_windows::GetAllSubWindowIds>(*engine);
    // Id 0 is the main window, which isn't a sub-window.
    for (const qint64 id : all)
      if (id != 0) ids << int(id);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Unreachable, plugin exception, func getAllSubWindowIds(), ") +
               QString::fromUtf8(e.what()));
    ids.clear();
  }
  co_return ids;
}

}  // namespace

MultiWindowListener::~MultiWindowListener() {
  // The loop runs over a copy because remove() takes entries out of lists_. Lists that are already
  // gone read as null and are skipped.
  const auto lists = lists_;
  for (const QPointer<MultiWindowListenerList>& list : lists)
    if (list) list->remove(this);
}

void logWindowCall(const QString& prefix, const MethodCall& call, int fromWindowId,
                   const QString& suffix) {
  debugPrint(prefix + QStringLiteral(" call ") + call.method + QStringLiteral(" with args ") +
             redactedText(call.arguments) + QStringLiteral(" from window ") +
             QString::number(fromWindowId) + suffix);
}

WindowStateListener::WindowStateListener(WindowContext& context) : windowContext_(&context) {}

StateGlobal* WindowStateListener::globalState() const {
  return windowContext_ ? &windowContext_->stateGlobal() : nullptr;
}

void WindowStateListener::onWindowFocus() {
  if (StateGlobal* state = globalState()) state->isFocused() = true;
}

void WindowStateListener::onWindowBlur() {
  if (StateGlobal* state = globalState()) state->isFocused() = false;
}

// Clears minimized as well, since a minimized window can be maximized directly.
void WindowStateListener::onWindowMaximize() {
  StateGlobal* state = globalState();
  if (state == nullptr) return;
  state->setMinimized(false);
  state->setMaximized(true);
}

void WindowStateListener::onWindowUnmaximize() {
  StateGlobal* state = globalState();
  if (state == nullptr) return;
  state->setMinimized(false);
  state->setMaximized(false);
}

// Leaves the maximized flag alone, so a maximized window that is minimized has both flags set
// until a maximize or unmaximize event clears minimized.
void WindowStateListener::onWindowMinimize() {
  if (StateGlobal* state = globalState()) state->setMinimized(true);
}

// Names must match exactly, including case. The comma runs the callback first and then returns
// true; an unknown name calls nothing.
bool dispatchWindowEvent(MultiWindowListener& l, const QString& name) {
  if (name == QLatin1String("close")) return l.onWindowClose(), true;
  if (name == QLatin1String("focus")) return l.onWindowFocus(), true;
  if (name == QLatin1String("blur")) return l.onWindowBlur(), true;
  if (name == QLatin1String("maximize")) return l.onWindowMaximize(), true;
  if (name == QLatin1String("unmaximize")) return l.onWindowUnmaximize(), true;
  if (name == QLatin1String("minimize")) return l.onWindowMinimize(), true;
  if (name == QLatin1String("restore")) return l.onWindowRestore(), true;
  if (name == QLatin1String("resize")) return l.onWindowResize(), true;
  if (name == QLatin1String("resized")) return l.onWindowResized(), true;
  if (name == QLatin1String("move")) return l.onWindowMove(), true;
  if (name == QLatin1String("moved")) return l.onWindowMoved(), true;
  if (name == QLatin1String("enter-full-screen")) return l.onWindowEnterFullScreen(), true;
  if (name == QLatin1String("leave-full-screen")) return l.onWindowLeaveFullScreen(), true;
  return false;
}

// Takes this list out of its listeners' records. The comparison still works here because Qt clears
// guarded pointers in the QObject destructor, which runs after this one.
MultiWindowListenerList::~MultiWindowListenerList() {
  for (MultiWindowListener* listener : std::as_const(listeners_))
    listener->lists_.removeAll(QPointer<MultiWindowListenerList>(this));
}

// Both sides are recorded: the list holds plain pointers and depends on the listener's destructor
// to take them out. Refusing duplicates means one event calls a listener once and one remove() is
// enough.
void MultiWindowListenerList::add(MultiWindowListener* listener) {
  if (listener == nullptr || listeners_.contains(listener)) return;
  listeners_.append(listener);
  listener->lists_.append(QPointer<MultiWindowListenerList>(this));
}

void MultiWindowListenerList::remove(MultiWindowListener* listener) {
  if (!listeners_.removeOne(listener)) return;
  listener->lists_.removeAll(QPointer<MultiWindowListenerList>(this));
}

void MultiWindowListenerList::deliver(const QString& eventName) {
  // A callback may destroy this list or any listener, so self is tested before a member is
  // touched, and a listener is looked up by address before it is called. If the first of three
  // listeners removes the second, the third doesn't get this event either. Listeners added during
  // the delivery wait for the next event.
  QPointer<MultiWindowListenerList> self(this);
  const QList<MultiWindowListener*> copy = listeners_;
  for (MultiWindowListener* listener : copy) {
    if (!self || !listeners_.contains(listener)) return;
    dispatchWindowEvent(*listener, eventName);
  }
}

// Reads the engine from the context right away, so the context needn't outlive the call. A missing
// engine shows up as an exception when the task is awaited.
QCoro::Task<WindowController> DesktopMultiWindow::createWindow(WindowContext& context,
                                                               QString argumentText) {
  return createWindowIn(QPointer<Engine>(context.engine()), std::move(argumentText));
}

// Not a coroutine itself: a missing engine throws at the call, before there is a task to await.
QCoro::Task<QVariant> DesktopMultiWindow::invokeMethod(WindowContext& context, int targetWindowId,
                                                       QString method, QVariant arguments) {
  QVariantMap message;
  message.insert(QStringLiteral("targetWindowId"), targetWindowId);
  message.insert(QStringLiteral("arguments"), arguments);
  return MethodChannel(engineOf(context), QString::fromLatin1(plugins::kSubWindowEventChannel))
      .invokeMethod(method, message);
}

// The installed handler is also what feeds the listeners, so an empty one stops both the calls and
// the window events; the listeners stay registered.
void DesktopMultiWindow::setMethodHandler(WindowContext& context, MethodHandler handler) {
  MethodChannel channel(engineOf(context), QString::fromLatin1(plugins::kSubWindowEventChannel));
  if (!handler) {
    channel.setMethodCallHandler(nullptr);
    return;
  }
  // Guarded, because the list belongs to the context and the installed handler may outlive it.
  QPointer<MultiWindowListenerList> listeners(&context.multiWindowState().listeners);
  auto shared = std::make_shared<MethodHandler>(std::move(handler));
  // The lambda is deliberately not a coroutine: it passes copies of its captures to handleCall(),
  // which therefore doesn't depend on the lambda still existing after a suspension.
  channel.setMethodCallHandler([listeners, shared](MethodCall call) -> QCoro::Task<QVariant> {
    return handleCall(listeners, shared, std::move(call));
  });
}

QCoro::Task<QList<int>> DesktopMultiWindow::getAllSubWindowIds(WindowContext& context) {
  return subWindowIdsOf(QPointer<Engine>(context.engine()));
}

void DesktopMultiWindow::addListener(WindowContext& context, MultiWindowListener* listener) {
  context.multiWindowState().listeners.add(listener);
}

void DesktopMultiWindow::removeListener(WindowContext& context, MultiWindowListener* listener) {
  context.multiWindowState().listeners.remove(listener);
}

MultiWindowListenerList& DesktopMultiWindow::listeners(WindowContext& context) {
  return context.multiWindowState().listeners;
}

}  // namespace orvanta
