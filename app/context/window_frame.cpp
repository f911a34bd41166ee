/*
 * Turns a window's live frame into a stored text record and applies such a record to a window
 * again. Saving reads the frame, puts it in the context's WindowFrameState and lets that state's
 * timer, or a flush, run saveRecorded, which writes whatever was recorded last. Restoring picks a
 * record, shifts and bounds it, tests it against the screens, and then drives a sub-window through
 * WindowController or the main window through MainWindowControl. Both directions build their
 * option key with windowFrameKey, so a change to the prefix or to a kind's name loses the frames
 * already stored. Full screen and a sub-window's maximize are applied by a delayed callback after
 * the frame is set.
 */
#include "context/window_frame.h"

#include <QPointer>
#include <QTimer>
#include <memory>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/error_hooks.h"
#include "context/main_window_control.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/screen_list.h"
#include "context/state_global.h"
#include "context/window_calls.h"
#include "context/window_context.h"
#include "context/window_controller.h"
#include "context/window_frame_state.h"

namespace orvanta {

namespace {

// Unknown counts as a sub-window here too, so it needs a window id like the real kinds.
bool isSubWindowKind(WindowType type) {
  return type != WindowType::Main;
}

// Main and Unknown have no row in the kind table, and the null check makes them false.
bool isRemoteKind(WindowType type) {
  const WindowKind* kind = windowKind(type);
  return kind != nullptr && kind->showsScreen;
}

QString offsetText(std::optional<double> left, std::optional<double> top) {
  return QStringLiteral("Offset(%1, %2)")
      .arg(windowFrameNumberText(left), windowFrameNumberText(top));
}

// The stored record of the kind, for the parts of a frame that cannot be read while the window
// is maximized or full screen.
std::optional<LastWindowPosition> storedKindRecord(WindowContext& context, WindowType type) {
  // Reads the option again on each call and is empty when the text does not load as a record.
  return LastWindowPosition::loadFromString(
      readOption(context, RuntimeOption{OptionStore::LocalUi, windowFrameKey(context, type)}));
}

// Offset and size are each taken only as a complete pair, so a record with a left but no top
// leaves both offsets empty. The stored flags are not taken, because the caller sets the current
// ones.
void takeFromStored(const std::optional<LastWindowPosition>& stored, LastWindowPosition& pos) {
  if (!stored) return;
  if (stored->offsetWidth && stored->offsetHeight) {
    pos.offsetWidth = stored->offsetWidth;
    pos.offsetHeight = stored->offsetHeight;
  }
  if (stored->width && stored->height) {
    pos.width = stored->width;
    pos.height = stored->height;
  }
}

// Writes the last recorded frame: the kind record, and for a remote-desktop or camera window the
// record of each of its peers.
TiedTask<void> saveRecorded(Tied<WindowContext> ctx, WindowType type, std::optional<int> windowId) {
  // Read when the save runs, not when it was requested, so a delayed save writes the newest frame.
  // The copy below keeps the values steady across the waits, during which another save request may
  // replace the state's record.
  const std::optional<LastWindowPosition> recorded = ctx->windowFrameState().last;
  if (!recorded) co_return;
  const LastWindowPosition pos = *recorded;
  debugPrint(
      QStringLiteral("Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7")
          .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"),
               windowFrameNumberText(pos.width), windowFrameNumberText(pos.height),
               windowFrameNumberText(pos.offsetWidth), windowFrameNumberText(pos.offsetHeight),
               windowFrameFlagText(pos.isMaximized), windowFrameFlagText(pos.isFullscreen)));
  const QString key = windowFrameKey(*ctx, type);
  const QString text = pos.toString();
  // The records are made before the waits: GCC destroys a temporary of an awaited call's
  // arguments wrongly.
  const RuntimeOption kindRecord{OptionStore::LocalUi, key};
  const RuntimeOption peerRecord{OptionStore::PeerUi, key};
  co_await writeOption(ctx, kindRecord, text);
  // The kind record is written by now. The peer records need the window's id, since the window
  // itself is asked for its peers.
  if (!isRemoteKind(type) || !windowId) co_return;

