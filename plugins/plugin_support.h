// Small helpers shared by the native plugins: reading call arguments, talking to the UI side, and
// what the window plugins share.
#pragma once

#include <QRect>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "method_channel.h"
#include "plugin_calls.h"
#include "plugin_registrar.h"
#include "plugins_export.h"

class QEvent;
class QWidget;

namespace orvanta::plugins {

// The call's arguments as a map (empty when they are not one).
PLUGINS_EXPORT QVariantMap argumentMap(const MethodCall& call);
// An integer value of the codec (int or qint64 kinds; not bool, double or text).
PLUGINS_EXPORT std::optional<qint64> integerValue(const QVariant& value);
PLUGINS_EXPORT qint64 intArg(const QVariantMap& map, const char* key, qint64 fallback = 0);
PLUGINS_EXPORT double numberArg(const QVariantMap& map, const char* key, double fallback = 0);
PLUGINS_EXPORT bool boolArg(const QVariantMap& map, const char* key, bool fallback = false);
PLUGINS_EXPORT QString textArg(const QVariantMap& map, const char* key);

// The answer for a method the channel does not know.
[[noreturn]] PLUGINS_EXPORT void notImplemented(const QString& channel, const MethodCall& call);

// Installs a synchronous platform-side handler: it answers with a value or throws.
using SyncHandler = std::function<QVariant(const MethodCall& call)>;
PLUGINS_EXPORT void setSyncHandler(BinaryMessenger& messenger, const QString& channel,
                                   SyncHandler handler);

// Hands a plugin object to the registrar's engine and answers the channel's calls with its
// handle(call); nothing more when the engine has this plugin already (the object is deleted).
template <class Plugin>
void addChannelPlugin(const PluginRegistrar& registrar, Plugin* plugin, const char* channel,
                      QVariant (Plugin::*handle)(const MethodCall&)) {
  if (!registrar.addPlugin(plugin)) return;
  setSyncHandler(registrar.messenger(), QString::fromLatin1(channel),
                 [plugin, handle](const MethodCall& call) { return (plugin->*handle)(call); });
}

// Sends a call to the UI side without waiting; a missing UI handler or its error is dropped.
PLUGINS_EXPORT void sendToUi(BinaryMessenger& messenger, const QString& channel,
                             const QString& method, const QVariant& arguments = {});

// Sends the typed call to the UI side without waiting, as sendToUi.
template <class Call>
void notifyUi(BinaryMessenger& messenger, const typename Call::Request& request) {
  sendToUi(messenger, QString::fromLatin1(Call::kChannel), QString::fromLatin1(Call::kName),
           Call::encodeRequest(request));
}

// The events that a window's UI hears for event on window, in order: "focus", "blur", "resize"
// and "resized", "move" and "moved", and the full-screen, maximize and minimize changes; none for
// other events. A close is each window's own affair.
PLUGINS_EXPORT std::vector<const char*> windowEventNames(const QWidget& window,
                                                         const QEvent& event);

// Sets or clears a window flag; a window that was visible is shown again (changing a flag hides a
// top-level window). Nothing happens when the flag is already so.
PLUGINS_EXPORT void applyWindowFlag(QWidget& window, Qt::WindowType flag, bool on);

// The work area of the screen that holds most of window's frame (its own screen's, or the
// primary screen's, when it lies on none); empty without screens.
PLUGINS_EXPORT QRect workAreaOf(const QWidget& window);
// Keeps a window that is neither maximized, full screen nor minimized inside the work area of its
// screen: its least size, and so its size, no larger than the work area, whatever least size its
// program asked for, and its frame moved onto the work area. A window larger than its screen has
// its title bar and buttons out of reach.
PLUGINS_EXPORT void keepInWorkArea(QWidget& window);

// Moves the window to the numbers under xKey and yKey of arguments (its frame's origin) and
// resizes it to "width" and "height" (its content); a missing number keeps the window's own.
PLUGINS_EXPORT void moveAndResize(QWidget& window, const QVariantMap& arguments, const char* xKey,
                                  const char* yKey);

}  // namespace orvanta::plugins
