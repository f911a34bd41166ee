/*
 * Runs the relative mouse mode of a session: local pointer moves become deltas for the peer while
 * the local cursor is put back to the centre of the image and, where the platform allows it,
 * confined to it. A move passes from handleRelativeMouseMove through the accumulator into the
 * pending sums, which a timer flushes as one message; a successful send may then recentre the
 * cursor. Turning the mode on is asynchronous and guarded by a generation number, while turning it
 * off takes effect at once. The lock centre has to be known before the cursor can be moved there,
 * so updatePointerLockCenter runs ahead of recenterMouse.
 */
#include "remote/model/relative_mouse_model.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "remote/model/relative_mouse_platform.h"

namespace orvanta {

namespace {

// The marker has the form of a move by zero, so it carries the mode flag without any motion.
RelativeMouseMessage enableMarker() {
  return {{QStringLiteral("relative_mouse_mode"), QStringLiteral("1")},
          {QStringLiteral("type"), QStringLiteral("move_relative")},
          {QStringLiteral("x"), QStringLiteral("0")},
          {QStringLiteral("y"), QStringLiteral("0")}};
}

RelativeMouseMessage disableMarker() {
  return {{QStringLiteral("relative_mouse_mode"), QStringLiteral("0")}};
}

RelativeMouseMessage moveMessage(int dx, int dy) {
  return {{QStringLiteral("type"), QStringLiteral("move_relative")},
          {QStringLiteral("x"), QString::number(dx)},
          {QStringLiteral("y"), QString::number(dy)}};
}

// Toward zero, held in the range of the core's 32-bit arguments.
int trunc32(double v) {
  // NaN would pass through std::clamp unchanged, and casting it to int is undefined; so it is
  // sorted out first. Both limits are exact as doubles, which keeps the cast in range.
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// The sum is formed in 64 bits, where two ints cannot overflow: 2147483647 + 1 stays at 2147483647
// instead of wrapping to a negative move.
int addSaturated(int a, int b) {
  return static_cast<int>(std::clamp<qint64>(qint64(a) + qint64(b), std::numeric_limits<int>::min(),
                                             std::numeric_limits<int>::max()));
}

// A send that nobody waits for: its failure is only logged.
QCoro::Task<void> sendQuietly(QCoro::Task<void> call) {
  try {
    co_await std::move(call);
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Error sending mouse message: ") +
               exceptionText(std::current_exception()));
  }
}

}  // namespace

// Numbers travel as texts too: moveMessage(3, -2) becomes
// {"type":"move_relative","x":"3","y":"-2"}. The ordered object keeps the members in the order in
// which the message yields them.
QString relativeMouseMessageText(const RelativeMouseMessage& message) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [key, value] : message) object[key.toStdString()] = value.toStdString();
  return QString::fromStdString(object.dump());
}

RelativeMouseModel::RelativeMouseModel(WindowContext& context, QUuid sessionId,
                                       Observable<bool>& enabled, Callbacks callbacks,
                                       QObject* parent)
    : QObject(parent),
      context_(&context),
      sessionId_(sessionId),
      enabled_(&enabled),
      callbacks_(std::move(callbacks)),
      platform_(&RelativeMousePlatform::system()) {}

RelativeMouseModel::~RelativeMouseModel() {
  // Whatever way the model goes, the pointer is never left confined.
  releaseCursorClip();
}

// Null when there is no context; callers check this before each use.
Pendrell* RelativeMouseModel::core() const {
  return context_ ? &orvanta::core(*context_) : nullptr;
}

// A getter that is not set reads as an empty text, and an empty version means unsupported. The
// minimum version itself is accepted, as the comparison is >= 0.
bool RelativeMouseModel::isSupported() const {
  const QString platform = callbacks_.getPeerPlatform ? callbacks_.getPeerPlatform() : QString();
  const QString version = callbacks_.getPeerVersion ? callbacks_.getPeerVersion() : QString();
  if (platform == QLatin1String("Linux") || version.isEmpty() || !context_) return false;
  return versionCmp(*context_, version, QLatin1String(kMinimumPeerVersion)) >= 0;
}

