// Where program links lead in the main window: its sub-window manager opens the session window
// a link names; other arguments of a later start go to the window's own handler.
#pragma once

#include <QStringList>
#include <functional>
#include <memory>

namespace orvanta {

class UriLinkTarget;
class WindowContext;

// otherArguments takes a later start's arguments that name no session (true when it opened
// something for them); the main window then comes to the front to show it.
using OtherArguments = std::function<bool(WindowContext&, const QStringList&)>;
std::shared_ptr<UriLinkTarget> makeMainWindowLinks(WindowContext& context,
                                                   OtherArguments otherArguments = {});

}  // namespace orvanta
