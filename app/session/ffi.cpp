#include "session/ffi.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>
#include <variant>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/event_read.h"
#include "bridge/event_to_ui.h"
#include "context/platform_ffi.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/peer_model.h"
#include "session/session_dialogs_api.h"
#include "session/session_parts.h"

namespace orvanta {

FFI::FFI(WindowContext& context, std::optional<QUuid> sessionId)
    : context_(context), sessionId_(sessionId ? *sessionId : QUuid::createUuid()) {
  // The session id is set before any model is built: each copies it. The event model comes
  // first: the features' parts may reach it as they are made.
  ffiModel_ = std::make_unique<FfiModel>(*this);
  const std::vector<session_parts::Entry>& entries = session_parts::entries();
  parts_.resize(entries.size());
  models_.resize(entries.size(), nullptr);
  for (int slot : session_parts::makeOrder()) {
    parts_[slot] = entries[slot].make(*this);
    models_[slot] = entries[slot].object(*parts_[slot]);
    ordered_.push_back(parts_[slot].get());
    if (auto* screen = dynamic_cast<SessionScreen*>(parts_[slot].get())) screen_ = screen;
  }
  using namespace peer_lists;
  recentPeersModel_ = std::make_unique<Peers>(context, QString::fromLatin1(kRecentName),
                                              QString::fromLatin1(kRecentEvent));
  favoritePeersModel_ = std::make_unique<Peers>(context, QString::fromLatin1(kFavName),
                                                QString::fromLatin1(kFavEvent));
  lanPeersModel_ = std::make_unique<Peers>(context, QString::fromLatin1(kLanName),
                                           QString::fromLatin1(kLanEvent));
}

FFI::~FFI() {
  stream_.cancel();
  // The parts go in the reverse of the order they were made in, each while those made before it
  // are still there.
  screen_ = nullptr;
  const std::vector<int>& order = session_parts::makeOrder();
  for (auto slot = order.rbegin(); slot != order.rend(); ++slot) {
    ordered_.pop_back();
    models_[*slot] = nullptr;
    parts_[*slot].reset();
  }
}

SessionDialogs& FFI::dialogs() {
  // Parented to the session object, so that a dialog finds its session (and peer) from its
  // manager; the unique pointer still ends it first.
  if (!dialogs_) dialogs_ = context_.ui().makeSessionDialogs(this);
  return *dialogs_;
}

namespace {

ConnType connTypeOf(WindowType kind) {
#define ORVANTA_KIND_CONN_TYPE(type, role, ...) \
  if (kind == WindowType::type) return ConnType::role;
  ORVANTA_WINDOW_KINDS(ORVANTA_KIND_CONN_TYPE)
#undef ORVANTA_KIND_CONN_TYPE
  return ConnType::defaultConn;
}

}  // namespace

const bool* FFI::StartOptions::kindFlag(WindowType type) const {
  const StartOptions& flags = *this;
#define ORVANTA_START_FLAG_OF(kind, role, tab, app, title, call, screen, icon, close, dropDown, \
                              addButton, dark, errorCloses, optional, selfShown, lastFrame,     \
                              connect, start, ...)                                              \
  if (type == WindowType::kind) return ORVANTA_KIND_FLAG_OF_##start;
  ORVANTA_WINDOW_KINDS(ORVANTA_START_FLAG_OF)
#undef ORVANTA_START_FLAG_OF
  return nullptr;
}

WindowType FFI::StartOptions::kind() const {
  for (const WindowKind& kind : windowKinds()) {
    const bool* flag = kindFlag(kind.windowType);
    if (flag != nullptr && *flag) return kind.windowType;
  }
  return defaultWindowKind();
}

