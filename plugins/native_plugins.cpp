/*
 * Keeps a table from plugin names to registration functions and runs them for an engine.
 * registerNativePlugins walks the fixed order and registerSubWindowPlugins takes three names; both
 * go through registerOne, which looks the entry up at that moment. A replaced entry therefore
 * affects only registrations made afterwards.
 */
#include "native_plugins.h"

#include <QHash>
#include <mutex>

#include "custom_cursor_plugin.h"
#include "desktop_drop_plugin.h"
#include "plugin_channels.h"
#include "screen_plugins.h"
#include "secure_storage_plugin.h"
#include "sub_window_host.h"
#include "texture_plugins.h"
#include "uni_links_plugin.h"
#include "url_launcher_plugin.h"
#include "window_manager_plugin.h"

namespace orvanta::plugins {

namespace {

struct Entries {
  std::mutex mutex;
  QHash<QString, PluginEntry> byName;
};

Entries& entries() {
  // Built once, on first use, and never deleted, so the table and its mutex stay usable while
  // other static objects are destroyed at exit.
  static Entries* table = [] {
    auto* t = new Entries;
    t->byName.insert(kDesktopDropPlugin, &DesktopDropPlugin::registerWith);
    t->byName.insert(kSubWindowHostPlugin, &SubWindowHost::registerWith);
    t->byName.insert(kCustomCursorPlugin, &CustomCursorPlugin::registerWith);
    t->byName.insert(kGpuTexturePlugin, &registerGpuTexture);
    t->byName.insert(kSecureStoragePlugin, &SecureStoragePlugin::registerWith);
    t->byName.insert(kScreenRetrieverPlugin, &registerScreenRetriever);
    t->byName.insert(kRgbaTexturePlugin, &registerRgbaTexture);
    t->byName.insert(kUniLinksPlugin, &UniLinksPlugin::registerWith);
    t->byName.insert(kUrlLauncherPlugin, &registerUrlLauncher);
    t->byName.insert(kWindowManagerPlugin, &WindowManagerPlugin::registerWith);
    t->byName.insert(kWindowSizePlugin, &registerWindowSize);
    return t;
  }();
  return *table;
}

void registerOne(Engine& engine, const QString& name) {
  // The lookup returns a copy of the pointer and releases the lock, so an entry may itself read or
  // set entries without deadlock. A name with no entry is skipped.
  if (PluginEntry entry = nativePluginEntry(name)) entry(PluginRegistrar(engine, name));
}

}  // namespace

const QStringList& nativePluginOrder() {
  // kFileSelectorPlugin has a place here but no built-in entry, so it is skipped until
  // setNativePluginEntry supplies one.
  static const QStringList order{kDesktopDropPlugin,     kSubWindowHostPlugin, kFileSelectorPlugin,
                                 kCustomCursorPlugin,    kGpuTexturePlugin,    kSecureStoragePlugin,
                                 kScreenRetrieverPlugin, kRgbaTexturePlugin,   kUniLinksPlugin,
                                 kUrlLauncherPlugin,     kWindowManagerPlugin, kWindowSizePlugin};
  return order;
}

void setNativePluginEntry(const QString& name, PluginEntry entry) {
  std::lock_guard lock(entries().mutex);
  entries().byName.insert(name, entry);
}

PluginEntry nativePluginEntry(const QString& name) {
  std::lock_guard lock(entries().mutex);
  // An unknown name gives a null pointer.
  return entries().byName.value(name);
}

void registerNativePlugins(Engine& engine) {
  for (const QString& name : nativePluginOrder()) registerOne(engine, name);
}

void registerSubWindowPlugins(Engine& engine) {
  registerOne(engine, QString::fromLatin1(kRgbaTexturePlugin));
  registerOne(engine, QString::fromLatin1(kGpuTexturePlugin));
  registerOne(engine, QString::fromLatin1(kCustomCursorPlugin));
}

}  // namespace orvanta::plugins