// A tenth of the shorter side, held between 20 and 100: 800 x 600 gives 60, 1920 x 1080 gives 100
// instead of 108, and 150 x 150 gives 20 instead of 15.
double RelativeMouseModel::calculateEdgeThreshold(QSizeF size) {
  return std::clamp(std::min(size.width(), size.height()) * 0.1, 20.0, 100.0);
}

void RelativeMouseModel::toast(const QString& key, QPointF alignment) {
  if (context_) context_->ui().showToast(translate(*context_, key), alignment);
}

// --- Sending -------------------------------------------------------------------------------

TiedTask<bool> RelativeMouseModel::sendMouseMessageToSession(RelativeMouseMessage message,
                                                             bool bypassKeyboardPerm,
                                                             bool disableRelativeOnError) {
  // A permission callback that is not set counts as a refusal. The bypass exists for the disable
  // marker, which must go out even after the permission was withdrawn.
  if (!bypassKeyboardPerm && !(callbacks_.getKeyboardPerm && callbacks_.getKeyboardPerm()))
    co_return false;
  if (callbacks_.getIsViewCamera && callbacks_.getIsViewCamera()) co_return false;
  Pendrell* c = core();
  if (c == nullptr) co_return false;
  // The hook may change the message, so it runs before the text is built and only once the message
  // is really about to go.
  if (callbacks_.modify) callbacks_.modify(message);
  try {
    co_await c->sessionSendMouse(sessionId_, relativeMouseMessageText(message));
    co_return true;
  } catch (const OwnerGone&) {
    // Passed on, so that the lines below, which use the model, do not run.
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Error sending mouse message: ") +
               exceptionText(std::current_exception()));
  }
  // A failed send ends the mode. This cannot loop: the cleanup sends its marker with
  // disableRelativeOnError false.
  if (disableRelativeOnError && on()) disableWithCleanup();
  co_return false;
}

void RelativeMouseModel::sendWithoutWaiting(RelativeMouseMessage message, bool bypassKeyboardPerm,
                                            bool disableRelativeOnError) {
  // A send that may turn the mode off needs the model when its answer comes, so it takes the
  // coroutine above. The others repeat the same checks here and then go without the model.
  if (disableRelativeOnError) {
    spawn(sendMouseMessageToSession(std::move(message), bypassKeyboardPerm, true),
          QStringLiteral("relative mouse message"));
    return;
  }
  // Markers and the last flush are sent even while the model goes: the call leaves at once and
  // its answer needs nothing of the model.
  if (!bypassKeyboardPerm && !(callbacks_.getKeyboardPerm && callbacks_.getKeyboardPerm())) return;
  if (callbacks_.getIsViewCamera && callbacks_.getIsViewCamera()) return;
  Pendrell* c = core();
  if (c == nullptr) return;
  if (callbacks_.modify) callbacks_.modify(message);
  const QString text = relativeMouseMessageText(message);
  // Catches what the call throws before there is a task to wait for; later failures end up in
  // sendQuietly.
  try {
    spawn(sendQuietly(c->sessionSendMouse(sessionId_, text)), QStringLiteral("relative mouse"));
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Error sending mouse message: ") +
               exceptionText(std::current_exception()));
  }
}

// --- On and off ----------------------------------------------------------------------------

bool RelativeMouseModel::setRelativeMouseMode(bool turnOn) {
  if (!turnOn) {
    // A pending enable is voided too: the mode must not come on after the user turned it off.
    ++enableGeneration_;
    sendWithoutWaiting(disableMarker(), /*bypassKeyboardPerm=*/true,
                       /*disableRelativeOnError=*/false);
    releaseCursorClip();
    if (enabled_) enabled_->setValue(false);
    resetState();
    runOnDisabled();
    return true;
  }
  // A refused permission and camera viewing fail without a word; the two checks after this one
  // tell the user why.
  if (!(callbacks_.getKeyboardPerm && callbacks_.getKeyboardPerm()) ||
      (callbacks_.getIsViewCamera && callbacks_.getIsViewCamera()))
    return false;
  if (!imageWidgetSize_) {
    toast(QStringLiteral("rel-mouse-not-ready-tip"), kToastDefaultAlignment);
    return false;
  }
  if (!isSupported()) {
    toast(QStringLiteral("rel-mouse-not-supported-peer-tip"), kToastDefaultAlignment);
    return false;
  }
  // Every switch raises the number, and enableChain goes on only if its own is still current. If
  // enabling takes 1 and the user turns the mode off meanwhile, the number is 2 and the waiting
  // chain does not complete.
  const int generation = ++enableGeneration_;
  if (!(callbacks_.getPointerInsideImage && callbacks_.getPointerInsideImage()))
    releaseCursorClip();
  try {
    spawn(enableChain(generation), QStringLiteral("relative mouse enable"));
  } catch (...) {
    disableWithCleanup();
    return false;
  }
  // True means that enabling has started; the mode is on only when completeEnableRelativeMouseMode
  // sets the flag.
  return true;
}