TiedTask<void> FFI::start(QString peerId, StartOptions options) {
  closed_ = false;
  connType_ = connTypeOf(options.kind());
  for (SessionPart* part : ordered_) part->sessionStarting(peerId, connType_);

  Pendrell& core = orvanta::core(context_);
  if (!options.tabWindowId) {
    core.sessionAddSync(sessionId_, peerId, options.isFileTransfer, options.isViewCamera,
                        options.isPortForward, options.isRdp, options.isTerminal,
                        options.switchUuid.value_or(QString()), options.forceRelay.value_or(false),
                        options.password.value_or(QString()),
                        options.isSharedPassword.value_or(false), options.connToken);
  } else if (options.display) {
    if (!options.displays) {
      debugPrint(QStringLiteral("Unreachable, failed to add existed session to ") + peerId +
                 QStringLiteral(", the displays is null while display is ") +
                 QString::number(*options.display));
      co_return;
    }
    const QString error =
        core.sessionAddExistedSync(peerId, sessionId_, *options.displays, options.isViewCamera);
    if (!error.isEmpty()) {
      debugPrint(QStringLiteral("Unreachable, failed to add existed session to ") + peerId +
                 QStringLiteral(", ") + error);
      co_return;
    }
    ffiModel_->pi().currentDisplay = *options.display;
  }
  // A tab moved from another window without a display attaches to the session that runs there.

  for (SessionPart* part : ordered_) part->sessionAdded(connType_, options.display);
  tabWindowId_ = options.tabWindowId;
  startDisplay_ = options.display;
  ++streamGeneration_;
  // The notices of the stream that ends are answered: the core keeps their frames until then.
  if (screen_ != nullptr) screen_->dropHeldFrames();
  for (int display : std::exchange(framesAwaitingSize_, {}))
    context_.platformFFI().nextRgba(sessionId_, display);
  const bool withDisplays = options.tabWindowId && options.display && options.displays;
  CoreStream<EventToUI> stream =
      withDisplays ? core.sessionStartWithDisplays(sessionId_, peerId, *options.displays)
                   : core.sessionStart(sessionId_, peerId);
  hasGpuTextureRender_ = core.mainHasGpuTextureRender();
  firstItemSeen_ = false;
  QPointer<FFI> self(this);
  const int generation = streamGeneration_;
  stream_.cancel();
  stream_ = stream.listen(
      [self, generation](const EventToUI& item) {
        if (self && self->streamGeneration_ == generation) self->onItem(item);
      },
      [](std::exception_ptr error) {
        reportUncaughtTaskError(QStringLiteral("session event stream"), error);
      });
  id_ = peerId;
  co_return;
}

void FFI::onItem(const EventToUI& item) {
  if (closed_) return;  // also a frame notice: it is not acknowledged
  if (tabWindowId_ && !firstItemSeen_) {
    firstItemSeen_ = true;
    const int window = *tabWindowId_;
    const QString peer = id_;
    const bool close = !startDisplay_.has_value();
    QTimer::singleShot(0, this, [this, window, peer, close] {
      spawn(replayCachedData(window, peer, close), QStringLiteral("cached session data"));
    });
  }
  if (decodingOnPool_) {
    waitingItems_.emplace_back(streamGeneration_, item);
    return;
  }
  if (decodesOnPool(item)) {
    spawn(decodeInOrder(item), QStringLiteral("session event"));
    return;
  }
  spawn(handleItem(item), QStringLiteral("session event"));
}

bool FFI::decodesOnPool(const EventToUI& item) {
  // A long event is read on the pool, or, when the bridge read it already, copied there from
  // what the bridge read: a copy of megabytes also holds up the window.
  const auto* event = item.as<EventToUI_Event>();
  return event != nullptr && event->field0.size() >= kPoolDecodeChars;
}

TiedTask<void> FFI::decodeInOrder(EventToUI item) {
  // The object by pointer: the awaited result is a copy, and a long event's object is megabytes.
  using Decoded = std::variant<std::shared_ptr<EventMap>, QString>;
  decodingOnPool_ = true;
  const int generation = streamGeneration_;
  std::optional<EventToUI> next = std::move(item);
  while (next) {
    const QString text = next->as<EventToUI_Event>()->field0;
    const std::shared_ptr<const EventRead> read = next->as<EventToUI_Event>()->read;
    next.reset();
    auto promise = std::make_shared<QPromise<Decoded>>();
    QFuture<Decoded> decoding = promise->future();
    QThreadPool::globalInstance()->start([promise, text, read] {
      promise->start();
      try {
        if (!read) {
          promise->addResult(Decoded(std::make_shared<EventMap>(decodeEventObject(text))));
        } else if (read->object) {
          promise->addResult(Decoded(std::make_shared<EventMap>(*read->object)));
        } else {
          promise->addResult(Decoded(QString::fromStdString(read->error)));
        }
      } catch (const std::exception& e) {
        promise->addResult(Decoded(QString::fromUtf8(e.what())));
      }
      promise->finish();
    });
    Decoded decoded = co_await decoding;
    if (generation == streamGeneration_ && !closed_) {
      if (const QString* error = std::get_if<QString>(&decoded)) {
        debugPrint(QStringLiteral("json.decode fail1(): ") + *error + QStringLiteral(", ") + text);
      } else {
        spawn(dispatchEvent(std::move(*std::get<std::shared_ptr<EventMap>>(decoded))),
              QStringLiteral("session event"));
      }
    }
    // The items that came meanwhile, in order, up to the next long one; those of an older
    // stream are dropped, as they would have been on arrival.
    while (!waitingItems_.empty() && !next) {
      auto [itemGeneration, waiting] = std::move(waitingItems_.front());
      waitingItems_.erase(waitingItems_.begin());
      if (itemGeneration != streamGeneration_ || closed_) continue;
      if (decodesOnPool(waiting)) {
        next = std::move(waiting);
      } else {
        spawn(handleItem(std::move(waiting)), QStringLiteral("session event"));
      }
    }
  }
  decodingOnPool_ = false;
}

