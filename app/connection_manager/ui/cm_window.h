// The connection-manager window's own placement and visibility: a small window at the top-right
// corner of its screen, shown or hidden through the main-window control.
#pragma once

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

// Show or hide the connection-manager window. With isStartup they set the window up (options,
// placement) and mark it as set up; without, they do nothing before that, nor when the window's
// opacity already shows the wanted state (1 shown, 0 hidden).
TiedTask<void> showCmWindow(Tied<WindowContext> context, bool isStartup = false);
TiedTask<void> hideCmWindow(Tied<WindowContext> context, bool isStartup = false);
bool isCmWindowSetUp(WindowContext& context);

}  // namespace orvanta
