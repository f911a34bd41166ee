#include "texture_plugins.h"

#include <QPointer>
#include <cstring>
#include <unordered_set>

#include "plugin_support.h"
#include "texture_sink.h"

namespace orvanta::plugins {

namespace {

// Every live texture's handle. Process-wide by nature: the core's C entry has only the handle.
struct LiveTextures {
  std::mutex mutex;
  std::unordered_set<const PixelBufferTexture*> textures;
};
LiveTextures& live() {
  static auto* textures = new LiveTextures;  // never destroyed: core threads may call late
  return *textures;
}

constexpr int kMaxSide = 16384;

}  // namespace

PixelBufferTexture::PixelBufferTexture(TextureRegistry& registry)
    : registry_(&registry), notifier_(new QObject) {
  std::lock_guard lock(live().mutex);
  live().textures.insert(this);
}

PixelBufferTexture::~PixelBufferTexture() {
  {
    std::lock_guard lock(live().mutex);
    live().textures.erase(this);
  }
  delete notifier_;
}

QImage PixelBufferTexture::frame() const {
  std::lock_guard lock(mutex_);
  return frame_;
}

bool PixelBufferTexture::takeFrame(const uint8_t* buffer, int64_t length, int32_t width,
                                   int32_t height, int32_t stride) {
  if (buffer == nullptr || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide ||
      int64_t{stride} < int64_t{width} * 4 || length < int64_t{stride} * (height - 1) + width * 4)
    return false;
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int32_t row = 0; row < height; ++row)
    std::memcpy(image.scanLine(row), buffer + int64_t{row} * stride, size_t(width) * 4);
  {
    std::lock_guard lock(mutex_);
    frame_ = std::move(image);
  }
  return true;
}

void PixelBufferTexture::announceFrame() {
  // Runs on the notifier's thread, and not at all once the texture (and its notifier) is gone.
  QMetaObject::invokeMethod(
      notifier_,
      [registry = registry_, id = id_] {
        if (registry) registry->markFrameAvailable(id);
      },
      Qt::QueuedConnection);
}

namespace {

// What the two texture plugins share: the engine's texture registry and their textures by a key
// of their own, unregistered when the plugin goes with the engine.
class TexturePlugin : public QObject {
 public:
  explicit TexturePlugin(TextureRegistry& registry) : registry_(&registry) {}
  ~TexturePlugin() override {
    if (!registry_) return;  // the engine's registry went first, with its textures
    for (const auto& texture : std::as_const(textures_))
      registry_->unregisterTexture(texture->id());
  }

 protected:
  void requireEngine() const {
    if (!registry_)
      throw MethodCallError(QStringLiteral("no_engine"), QStringLiteral("The engine is gone."));
  }
  // A new texture registered with the engine (which must still be there).
  std::shared_ptr<PixelBufferTexture> createTexture() {
    auto texture = std::make_shared<PixelBufferTexture>(*registry_);
    texture->setId(registry_->registerTexture(texture));
    return texture;
  }
  // The native handle of the texture under key, or 0.
  qint64 handleOf(qint64 key) const {
    const auto texture = textures_.value(key);
    return texture ? texture->handle() : qint64{0};
  }
  // Drops and unregisters the texture under key; false when there is none.
  bool closeTexture(qint64 key) {
    const auto texture = textures_.take(key);
    if (!texture) return false;
    registry_->unregisterTexture(texture->id());
    return true;
  }

  QPointer<TextureRegistry> registry_;
  QHash<qint64, std::shared_ptr<PixelBufferTexture>> textures_;
};

// Textures by the core's texture keys.
class RgbaTexturePlugin : public TexturePlugin {
 public:
  using TexturePlugin::TexturePlugin;

  QVariant handle(const MethodCall& call) {
    requireEngine();
    return calls_.dispatch(call);
  }

 private:
  ChannelCallTable<> makeCalls() {
    using namespace rgba_texture;
    const auto keyOf = [](const Key& key) { return key.value.value_or(-1); };
    ChannelCallTable<> t(kRgbaTextureChannel);
    t.on<CreateTexture>([this, keyOf](const Key& request) {
      const qint64 key = keyOf(request);
      if (textures_.contains(key)) return qint64{-1};
      const auto texture = createTexture();
      textures_.insert(key, texture);
      return texture->id();
    });
    t.on<GetTexturePtr>([this, keyOf](const Key& key) { return handleOf(keyOf(key)); });
    t.on<CloseTexture>([this, keyOf](const Key& key) { return closeTexture(keyOf(key)); });
    return t;
  }
  ChannelCallTable<> calls_ = makeCalls();
};

// Textures by their own ids.
class GpuTexturePlugin : public TexturePlugin {
 public:
  using TexturePlugin::TexturePlugin;

  QVariant handle(const MethodCall& call) {
    requireEngine();
    return calls_.dispatch(call);
  }

 private:
  ChannelCallTable<> makeCalls() {
    using namespace gpu_texture;
    const auto idOf = [](const Id& id) { return id.value.value_or(-1); };
    ChannelCallTable<> t(kGpuTextureChannel);
    t.on<RegisterTexture>([this](NoArgs) {
      const auto texture = createTexture();
      textures_.insert(texture->id(), texture);
      return texture->id();
    });
    t.on<Output>([this, idOf](const Id& id) { return handleOf(idOf(id)); });
    t.on<UnregisterTexture>(
        [this, idOf](const Id& id) { return closeTexture(idOf(id)) ? qint64{0} : qint64{-1}; });
    return t;
  }
  ChannelCallTable<> calls_ = makeCalls();
};

}  // namespace

void registerRgbaTexture(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new RgbaTexturePlugin(registrar.textures()), kRgbaTextureChannel,
                   &RgbaTexturePlugin::handle);
}

void registerGpuTexture(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new GpuTexturePlugin(registrar.textures()), kGpuTextureChannel,
                   &GpuTexturePlugin::handle);
}

}  // namespace orvanta::plugins

using orvanta::plugins::PixelBufferTexture;

bool orvanta_texture_rgba_on_rgba(void* handle, const uint8_t* buffer, int32_t length,
                                  int32_t width, int32_t height, int32_t stride) {
  auto& textures = orvanta::plugins::live();
  std::lock_guard lock(textures.mutex);
  auto* texture = static_cast<PixelBufferTexture*>(handle);
  if (!textures.textures.contains(texture)) return false;
  if (!texture->takeFrame(buffer, length, width, height, stride)) return false;
  texture->announceFrame();
  return true;
}