TiedTask<void> FFI::handleItem(EventToUI item) {
  if (const auto* event = item.as<EventToUI_Event>()) {
    if (event->field0 == QLatin1String("close")) {
      closed_ = true;
      debugPrint(QStringLiteral("Exit session event loop"));
      co_return;
    }
    EventMap map;
    try {
      if (!event->read) {
        map = decodeEventObject(event->field0);
      } else if (event->read->object) {
        map = *event->read->object;
      } else {
        throw EventValueError(event->read->error);
      }
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("json.decode fail1(): ") + QString::fromUtf8(e.what()) +
                 QStringLiteral(", ") + event->field0);
      co_return;
    }
    co_await dispatchEvent(std::move(map));
  } else if (const auto* frame = item.as<EventToUI_Rgba>()) {
    co_await handleFrame(static_cast<int>(frame->field0));
  } else if (const auto* texture = item.as<EventToUI_Texture>()) {
    debugPrint(QStringLiteral("EventToUI_Texture display:%1, gpuTexture:%2")
                   .arg(texture->field0)
                   .arg(texture->field1 ? QStringLiteral("true") : QStringLiteral("false")));
    if (texture->field1 && !hasGpuTextureRender_) {
      debugPrint(QStringLiteral("the gpuTexture is not supported."));
      co_return;
    }
    if (screen_ != nullptr)
      screen_->setTextureType(static_cast<int>(texture->field0), texture->field1);
    co_await onEvent2UIRgba();
  }
}

TiedTask<void> FFI::dispatchEvent(EventMap map) {
  FfiModel::Dispatcher dispatcher = ffiModel_->startEventListener(sessionId_, id_);
  co_await dispatcher(std::move(map));
}

TiedTask<void> FFI::handleFrame(int display) {
  PlatformFFI& platform = context_.platformFFI();
  // A page in the background takes no frames once its first image is shown; a frame that ends
  // a wait for the image is always taken.
  if (!ffiModel_->waitForFirstImage.value() && !ffiModel_->waitingForImageShown.value() &&
      screen_ != nullptr && screen_->hasImage() && screen_->holdFrame(display))
    co_return;
  // No frame to take (size 0), or nothing to show it: acknowledged at once, and no first-image
  // step.
  if (screen_ == nullptr || platform.getRgbaSize(sessionId_, display) == 0) {
    platform.nextRgba(sessionId_, display);
    co_return;
  }
  // Before the peer has described its displays nothing tells the frame's size: the notice waits
  // for the description, which may still be on its way or waiting for the core.
  const PeerInfo& peer = ffiModel_->pi();
  if (!peer.isSet.value() && peer.displays.value().isEmpty()) {
    framesAwaitingSize_.insert(display);
    co_return;
  }
  spawn(onEvent2UIRgba(), QStringLiteral("onEvent2UIRgba"));
  // The image model acknowledges the frame, also one it cannot use.
  co_await screen_->onRgba(display, id_);
}

TiedTask<void> FFI::onEvent2UIRgba() {
  FfiModel& model = *ffiModel_;
  if (model.waitingForImageShown.value()) {
    model.waitingForImageShown.setValue(false);
    model.waitingForImageTimer.cancel();
    if (dialogs_) clearWaitingForImage(*dialogs_, sessionId_);
  }
  if (!model.waitForFirstImage.value()) co_return;
  model.waitForFirstImage.setValue(false);
  model.pendingMonitorRestoreTimer.cancel();
  model.restartTimer.cancel();
  std::exception_ptr failure;
  try {
    dialogs().dismissAll();
    if (screen_ != nullptr) screen_->firstImageShown(id_);
  } catch (...) {
    failure = std::current_exception();
  }
  // Also after a failure: the restore still applies.
  applyPendingMonitorRestore();
  if (failure) std::rethrow_exception(failure);
  co_return;
}