  const std::optional<QStringList> peers =
      co_await callWindow<calls::GetRemoteList>(*ctx, *windowId);
  if (!peers) co_return;
  // A missing flag reads as false, so a record without flags counts as a normal frame.
  const bool plain = !pos.isMaximized.value_or(false) && !pos.isFullscreen.value_or(false);
  for (const QString& peerId : *peers) {
    if (peerId.isEmpty()) continue;
    if (plain) {
      co_await writePeerOption(ctx, peerId, peerRecord, text);
      continue;
    }
    // Maximized or full screen: the peer keeps its own normal frame, with the current flags.
    LastWindowPosition peerPos =
        LastWindowPosition::loadFromString(readPeerOption(*ctx, peerId, peerRecord))
            .value_or(LastWindowPosition{});
    // Only gaps are filled from the current record. A peer stored as 800 by 600 keeps that size
    // when the window is maximized with a kind record of 1280 by 720, and a peer without a record
    // gets 1280 by 720.
    if (!peerPos.width) peerPos.width = pos.width;
    if (!peerPos.height) peerPos.height = pos.height;
    if (!peerPos.offsetWidth) peerPos.offsetWidth = pos.offsetWidth;
    if (!peerPos.offsetHeight) peerPos.offsetHeight = pos.offsetHeight;
    // The flags are overwritten even when the peer had its own, so that its next restore brings
    // back the state the window has now.
    peerPos.isMaximized = pos.isMaximized.value_or(false);
    peerPos.isFullscreen = pos.isFullscreen.value_or(false);
    const QString peerText = peerPos.toString();
    co_await writePeerOption(ctx, peerId, peerRecord, peerText);
  }
}

}  // namespace

