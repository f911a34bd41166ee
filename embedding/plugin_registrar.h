// What a native plugin gets when it is registered on an engine: the engine's messenger, its
// window and its textures. A plugin object is kept as a child of the engine, named after the
// plugin, so that it lives exactly as long as the engine and each engine has at most one.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "embedding_export.h"
#include "engine.h"

namespace orvanta {

class TextureRegistry;

class EMBEDDING_EXPORT PluginRegistrar {
 public:
  PluginRegistrar(Engine& engine, QString pluginName);

  Engine& engine() const { return *engine_; }
  BinaryMessenger& messenger() const { return engine_->messenger(); }
  QWidget* window() const { return engine_->window(); }
  TextureRegistry& textures() const;

  // Hands the plugin object to the engine; false (and the object is deleted) when the engine
  // already has a plugin of this name.
  bool addPlugin(QObject* plugin) const;

  // The plugin object registered under name on engine, or null.
  template <class T>
  static T* find(Engine& engine, const QString& name) {
    return qobject_cast<T*>(pluginObject(engine, name));
  }
  // The names of the plugins registered on engine, in registration order.
  static QStringList registeredPlugins(Engine& engine);

 private:
  static QObject* pluginObject(Engine& engine, const QString& name);
  Engine* engine_;
  QString name_;
};

}  // namespace orvanta
