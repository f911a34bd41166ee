// The main window's content inside a key listener with its own focus: the left Shift key (and no
// other key) sets the Shift flag of the global session object's peer tab model while it is held.
#pragma once

class QWidget;

namespace orvanta {

class WindowContext;

QWidget* keyListenerBuilder(WindowContext& context, QWidget* child);

}  // namespace orvanta
