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

#include "base/tied_task.h"
#include "shell/frame/window_app.h"
#include "shell/theme/theme_data.h"

class QKeyEvent;

namespace orvanta {

class Engine;
class WindowContext;

// The install window's size, centred.
inline const QSize kInstallWindowSize{800, 600};
// The least size of the main window.
inline const QSize kMainWindowMinimumSize{1200, 720};

// The entry: chooses the window's role from its arguments ("multi_window" first, "--cm" first,
// "--install" anywhere, else the main window) and starts it. Returns once the role's start-up has
// been started; a sub-window whose id or argument text does not parse fails here, before any
// view is built.
TiedTask<void> main(Tied<WindowContext> context, QStringList args);

// The role start-ups.
TiedTask<void> runMainApp(Tied<WindowContext> context);
TiedTask<void> runConnectionManagerScreen(Tied<WindowContext> context);
TiedTask<void> runInstallPage(Tied<WindowContext> context);

}  // namespace orvanta
