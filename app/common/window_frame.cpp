/*
 * Saves where a window stands and how large it is, and puts it back there later.
 * saveWindowPosition reads the frame, keeps it as the last recorded one and writes it at once or
 * through a debounce timer. restoreWindowPosition reads the stored text, corrects it against the
 * present screens and applies it, followed by the maximized or full-screen state. Both build the
 * same key from the client mode and the window kind, so a record is found under the mode that
 * wrote it. The other functions list screens, move a window to a chosen screen and draw a border
 * line on Windows 10.
 */
#include "window_frame.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <nlohmann/json.hpp>

#include "common/my_theme.h"
#include "common/window_calls.h"
#include "common/window_context.h"
#include "common/window_frame_state.h"
#include "engine.h"
#include "method_channel.h"
#include "models/platform_ffi.h"
#include "models/state_global.h"
#include "plugin_channels.h"
#include "utils/debug_print.h"
#include "utils/desktop_multi_window.h"
#include "utils/error_hooks.h"
#include "utils/main_window_control.h"
#include "utils/spawn.h"
#include "utils/tied_task.h"
#include "utils/window_controller.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

Pendrell& core(WindowContext& context) {
  return context.platformFFI().ffiBind();
}

bool isSubWindowKind(WindowType type) {
  return type != WindowType::Main;
}

bool isRemoteKind(WindowType type) {
  const WindowKind* kind = windowKind(type);
  // A kind without an entry counts as not remote.
  return kind != nullptr && kind->showsScreen;
}

QString offsetText(std::optional<double> left, std::optional<double> top) {
  return QStringLiteral("Offset(%1, %2)")
      .arg(windowFrameNumberText(left), windowFrameNumberText(top));
}

// The stored record of the kind, for the parts of a frame that cannot be read while the window
// is maximized or full screen.
std::optional<LastWindowPosition> storedKindRecord(WindowContext& context, WindowType type) {
  return LastWindowPosition::loadFromString(
      core(context).getLocalUiOption(windowFrameKey(context, type)));
}

void takeFromStored(const std::optional<LastWindowPosition>& stored, LastWindowPosition& pos) {
  if (!stored) return;
  // Offset and size are each taken as a pair or not at all, so half a stored pair is not used.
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
  // The frame is read when this runs, not when it was scheduled, so a debounced write stores the
  // newest one.
  const std::optional<LastWindowPosition> recorded = ctx->windowFrameState().last;
  if (!recorded) co_return;
  // A copy, because the recorded frame can change while the calls below are awaited.
  const LastWindowPosition pos = *recorded;
  debugPrint(
      QStringLiteral("Saving frame: %1: %2/%3, offset:%4/%5, isMaximized:%6, isFullscreen:%7")
          .arg(windowId ? QString::number(*windowId) : QStringLiteral("null"),
               windowFrameNumberText(pos.width), windowFrameNumberText(pos.height),
               windowFrameNumberText(pos.offsetWidth), windowFrameNumberText(pos.offsetHeight),
               windowFrameFlagText(pos.isMaximized), windowFrameFlagText(pos.isFullscreen)));
  const QString key = windowFrameKey(*ctx, type);
  const QString text = pos.toString();
  co_await core(*ctx).setLocalUiOption(key, text);
  // Peer records exist for remote kinds only, and the peers are asked for by window id.
  if (!isRemoteKind(type) || !windowId) co_return;

  const std::optional<QStringList> peers =
      co_await callWindow<calls::GetRemoteList>(*ctx, *windowId);
  if (!peers) co_return;
  const bool plain = !pos.isMaximized.value_or(false) && !pos.isFullscreen.value_or(false);
  for (const QString& peerId : *peers) {
    if (peerId.isEmpty()) continue;
    // A normal frame replaces the peer's record whole; the steps after this branch merge instead.
    if (plain) {
      core(*ctx).mainSetPeerUiOptionSync(peerId, key, text);
      continue;
    }
    // Maximized or full screen: the peer keeps its own normal frame, with the current flags.
    LastWindowPosition peerPos =
        LastWindowPosition::loadFromString(core(*ctx).mainGetPeerUiOptionSync(peerId, key))
            .value_or(LastWindowPosition{});
    // Only gaps are filled from the recorded frame: a peer stored with a width of 800 keeps it
    // even if pos has 1200.
    if (!peerPos.width) peerPos.width = pos.width;
    if (!peerPos.height) peerPos.height = pos.height;
    if (!peerPos.offsetWidth) peerPos.offsetWidth = pos.offsetWidth;
    if (!peerPos.offsetHeight) peerPos.offsetHeight = pos.offsetHeight;
    peerPos.isMaximized = pos.isMaximized.value_or(false);
    peerPos.isFullscreen = pos.isFullscreen.value_or(false);
    core(*ctx).mainSetPeerUiOptionSync(peerId, key, peerPos.toString());
  }
}

}  // namespace

