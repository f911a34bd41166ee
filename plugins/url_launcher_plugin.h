// Opening a link in the default browser. Only web and mail links open: a link from a peer or a
// server must not start a local program or open a local file.
#pragma once

#include <QUrl>

#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

PLUGINS_EXPORT bool isLaunchableUrl(const QUrl& url);
PLUGINS_EXPORT void registerUrlLauncher(const PluginRegistrar& registrar);

}  // namespace orvanta::plugins
