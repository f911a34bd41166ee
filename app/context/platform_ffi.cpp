#include "context/platform_ffi.h"

#include <qcoro/qcorofuture.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <variant>

#include "base/debug_print.h"
#include "base/heap_blocks.h"
#include "base/pixel_convert.h"
#include "base/platform/device_info.h"
#include "base/platform/windows_version.h"
#include "base/pool_work.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "bridge/event_read.h"
#include "bridge/pendrell_impl.h"
#include "context/error_hooks.h"
#include "context/window_context.h"
#include "context/window_roles.h"
#include "engine.h"

namespace orvanta {

namespace {

// Process-wide: one core library per process, chosen by the launcher before any window starts.
QMutex g_libraryPathMutex;
QString& defaultLibraryPath() {
  static QString path = QStringLiteral("libpendrell.so");
  return path;
}

// A global event that cannot be handled: not JSON, or not an object.
class EventDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace

PlatformFFI::PlatformFFI(WindowContext& context)
    : context_(context),
      bridgeFactory_([](Engine& engine, const CoreLibrary& library) -> std::unique_ptr<Pendrell> {
        return std::make_unique<PendrellImpl>(engine, library);
      }),
      deviceInfo_(systemDeviceInfo()),
      windowsBuildQuery_(systemWindowsBuildQuery()) {}

PlatformFFI::~PlatformFFI() {
  // The engine is ending: its port goes with it.
  globalEvents_.cancel();
}

void PlatformFFI::setDefaultCoreLibraryPath(const QString& path) {
  QMutexLocker lock(&g_libraryPathMutex);
  defaultLibraryPath() = path;
}

QString PlatformFFI::defaultCoreLibraryPath() {
  QMutexLocker lock(&g_libraryPathMutex);
  return defaultLibraryPath();
}

void PlatformFFI::setDeviceInfo(std::unique_ptr<DeviceInfo> deviceInfo) {
  deviceInfo_ = std::move(deviceInfo);
}

void PlatformFFI::setWindowsBuildQuery(std::unique_ptr<WindowsBuildQuery> query) {
  windowsBuildQuery_ = std::move(query);
}

Pendrell& PlatformFFI::ffiBind() const {
  if (!ffiBind_)
    throw std::logic_error("PlatformFFI: the core bridge is not built (init has not run)");
  return *ffiBind_;
}

TiedTask<void> PlatformFFI::init(QString appType) {
  // One bridge per window: a second init would build a second one.
  if (initStarted_) throw std::logic_error("PlatformFFI: init has already run in this window");
  initStarted_ = true;

  appType_ = appType;
  const QString path = libraryPath_.isEmpty() ? defaultCoreLibraryPath() : libraryPath_;
  // A library that cannot be opened fails init with the loader's error.
  library_ = std::make_unique<CoreLibrary>(path);
  debugPrint(QStringLiteral("initializing FFI ") + appType);

  try {
    frameAccessor_ = reinterpret_cast<session_get_rgba_fn>(library_->lookup("session_get_rgba"));

    try {
      documentsDir_ = deviceInfo_->documentsDirectory();
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("Failed to get documents directory: ") +
                 QString::fromUtf8(e.what()));
      documentsDir_.clear();
    }

    Engine* engine = context_.engine();
    if (engine == nullptr) throw std::logic_error("the window's engine is gone");
    ffiBind_ = bridgeFactory_(*engine, *library_);

    startGlobalEventStream();

    QString id;
    QString name;
    try {
      context_.setWindowsBuildNumber(windowsBuildQuery_->getWindowsTargetBuildNumber());
      name = deviceInfo_->computerName();
      id = name;
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("get windows device info failed: ") + QString::fromUtf8(e.what()));
      debugPrint(currentStackTrace());
      id = QStringLiteral("unknown");
      name = QStringLiteral("unknown");
    }
    debugPrint(QStringLiteral("_appType:%1,info1-id:%2,info2-name:%3,dir:%4")
                   .arg(appType, id, name, documentsDir_));