// Records the frame of one window, then writes it at once with flush, or after the debounce delay
// without it. While the window is maximized or full screen, its present frame is not the one to
// return to, so offset and size come from the stored record and just the two flags are new. A
// sub-window is asked through its controller, the main window through its own control.
TiedTask<void> saveWindowPosition(Tied<WindowContext> ctx, WindowType type,
                                  std::optional<int> windowId, bool flush) {
  if (isSubWindowKind(type) && !windowId) {
    debugPrint(
        QStringLiteral("Error: windowId cannot be null when saving positions for sub window"));
    co_return;
  }
  const bool isFullscreen = ctx->stateGlobal().fullscreen().value();
  LastWindowPosition pos;
  bool isMaximized = false;
  if (isSubWindowKind(type)) {
    const WindowController wc = WindowController::fromWindowId(*ctx, *windowId);
    isMaximized = co_await wc.isMaximized();
    if (isFullscreen || isMaximized) {
      takeFromStored(storedKindRecord(*ctx, type), pos);
    } else {
      std::optional<QRectF> frame;
      try {
        frame = co_await wc.getFrame();
      } catch (const OwnerGone&) {
        throw;
      } catch (...) {
      }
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
    // In incoming-only mode the window is not asked and counts as not maximized.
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
  // A missing value passes, and so do -10000 and 10000 themselves; 10001 ends the save before the
  // recorded state is touched.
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
  const bool changed = !state.last || *state.last != pos;
  // An unchanged frame still goes on while a write is pending, so that a flush can write it now.
  // Without flush nothing more happens then, and the running timer keeps its time.
  if (!changed && !state.debouncer.isActive()) co_return;
  state.last = pos;
  if (flush) {
    // Stopped first, or the timer would write the same frame again after this write.
    state.debouncer.stop();
    co_await saveRecorded(ctx, type, windowId);
  } else if (changed) {
    // The earlier connection carries the type and id of an earlier call. Left in place, one
    // timeout would start a save for each of them.
    QObject::disconnect(&state.debouncer, nullptr, nullptr, nullptr);
    QObject::connect(
        &state.debouncer, &QTimer::timeout, &state, [context = ctx.pointer(), type, windowId] {
          spawn(saveRecorded(context, type, windowId), QStringLiteral("saveWindowPosition"));
        });
    // Starting a running QTimer begins its interval anew, so the write waits until the changes
    // pause.
    state.debouncer.start();
  }
}

namespace {

// A task with nothing to do, for the plain functions below that must return one on each path.
QCoro::Task<void> nothing() {
  co_return;
}

// Both sides must reach kMinVisibleFramePart, so a long but very thin strip on a screen does not
// count as visible.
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
    // Only a strictly larger share replaces the best one, so equal shares keep the earlier screen.
    // A frame that overlaps no screen gets the first one, with a share of 0.
    if (best == nullptr || area > bestArea) best = &screen, bestArea = area;
  }
  return best;
}

// Sets full screen after kWindowStateDelay: directly if the window is this context's own,
// otherwise by a call to that window. Nothing happens if the context is gone by then.
void applyFullscreenLater(QPointer<WindowContext> ctx, int windowId) {
  QTimer::singleShot(kWindowStateDelay, ctx.data(), [ctx, windowId] {
    if (!ctx) return;
    if (ctx->stateGlobal().windowId() == windowId) {
      ctx->stateGlobal().setFullscreen(true);
    } else {
      spawn(callWindow<calls::SetFullscreen>(*ctx, windowId, true),
            QStringLiteral("restoreWindowPosition"));
    }
  });
}

}  // namespace

