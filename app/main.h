// The entry point of every window engine: the main window's, each sub-window's (in the same
// process) and those of the connection-manager and install processes. main installs the error
// hooks, records the window's role and boot arguments and runs that role's start-up: the bridge
// holder and the window's global session object, the global event handlers, the root view, and
// the native window's options, frame and visibility.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "shell/theme/theme_data.h"
#include "base/tied_task.h"

class QKeyEvent;

namespace orvanta {

class Engine;
class WindowContext;

// The connection-manager window's size, at the top-right corner of its screen.
inline const QSize kCmWindowSize{300, 490};
// The install window's size, centred.
inline const QSize kInstallWindowSize{800, 600};
// The least size of the main window.
inline const QSize kMainWindowMinimumSize{1200, 720};
// The built-in option that keeps the main window on top when it is exactly "Y".
inline constexpr char kOptionMainWindowAlwaysOnTop[] = "main-window-always-on-top";

// The entry: chooses the window's role from its arguments ("multi_window" first, "--cm" first,
// "--install" anywhere, else the main window) and starts it. Returns once the role's start-up has
// been started; a sub-window whose id or argument text does not parse fails here, before any
// view is built.
TiedTask<void> main(Tied<WindowContext> context, QStringList args);

// What every role does first: the bridge holder's init with the app type, the global session
// object, the global event handlers, the system window theme. A failing init fails it.
TiedTask<void> initEnv(Tied<WindowContext> context, QString appType);

// The role start-ups.
TiedTask<void> runMainApp(Tied<WindowContext> context);
TiedTask<void> runConnectionManagerScreen(Tied<WindowContext> context);
TiedTask<void> runInstallPage(Tied<WindowContext> context);

// The root app of every role but the main window, in the window: a rebuildable wrapper around the
// home view (made by home, again at each rebuild) with the title, the theme mode, the kept text
// scale and the toast overlay. Returns the wrapper.
QWidget* runApp(WindowContext& context, const QString& title, std::function<QWidget*()> home,
                ThemeMode themeMode);
// Puts root into the window as its whole content, and gives the window the theme.
void putIntoWindow(WindowContext& context, QWidget* root);

// The native window options of the main, connection-manager and install windows.
struct WindowOptions {
  std::optional<QSize> size;  // none: the window keeps its size
  bool center = false;
  bool alwaysOnTop = false;
  QColor backgroundColor = Qt::transparent;
  bool skipTaskbar = false;
  // "hidden", or "normal" (the system title bar) in the compatible mode of Windows 7.
  QString titleBarStyle;

  // The map of the main-window control's "waitUntilReadyToShow".
  QVariantMap toMap() const;
};
WindowOptions getHiddenTitleBarWindowOptions(WindowContext& context,
                                             std::optional<QSize> size = std::nullopt,
                                             bool center = false, bool alwaysOnTop = false);

// The content (an empty box when there is none) with its texts sized as at a text scale of 1,
// whatever the system's text scaling.
QWidget* keepScaleBuilder(QWidget* child);

}  // namespace orvanta
