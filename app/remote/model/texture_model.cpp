/*
 * Gives each display of a session a pixel buffer texture and a GPU texture, and lets the core draw
 * into them. Creation asks a texture plugin for the texture over a method channel, puts its ID
 * into the display's control and hands the native handle to the platform FFI. Teardown goes the
 * other way: the handle is withdrawn by registering 0 before the plugin frees the texture. These
 * steps are coroutines that hold their texture by shared pointer, so the model can drop its map
 * entry while one is still running.
 */
#include "remote/model/texture_model.h"

#include <QVariantMap>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "method_channel.h"
#include "plugin_channels.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"

namespace orvanta {

namespace {

// None for a null value or one that does not convert, so a plugin answer of null is not mistaken
// for 0. A text such as "12" converts to 12.
std::optional<qint64> integerOf(const QVariant& v) {
  bool ok = false;
  const qint64 n = v.toLongLong(&ok);
  if (!ok || v.isNull()) return std::nullopt;
  return n;
}

// Takes its arguments by value because they must live in the coroutine's frame across the wait. A
// missing session object or engine becomes an exception that the awaiting caller sees; the destroy
// functions catch it and go on with their own reset.
QCoro::Task<QVariant> invoke(QPointer<FFI> ffi, QString channel, QString method,
                             QVariant arguments = {}) {
  if (!ffi) throw std::runtime_error("the session object is gone");
  Engine* engine = ffi->context().engine();
  if (engine == nullptr) throw std::runtime_error("the window's engine is gone");
  // The temporary channel lives until the end of the full expression, so it outlasts the wait.
  co_return co_await MethodChannel(*engine, channel).invokeMethod(method, arguments);
}

QString gpuChannel() {
  return QString::fromLatin1(plugins::kGpuTextureChannel);
}
QString rgbaChannel() {
  return QString::fromLatin1(plugins::kRgbaTextureChannel);
}

QVariant keyed(const char* key, const QVariant& value) {
  return QVariantMap{{QString::fromLatin1(key), value}};
}

// The peer ID as a log line shows it: an ID that came in a link may carry its key.
QString peerOf(const QPointer<FFI>& ffi) {
  return ffi ? redactLink(ffi->id()) : QString();
}
QString peerOf(const Tied<FFI>& ffi) {
  return peerOf(ffi.pointer());
}

}  // namespace

// The setters store first and publish afterwards, so whoever is notified reads the new value.
void TextureControl::setTextureType(bool isGpu) {
  isGpu_ = isGpu;
  publish();
}

void TextureControl::setRgbaTextureId(int id) {
  rgbaTextureId_ = id;
  publish();
}

void TextureControl::setGpuTextureId(int id) {
  gpuTextureId_ = id;
  publish();
}

// An answer that is no integer gives none, which the caller treats as a texture that was not made.
QCoro::Task<std::optional<int>> GpuTextureRenderer::registerTexture(QPointer<FFI> ffi) {
  const QVariant answer =
      co_await invoke(ffi, gpuChannel(), QString::fromLatin1("registerTexture"));
  const auto id = integerOf(answer);
  co_return id ? std::optional<int>(int(*id)) : std::nullopt;
}

// Keeps all 64 bits, unlike the texture ID: the value is later passed to the core as a native
// handle, which an int could cut short.
QCoro::Task<std::optional<qint64>> GpuTextureRenderer::output(QPointer<FFI> ffi, int id) {
  const QVariant answer =
      co_await invoke(ffi, gpuChannel(), QString::fromLatin1("output"), keyed("id", id));
  co_return integerOf(answer);
}

QCoro::Task<std::optional<int>> GpuTextureRenderer::unregisterTexture(QPointer<FFI> ffi, int id) {
  const QVariant answer =
      co_await invoke(ffi, gpuChannel(), QString::fromLatin1("unregisterTexture"), keyed("id", id));
  const auto v = integerOf(answer);
  co_return v ? std::optional<int>(int(*v)) : std::nullopt;
}

// Key, display and session are set before the first wait, because destroy does nothing for a
// texture without a key and a session.
TiedTask<void> PixelbufferTexture::create(std::shared_ptr<PixelbufferTexture> self, int display,
                                          QUuid sessionId, Tied<FFI> ffi) {
  self->display = display;
  self->textureKey = core(ffi->context()).getNextTextureKey();
  self->sessionId = sessionId;
  const QVariant answer =
      co_await invoke(ffi.pointer(), rgbaChannel(), QString::fromLatin1("createTexture"),
                      keyed("key", self->textureKey));
  // An unusable answer becomes -1, and creation ends before the control or the core hears of the
  // texture.
  self->textureId = int(integerOf(answer).value_or(-1));
  if (self->textureId == -1) co_return;
  ffi->model<TextureModel>().setRgbaTextureId(display, self->textureId);
  const QVariant ptr =
      co_await invoke(ffi.pointer(), rgbaChannel(), QString::fromLatin1("getTexturePtr"),
                      keyed("key", self->textureKey));
  // An unreadable pointer becomes 0, the same value destroy registers to withdraw a handle.
  const qint64 handle = integerOf(ptr).value_or(0);
  ffi->context().platformFFI().registerPixelbufferTexture(sessionId, display, quint64(handle));
  debugPrint(QStringLiteral("create pixelbuffer texture: peerId: %1 display:%2, textureId:%3, "
                            "texturePtr:%4")
                 .arg(peerOf(ffi))
                 .arg(display)
                 .arg(self->textureId)
                 .arg(handle));
}

QCoro::Task<void> PixelbufferTexture::destroy(std::shared_ptr<PixelbufferTexture> self,
                                              bool unregister, QPointer<FFI> ffi) {
  // Returns while another destroy is running, after one has finished (the key is -1 again), and
  // for a texture whose creation never set a session. Repeated calls are therefore harmless.
  if (self->destroying || self->textureKey == -1 || !self->sessionId) co_return;
  self->destroying = true;
  // The withdrawal must come before closeTexture, or the core could still write into freed memory.
  // It is skipped when the caller asks for that or the session object is gone.
  if (unregister && ffi) {
    // The core answers this withdrawal only once its writer no longer uses the handle, so the
    // texture can be freed at once: no guessed pause that a slow writer could outlast.
    ffi->context().platformFFI().registerPixelbufferTexture(*self->sessionId, self->display, 0);
  }
  try {
    co_await invoke(ffi, rgbaChannel(), QString::fromLatin1("closeTexture"),
                    keyed("key", self->textureKey));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("closeTexture failed: ") + QString::fromUtf8(e.what()));
  }
  // Reset even when closeTexture failed, so a later destroy does not try again. The texture ID is
  // kept for the log line below.
  self->textureKey = -1;
  self->destroying = false;
  debugPrint(QStringLiteral("destroy pixelbuffer texture: peerId: %1 display:%2, textureId:%3")
                 .arg(peerOf(ffi))
                 .arg(self->display)
                 .arg(self->textureId));
}

