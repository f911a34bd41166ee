// What every window's start-up shares, whatever its role: the environment (bridge holder, global
// session object, global event handlers, system theme), the root app in the window with its kept
// text scale, and the native window options of the title-bar-less windows.
#pragma once

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/tied_task.h"
#include "shell/theme/theme_data.h"

namespace orvanta {

class WindowContext;

// The connection-manager window's size, at the top-right corner of its screen.
inline const QSize kCmWindowSize{300, 490};

// What every role does first: the bridge holder's init with the app type, the global session
// object, the global event handlers, the system window theme. A failing init fails it.
TiedTask<void> initEnv(Tied<WindowContext> context, QString appType);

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