TiedTask<void> RelativeMouseModel::enableChain(int generation) {
  try {
    // With the mode still off, this only works out the centre, and recenterMouse returns at once.
    // The cursor is first moved by engageLock, once the mode is on and the pointer is inside the
    // image.
    co_await updatePointerLockCenter();
    co_await recenterMouse();
    if (enableGeneration_ == generation) co_await completeEnableRelativeMouseMode();
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    // A chain that was overtaken must not reset the state of the one that replaced it.
    if (enableGeneration_ == generation) {
      debugPrint(QStringLiteral("[RelMouse] Platform setup failed: ") +
                 exceptionText(std::current_exception()));
      resetState();
    }
  }
}

TiedTask<void> RelativeMouseModel::completeEnableRelativeMouseMode() {
  // Set before the marker is sent, so local moves are already handled as relative while the send
  // is under way. The result of the send is not looked at.
  if (enabled_) enabled_->setValue(true);
  toast(QStringLiteral("rel-mouse-exit-{Ctrl+Alt}-tip"), QPointF(0, 0));
  try {
    co_await sendMouseMessageToSession(enableMarker(), /*bypassKeyboardPerm=*/false,
                                       /*disableRelativeOnError=*/false);
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Failed to send enable marker: ") +
               exceptionText(std::current_exception()));
  }
}

// For the case that the mode ends by itself, after a failed send or a lost lock. The peer is told
// and the cursor freed first; listeners come last and find the state already reset.
void RelativeMouseModel::disableWithCleanup() {
  performCleanupCore();
  if (enabled_) enabled_->setValue(false);
  runOnDisabled();
}

// The part shared with dispose. The flag and the onDisabled call are left to the caller.
void RelativeMouseModel::performCleanupCore() {
  sendWithoutWaiting(disableMarker(), /*bypassKeyboardPerm=*/true,
                     /*disableRelativeOnError=*/false);
  releaseCursorClip();
  resetState();
}

void RelativeMouseModel::resetState() {
  // Motion still waiting for the timer is sent now instead of being lost. The sums are copied and
  // zeroed before the send, so the same motion cannot go out twice.
  if (flushTimer_.isActive() || pendingDx_ != 0 || pendingDy_ != 0) {
    flushTimer_.cancel();
    if (pendingDx_ != 0 || pendingDy_ != 0) {
      const int dx = pendingDx_;
      const int dy = pendingDy_;
      pendingDx_ = 0;
      pendingDy_ = 0;
      sendWithoutWaiting(moveMessage(dx, dy), /*bypassKeyboardPerm=*/false,
                         /*disableRelativeOnError=*/false);
    }
  }
  accumulator_.reset();
  lockCenterLocal_.reset();
  lockCenterScreen_.reset();
  pointerRegionTopLeftGlobal_.reset();
  // Without this, the first move after the next enabling would be measured from a position of the
  // previous run and sent as a jump.
  lastPointerPosition_.reset();
  skipNextMove_ = false;
  if (callbacks_.setPointerInsideImage) callbacks_.setPointerInsideImage(false);
  // Only the flag is cleared here. releaseCursorClip does nothing once it is false, so a clip that
  // is still active has to be released before this function is called.
  cursorClipActive_ = false;
}

void RelativeMouseModel::runOnDisabled() {
  if (onDisabled) onDisabled();
}

void RelativeMouseModel::dispose() {
  if (disposed_) return;
  // Set before the cleanup, so a callback that calls dispose again returns at once. Raising the
  // generation also stops an enabling that is still under way.
  disposed_ = true;
  ++enableGeneration_;
  performCleanupCore();
  imageWidgetSize_.reset();
  if (enabled_) enabled_->setValue(false);
  runOnDisabled();
  // Cleared after its last call, so nothing the owner put into it is called or kept from here on.
  onDisabled = nullptr;
}

