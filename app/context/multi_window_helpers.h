// The shell's functions around windows: connect (the one entry by which every window starts a
// connection), bringing a window to the front, the reaction of the main window to the active
// windows, reloading windows, opening displays in windows of their own, and window titles.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <optional>

#include "base/tied_task.h"
#include "context/window_kinds.h"

namespace orvanta {

class WindowContext;

// The kind of session a connect asks for, and what it is opened with. Each kind but the default
// one has its flag, named by the kind table (connectFlag: isFileTransfer, isViewCamera,
// isTcpTunneling, isTerminal), which is also its key in the "connect" call; isRDP asks for a
// port-forward window that speaks RDP.
#define ORVANTA_CONNECT_FLAG(type, role, tab, app, title, call, screen, icon, close, dropDown, \
                             addButton, dark, errorCloses, optional, selfShown, lastFrame,     \
                             connect, ...)                                                     \
  ORVANTA_KIND_FLAG_MEMBER_##connect
struct ConnectOptions {
  ORVANTA_WINDOW_KINDS(ORVANTA_CONNECT_FLAG)
  bool isRDP = false;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  std::optional<QString> connToken;

  // The member of a kind's flag; null for the default kind and for others.
  bool* kindFlag(WindowType type);
  const bool* kindFlag(WindowType type) const;
  // The kind asked for: the first kind, in the table's order, whose flag is set (isRDP counting
  // as kRdpWindowKind's), else the default kind.
  WindowType kind() const;
};
#undef ORVANTA_CONNECT_FLAG

// Connects to the peer id (blanks removed, normalised by the core; a changed id forces the
// relay): in the main window through the sub-window manager, elsewhere by asking the main window.
// Then the focus leaves the text field of caller (when given).
TiedTask<void> connect(Tied<WindowContext> context, QPointer<QObject> caller, QString id,
                       ConnectOptions options = {});
// The main window's part of connect: the session of the requested kind.
QCoro::Task<void> connectMainDesktop(WindowContext& context, QString id, bool forceRelay,
                                     ConnectOptions options = {});

// Brings the window to the front: the main window for none, else the sub-window (which then
// becomes active again through the main window's "show").
TiedTask<void> windowOnTop(Tied<WindowContext> context, std::optional<int> windowId);
// The main window's listener of the active windows: when none is left, every sub-window closes
// and then the main window, which ends the program.
TiedTask<void> onActiveWindowChanged(Tied<WindowContext> context);

// Rebuilds this window and asks every sub-window to rebuild itself; ends once each of them
// answered.
TiedTask<void> reloadAllWindows(Tied<WindowContext> context);
// Rebuilds this window, noting the language it shows from now on.
void reloadCurrentWindow(WindowContext& context);
// Whether the window rebuilt since the language now stored was stored, so that it shows it.
bool showsStoredLanguage(WindowContext& context);

// Asks the main window to open the display (or all displayCount displays for -1) of the peer in
// a window of its own; not awaited.
void openMonitorInNewTabOrWindow(WindowContext& context, int display, const QString& peerId,
                                 int displayCount, std::optional<QRectF> screenRect = std::nullopt);

// "Remote Desktop - Orvanta" and its siblings; the bare application name for the main window,
// terminals and unknown kinds. The kind is overrideType, else the window's own.
QString getWindowName(WindowContext& context,
                      std::optional<WindowType> overrideType = std::nullopt);
// The peer's tab label, " - " and the window name.
QString getWindowNameWithId(WindowContext& context, const QString& id,
                            std::optional<WindowType> overrideType = std::nullopt);

// Makes StateGlobal's full-screen switches reach this window through the sub-window host.
void installFullscreenRequest(WindowContext& context);

}  // namespace orvanta
