// The sub-window manager. Every window has one, but only the main window's keeps windows: it
// decides whether a new session becomes a tab of an existing window, reuses a hidden window or
// opens a new one, writes the argument texts of new windows, keeps the set of active windows and
// closes everything when the last one goes. Other windows use theirs only to call the main window.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

#include "base/tied_task.h"
#include "context/remote_window_coords.h"
#include "context/window_calls.h"
#include "context/window_kinds.h"

namespace orvanta {

class WindowContext;

// The answer of an inter-window call: null when no window was called, or the session went to a
// reused or new window.
struct MultiWindowCallResult {
  QVariant result;
};

// What a new session is opened with: the argument text of its window, or of the new-session call
// that one of its windows gets ({"type", "id", "password", "forceRelay", then what is given}).
struct SessionRequest {
  QString peerId;
  bool forceRelay = false;
  std::optional<QString> password;
  std::optional<bool> isSharedPassword;
  // "switch_uuid": the sides of a running session change; the default kind's only.
  std::optional<QString> switchUuid;
  // "connToken": the session joins the connection of a session that runs; not the default kind.
  std::optional<QString> connToken;
  // "isRDP", always told to kRdpWindowKind's windows.
  bool isRDP = false;
  // A kind whose sessions each have a window of their own (a terminal) may be asked for an
  // administrator session: "isTerminalAdmin" true, in that window's argument text only.
  bool isTerminalAdmin = false;
};

// A list that changed while a loop with waits went over it.
class ConcurrentModificationError : public std::runtime_error {
 public:
  explicit ConcurrentModificationError(const std::string& what) : std::runtime_error(what) {}
};

class PendrellMultiWindowManager : public QObject {
  Q_OBJECT
 public:
  explicit PendrellMultiWindowManager(WindowContext& context);

  using ActiveWindowListener = std::function<QCoro::Task<void>()>;

  // The decoded answer of a call of the calls header (common/window_calls.h): NoArgs for a call
  // without one.
  template <class Call>
  using CallAnswer = calls::AnswerCarrier<typename Call::Answer>;

  // Asks the kind's first active window (else its first window) with a call of the calls header;
  // its decoded answer, nothing when the kind has no window. The main window (kind Main) is
  // reached this way from any window. The call's errors reach the caller.
  template <class Call>
  QCoro::Task<std::optional<CallAnswer<Call>>> call(WindowType type,
                                                    typename Call::Request request = {}) {
    const std::optional<int> target = callTarget(type);
    if (!target) co_return std::nullopt;
    if constexpr (std::is_void_v<typename Call::Answer>) {
      co_await callWindow<Call>(context_, *target, std::move(request));
      co_return calls::NoArgs{};
    } else {
      co_return co_await callWindow<Call>(context_, *target, std::move(request));
    }
  }

  // Opens a session of a kind: in a window of the kind that shows the peer already (nothing
  // else happens then), as a tab of one of its windows, in a hidden one or in a new one. A kind
  // without a new-session call (each of its sessions has a window of its own) is asked newest
  // window first and otherwise gets a new window.
  TiedTask<MultiWindowCallResult> openSession(WindowType type, SessionRequest request);
  // Creates a window from the argument text, sized and centred unless it will get a screen
  // rectangle, titled, active and in the kind's list; its id.
  TiedTask<int> newSessionWindow(WindowType type, QString remoteId, QString msg,
                                 QList<int>* windows, bool withScreenRect);

  QCoro::Task<void> registerActiveWindow(int windowId);
  QCoro::Task<void> unregisterActiveWindow(int windowId);
  void registerActiveWindowListener(ActiveWindowListener listener);

  // Closes every sub-window of every kind (each kind at once), saving their frames.
  QCoro::Task<void> closeAllSubWindows();
  void clearWindowType(WindowType type);

  // A tab moved out of a remote-desktop or camera window: it lands in a hidden window of its kind
  // or a new one.
  QCoro::Task<void> moveTabToNewWindow(int windowId, QString peerId, QString sessionId,
                                       WindowType type);
  // Displays opened in a window of their own (main window, from "open_monitor_session").
  TiedTask<void> openMonitorSession(int windowId, QString peerId, int display, int displayCount,
                                    std::optional<QRectF> screenRect, int windowType);
  // The "remote_window_coords" answers of the active remote-desktop windows but windowId.
  TiedTask<QStringList> getOtherRemoteWindowCoords(int windowId);
  // In a remote window: the other remote windows' coordinates, through the main window.
  QCoro::Task<QList<RemoteWindowCoords>> getOtherRemoteWindowCoordsFromMain();

  const QList<int>& inactiveWindowIds() const { return inactiveWindowIds_; }
  const QList<int>& activeWindowIds() const { return activeWindowIds_; }
  // The live id list of a kind ([0] for Main, a new empty list for Unknown).
  QList<int>& findWindowsByType(WindowType type);

 private:
  // callKind: the kind whose new-session call asks an existing window.
  TiedTask<MultiWindowCallResult> newSessionIn(bool openInTabs, WindowType type,
                                               WindowType callKind, QString remoteId,
                                               QList<int>* windows, calls::Json msg,
                                               std::optional<QRectF> screenRect = std::nullopt);
  TiedTask<void> closeWindows(WindowType type);
  TiedTask<void> notifyActiveWindow();
  // The window a call to the kind goes to: its first active window, else its first one.
  std::optional<int> callTarget(WindowType type);
  // Asks a window whether it shows a peer (ActiveSession, ActiveDisplaySession).
  template <class Call>
  QCoro::Task<bool> asks(int windowId, typename Call::Request request);
  // Asks the windows of windows in turn (the newest first with newestFirst) until one shows the
  // peer. True when one does. Tied to the manager, as are its callers, which read the manager's
  // lists after it. Raises ConcurrentModificationError when the list changes while the windows
  // are asked.
  template <class Call>
  TiedTask<bool> anyWindowShows(QList<int>* windows, typename Call::Request request,
                                bool newestFirst);

  WindowContext& context_;
  QList<int> inactiveWindowIds_;
  QList<int> activeWindowIds_;
  QList<ActiveWindowListener> activeWindowListeners_;
  QList<int> mainWindowIds_{0};
  // The windows of each kind of the window-kind table, by the kind's index - 1.
  std::array<QList<int>, kWindowKindCount> kindWindowIds_;
  QList<int> unknownWindowIds_;
};

// "{0, 2}": an id set as the log shows it.
QString windowIdSetText(const QList<int>& ids);

}  // namespace orvanta