TiedTask<void> saveWindowPosition(Tied<WindowContext> ctx, WindowType type,
                                  std::optional<int> windowId, bool flush) {
  if (isSubWindowKind(type) && !windowId) {
    debugPrint(
        QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
    co_return;
  }
  // Taken from this context's own state before the first wait, so the rest of the save works with
  // one value.
  const bool isFullscreen = ctx->stateGlobal().fullscreen().value();
  LastWindowPosition pos;
  bool isMaximized = false;
  if (isSubWindowKind(type)) {
    const WindowController wc = WindowController::fromWindowId(*ctx, *windowId);
    isMaximized = co_await wc.isMaximized();
    // The live frame would now be the enlarged one. Taking the stored offset and size keeps the
    // normal frame, to which the window can return later; without a stored record these fields
    // stay empty and only the flags are recorded.
    if (isFullscreen || isMaximized) {
      takeFromStored(storedKindRecord(*ctx, type), pos);
    } else {
      std::optional<QRectF> frame;
      try {
        frame = co_await wc.getFrame();
      } catch (const OwnerGone&) {
        // Passed on to the caller, so that a vanished owner is not mistaken for an unreadable
        // frame by the catch-all below.
        throw;
      } catch (...) {
      }
      // Returning before the state is touched keeps the last good record and leaves a pending save
      // running.
      if (!frame) {
        debugPrint(
            QStringLiteral("Failed to get frame of window %1, it may be hidden").arg(*windowId));
        co_return;
      }
      pos.offsetWidth = frame->left();
      pos.offsetHeight = frame->top();
      pos.width = frame->width();
      pos.height = frame->height();
    }
  } else {
    // The incoming-only build does not ask, so its main window is recorded as not maximized.
    if (!core(*ctx).isIncomingOnly()) {
      isMaximized = co_await MainWindowControl::isMaximized(*ctx);
    }
    if (isFullscreen || isMaximized) {
      takeFromStored(storedKindRecord(*ctx, type), pos);
    } else {
      const QPointF at = co_await MainWindowControl::getPosition(*ctx);
      const QSizeF size = co_await MainWindowControl::getSize(*ctx);
      pos.offsetWidth = at.x();
      pos.offsetHeight = at.y();
      pos.width = size.width();
      pos.height = size.height();
    }
  }
  // An empty offset passes, and so do the limits themselves: 10000 is kept, 10001 is refused. The
  // test also covers offsets taken from the stored record.
  const auto outOfRange = [](std::optional<double> v) { return v && (*v < -10000 || *v > 10000); };
  if (outOfRange(pos.offsetWidth) || outOfRange(pos.offsetHeight)) {
    debugPrint(QStringLiteral("Invalid position: ") +
               offsetText(pos.offsetWidth, pos.offsetHeight) +
               QStringLiteral(", ignore saving position"));
    co_return;
  }
  pos.isMaximized = isMaximized;
  pos.isFullscreen = isFullscreen;

  WindowFrameState& state = ctx->windowFrameState();
  // Compares the whole record including both flags, so maximizing a window counts as a change even
  // when offset and size came unaltered from the store.
  const bool changed = !state.last || *state.last != pos;
  // An unchanged frame with no pending save needs no write, even with flush. With a save pending
  // the code goes on, so that a flush can write it at once.
  if (!changed && !state.debouncer.isActive()) co_return;
  state.last = pos;
  if (flush) {
    // Stopped before the write, or the timer would write the same record a second time.
    state.debouncer.stop();
    co_await saveRecorded(ctx, type, windowId);
  } else if (changed) {
    // Drops the connection of the previous request. Without this, connections would pile up and
    // one timeout would start several saves, some with an older type or window id.
    QObject::disconnect(&state.debouncer, nullptr, nullptr, nullptr);
    QObject::connect(
        &state.debouncer, &QTimer::timeout, &state, [context = ctx.pointer(), type, windowId] {
          spawn(saveRecorded(context, type, windowId), QStringLiteral("saveWindowPosition"));
        });
    // Starting a running timer begins its wait anew, so a steady drag leads to one save after it
    // ends. An unchanged request does not get here and does not prolong the wait.
    state.debouncer.start();
  }
}

namespace {

// A task that finishes without waiting, for the functions below that return a task but are not
// coroutines themselves.
QCoro::Task<void> nothing() {
  co_return;
}

// Both directions must reach the minimum. On a screen 1920 wide, a frame starting at x 1915 shares
// only 5 pixels of width and fails, however tall the shared strip is.
bool overlapsEnough(const QRectF& frame, const QRectF& visible) {
  const QRectF common = frame.intersected(visible);
  return common.width() >= kMinVisibleFramePart && common.height() >= kMinVisibleFramePart;
}

// The screen whose visible frame shares the most with frame; the first one without a frame.
const ScreenInfo* targetScreen(const QList<ScreenInfo>& screens,
                               const std::optional<QRectF>& frame) {
  if (screens.isEmpty()) return nullptr;
  if (!frame) return &screens.first();
  const ScreenInfo* best = nullptr;
  double bestArea = 0;
  for (const ScreenInfo& screen : screens) {
    const QRectF common = frame->intersected(screen.visibleFrame);
    const double area = common.width() * common.height();
    // The null test makes the first screen the choice when none overlaps. With two 1920 by 1080
    // screens side by side, a 1280 by 720 frame at x 1800 shares 120 by 720 with the first and
    // 1160 by 720 with the second, so the second wins.
    if (best == nullptr || area > bestArea) best = &screen, bestArea = area;
  }
  return best;
}

// The context is the timer's receiver, so the callback is dropped if the context is destroyed
// during the wait.
void applyFullscreenLater(QPointer<WindowContext> ctx, int windowId) {
  QTimer::singleShot(kWindowStateDelay, ctx.data(), [ctx, windowId] {
    if (!ctx) return;
    // This window's full screen goes through its own global state; another window is told by a
    // window call.
    if (ctx->stateGlobal().windowId() == windowId) {
      ctx->stateGlobal().setFullscreen(true);
    } else {
      spawn(callWindow<calls::SetFullscreen>(*ctx, windowId, true),
            QStringLiteral("restoreWindowPosition"));
    }
  });
}

}  // namespace

TiedTask<void> restoreWindowPosition(Tied<WindowContext> ctx, WindowType type,
                                     std::optional<int> windowId, std::optional<QString> peerId,
                                     std::optional<int> display) {
  if (!core(*ctx).mainGetEnv(QStringLiteral("DISABLE_PENDRELL_RESTORE_WINDOW_POSITION")).isEmpty())
    co_return;
  if (isSubWindowKind(type) && !windowId) {
    debugPrint(
        QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
    co_return;
  }
  const QString key = windowFrameKey(*ctx, type);
  QString text;
  bool isPeerRecord = false;
  // The peer's own record comes first, and an empty text means that it has none.
  if (isRemoteKind(type) && windowId && peerId) {
    text = readPeerOption(*ctx, *peerId, RuntimeOption{OptionStore::PeerUi, key});
    isPeerRecord = !text.isEmpty();
  }
  if (!isPeerRecord) text = readOption(*ctx, RuntimeOption{OptionStore::LocalUi, key});
  std::optional<LastWindowPosition> lpos = LastWindowPosition::loadFromString(text);
  if (!lpos) {
    debugPrint(QStringLiteral("No window position saved, trying to center the window."));
    // A sub-window without a record is left where it is; only the main window is centered.
    if (!isSubWindowKind(type)) co_await MainWindowControl::center(*ctx);
    co_return;
  }
  if (isRemoteKind(type)) {
    const auto shift = [&lpos](double by) {
      if (lpos->offsetWidth) *lpos->offsetWidth += by;
      if (lpos->offsetHeight) *lpos->offsetHeight += by;
    };
    // A kind record is shared by the windows of its kind, so the id spreads them apart, while a
    // peer's record is already its own. From a kind record, window 2 on display 1 moves by 112 and
    // then 56, 168 pixels in all.
    if (!isPeerRecord && windowId) shift(kNewWindowOffset * *windowId);
    if (display) shift(kNewWindowOffset * *display);
  }

  // A missing, below 1 or oversized value falls back to the default: a width of 7000 becomes 1280,
  // while 6480 is kept.
  const auto dimension = [](std::optional<double> v, double fallback) {
    if (!v || *v < 1 || *v > kMaxRestoredWindowSize) return fallback;
    return *v;
  };
  double width = dimension(lpos->width, kDefaultWindowWidth);
  double height = dimension(lpos->height, kDefaultWindowHeight);
  std::optional<QPointF> offset;
  if (lpos->offsetWidth && lpos->offsetHeight)
    offset = QPointF(*lpos->offsetWidth, *lpos->offsetHeight);

  const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
  if (offset) {
    const QRectF frame(*offset, QSizeF(width, height));
    if (!screens.isEmpty()) {
      const bool visible = std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& s) {
        return overlapsEnough(frame, s.visibleFrame);
      });
      // Without an offset the window is centered further down, but it keeps its restored size.
      if (!visible) offset.reset();
    } else if (offset->x() + kMinVisibleFramePart > kFarEdgeWithoutScreens ||
               offset->y() + kMinVisibleFramePart > kFarEdgeWithoutScreens ||
               offset->x() + width - kMinVisibleFramePart < 0 || offset->y() < 0) {
      offset.reset();
    }
  }
  // Never larger than the screen the window lands on.
  const std::optional<QRectF> landing =
      offset ? std::optional<QRectF>(QRectF(*offset, QSizeF(width, height))) : std::nullopt;
  // With no usable offset the first screen sets the limit. A visible frame below 1 pixel in a
  // direction is ignored there, as it would shrink the window to nothing.
  if (const ScreenInfo* screen = targetScreen(screens, landing)) {
    if (screen->visibleFrame.width() >= 1) width = std::min(width, screen->visibleFrame.width());
    if (screen->visibleFrame.height() >= 1)
      height = std::min(height, screen->visibleFrame.height());
  }

  const bool isMaximized = lpos->isMaximized.value_or(false);
  const bool isFullscreen = lpos->isFullscreen.value_or(false);
  debugPrint(
      QStringLiteral("restore lpos: %1/%2, offset:%3/%4, isMaximized: %5, isFullscreen: %6")
          .arg(windowFrameNumberText(width), windowFrameNumberText(height),
               windowFrameNumberText(offset ? std::optional<double>(offset->x()) : std::nullopt),
               windowFrameNumberText(offset ? std::optional<double>(offset->y()) : std::nullopt),
               windowFrameFlagText(isMaximized), windowFrameFlagText(isFullscreen)));

  if (isSubWindowKind(type)) {
    // The id is present here, since a sub-window without one returned at the top.
    const WindowController wc = WindowController::fromWindowId(*ctx, *windowId);
    if (offset) {
      co_await wc.setFrame(QRectF(*offset, QSizeF(width, height)));
    } else {
      co_await wc.center();
    }
    // Full screen wins when both flags are stored; maximize is then not applied.
    if (isFullscreen) {
      applyFullscreenLater(ctx.pointer(), *windowId);
    } else if (isMaximized) {
      const int id = *windowId;
      QTimer::singleShot(kWindowStateDelay, ctx.get(), [context = ctx.pointer(), id] {
        if (context)
          spawn(WindowController::fromWindowId(*context, id).maximize(),
                QStringLiteral("restoreWindowPosition"));
      });
    }
    co_return;
  }

  // The main window, through its own control.
  const bool incomingOnly = core(*ctx).isIncomingOnly();
  const bool outgoingOnly = core(*ctx).isOutgoingOnly();
  const QSizeF size(width, height);
  // Not a coroutine itself: it hands on the control's task, centering when the offset was dropped
  // or never stored.
  const auto applyPosition = [ctx, offset]() -> QCoro::Task<void> {
    return offset ? MainWindowControl::setPosition(*ctx, *offset) : MainWindowControl::center(*ctx);
  };
  // The restored size is not applied in this case. The position is set before maximizing, and the
  // incoming-only and outgoing-only builds stop after the position.
  if (isMaximized) {
    co_await applyPosition();
    if (!incomingOnly && !outgoingOnly) co_await MainWindowControl::maximize(*ctx);
    co_return;
  }
  // An incoming-only main window takes its place but not the stored size.
  if (incomingOnly && !outgoingOnly) {
    co_await applyPosition();
    co_return;
  }
  // Set before the move so that centering can work from the restored size, and again after it so
  // that the restored size is the last one applied.
  co_await MainWindowControl::setSize(*ctx, size);
  co_await applyPosition();
  co_await MainWindowControl::setSize(*ctx, size);
}

