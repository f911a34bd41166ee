// The UI side of the main-window control (the main window's own plugin, main engine only): the
// operations that the shell needs on the main window, and the listeners of its window events.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointF>
#include <QSizeF>
#include <QVariantMap>

#include "context/desktop_multi_window.h"

namespace orvanta {

class WindowContext;

// The main window's event listeners; a service of the window's context.
struct MainWindowEvents {
  MultiWindowListenerList listeners;
  bool handlerInstalled = false;
};

// The main window's native window, reached through its window plugin: free functions of the
// window's context (the listeners live in the context), not a class of static members.
namespace MainWindowControl {

// Once, before the window is configured.
QCoro::Task<void> ensureInitialized(WindowContext& context);
// Applies the window options (size, centring, always-on-top, taskbar, title bar; the keys of
// the plugin's "waitUntilReadyToShow") once the native window is ready.
QCoro::Task<void> waitUntilReadyToShow(WindowContext& context, QVariantMap options);
QCoro::Task<void> minimize(WindowContext& context);
QCoro::Task<void> setMinimumSize(WindowContext& context, QSizeF size);
QCoro::Task<void> setOpacity(WindowContext& context, double opacity);
QCoro::Task<double> getOpacity(WindowContext& context);
QCoro::Task<void> show(WindowContext& context);
QCoro::Task<void> hide(WindowContext& context);
QCoro::Task<void> focus(WindowContext& context);
QCoro::Task<void> restore(WindowContext& context);
QCoro::Task<void> maximize(WindowContext& context);
QCoro::Task<void> unmaximize(WindowContext& context);
// Moves the window with the pointer while its button is held (the window system's move).
QCoro::Task<void> startDragging(WindowContext& context);
QCoro::Task<void> center(WindowContext& context);
// A close request: with the close prevented it becomes the "close" event.
QCoro::Task<void> close(WindowContext& context);
QCoro::Task<bool> isMaximized(WindowContext& context);
QCoro::Task<bool> isMinimized(WindowContext& context);
QCoro::Task<void> setPreventClose(WindowContext& context, bool preventClose);
QCoro::Task<void> setResizable(WindowContext& context, bool resizable);
QCoro::Task<void> setTitle(WindowContext& context, QString title);
// The window's position (its frame's top-left) and size, logical pixels.
QCoro::Task<QPointF> getPosition(WindowContext& context);
QCoro::Task<QSizeF> getSize(WindowContext& context);
QCoro::Task<void> setPosition(WindowContext& context, QPointF position);
QCoro::Task<void> setSize(WindowContext& context, QSizeF size);

// The main window's event listeners; the first one installs the event handler.
void addListener(WindowContext& context, MultiWindowListener* listener);
void removeListener(WindowContext& context, MultiWindowListener* listener);
MultiWindowListenerList& listeners(WindowContext& context);

}  // namespace MainWindowControl

}  // namespace orvanta
