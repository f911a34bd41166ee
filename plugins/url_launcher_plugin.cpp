/*
 * Tells the UI whether a URL may be opened, and opens it through the desktop. Both calls parse and
 * check the text alike, so Launch refuses whatever CanLaunch denies.
 */
#include "url_launcher_plugin.h"

#include <QDesktopServices>

#include "plugin_support.h"

namespace orvanta::plugins {

bool isLaunchableUrl(const QUrl& url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // The address of a mail link is its path, as in "mailto:x"; there is no host to test.
  if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
  return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

void registerUrlLauncher(const PluginRegistrar& registrar) {
  // A plain object marks the plugin as registered: it keeps no state beyond its channel.
  if (!registrar.addPlugin(new QObject)) return;
  using namespace url_launcher;
  const auto urlOf = [](const Url& url) {
    // A missing value gives an empty URL, which is invalid and so refused.
    return QUrl(url.value.value_or(QString()), QUrl::StrictMode);
  };
  // Shared with the handler below, which keeps the table alive after this function returns.
  auto table = std::make_shared<ChannelCallTable<>>(kUrlLauncherChannel);
  table->on<CanLaunch>([urlOf](const Url& url) { return isLaunchableUrl(urlOf(url)); });
  table->on<Launch>([urlOf](const Url& request) {
    const QUrl url = urlOf(request);
    return isLaunchableUrl(url) && QDesktopServices::openUrl(url);
  });
  setSyncHandler(registrar.messenger(), table->channel(),
                 [table](const MethodCall& call) { return table->dispatch(call); });
}

}  // namespace orvanta::plugins
