// Where program links lead in the main window: its sub-window manager opens the session window
// a link names.
#pragma once

#include <memory>

namespace orvanta {

class UriLinkTarget;
class WindowContext;

std::shared_ptr<UriLinkTarget> makeMainWindowLinks(WindowContext& context);

}  // namespace orvanta