namespace {

TiedTask<void> tryMoveToScreen(Tied<WindowContext> ctx, QRectF screenRect) {
  const WindowController wc = WindowController::fromWindowId(*ctx, ctx->stateGlobal().windowId());
  const QRectF current = co_await wc.getFrame();
  // A small frame inside the rectangle is enough, because full screen follows. For a screen
  // starting at (1920, 0) the target is (1950, 30), 600 by 400.
  const QRectF target(screenRect.left() + 30, screenRect.top() + 30, 600, 400);
  // Skips the move when the window is full screen, starts at or before the target's corner and is
  // at least as large as the target.
  if (ctx->stateGlobal().fullscreen().value() && current.left() <= target.left() &&
      current.top() <= target.top() && current.width() >= target.width() &&
      current.height() >= target.height())
    co_return;
  co_await wc.setFrame(target);
  QTimer::singleShot(kWindowStateDelay, ctx.get(), [context = ctx.pointer()] {
    if (context) context->stateGlobal().setFullscreen(true);
  });
}

}  // namespace

QString windowFramePrefix(WindowContext& context) {
  Pendrell& c = core(context);
  // Incoming-only is tested first and would win if both were reported. The prefix keeps the frames
  // of the three builds under separate keys.
  if (c.isIncomingOnly()) return QStringLiteral("wm_incoming_");
  if (c.isOutgoingOnly()) return QStringLiteral("wm_outgoing_");
  return QStringLiteral("wm_");
}