// Puts a window back to its stored frame. A remote window prefers the record of its peer over that
// of its kind. With no readable record the main window is centred and a sub-window is left as it
// is. The size is checked first, then the offset against the screens, and then the size is limited
// to the screen the window lands on. An offset that is dropped on the way means centring.
TiedTask<void> restoreWindowPosition(Tied<WindowContext> ctx, WindowType type,
                                     std::optional<int> windowId, std::optional<QString> peerId,
                                     std::optional<int> display) {
  // Any value that is not empty turns restoring off, "0" included.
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
  if (isRemoteKind(type) && windowId && peerId) {
    text = core(*ctx).mainGetPeerUiOptionSync(*peerId, key);
    // Only an empty peer record falls back to the kind record. A peer text that is present but
    // cannot be read ends at the centring below.
    isPeerRecord = !text.isEmpty();
  }
  if (!isPeerRecord) text = core(*ctx).getLocalUiOption(key);
  std::optional<LastWindowPosition> lpos = LastWindowPosition::loadFromString(text);
  if (!lpos) {
    debugPrint(QStringLiteral("No window position saved, trying to center the window."));
    if (!isSubWindowKind(type)) co_await MainWindowControl::center(*ctx);
    co_return;
  }
  if (isRemoteKind(type)) {
    const auto shift = [&lpos](double by) {
      if (lpos->offsetWidth) *lpos->offsetWidth += by;
      if (lpos->offsetHeight) *lpos->offsetHeight += by;
    };
    // The kind record is shared, so each window moves right and down by its id: window 3 lands
    // three steps of kNewWindowOffset along. A peer's own record is not shifted by id, but the
    // display shift applies to both.
    if (!isPeerRecord && windowId) shift(kNewWindowOffset * *windowId);
    if (display) shift(kNewWindowOffset * *display);
  }

  // A size that is missing, below 1 or above kMaxRestoredWindowSize gives the default: 0.5 is
  // replaced, 1 is kept.
  const auto dimension = [](std::optional<double> v, double fallback) {
    if (!v || *v < 1 || *v > kMaxRestoredWindowSize) return fallback;
    return *v;
  };
  double width = dimension(lpos->width, kDefaultWindowWidth);
  double height = dimension(lpos->height, kDefaultWindowHeight);
  std::optional<QPointF> offset;
  // Half an offset counts as none, and the window is then centred.
  if (lpos->offsetWidth && lpos->offsetHeight)
    offset = QPointF(*lpos->offsetWidth, *lpos->offsetHeight);

  const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
  if (offset) {
    const QRectF frame(*offset, QSizeF(width, height));
    if (!screens.isEmpty()) {
      const bool visible = std::any_of(screens.begin(), screens.end(), [&](const ScreenInfo& s) {
        return overlapsEnough(frame, s.visibleFrame);
      });
      // This happens for a frame stored on a screen that is no longer connected: its old place
      // shows too little of it on any present screen.
      if (!visible) offset.reset();
    } else if (offset->x() + kMinVisibleFramePart > kFarEdgeWithoutScreens ||
               offset->y() + kMinVisibleFramePart > kFarEdgeWithoutScreens ||
               offset->x() + width - kMinVisibleFramePart < 0 || offset->y() < 0) {
      // Without a screen list fixed limits decide. The offset stays only if kMinVisibleFramePart
      // fits before the far edge on both axes, as much of the width lies right of 0, and the top
      // is not above 0.
      offset.reset();
    }
  }
  // Never larger than the screen the window lands on.
  const std::optional<QRectF> landing =
      offset ? std::optional<QRectF>(QRectF(*offset, QSizeF(width, height))) : std::nullopt;
  if (const ScreenInfo* screen = targetScreen(screens, landing)) {
    // A visible frame below 1 in size is not used as a limit, since it would shrink the window to
    // nothing.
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
    const WindowController wc = WindowController::fromWindowId(*ctx, *windowId);
    if (offset) {
      co_await wc.setFrame(QRectF(*offset, QSizeF(width, height)));
    } else {
      co_await wc.center();
    }
    // Full screen wins if both flags are stored.
    if (isFullscreen) {
      applyFullscreenLater(ctx.pointer(), *windowId);
    } else if (isMaximized) {
      const int id = *windowId;
      // The window is maximized kWindowStateDelay after its frame was set. The id is copied out,
      // and the context is checked again when the timer fires.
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
  // This lambda is no coroutine: it returns the task of the call it chooses, so its captures need
  // not outlive the call.
  const auto applyPosition = [ctx, offset]() -> QCoro::Task<void> {
    return offset ? MainWindowControl::setPosition(*ctx, *offset) : MainWindowControl::center(*ctx);
  };
  // Windows maximizes a window on the screen it stands on, so the position comes first. The stored
  // size is not applied here, and in incoming-only or outgoing-only mode the window is moved but
  // not maximized.
  if (isMaximized) {
    co_await applyPosition();
    if (!incomingOnly && !outgoingOnly) co_await MainWindowControl::maximize(*ctx);
    co_return;
  }
  // An incoming-only window gets its position back but not its size.
  if (incomingOnly && !outgoingOnly) {
    co_await applyPosition();
    co_return;
  }
  co_await MainWindowControl::setSize(*ctx, size);
  co_await applyPosition();
  // The size is set on both sides of the move: centring depends on the size, and moving to a
  // screen with another scale factor can change it.
  co_await MainWindowControl::setSize(*ctx, size);
}

namespace {

TiedTask<void> tryMoveToScreen(Tied<WindowContext> ctx, QRectF screenRect) {
  const WindowController wc = WindowController::fromWindowId(*ctx, ctx->stateGlobal().windowId());
  const QRectF current = co_await wc.getFrame();
  // Full screen takes the screen the window stands on, so the window is first put inside the
  // chosen one. For a screen starting at 1920, 0 the target is 600 by 400 at 1950, 30.
  const QRectF target(screenRect.left() + 30, screenRect.top() + 30, 600, 400);
  if (ctx->stateGlobal().fullscreen().value() && current.left() <= target.left() &&
      current.top() <= target.top() && current.width() >= target.width() &&
      current.height() >= target.height())
    co_return;
  co_await wc.setFrame(target);
  // Full screen follows after kWindowStateDelay, once the new frame has been set.
  QTimer::singleShot(kWindowStateDelay, ctx.get(), [context = ctx.pointer()] {
    if (context) context->stateGlobal().setFullscreen(true);
  });
}

double jsonNumber(const Json& object, const char* key) {
  const auto it = object.find(key);
  // Throwing keeps a display with a missing value from being read as one at 0; getScreenRectList
  // catches and logs it.
  if (it == object.end() || !it->is_number())
    throw std::runtime_error(std::string("\"") + key + "\" is not a number");
  return it->get<double>();
}

// The JSON list of a text.
Json jsonList(const QString& text) {
  Json json;
  try {
    json = Json::parse(text.toStdString());
  } catch (const Json::exception& e) {
    // The parser's exception becomes a runtime_error, the type the other checks on this answer
    // throw too.
    throw std::runtime_error(std::string("FormatException: ") + e.what());
  }
  if (!json.is_array()) throw std::runtime_error("the answer is not a JSON list");
  return json;
}

QRectF whFrame(const QVariantMap& map) {
  // A missing or unreadable entry reads as 0.
  const double left = map.value(QStringLiteral("left")).toDouble();
  const double top = map.value(QStringLiteral("top")).toDouble();
  return QRectF(left, top, map.value(QStringLiteral("width")).toDouble(),
                map.value(QStringLiteral("height")).toDouble());
}

}  // namespace

// Lists the screens for any window role. An engine with the main or cm role, or with none, asks
// its own plugin channel; the other roles ask window 0. A failure other than OwnerGone is logged
// and gives an empty list, which restoreWindowPosition takes as "screens unknown" and meets with
// fixed limits.
TiedTask<QList<ScreenInfo>> windowSizeScreenList(Tied<WindowContext> ctx) {
  QList<ScreenInfo> screens;
  if (ctx->engine() == nullptr) co_return screens;
  const std::optional<DesktopType> role = ctx->currentDesktopType();
  const bool ownQuery = !role || role == DesktopType::main || role == DesktopType::cm;
  try {
    if (ownQuery) {
      const QString method = QStringLiteral("getScreenList");
      const QVariant answer =
          co_await MethodChannel(*ctx->engine(), QString::fromLatin1(plugins::kWindowSizeChannel))
              .invokeMethod(method);
      for (const QVariant& item : answer.toList()) {
        const QVariantMap screen = item.toMap();
        // An answer without a scale factor counts as 1.0, not as the 0 that an empty QVariant
        // would give.
        screens << ScreenInfo{whFrame(screen.value(QStringLiteral("frame")).toMap()),
                              whFrame(screen.value(QStringLiteral("visibleFrame")).toMap()),
                              screen.value(QStringLiteral("scaleFactor"), 1.0).toDouble()};
      }
    } else {
      screens = co_await callWindow<calls::GetScreenList>(*ctx, 0);
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("Failed to get the screen list: ") +
               exceptionText(std::current_exception()));
    screens.clear();
  }
  co_return screens;
}

// Gives the whole frame of each screen, not its visible part. On Wayland the frames come from the
// screen list, asked here or from window 0 by role; elsewhere they come from the JSON list of
// displays that the core keeps.
TiedTask<QList<QRectF>> getScreenRectList(Tied<WindowContext> ctx) {
  QList<QRectF> rects;
  if (core(*ctx).mainCurrentIsWayland()) {
    const std::optional<DesktopType> role = ctx->currentDesktopType();
    if (role == DesktopType::main || role == DesktopType::cm) {
      const QList<ScreenInfo> screens = co_await windowSizeScreenList(*ctx);
      for (const ScreenInfo& s : screens) rects << s.frame;
      co_return rects;
    }
    // A failed call fails the caller; an answer that cannot be read gives no screens.
    const QVariant answer = co_await DesktopMultiWindow::invokeMethod(
        *ctx, 0, QString::fromLatin1(calls::GetScreenList::kName),
        calls::GetScreenList::encodeRequest({}));
    try {
      for (const ScreenInfo& screen : calls::GetScreenList::decodeAnswer(answer))
        rects << screen.frame;
    } catch (...) {
      debugPrint(QStringLiteral("Failed to parse screenList: ") +
                 exceptionText(std::current_exception()));
    }
    co_return rects;
  }
  const QString displays = core(*ctx).mainGetDisplays();
  if (displays.isEmpty()) co_return rects;
  try {
    for (const Json& d : jsonList(displays)) {
      if (!d.is_object()) throw std::runtime_error("a display is not a JSON object");
      const double x = jsonNumber(d, "x");
      const double y = jsonNumber(d, "y");
      // The JSON holds a corner and a size: x 1920 with w 1280 gives a right edge at 3200.
      rects << QRectF(QPointF(x, y), QPointF(x + jsonNumber(d, "w"), y + jsonNumber(d, "h")));
    }
  } catch (...) {
    // Displays read before the bad one stay in the result.
    debugPrint(QStringLiteral("Failed to parse displays: ") +
               exceptionText(std::current_exception()));
  }
  co_return rects;
}

namespace {

// The line across the top of a window's content on Windows 10, hidden while the window is full
// screen or maximized.
class WindowBorderLine : public QWidget {
 public:
  WindowBorderLine(WindowContext& context, QWidget* parent) : QWidget(parent), context_(&context) {
    // Mouse events pass through the line to the content under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    StateGlobal& state = context.stateGlobal();
    connect(&state.fullscreen(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    connect(&state.isMaximized(), &ObservableBase::changed, this, &WindowBorderLine::refresh);
    refresh();
  }

  void refresh() {
    if (!context_) return;
    StateGlobal& state = context_->stateGlobal();
    setVisible(!state.fullscreen().value() && !state.isMaximized().value());
    // Raised at each refresh, so the line stays above the content, which shares its parent.
    raise();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!context_) return;
    const bool dark = context_->theme().isDark();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both values are thinner than a pixel. Antialiasing turns them into a faint line: 0.2 covers
    // a fifth of the pixel row.
    const double thickness = dark ? 0.2 : 0.6;
    const QColor color = dark ? QColor(Qt::gray) : QColor::fromRgbF(0, 0, 0, 0.87);
    painter.fillRect(QRectF(0, 0, width(), thickness), color);
  }

 private:
  QPointer<WindowContext> context_;
};

class BorderedContent : public QWidget {
 public:
  // The layout holds the content alone. The line is a child outside it, so it lies over the
  // content and takes no room; resizeEvent keeps it as wide as the widget.
  BorderedContent(WindowContext& context, QWidget* content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    line_ = new WindowBorderLine(context, this);
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    line_->setGeometry(0, 0, width(), 1);
    line_->refresh();
  }

 private:
  WindowBorderLine* line_;
};

}  // namespace

QString windowFramePrefix(WindowContext& context) {
  Pendrell& c = core(context);
  // Each mode has its own prefix, so frames saved in one mode do not replace those of another.
  if (c.isIncomingOnly()) return QStringLiteral("wm_incoming_");
  if (c.isOutgoingOnly()) return QStringLiteral("wm_outgoing_");
  return QStringLiteral("wm_");
}

QString windowFrameKey(WindowContext& context, WindowType type) {
  // For example "wm_" and the RemoteDesktop kind give "wm_RemoteDesktop".
  return windowFramePrefix(context) + windowTypeName(type);
}

// Chooses the frame of a window that gets a new connection. A given screen rectangle wins.
// Otherwise the stored frame is restored for the first session only; with sessions already in the
// window, it stays where it is.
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

std::optional<QRectF> parseParamScreenRect(const QVariantMap& params) {
  const auto it = params.constFind(QStringLiteral("screen_rect"));
  if (it == params.constEnd() || it->isNull()) return std::nullopt;
  const QVariantMap rect = it->toMap();
  const auto n = [&rect](const char* key) { return rect.value(QLatin1String(key)).toDouble(); };
  // The values are edges, not sizes: l 100 and r 900 give a width of 800. A missing edge counts as
  // 0.
  return QRectF(QPointF(n("l"), n("t")), QPointF(n("r"), n("b")));
}

QString screenListJson(const QList<ScreenInfo>& screens) {
  return calls::GetScreenList::encodeAnswer(screens).toString();
}

QWidget* workaroundWindowBorder(WindowContext& context, QWidget* content) {
  if (!context.isWin10()) return content;
  // The wrapper starts without a parent and becomes the parent of content, so the caller must
  // place the returned widget, not content.
  return new BorderedContent(context, content);
}

void setResizable(WindowContext& context, bool resizable) {
  spawn(MainWindowControl::setResizable(context, resizable), QStringLiteral("setResizable"));
}

QSizeF getIncomingOnlyHomeSize() {
  // The window frame around the content on Windows.
  return QSizeF(imcomingOnlyHomeSize.width() + 11, imcomingOnlyHomeSize.height() + 38);
}

QSizeF getIncomingOnlySettingsSize() {
  return QSizeF(768, 600);
}

bool isWindowFrameSavePending(WindowContext& context) {
  return context.windowFrameState().debouncer.isActive();
}

void setSaveWindowFrameDelay(WindowContext& context, std::chrono::milliseconds delay) {
  context.windowFrameState().debouncer.setInterval(delay);
}

}  // namespace orvanta