// --- Geometry ------------------------------------------------------------------------------

void RelativeMouseModel::updateImageWidgetSize(QSizeF size) {
  imageWidgetSize_ = size;
  // Only the local centre follows at once; the one on the screen needs the window frame, which
  // updatePointerLockCenter has to wait for.
  if (on()) lockCenterLocal_ = QPointF(size.width() / 2, size.height() / 2);
}

void RelativeMouseModel::updatePointerRegionTopLeftGlobal(QPointF windowPosition,
                                                          QPointF localPosition) {
  // Both positions belong to the same event, so their difference is the image's corner in the
  // window: (300, 200) - (100, 50) = (200, 150).
  pointerRegionTopLeftGlobal_ = windowPosition - localPosition;
}

TiedTask<void> RelativeMouseModel::updatePointerLockCenter() {
  try {
    WindowContext* ctx = context_;
    // Every missing piece from here on ends the mode if it is on. While it is off, the function
    // just returns and leaves the rest unset or as it was.
    const std::optional<int> windowId = ctx ? ctx->bootWindowId() : std::nullopt;
    if (!windowId) {
      if (on()) disableWithCleanup();
      co_return;
    }
    const std::optional<QRectF> frame = co_await platform_->windowFrame(*ctx, *windowId);
    const double w = frame ? frame->width() : 0;
    const double h = frame ? frame->height() : 0;
    // Written as !(w > 0) so that NaN is refused as well as zero and negative sizes.
    if (!frame || !(w > 0) || !(h > 0)) {
      if (on()) disableWithCleanup();
      co_return;
    }
    if (!imageWidgetSize_) {
      if (on()) disableWithCleanup();
      co_return;
    }
    lockCenterLocal_ = QPointF(imageWidgetSize_->width() / 2, imageWidgetSize_->height() / 2);
    const std::optional<RenderView> view =
        context_ ? platform_->renderView(*context_) : std::optional<RenderView>();
    if (!view) {
      debugPrint(QStringLiteral("[RelMouse] No view available for coordinate calculation"));
      if (on()) disableWithCleanup();
      co_return;
    }
    const double dpr = view->devicePixelRatio;
    const double vw = view->physicalSize.width();
    const double vh = view->physicalSize.height();
    const double left = frame->left();
    const double top = frame->top();
    // The frame includes the window's decoration. Side borders are taken as equal and the bottom
    // one as equally thick; the rest of the height difference is the title bar side. A 1016 x 639
    // frame at (100, 100) around a 1000 x 600 view has border 8 and topInset 39 - 8 = 31, so the
    // client area starts at (108, 131).
    const double border = w - vw > 0 ? (w - vw) / 2 : 0;
    const double topInset = (h - vh) > border ? (h - vh) - border : 0;
    const QPointF client(left + border, top + topInset);
    const QPointF frameCentre(left + w / 2, top + h / 2);
    if (pointerRegionTopLeftGlobal_ && dpr > 0) {
      // Image offsets are in logical units and the frame is in physical pixels, hence the factor.
      // With client (108, 131), image corner (0, 50), local centre (400, 200) and ratio 1.25 this
      // gives (608, 443.5).
      const QPointF candidate = client + (*pointerRegionTopLeftGlobal_ + *lockCenterLocal_) * dpr;
      const bool inside = left <= candidate.x() && candidate.x() <= left + w &&
                          top <= candidate.y() && candidate.y() <= top + h;
      // A point outside the frame would put the cursor on another window, so the middle of the
      // frame is used instead.
      lockCenterScreen_ = inside ? candidate : frameCentre;
    } else {
      lockCenterScreen_ = frameCentre;
    }
    // The clip is renewed with the fresh frame only while the pointer is inside the image;
    // otherwise an active one is dropped.
    if (on() && callbacks_.getPointerInsideImage && callbacks_.getPointerInsideImage()) {
      if (platform_->confinesCursor()) applyCursorClipForFrame(*frame);
    } else if (on() && cursorClipActive_) {
      releaseCursorClip();
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    // With the mode off there is nothing to tell the peer; clearing the centres is enough to stop
    // recenterMouse from using stale ones.
    if (on()) {
      disableWithCleanup();
    } else {
      lockCenterLocal_.reset();
      lockCenterScreen_.reset();
    }
  }
}

void RelativeMouseModel::applyCursorClipForFrame(QRectF frame) {
  Pendrell* c = core();
  if (c == nullptr) return;
  const std::optional<RenderView> found =
      context_ ? platform_->renderView(*context_) : std::optional<RenderView>();
  const RenderView view = found.value_or(RenderView{1.0, QSize(0, 0)});
  const double dpr = view.devicePixelRatio;
  const double w = frame.width();
  const double h = frame.height();
  const double border = w - view.physicalSize.width() > 0 ? (w - view.physicalSize.width()) / 2 : 0;
  const double heightGap = h - view.physicalSize.height();
  const double topInset = heightGap > border ? heightGap - border : 0;
  int l, t, r, b;
  if (pointerRegionTopLeftGlobal_ && imageWidgetSize_ && dpr > 0) {
    // The image's rectangle in screen pixels, with the insets worked out as in
    // updatePointerLockCenter. The right and bottom edges start from the truncated corner, so a
    // fraction in the corner does not change the size: t = 193.5 becomes 193, and 400 units at
    // ratio 1.25 end at 693.
    l = trunc32(frame.left() + border + pointerRegionTopLeftGlobal_->x() * dpr);
    t = trunc32(frame.top() + topInset + pointerRegionTopLeftGlobal_->y() * dpr);
    r = trunc32(l + imageWidgetSize_->width() * dpr);
    b = trunc32(t + imageWidgetSize_->height() * dpr);
  } else {
    // While the image's place or size is unknown, the whole client area serves as the clip.
    l = trunc32(frame.left() + border);
    t = trunc32(frame.top() + topInset);
    r = trunc32(frame.right() - border);
    b = trunc32(frame.bottom() - border);
  }
  try {
    // The flag takes the core's answer, so a clip that was refused is not released later.
    cursorClipActive_ = c->mainClipCursor(l, t, r, b, true);
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Error clipping the cursor: ") +
               exceptionText(std::current_exception()));
    cursorClipActive_ = false;
  }
}