QString windowFrameKey(WindowContext& context, WindowType type) {
  return windowFramePrefix(context) + windowTypeName(type);
}

// A given rectangle wins over any stored frame. Otherwise only the first session restores; with
// sessions already in the window it stays where the user has it.
QCoro::Task<void> setNewConnectWindowFrame(WindowContext& context, int windowId, QString peerId,
                                           int preSessionCount, WindowType type,
                                           std::optional<int> display,
                                           std::optional<QRectF> screenRect) {
  if (screenRect) return tryMoveToScreenAndSetFullscreen(context, screenRect);
  if (preSessionCount == 0)
    return restoreWindowPosition(context, type, windowId, std::move(peerId), display);
  return nothing();
}

QCoro::Task<void> tryMoveToScreenAndSetFullscreen(WindowContext& context,
                                                  std::optional<QRectF> screenRect) {
  if (!screenRect) return nothing();
  return tryMoveToScreen(context, *screenRect);
}

// Turns false as soon as the timer fires, while the writes it started may still be running.
bool isWindowFrameSavePending(WindowContext& context) {
  return context.windowFrameState().debouncer.isActive();
}

// Changing the interval of a running QTimer restarts it, so a pending save waits the full new
// delay.
void setSaveWindowFrameDelay(WindowContext& context, std::chrono::milliseconds delay) {
  context.windowFrameState().debouncer.setInterval(delay);
}

}  // namespace orvanta
