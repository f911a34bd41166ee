// Screen and display queries, the cursor position, and the main window's frame against the
// screens. Logical pixels throughout, the same space as the window frames.
#pragma once

#include <QRect>
#include <QScreen>
#include <QVariantMap>

#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

PLUGINS_EXPORT QVariantMap displayMap(const QScreen* screen);
PLUGINS_EXPORT QVariantMap frameMap(const QRect& rect);

PLUGINS_EXPORT void registerScreenRetriever(const PluginRegistrar& registrar);
PLUGINS_EXPORT void registerWindowSize(const PluginRegistrar& registrar);

}  // namespace orvanta::plugins