void RelativeMouseModel::releaseCursorClip() {
  // Calls without an active clip cost nothing, so every way out of the mode can call this. The
  // flag falls before the core is asked, and a failed release is not tried again.
  if (!cursorClipActive_) return;
  cursorClipActive_ = false;
  Pendrell* c = core();
  if (c == nullptr) return;
  try {
    c->mainClipCursor(0, 0, 0, 0, false);
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Error releasing the cursor clip: ") +
               exceptionText(std::current_exception()));
  }
}

// --- Recentring ----------------------------------------------------------------------------

TiedTask<void> RelativeMouseModel::recenterMouse() {
  // The retries below wait between attempts, and more moves can ask for a recentring meanwhile;
  // the flag turns those calls away. Each return below has to clear it, or the cursor would never
  // be recentred again.
  if (isRecentering_) co_return;
  isRecentering_ = true;
  const auto inside = [this] {
    return callbacks_.getPointerInsideImage && callbacks_.getPointerInsideImage();
  };
  try {
    if (!on() || !inside() || !lockCenterScreen_) {
      isRecentering_ = false;
      co_return;
    }
    for (int attempt = 0; attempt < kRecenterTries; ++attempt) {
      // Checked again in every round: during the sleep the mode may have ended, the pointer left
      // or the centre been cleared.
      if (!on() || !inside() || !lockCenterScreen_) {
        isRecentering_ = false;
        co_return;
      }
      const QPoint point(trunc32(lockCenterScreen_->x()), trunc32(lockCenterScreen_->y()));
      Pendrell* c = core();
      if (c != nullptr && c->mainSetCursorPosition(point.x(), point.y())) {
        platform_->cursorPositioned(point);
        // The cursor's jump comes back as an ordinary move. Without the flag, going from x = 790
        // to 400 would reach the peer as -390.
        skipNextMove_ = true;
        isRecentering_ = false;
        co_return;
      }
      // No sleep after the last attempt, since nothing follows it but giving up.
      if (attempt + 1 < kRecenterTries && context_)
        co_await context_->clock().sleep(kRecenterRetry);
    }
    // A cursor that cannot be moved would soon stop at the edge of the screen and end all motion,
    // so the mode is given up and the user told.
    disableWithCleanup();
    toast(QStringLiteral("rel-mouse-lock-failed-tip"), kToastDefaultAlignment);
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] Unexpected error in _recenterMouse: ") +
               exceptionText(std::current_exception()) + QLatin1Char('\n') + currentStackTrace());
  }
  isRecentering_ = false;
}

