// Window frames: every window remembers where it was. A record per window kind in the local UI
// options, and for remote-desktop and camera windows one per peer in the per-peer UI options;
// saved debounced while the user moves or resizes a window and at once when it closes, restored
// when a window opens (checked against the screens), and the helpers around window frames.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <optional>

#include "base/tied_task.h"
#include "context/last_window_position.h"
#include "context/window_kinds.h"

class QWidget;

namespace orvanta {

class WindowContext;

// Pixels a restored remote-desktop or camera window moves right and down per window id and per
// display.
inline constexpr double kNewWindowOffset = 56;
inline constexpr double kDefaultWindowWidth = 1280;
inline constexpr double kDefaultWindowHeight = 720;
// The largest width or height that a restore takes.
inline constexpr double kMaxRestoredWindowSize = 6480;
// The least part of a restored frame, each way, that must lie on a screen's visible frame.
inline constexpr double kMinVisibleFramePart = 10;
// The far edge that a frame is checked against when there is no screen list.
inline constexpr double kFarEdgeWithoutScreens = 3840;
// The wait before a restored full screen or maximize, and before full screen after a move.
inline constexpr std::chrono::milliseconds kWindowStateDelay{300};
// The wait of the save debouncer after the last change.
inline constexpr std::chrono::milliseconds kSaveWindowFrameDelay{1000};

// "wm_", then "incoming_" in the incoming-only build, else "outgoing_" in the outgoing-only
// build, else nothing.
QString windowFramePrefix(WindowContext& context);
// The prefix and the kind's name: "wm_RemoteDesktop".
QString windowFrameKey(WindowContext& context, WindowType type);

// Records the frame of a window of the kind (a sub-window needs its id) and saves it one second
// after the last change, or at once with flush. Nothing is saved for a frame that cannot be
// read, an offset beyond 10000 pixels or a sub-window without id.
TiedTask<void> saveWindowPosition(Tied<WindowContext> context, WindowType type,
                                  std::optional<int> windowId = std::nullopt, bool flush = false);
// Applies the stored frame of the kind (for remote-desktop and camera windows the peer's own when
// there is one, moved by window id and display), checked against the screens. Nothing happens
// when the environment value DISABLE_PENDRELL_RESTORE_WINDOW_POSITION is set.
TiedTask<void> restoreWindowPosition(Tied<WindowContext> context, WindowType type,
                                     std::optional<int> windowId = std::nullopt,
                                     std::optional<QString> peerId = std::nullopt,
                                     std::optional<int> display = std::nullopt);
// A remote-desktop or camera window after a new session: moved to the screen rectangle (and full
// screen) when one is given, else restored for the peer when it had no tab before.
QCoro::Task<void> setNewConnectWindowFrame(WindowContext& context, int windowId, QString peerId,
                                           int preSessionCount, WindowType type,
                                           std::optional<int> display,
                                           std::optional<QRectF> screenRect);
// Moves this window near the top-left corner of the rectangle and sets it full screen 300 ms
// later, unless it already is full screen there.
QCoro::Task<void> tryMoveToScreenAndSetFullscreen(WindowContext& context,
                                                  std::optional<QRectF> screenRect);

// The window's save state: whether a save is pending, and the debouncer's delay (tests shorten
// it).
bool isWindowFrameSavePending(WindowContext& context);
void setSaveWindowFrameDelay(WindowContext& context, std::chrono::milliseconds delay);

}  // namespace orvanta
