// The UI side of the main-window control (the main window's own plugin, main engine only): the
// operations that the shell needs on the main window, and the listeners of its window events.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointF>
#include <QSizeF>
#include <QVariantMap>

#include "utils/desktop_multi_window.h"

namespace orvanta {

class WindowContext;

// The main window's event listeners; a service of the window's context.
struct MainWindowEvents {
  MultiWindowListenerList listeners;
  bool handlerInstalled = false;
};

class MainWindowControl {
 public:
  // Once, before the window is configured.
  static QCoro::Task<void> ensureInitialized(WindowContext& context);
  // Applies the window options (size, centring, always-on-top, taskbar, title bar; the keys of
  // the plugin's "waitUntilReadyToShow") once the native window is ready.
  static QCoro::Task<void> waitUntilReadyToShow(WindowContext& context, QVariantMap options);
  static QCoro::Task<void> minimize(WindowContext& context);
  static QCoro::Task<void> setMinimumSize(WindowContext& context, QSizeF size);
  static QCoro::Task<void> setOpacity(WindowContext& context, double opacity);
  static QCoro::Task<double> getOpacity(WindowContext& context);
  static QCoro::Task<void> show(WindowContext& context);
  static QCoro::Task<void> hide(WindowContext& context);
  static QCoro::Task<void> focus(WindowContext& context);
  static QCoro::Task<void> restore(WindowContext& context);
  static QCoro::Task<void> maximize(WindowContext& context);
  static QCoro::Task<void> unmaximize(WindowContext& context);
  // Moves the window with the pointer while its button is held (the window system's move).
  static QCoro::Task<void> startDragging(WindowContext& context);
  static QCoro::Task<void> center(WindowContext& context);
  // A close request: with the close prevented it becomes the "close" event.
  static QCoro::Task<void> close(WindowContext& context);
  static QCoro::Task<bool> isMaximized(WindowContext& context);
  static QCoro::Task<bool> isMinimized(WindowContext& context);
  static QCoro::Task<void> setPreventClose(WindowContext& context, bool preventClose);
  static QCoro::Task<void> setResizable(WindowContext& context, bool resizable);
  static QCoro::Task<void> setTitle(WindowContext& context, QString title);
  // The window's position (its frame's top-left) and size, logical pixels.
  static QCoro::Task<QPointF> getPosition(WindowContext& context);
  static QCoro::Task<QSizeF> getSize(WindowContext& context);
  static QCoro::Task<void> setPosition(WindowContext& context, QPointF position);
  static QCoro::Task<void> setSize(WindowContext& context, QSizeF size);

  // The main window's event listeners; the first one installs the event handler.
  static void addListener(WindowContext& context, MultiWindowListener* listener);
  static void removeListener(WindowContext& context, MultiWindowListener* listener);
  static MultiWindowListenerList& listeners(WindowContext& context);
};

}  // namespace orvanta
