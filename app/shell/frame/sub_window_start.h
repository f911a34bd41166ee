// The start of a sub-window's engine. The app's entry runs it for the arguments "multi_window",
// the window id and the argument text, after it has made the window's context: the window's boot
// values are recorded and the start-up of its kind runs (bridge holder, title, close prevention,
// the kind's screen in the window, the frame restore, show).
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "base/tied_task.h"
#include "context/window_kinds.h"

class QWidget;

namespace orvanta {

class WindowContext;

// Records the boot values and starts the kind's start-up (not awaited). Raises
// std::invalid_argument when the id is no integer or the argument text is not a JSON object (an
// empty text is an empty object). False when "type" names no sub-window kind: nothing starts and
// the window is never shown.
bool startMultiWindow(WindowContext& context, const QStringList& arguments);

// The role and app type of a sub-window kind ("remote", "file transfer", "view camera", "port
// forward", "terminal"); none for the others.
std::optional<DesktopType> desktopTypeOfKind(WindowType type);
QString appTypeOfKind(WindowType type);

// The start-up of a sub-window of the kind given by appType.
TiedTask<void> runMultiWindow(Tied<WindowContext> context, QVariantMap argument, QString appType);

// The root screen of a sub-window kind for its argument map, or null for other kinds.
QWidget* buildSubWindowScreen(WindowContext& context, WindowType type, const QVariantMap& params);

}  // namespace orvanta
