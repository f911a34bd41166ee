// The UI side of the sub-window host in one window: creating windows, calling a window by id,
// this window's handler of the calls of other windows, the list of sub-windows, and the
// listeners of this window's events. Every window has its own handler and listener list (kept
// in its context); the host routes the calls between windows (the main window is id 0).
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "context/window_controller.h"
#include "method_channel.h"

namespace orvanta {

class MultiWindowListenerList;
class StateGlobal;
class WindowContext;

// Callbacks of a window's events; each does nothing unless overridden. A listener leaves every
// list it is in when it is destroyed.
class MultiWindowListener {
 public:
  MultiWindowListener() = default;
  MultiWindowListener(const MultiWindowListener&) = delete;
  MultiWindowListener& operator=(const MultiWindowListener&) = delete;
  virtual ~MultiWindowListener();

  virtual void onWindowClose() {}
  virtual void onWindowFocus() {}
  virtual void onWindowBlur() {}
  virtual void onWindowMaximize() {}
  virtual void onWindowUnmaximize() {}
  virtual void onWindowMinimize() {}
  virtual void onWindowRestore() {}
  virtual void onWindowResize() {}
  virtual void onWindowResized() {}
  virtual void onWindowMove() {}
  virtual void onWindowMoved() {}
  virtual void onWindowEnterFullScreen() {}
  virtual void onWindowLeaveFullScreen() {}

 private:
  friend class MultiWindowListenerList;
  QList<QPointer<MultiWindowListenerList>> lists_;
};

// A listener that keeps the window's state (focused, maximized, minimized) in step with the
// window's focus, blur, maximize, unmaximize and minimize events; nothing once the window's
// context is gone.
class WindowStateListener : public MultiWindowListener {
 public:
  explicit WindowStateListener(WindowContext& context);

  void onWindowFocus() override;
  void onWindowBlur() override;
  void onWindowMaximize() override;
  void onWindowUnmaximize() override;
  void onWindowMinimize() override;

 protected:
  // The window's state; null once the context is gone.
  StateGlobal* globalState() const;

 private:
  QPointer<WindowContext> windowContext_;
};

// Writes "<prefix> call <method> with args <arguments, redacted> from window <id><suffix>".
void logWindowCall(const QString& prefix, const MethodCall& call, int fromWindowId,
                   const QString& suffix = {});

// Calls the callback of eventName ("close", "focus", ... "leave-full-screen"); false for a name
// that has none.
bool dispatchWindowEvent(MultiWindowListener& listener, const QString& eventName);

// The listeners of one window's events, in the order they were added.
class MultiWindowListenerList : public QObject {
  Q_OBJECT
 public:
  ~MultiWindowListenerList() override;
  void add(MultiWindowListener* listener);
  void remove(MultiWindowListener* listener);
  bool contains(MultiWindowListener* listener) const { return listeners_.contains(listener); }
  qsizetype size() const { return listeners_.size(); }
  // Hands the event to a copy of the list in order; a listener that has left the list meanwhile
  // ends the delivery of this event.
  void deliver(const QString& eventName);

 private:
  QList<MultiWindowListener*> listeners_;
};

// The window's part of the host's UI side; a service of the window's context.
struct MultiWindowState {
  MultiWindowListenerList listeners;
};

// The multi-window host, reached through the window's context: free functions (the listeners
// live in the context), not a class of static members.
namespace DesktopMultiWindow {

// Answers a call of another window (or of this one): the call (method and the caller's
// arguments) and the caller's window id.
using MethodHandler = std::function<QCoro::Task<QVariant>(MethodCall call, int fromWindowId)>;

// A new window from the argument text; fails when the host answers no id.
QCoro::Task<WindowController> createWindow(WindowContext& context, QString argumentText);
// Calls method on the window targetWindowId; the target handler's answer.
QCoro::Task<QVariant> invokeMethod(WindowContext& context, int targetWindowId, QString method,
                                   QVariant arguments = {});
// Installs this window's handler of calls from other windows (a later call replaces it). Only
// a window with a handler hears its window events.
void setMethodHandler(WindowContext& context, MethodHandler handler);
// The ids of the sub-windows (never 0); empty when the host gives none or fails.
QCoro::Task<QList<int>> getAllSubWindowIds(WindowContext& context);
void addListener(WindowContext& context, MultiWindowListener* listener);
void removeListener(WindowContext& context, MultiWindowListener* listener);
MultiWindowListenerList& listeners(WindowContext& context);

}  // namespace DesktopMultiWindow

}  // namespace orvanta