TiedTask<void> GpuTexture::create(std::shared_ptr<GpuTexture> self, int display, QUuid sessionId,
                                  Tied<FFI> ffi) {
  if (!self->gpuTextureSupported) co_return;
  self->sessionId = sessionId;
  self->display = display;
  std::optional<int> id;
  // Only the registration is guarded: its failure is logged and ends the creation quietly. An
  // exception from the later output call leaves the coroutine and reaches whoever awaits it.
  try {
    id = co_await GpuTextureRenderer::registerTexture(ffi.pointer());
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to register gpu texture:") + QString::fromUtf8(e.what()));
    co_return;
  }
  // Kept apart from textureId, which destroy sets back to -1, so the closing log line can still
  // name the texture.
  self->registeredId = id;
  if (!id) co_return;
  self->textureId = *id;
  ffi->model<TextureModel>().setGpuTextureId(display, *id);
  self->output = co_await GpuTextureRenderer::output(ffi.pointer(), *id);
  // Without an output the control keeps the texture ID, but the core is given no handle to draw
  // into.
  if (self->output)
    ffi->context().platformFFI().registerGpuTexture(sessionId, display, quint64(*self->output));
  debugPrint(QStringLiteral("create gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
                 .arg(peerOf(ffi))
                 .arg(display)
                 .arg(*id)
                 .arg(self->output ? QString::number(*self->output) : QStringLiteral("null")));
}

QCoro::Task<void> GpuTexture::destroy(std::shared_ptr<GpuTexture> self, bool unregister,
                                      QPointer<FFI> ffi) {
  // The same guards as for the pixel buffer texture, with textureId in the key's role, and nothing
  // to do where GPU textures are unsupported.
  if (self->destroying || !self->gpuTextureSupported || !self->sessionId || self->textureId == -1)
    co_return;
  self->destroying = true;
  if (unregister && ffi) {
    // Answered once the core's renderer has let go of the output.
    ffi->context().platformFFI().registerGpuTexture(*self->sessionId, self->display, 0);
  }
  try {
    co_await GpuTextureRenderer::unregisterTexture(ffi, self->textureId);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("unregisterTexture failed: ") + QString::fromUtf8(e.what()));
  }
  self->textureId = -1;
  self->destroying = false;
  debugPrint(
      QStringLiteral("destroy gpu texture: peerId: %1 display:%2, textureId:%3, output:%4")
          .arg(peerOf(ffi))
          .arg(self->display)
          .arg(self->registeredId ? QString::number(*self->registeredId) : QStringLiteral("null"))
          .arg(self->output ? QString::number(*self->output) : QStringLiteral("null")));
}

TextureModel::TextureModel(FFI& parent) : parent_(&parent) {}

