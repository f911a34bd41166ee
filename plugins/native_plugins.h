// The native plugins' registration: the main window's engine gets them all, in a fixed order;
// every sub-window's engine gets only the two texture plugins (the sub-window host serves the
// channels of the engines it creates itself). An entry can be replaced under its name before the
// engines start.
#pragma once

#include <QString>
#include <QStringList>

#include "plugin_registrar.h"
#include "plugins_export.h"

namespace orvanta::plugins {

using PluginEntry = void (*)(const PluginRegistrar& registrar);

// The registration order on the main window's engine.
PLUGINS_EXPORT const QStringList& nativePluginOrder();
// Sets (or replaces) the entry of a plugin name; entries are code, the same for every engine.
PLUGINS_EXPORT void setNativePluginEntry(const QString& name, PluginEntry entry);
PLUGINS_EXPORT PluginEntry nativePluginEntry(const QString& name);

// Registers every plugin that has an entry, in nativePluginOrder, on the main engine.
PLUGINS_EXPORT void registerNativePlugins(Engine& engine);
// What a sub-window's engine gets: the RGBA texture and the GPU texture plugin, and the mouse
// cursors, which act on the engine's own window (a remote view shows the peer's cursor shape over
// it). The rest a sub-window asks of the main window.
PLUGINS_EXPORT void registerSubWindowPlugins(Engine& engine);

}  // namespace orvanta::plugins
