// The two texture plugins, the only plugins that sub-window engines get: the RGBA texture that
// native code fills, keyed by the core's texture keys, and the GPU texture output. Both register
// their textures in the engine's texture registry; the core writes frames through texture_sink.h.
#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <memory>
#include <mutex>

#include "plugin_registrar.h"
#include "plugins_export.h"
#include "texture_registry.h"

namespace orvanta::plugins {

// A texture whose frames arrive from any thread; its address is the native handle.
class PLUGINS_EXPORT PixelBufferTexture : public Texture {
 public:
  PixelBufferTexture(TextureRegistry& registry);
  ~PixelBufferTexture() override;
  PixelBufferTexture(const PixelBufferTexture&) = delete;
  PixelBufferTexture& operator=(const PixelBufferTexture&) = delete;

  void setId(qint64 id) { id_ = id; }
  qint64 id() const { return id_; }
  qint64 handle() const { return static_cast<qint64>(reinterpret_cast<intptr_t>(this)); }
  QImage frame() const override;
  // Copies one frame; false when its shape does not fit the buffer.
  bool takeFrame(const uint8_t* buffer, int64_t length, int32_t width, int32_t height,
                 int32_t stride);
  // Tells the registry, on its thread, that a new frame is there. Callable from any thread
  // while the texture is alive.
  void announceFrame();

 private:
  mutable std::mutex mutex_;
  QImage frame_;
  qint64 id_ = -1;
  QPointer<TextureRegistry> registry_;
  QObject* notifier_;  // lives on the engine's thread, deleted with the texture
};

PLUGINS_EXPORT void registerRgbaTexture(const PluginRegistrar& registrar);
PLUGINS_EXPORT void registerGpuTexture(const PluginRegistrar& registrar);

}  // namespace orvanta::plugins
