/*
 * Maps ids to shared textures for one engine and relays new-frame notices as a signal; the
 * registry is found again among the engine's direct children.
 */
#include "texture_registry.h"

#include <atomic>

#include "engine.h"

namespace orvanta {

namespace {
std::atomic<qint64> g_nextTextureId{1};
}

TextureRegistry::TextureRegistry(Engine& engine) : QObject(&engine) {}

TextureRegistry& TextureRegistry::of(Engine& engine) {
  if (auto* existing = engine.findChild<TextureRegistry*>(QString(), Qt::FindDirectChildrenOnly))
    return *existing;
  return *new TextureRegistry(engine);
}

qint64 TextureRegistry::registerTexture(std::shared_ptr<Texture> texture) {
  const qint64 id = g_nextTextureId.fetch_add(1);
  textures_.insert(id, std::move(texture));
  return id;
}

void TextureRegistry::unregisterTexture(qint64 id) {
  textures_.remove(id);
}

void TextureRegistry::markFrameAvailable(qint64 id) {
  // A notice that comes after its texture was unregistered emits nothing.
  if (textures_.contains(id)) emit frameAvailable(id);
}

}  // namespace orvanta