void RelativeMouseModel::recenterIfNearEdge() {
  if (!lastPointerPosition_ || !imageWidgetSize_) return;
  const double threshold = calculateEdgeThreshold(*imageWidgetSize_);
  const double x = lastPointerPosition_->x();
  const double y = lastPointerPosition_->y();
  const double w = imageWidgetSize_->width();
  const double h = imageWidgetSize_->height();
  // For an 800 x 600 image the threshold is 60, so x = 741 or x = 59 triggers a recentring, while
  // 740 and 60 do not.
  if (x < threshold || x > w - threshold || y < threshold || y > h - threshold)
    spawn(recenterMouse(), QStringLiteral("relative mouse recentre"));
}

void RelativeMouseModel::ensurePointerLockEngaged() {
  if (!on()) return;
  if (callbacks_.setPointerInsideImage) callbacks_.setPointerInsideImage(true);
  // Runs on every move and button, so the lock is set up only when a part of it is missing. On a
  // platform that does not confine the cursor, the two centres are enough.
  if (!lockCenterLocal_ || !lockCenterScreen_ ||
      (platform_->confinesCursor() && !cursorClipActive_))
    spawn(engageLock(), QStringLiteral("relative mouse lock"));
}

TiedTask<void> RelativeMouseModel::engageLock() {
  try {
    // In this order, because recenterMouse gives up without lockCenterScreen_.
    co_await updatePointerLockCenter();
    co_await recenterMouse();
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("[RelMouse] updatePointerLockCenter failed: ") +
               exceptionText(std::current_exception()) + QLatin1Char('\n') + currentStackTrace());
    disableWithCleanup();
  }
}

// --- Moves, buttons and keys ---------------------------------------------------------------

bool RelativeMouseModel::handleRelativeMouseMove(QPointF localPosition) {
  // False hands the move back to the caller and happens only with the mode off; with it on, the
  // move counts as handled even when nothing is sent.
  if (!on()) return false;
  ensurePointerLockEngaged();
  if (skipNextMove_) {
    // The jump of the recentring: only the new base.
    skipNextMove_ = false;
    lastPointerPosition_ = localPosition;
    return true;
  }
  const std::optional<QPointF> previous = lastPointerPosition_;
  lastPointerPosition_ = localPosition;
  // The first position after a reset has nothing to be measured against and serves only as the
  // base.
  if (!previous) return true;
  const QPointF delta = localPosition - *previous;
  if (delta.x() == 0 && delta.y() == 0) return true;
  sendRelativeMouseMove(delta.x(), delta.y());
  return true;
}

void RelativeMouseModel::sendRelativeMouseMove(double dx, double dy) {
  // Fractions wait in the accumulator: three moves of 0.4 give nothing, nothing and then 1, with
  // 0.2 left over.
  const std::optional<RelativeMouseDelta> d = accumulator_.add(dx, dy);
  if (!d) return;
  pendingDx_ = addSaturated(pendingDx_, d->dx);
  pendingDy_ = addSaturated(pendingDy_, d->dy);
  // One timer serves all moves that arrive before it fires; they only add to the sums, which
  // limits the number of messages.
  if (!flushTimer_.isActive() && context_)
    flushTimer_ = context_->clock().singleShot(kBatch, [this] { flushPendingDelta(); });
}

