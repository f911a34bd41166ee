// Opening a URL in the default browser through the window's URL-opening plugin.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

// True when the plugin opened it (only http, https and mailto links open).
TiedTask<bool> launchUrl(Tied<WindowContext> context, QString url);
// The same without waiting; a failure goes to the log of uncaught errors.
void openUrl(WindowContext& context, const QString& url);

}  // namespace orvanta