void FFI::takeFramesAwaitingSize() {
  if (closed_ || framesAwaitingSize_.isEmpty()) return;
  for (int display : std::exchange(framesAwaitingSize_, {}))
    spawn(handleFrame(display), QStringLiteral("frame awaiting its size"));
}

void FFI::applyPendingMonitorRestore() {
  FfiModel& model = *ffiModel_;
  const std::optional<int> restore = model.pendingMonitorRestore;
  model.cancelPendingMonitorRestore();
  if (!restore || closed_) return;
  const int count = model.pi().displayCount();
  if ((*restore == -1 && count >= 1) || (*restore >= 0 && *restore < count)) {
    openMonitorInTheSameTab(*restore, *this, /*recordSelection=*/false,
                            /*updateCursorPos=*/false);
  }
}

TiedTask<void> FFI::replayCachedData(int tabWindowId, QString peerId, bool close) {
  const calls::CachedSessionQuery query{peerId, close};
  const QString answer =
      co_await callWindow<calls::GetCachedSessionData>(context_, tabWindowId, query);
  if (answer.isEmpty()) {
    debugPrint(QStringLiteral("Unreachable, the cached data is empty."));
    co_return;
  }
  const std::optional<CachedPeerData> data = CachedPeerData::fromString(answer);
  if (!data) {
    debugPrint(QStringLiteral("Unreachable, the cached data cannot be decoded."));
    co_return;
  }
  ffiModel_->setPermissions(*data->permissions);
  co_await ffiModel_->handleCachedPeerData(*data, peerId);
  const PeerInfo& pi = ffiModel_->pi();
  QList<int> shown;
  if (pi.currentDisplay == -1) {
    for (int i = 0; i < pi.displayCount(); ++i) shown << i;
  } else {
    shown << pi.currentDisplay;
  }
  const int current = pi.currentDisplay;
  co_await sessionRefreshVideo(context_, sessionId_, shown);
  co_await core(context_).sessionRequestNewDisplayInitMsgs(sessionId_,
                                                           quint64(std::max(0, current)));
}

TiedTask<void> FFI::close(bool closeSession) {
  closed_ = true;
  stream_.cancel();
  for (SessionPart* part : ordered_) part->sessionClosing();
  ffiModel_->clear();
  for (SessionPart* part : ordered_) part->sessionClosed();
  const QString peerId = id_;
  if (closeSession) {
    co_await core(context_).sessionClose(sessionId_);
  }
  debugPrint(QStringLiteral("model ") + peerId + QStringLiteral(" closed"));
  id_.clear();
}

void FFI::login(const QString& osUsername, const QString& osPassword, const QUuid& sessionId,
                const QString& password, bool remember) {
  spawn(core(context_).sessionLogin(sessionId, osUsername, osPassword, password, remember),
        QStringLiteral("session_login"));
}

void FFI::send2FA(const QUuid& sessionId, const QString& code, bool trustThisDevice) {
  spawn(core(context_).sessionSend2Fa(sessionId, code, trustThisDevice),
        QStringLiteral("session_send2fa"));
}

QCoro::Task<bool> FFI::invokeMethod(QString method, QVariant arguments) {
  return context_.platformFFI().invokeMethod(std::move(method), std::move(arguments));
}

TiedTask<void> sessionRefreshVideo(Tied<WindowContext> context, QUuid sessionId,
                                   QList<int> displays) {
  // Each display's refresh is waited for before the next.
  for (int display : displays) co_await core(*context).sessionRefresh(sessionId, quint64(display));
}

void openMonitorInTheSameTab(int display, FFI& ffi, bool recordSelection, bool updateCursorPos) {
  FfiModel& model = ffi.ffiModel();
  const int count = model.pi().displayCount();
  QList<int> displays;
  if (display == -1) {
    for (int i = 0; i < count; ++i) displays << i;
  } else {
    displays << display;
  }
  // The choice is recorded (and a pending restore dropped) before the switch, so that the
  // switch's own events see it.
  if (recordSelection) {
    model.lastMonitorSelection = display;
    model.cancelPendingMonitorRestore();
  }
  // Leaving all displays for one drops the image of all of them.
  if (model.pi().currentDisplay == -1 && display != -1 && ffi.screen() != nullptr)
    ffi.screen()->disposeImage();
  spawn(core(ffi.context()).sessionSwitchDisplay(true, ffi.sessionId(), displays),
        QStringLiteral("session_switch_display"));
  model.switchToNewDisplay(display, ffi.sessionId(), ffi.id(), updateCursorPos);
}

}  // namespace orvanta