    Pendrell& core = *ffiBind_;
    if (const WindowRole* role = roleOf(context_); role != nullptr && role->managesConnections) {
      co_await core.cmInit();
    }
    co_await core.mainDeviceId(id);
    co_await core.mainDeviceName(name);
    co_await core.mainSetHomeDir(QString());
    co_await core.mainInit(documentsDir_, QString());
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("initialize failed: ") + QString::fromUtf8(e.what()));
    debugPrint(currentStackTrace());
  }
}

void PlatformFFI::startGlobalEventStream() {
  if (appType_ == QLatin1String("remote")) {
    const std::optional<int> id = context_.bootWindowId();
    streamText_ = QStringLiteral("remote,") + (id ? QString::number(*id) : QStringLiteral("null"));
  } else {
    streamText_ = appType_;
  }
  QPointer<PlatformFFI> self(this);
  globalEvents_ = ffiBind_->startGlobalEventStream(streamText_)
                      .listen(
                          [self](const QString& text) {
                            if (self) self->receiveGlobalEvent(text);
                          },
                          [](std::exception_ptr error) {
                            reportUncaughtTaskError(QStringLiteral("global event stream"), error);
                          });
}

namespace {

struct ParsedEvent {
  QJsonObject object;
  // The object as the fallback reads it, when read with it.
  std::shared_ptr<const nlohmann::ordered_json> read;
};

// The event object of text, or the reason it is none.
std::variant<ParsedEvent, QString> parseGlobalEvent(const QString& text, bool alsoRead) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return QStringLiteral("FormatException: %1 at offset %2")
        .arg(parseError.errorString())
        .arg(parseError.offset);
  }
  if (!document.isObject()) return QStringLiteral("the event is not a JSON object");
  ParsedEvent parsed{document.object(), nullptr};
  if (alsoRead)
    parsed.read = std::make_shared<const nlohmann::ordered_json>(eventObjectOf(parsed.object));
  return parsed;
}

void logUndecodable(const QString& reason) {
  debugPrint(QStringLiteral("json.decode fail(): ") + reason);
}

}  // namespace

void PlatformFFI::receiveGlobalEvent(QString text) {
  if (decodingOnPool_ || text.size() >= kPoolDecodeChars) {
    waitingEvents_.push_back(std::move(text));
    if (!decodingOnPool_) {
      decodingOnPool_ = true;
      spawn(decodeWaitingInOrder(), QStringLiteral("global event"));
    }
    return;
  }
  // Each event is its own task: a later event does not wait for an earlier one.
  spawn(handleGlobalEvent(this, std::move(text)), QStringLiteral("global event"));
}

TiedTask<void> PlatformFFI::decodeWaitingInOrder() {
  while (!waitingEvents_.empty()) {
    QString text = std::move(waitingEvents_.front());
    waitingEvents_.pop_front();
    if (text.size() < kPoolDecodeChars) {
      spawn(handleGlobalEvent(this, std::move(text)), QStringLiteral("global event"));
      continue;
    }
    // Read for the fallback too while on the pool: converting megabytes also holds up the
    // window.
    const bool alsoRead = fallbackCallback_ && fallbackCallback_->object;
    QFuture<std::variant<ParsedEvent, QString>> parsing = onPoolThread(
        [text = std::move(text), alsoRead] { return parseGlobalEvent(text, alsoRead); });
    std::variant<ParsedEvent, QString> parsed = co_await parsing;
    if (const QString* error = std::get_if<QString>(&parsed)) {
      logUndecodable(*error);
      continue;
    }
    ParsedEvent& event = std::get<ParsedEvent>(parsed);
    spawn(handleGlobalEventObject(this, std::move(event.object), std::move(event.read)),
          QStringLiteral("global event"));
  }
  decodingOnPool_ = false;
}

TiedTask<void> PlatformFFI::handleGlobalEvent(Tied<PlatformFFI> self, QString text) {
  std::variant<ParsedEvent, QString> parsed = parseGlobalEvent(text, false);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    logUndecodable(*error);
    co_return;
  }
  co_await handleGlobalEventObject(self, std::get<ParsedEvent>(std::move(parsed)).object);
}

