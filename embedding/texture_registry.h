// The textures of one engine: images that native code fills (often from another thread) and the
// UI paints by id. A texture announces a new frame through the registry's frameAvailable signal
// on the engine's thread.
#pragma once

#include <QHash>
#include <QObject>
#include <memory>

#include "embedding_export.h"

class QImage;

namespace orvanta {

class Engine;

class EMBEDDING_EXPORT Texture {
 public:
  virtual ~Texture() = default;
  // A copy of the latest frame; a null image before the first one.
  virtual QImage frame() const = 0;
};

class EMBEDDING_EXPORT TextureRegistry : public QObject {
  Q_OBJECT
 public:
  // The engine's registry, made on first use as a child of the engine.
  static TextureRegistry& of(Engine& engine);

  // Ids are unique within the process and never 0 or -1.
  qint64 registerTexture(std::shared_ptr<Texture> texture);
  void unregisterTexture(qint64 id);
  std::shared_ptr<Texture> texture(qint64 id) const { return textures_.value(id); }
  int count() const { return static_cast<int>(textures_.size()); }

  // Called on the engine's thread when a texture has a new frame.
  void markFrameAvailable(qint64 id);

 signals:
  void frameAvailable(qint64 id);

 private:
  explicit TextureRegistry(Engine& engine);
  QHash<qint64, std::shared_ptr<Texture>> textures_;
};

}  // namespace orvanta