void RelativeMouseModel::flushPendingDelta() {
  if (pendingDx_ == 0 && pendingDy_ == 0) return;
  const int dx = pendingDx_;
  const int dy = pendingDy_;
  // Zeroed before the send starts, so motion that arrives while the message is under way is
  // gathered for the next flush.
  pendingDx_ = 0;
  pendingDy_ = 0;
  // The lambda captures nothing: its arguments are copied into the coroutine, which may outlive
  // the lambda object itself.
  spawn(
      [](Tied<RelativeMouseModel> self, int x, int y) -> TiedTask<void> {
        const bool sent = co_await self->sendMouseMessageToSession(
            moveMessage(x, y), /*bypassKeyboardPerm=*/false, /*disableRelativeOnError=*/true);
        // Only a move that was sent leads to a recentring; after a failed one the mode has already
        // been turned off.
        if (sent) self->recenterIfNearEdge();
      }(this, dx, dy),
      QStringLiteral("relative mouse move"));
}

TiedTask<void> RelativeMouseModel::sendRelativeMouseButton(MouseEventMap event) {
  if (!on()) co_return;
  ensurePointerLockEngaged();
  QString type;
  if (event.type == MouseEventKind::mousedown) {
    type = QStringLiteral("down");
  } else if (event.type == MouseEventKind::mouseup) {
    type = QStringLiteral("up");
  } else {
    co_return;
  }
  QString button;
  // Only single buttons have a name. A combination such as 3, left and right together, falls to
  // the default and sends nothing, as does 0.
  switch (event.buttons) {
    case 1:
      button = QStringLiteral("left");
      break;
    case 2:
      button = QStringLiteral("right");
      break;
    case 4:
      button = QStringLiteral("wheel");
      break;
    case 8:
      button = QStringLiteral("back");
      break;
    case 16:
      button = QStringLiteral("forward");
      break;
    default:
      co_return;
  }
  // No coordinates are sent, since the peer's pointer is placed by the moves alone.
  RelativeMouseMessage message{{QStringLiteral("type"), type}, {QStringLiteral("buttons"), button}};
  co_await sendMouseMessageToSession(std::move(message),
                                     /*bypassKeyboardPerm=*/false,
                                     /*disableRelativeOnError=*/true);
}

bool RelativeMouseModel::handleKeyEvent(const KeyInput& event, bool alt, bool command, bool ctrl) {
  Q_UNUSED(command);
  if (!(callbacks_.getKeyboardPerm && callbacks_.getKeyboardPerm())) return false;
  if (callbacks_.getIsViewCamera && callbacks_.getIsViewCamera()) return false;
  if (!on() || event.kind != KeyEventKind::down) return false;
  const bool isControl =
      event.logical == LogicalKey::controlLeft || event.logical == LogicalKey::controlRight;
  const bool isAlt = event.logical == LogicalKey::altLeft || event.logical == LogicalKey::altRight;
  // Ctrl+Alt in either order: the key going down is one of the two and the other is already held.
  // True marks the key as used up, and repeats do not count because only down events get this far.
  if ((isControl && alt) || (isAlt && ctrl)) {
    setRelativeMouseMode(false);
    return true;
  }
  return false;
}

// --- Enter, leave, focus and blur ----------------------------------------------------------

void RelativeMouseModel::onEnterOrLeaveImage(bool enter) {
  if (!on()) return;
  // Set before engageLock starts, because recenterMouse does nothing while the pointer counts as
  // outside. Leaving frees the cursor but keeps the mode on.
  if (callbacks_.setPointerInsideImage) callbacks_.setPointerInsideImage(enter);
  if (enter) {
    spawn(engageLock(), QStringLiteral("relative mouse lock"));
  } else {
    releaseCursorClip();
  }
}

void RelativeMouseModel::onWindowFocus() {
  if (!on()) return;
  if (!imageWidgetSize_) {
    disableWithCleanup();
    return;
  }
  // With the pointer counted as outside, the update below only refreshes the centres and sets no
  // clip. The next move or button marks it as inside and engages what is missing.
  if (callbacks_.setPointerInsideImage) callbacks_.setPointerInsideImage(false);
  releaseCursorClip();
  spawn(updatePointerLockCenter(), QStringLiteral("relative mouse lock centre"));
}

void RelativeMouseModel::onWindowBlur() {
  if (!on()) return;
  // The mode itself stays on; only the hold on the cursor ends, so the user can work in other
  // windows until the focus returns.
  if (callbacks_.setPointerInsideImage) callbacks_.setPointerInsideImage(false);
  releaseCursorClip();
}

}  // namespace orvanta
