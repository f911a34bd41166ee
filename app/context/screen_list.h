// The local screens: as the window-size plugin or the main window reports them (frame, the part
// windows may use, scale), as the core reports them, and the "screen_rect" of a new session.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

// One screen of the window-size query: its frame, the part windows may use, its scale.
struct ScreenInfo {
  QRectF frame;
  QRectF visibleFrame;
  double scaleFactor = 1.0;
};

// The rectangle of the map's "screen_rect" {"l", "t", "r", "b"}, or none.
std::optional<QRectF> parseParamScreenRect(const QVariantMap& params);
// The local screens as the core reports them (through the main window on Wayland).
TiedTask<QList<QRectF>> getScreenRectList(Tied<WindowContext> context);
// The window-size query's screens: the main window's plugin in the main, connection-manager and
// install windows, the main window's answer to "get_screen_list" in sub-windows. Empty when it
// cannot be read.
TiedTask<QList<ScreenInfo>> windowSizeScreenList(Tied<WindowContext> context);
// The main window's answer to "get_screen_list": [{"frame": {"l", "t", "r", "b"},
// "visibleFrame": {...}, "scaleFactor"}].
QString screenListJson(const QList<ScreenInfo>& screens);

}  // namespace orvanta
