/*
 * Ties plugin objects to one engine: each becomes a marked, named child, and lookups scan the
 * engine's children for that mark instead of keeping a list.
 */
#include "plugin_registrar.h"

#include "texture_registry.h"

namespace orvanta {

namespace {
constexpr char kPluginProperty[] = "orvanta.plugin";
}

PluginRegistrar::PluginRegistrar(Engine& engine, QString pluginName)
    : engine_(&engine), name_(std::move(pluginName)) {}

TextureRegistry& PluginRegistrar::textures() const {
  return TextureRegistry::of(*engine_);
}

bool PluginRegistrar::addPlugin(QObject* plugin) const {
  // The name is claimed before the object is touched; after false the caller's pointer is dead.
  if (!engine_->claimOnce(QStringLiteral("plugin:") + name_)) {
    delete plugin;
    return false;
  }
  plugin->setObjectName(name_);
  plugin->setProperty(kPluginProperty, true);
  plugin->setParent(engine_);
  return true;
}

QObject* PluginRegistrar::pluginObject(Engine& engine, const QString& name) {
  for (QObject* child : engine.children()) {
    // The mark keeps other children that share the name from matching.
    if (child->property(kPluginProperty).toBool() && child->objectName() == name) return child;
  }
  return nullptr;
}

QStringList PluginRegistrar::registeredPlugins(Engine& engine) {
  QStringList names;
  for (QObject* child : engine.children()) {
    if (child->property(kPluginProperty).toBool()) names << child->objectName();
  }
  return names;
}

}  // namespace orvanta
