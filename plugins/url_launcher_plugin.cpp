#include "url_launcher_plugin.h"

#include <QDesktopServices>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

bool isLaunchableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

void registerUrlLauncher(const PluginRegistrar& registrar) {
  // A plain object marks the plugin as registered: it keeps no state beyond its channel.
  if (!registrar.addPlugin(new QObject)) return;
  const QString channel = QString::fromLatin1(kUrlLauncherChannel);
  setSyncHandler(registrar.messenger(), channel, [channel](const MethodCall& call) -> QVariant {
    const QUrl url(textArg(argumentMap(call), "url"), QUrl::StrictMode);
    if (call.method == QLatin1String("canLaunch")) return isLaunchableUrl(url);
    if (call.method == QLatin1String("launch"))
      return isLaunchableUrl(url) && QDesktopServices::openUrl(url);
    notImplemented(channel, call);
  });
}

}  // namespace orvanta::plugins