// The value -1 stands for all shown displays: with two shown, textures 0 and 1 are created and
// none is removed. Otherwise one display is kept: with three displays and display 1 chosen, 1 is
// created if needed, and 0 and 2 are removed.
void TextureModel::updateCurrentDisplay(int display) {
  if (!parent_) return;
  const PeerInfo& pi = parent_->ffiModel().pi();
  if (display == -1) {
    const int shown = int(pi.getCurDisplays().size());
    for (int i = 0; i < shown; ++i) tryCreateTexture(i);
    return;
  }
  tryCreateTexture(display);
  for (int i = 0; i < pi.displayCount(); ++i)
    if (i != display) tryRemoveTexture(i);
}

// The map entry is made before the creation is started, so a second call during the wait finds it
// and does not create the texture twice. The caller must have checked that the parent exists.
void TextureModel::tryCreateTexture(int display) {
  const QUuid session = parent_->sessionId();
  if (!pixelbufferTextures.contains(display)) {
    auto t = std::make_shared<PixelbufferTexture>();
    pixelbufferTextures[display] = t;
    spawn(PixelbufferTexture::create(t, display, session, parent_),
          QStringLiteral("create pixelbuffer texture"));
  }
  if (!gpuTextures.contains(display)) {
    // Support is asked once, when the object is made. An unsupported texture still gets its entry,
    // and its create and destroy return at once.
    auto t = std::make_shared<GpuTexture>(core(parent_->context()).mainHasGpuTextureRender());
    gpuTextures[display] = t;
    spawn(GpuTexture::create(t, display, session, parent_), QStringLiteral("create gpu texture"));
  }
}

void TextureModel::tryRemoveTexture(int display) {
  controls.erase(display);
  if (auto it = pixelbufferTextures.find(display); it != pixelbufferTextures.end()) {
    // The coroutine takes its own shared pointer before the entry is erased, so the texture lives
    // until its teardown ends. A later tryCreateTexture for this display starts with a new object.
    spawn(PixelbufferTexture::destroy(it->second, true, parent_),
          QStringLiteral("destroy pixelbuffer texture"));
    pixelbufferTextures.erase(it);
  }
  if (auto it = gpuTextures.find(display); it != gpuTextures.end()) {
    spawn(GpuTexture::destroy(it->second, true, parent_), QStringLiteral("destroy gpu texture"));
    gpuTextures.erase(it);
  }
}

void TextureModel::setTextureType(int display, bool isGpuTexture) {
  debugPrint(QStringLiteral("setTextureType: display=%1, isGpuTexture=%2")
                 .arg(display)
                 .arg(isGpuTexture ? QStringLiteral("true") : QStringLiteral("false")));
  ensureControl(display).setTextureType(isGpuTexture);
  // Where the peer supports several UI sessions, only the named display changes. Otherwise the
  // current display takes the type too: a message for display 0 while display 2 is current sets
  // both.
  if (!parent_ || parent_->ffiModel().pi().isSupportMultiUiSession) return;
  ServiceLocator& store = parent_->context().locator();
  const QString peer = parent_->id();
  // Checked before the lookup, since the current display's state may not be registered for this
  // peer.
  if (!store.isRegistered<CurrentDisplayState::Value>(CurrentDisplayState::tag(peer))) return;
  const int current = CurrentDisplayState::find(store, peer).value();
  if (current == display) return;
  debugPrint(QStringLiteral("setTextureType: currentDisplay=%1, isGpuTexture=%2")
                 .arg(current)
                 .arg(isGpuTexture ? QStringLiteral("true") : QStringLiteral("false")));
  ensureControl(current).setTextureType(isGpuTexture);
}

// Indexing the map inserts an empty slot for a new display, which is filled here, so callers may
// set a type or an ID in any order. The reference holds until the display's entry is erased.
TextureControl& TextureModel::ensureControl(int display) {
  auto& slot = controls[display];
  if (!slot) slot = std::make_unique<TextureControl>();
  return *slot;
}

void TextureModel::setRgbaTextureId(int display, int id) {
  ensureControl(display).setRgbaTextureId(id);
}

void TextureModel::setGpuTextureId(int display, int id) {
  ensureControl(display).setGpuTextureId(id);
}

QCoro::Task<void> TextureModel::onRemotePageDispose(bool unregister) {
  QPointer<FFI> ffi = parent_;
  if (!ffi) co_return;
  // Taken before the first wait: the model may change (or go) meanwhile.
  std::vector<std::shared_ptr<PixelbufferTexture>> pixel;
  for (const auto& [display, t] : pixelbufferTextures) pixel.push_back(t);
  std::vector<std::shared_ptr<GpuTexture>> gpu;
  for (const auto& [display, t] : gpuTextures) gpu.push_back(t);
  // Textures go one after another, each teardown awaited before the next. From here on only locals
  // are used, as the model may be gone after a wait. The maps keep their entries, and the guards
  // in destroy cover a second teardown.
  for (const auto& t : pixel) co_await PixelbufferTexture::destroy(t, unregister, ffi);
  for (const auto& t : gpu) co_await GpuTexture::destroy(t, unregister, ffi);
}

}  // namespace orvanta
