// The window's user interface as its models see it, drawn by the shell: toasts and the spinner on
// the window's overlay, a session's dialogs on the overlay dialog manager, the session prompts,
// the rebuild of the window's root.
#pragma once

#include <memory>

#include "context/window_ui.h"

namespace orvanta {

class WindowContext;

// Made with every window context (the context owns it).
std::unique_ptr<WindowUi> makeShellWindowUi(WindowContext& context);

}  // namespace orvanta