TiedTask<void> PlatformFFI::handleGlobalEventObject(
    Tied<PlatformFFI> self, QJsonObject event, std::shared_ptr<const nlohmann::ordered_json> read) {
  try {
    const bool handled = co_await self->tryHandle(event);
    if (handled || !self->fallbackCallback_) co_return;
    // The callback may be replaced while it runs: keep this one alive until it is done.
    const std::shared_ptr<const Fallback> callback = self->fallbackCallback_;
    if (callback->object) {
      // Built before the await: a temporary inside a co_await expression is not safe here.
      nlohmann::ordered_json object = read ? *read : eventObjectOf(event);
      co_await callback->object(std::move(object));
    } else {
      co_await callback->json(event);
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    logUndecodable(exceptionText(std::current_exception()));
  }
}

bool PlatformFFI::registerEventHandler(const QString& eventName, const QString& handlerName,
                                       EventHandler handler, bool replace) {
  debugPrint(QStringLiteral("registerEventHandler ") + eventName + QLatin1Char(' ') + handlerName);
  auto stored = std::make_shared<const EventHandler>(std::move(handler));
  auto table = std::find_if(handlerTable_.begin(), handlerTable_.end(),
                            [&](const auto& entry) { return entry.first == eventName; });
  if (table == handlerTable_.end()) {
    handlerTable_.push_back({eventName, HandlerTable{{handlerName, std::move(stored)}}});
    return true;
  }
  HandlerTable& handlers = table->second;
  auto existing = std::find_if(handlers.begin(), handlers.end(),
                               [&](const auto& entry) { return entry.first == handlerName; });
  if (existing == handlers.end()) {
    handlers.push_back({handlerName, std::move(stored)});
    return true;
  }
  if (!replace) return false;
  existing->second = std::move(stored);
  return true;
}

QCoro::Task<bool> PlatformFFI::tryHandle(QJsonObject event) {
  const QJsonValue nameValue = event.value(QLatin1String("name"));
  if (!nameValue.isString()) co_return false;
  const QString name = nameValue.toString();
  auto table = std::find_if(handlerTable_.begin(), handlerTable_.end(),
                            [&](const auto& entry) { return entry.first == name; });
  if (table == handlerTable_.end() || table->second.empty()) co_return false;
  // The handlers as they are now, each kept alive until it has run, so that a replacement
  // or a new registration during the run cannot pull one away.
  std::vector<HandlerPtr> handlers;
  handlers.reserve(table->second.size());
  for (const auto& entry : table->second) handlers.push_back(entry.second);
  co_return co_await runHandlers(std::move(handlers), std::move(event));
}

QCoro::Task<bool> PlatformFFI::runHandlers(std::vector<HandlerPtr> handlers, QJsonObject event) {
  for (const HandlerPtr& handler : handlers) co_await (*handler)(event);
  co_return true;
}

QCoro::Task<void> PlatformFFI::setEventCallback(EventHandler callback) {
  fallbackCallback_ = std::make_shared<const Fallback>(Fallback{std::move(callback), {}});
  co_return;
}

QCoro::Task<void> PlatformFFI::setEventObjectCallback(EventObjectHandler callback) {
  fallbackCallback_ = std::make_shared<const Fallback>(Fallback{{}, std::move(callback)});
  co_return;
}

QString PlatformFFI::translate(const QString& name, const QString& locale) {
  return ffiBind().translate(name, locale);
}

quint64 PlatformFFI::getRgbaSize(const QUuid& sessionId, int display) {
  return ffiBind().sessionGetRgbaSize(sessionId, static_cast<quint64>(display));
}

std::optional<std::span<const uint8_t>> PlatformFFI::getRgba(const QUuid& sessionId, int display,
                                                             quint64 size) {
  if (frameAccessor_ == nullptr) return std::nullopt;
  // NUL-terminated UTF-8 of the UUID's text form, released when this returns.
  const QByteArray id = sessionId.toByteArray(QUuid::WithoutBraces);
  const uint8_t* data = frameAccessor_(id.constData(), display);
  if (data == nullptr) return std::nullopt;
  return std::span<const uint8_t>(data, static_cast<size_t>(size));
}

void PlatformFFI::nextRgba(const QUuid& sessionId, int display) {
  ffiBind().sessionNextRgba(sessionId, static_cast<quint64>(display));
}

std::optional<QImage> PlatformFFI::takeRgbaImage(const QUuid& sessionId, int display, int width,
                                                 int height) {
  QImage none;
  return takeRgbaImage(sessionId, display, width, height, none);
}

std::optional<QImage> PlatformFFI::takeRgbaImage(const QUuid& sessionId, int display, int width,
                                                 int height, QImage& reuse, QRegion* damage) {
  std::optional<QImage> image;
  std::exception_ptr failure;
  try {
    image = copyRgba(sessionId, display, width, height, reuse, damage);
  } catch (...) {
    failure = std::current_exception();
  }
  // The copy is done (or there was none): the core may reuse the buffer.
  nextRgba(sessionId, display);
  if (failure) std::rethrow_exception(failure);
  return image;
}

std::optional<QImage> PlatformFFI::copyRgba(const QUuid& sessionId, int display, int width,
                                            int height, QImage& reuse, QRegion* damage) {
  const quint64 size = getRgbaSize(sessionId, display);
  if (size == 0) return std::nullopt;
  // Checked before the buffer is touched: a frame of another size is never read, so nothing is
  // read past its end.
  if (width <= 0 || height <= 0 || size != quint64(width) * quint64(height) * 4) {
    debugPrint(QStringLiteral("onRgba error: the frame of display %1 has %2 bytes, not %3x%4x4")
                   .arg(display)
                   .arg(size)
                   .arg(width)
                   .arg(height));
    return std::nullopt;
  }
  const auto frame = getRgba(sessionId, display, size);
  if (!frame) return std::nullopt;
  // Rows of four-byte pixels need no padding, so the image's rows are packed like the frame's
  // and one pass converts the whole frame. Pixels that nothing else shares are filled again:
  // writing to them copies nothing, and a frame needs no fresh memory.
  const bool reusable = reuse.size() == QSize(width, height) &&
                        reuse.format() == QImage::Format_RGB32 && reuse.isDetached();
  QImage image = reusable ? std::exchange(reuse, QImage())
                          : imageWithOwnPages(QSize(width, height), QImage::Format_RGB32);
  if (image.isNull() || static_cast<quint64>(image.sizeInBytes()) != size) {
    debugPrint(QStringLiteral("onRgba error: no image of %1x%2 for display %3")
                   .arg(width)
                   .arg(height)
                   .arg(display));
    return std::nullopt;
  }
  if (damage != nullptr && reusable) {
    *damage = rgbaToRgb32Damage(frame->data(), image.bits(), width, height, image.bytesPerLine());
  } else {
    rgbaToRgb32(frame->data(), image.bits(), static_cast<size_t>(size / 4));
    if (damage != nullptr) *damage = QRegion(image.rect());
  }
  return image;
}

void PlatformFFI::registerGpuTexture(const QUuid& sessionId, int display, quint64 output) {
  ffiBind().sessionRegisterGpuTexture(sessionId, static_cast<quint64>(display), output);
}

void PlatformFFI::registerPixelbufferTexture(const QUuid& sessionId, int display, quint64 texture) {
  ffiBind().sessionRegisterPixelbufferTexture(sessionId, static_cast<quint64>(display), texture);
}

QCoro::Task<bool> PlatformFFI::invokeMethod(QString /*method*/, QVariant /*arguments*/) {
  co_return false;
}

}  // namespace orvanta

// For the launcher, which loads this module by name: where the core library it has loaded lies.
extern "C" Q_DECL_EXPORT void orvanta_set_core_library_path(const char* utf8Path) {
  if (utf8Path != nullptr)
    orvanta::PlatformFFI::setDefaultCoreLibraryPath(QString::fromUtf8(utf8Path));
}
