// The toolbar's choice of the peer's displays: the privacy-mode rule, the display cycle, the map
// of the displays, and the widgets built from them (the monitor menu, the row and strip cycle
// buttons).
#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

#include "remote/ui/toolbar_geometry.h"
#include "session/peer_info.h"

namespace orvanta {

class FFI;
class WindowContext;

// Display switching is allowed while privacy mode is on: always for "Mac OS", and for a
// "Windows" peer of version 1.4.8 or later with the magnifier or exclude-from-capture mode.
bool allowDisplaySwitchInPrivacyMode(const QString& platform, bool versionAtLeast148,
                                     const QString& privacyModeKey);
// The same with privacy mode off (an empty key) allowing it too.
bool displaySwitchAllowed(const QString& privacyModeKey, const QString& platform,
                          bool versionAtLeast148);
// The rule for a session: its peer and the peer's privacy-mode state (peerId: the tab's peer).
bool displaySwitchAllowed(WindowContext& context, FFI& ffi, const QString& peerId);

// The display cycle: "1".."n" or "*" for all displays; next steps on and wraps, and goes from
// all displays to the first.
struct MonitorCycle {
  int total = 0;
  int current = 0;
  bool inRange() const { return current >= 0 && current < total; }
  QString label() const;
  // switchDisplay: the translated "Switch display".
  QString tooltip(const QString& switchDisplay) const;
  // None when there is nothing to switch to.
  std::optional<int> next() const;
};

// The map of the displays drawn in a 32 px high box: one rectangle per display.
struct DisplaysMapBox {
  int index = 0;
  QRectF rect;
  double fontSize = 0;
};
struct DisplaysMap {
  QList<DisplaysMapBox> boxes;
  QSizeF size;
};
// None when the displays enclose no area (no display, or no width or height).
std::optional<DisplaysMap> displaysMap(const QList<Display>& displays);

// Chooses display i (-1: all): in a window of its own when the peer supports several UI sessions
// and the session shows displays as individual windows, else in this tab.
void chooseDisplay(WindowContext& context, FFI& ffi, const QString& peerId, int display,
                   bool updateCursorPos);

// The monitor menu: buttons for every display in the row ("show_monitors_toolbar" "Y"), or one
// "Select Monitor" button with the map; turned on the side edges.
QWidget* makeMonitorMenu(WindowContext& context, FFI& ffi, const QString& peerId, ToolbarEdge edge);
// The row's cycle button.
QWidget* makeMainMonitorSwitchButton(WindowContext& context, FFI& ffi, const QString& peerId);
// The collapsed strip's cycle button (20 px).
QWidget* makeMinimizedMonitorSwitchButton(WindowContext& context, FFI& ffi, const QString& peerId);

}  // namespace orvanta
