// The session's event model: the state that the session's events set (peer description,
// permissions, connection kind, display choice, waiting and retry state) and the dispatcher, the
// one table that maps the name of every session event to its handler (its own rows and those the
// features registered, session/session_parts.h). The same dispatcher serves
// as the window's fallback for global events that no registered handler takes. Listeners hear
// changed() whenever a handler changes what they show.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/cached_peer_data.h"
#include "session/event_json.h"
#include "session/ffi_sub_model.h"
#include "session/peer_info.h"

namespace orvanta {

class SessionDialogs;
class WindowContext;

// The longest wait before an automatic reconnect: a burst of boxes with retry never makes the
// delay overflow or the reconnects run in a tight loop.
inline constexpr int kMaxRetryDelaySeconds = 60;
// The delay after delay: doubled, at most kMaxRetryDelaySeconds, at least 1.
int nextRetryDelaySeconds(int delay);
// Whether a relay hint's text names a reset connection (the error codes 104 or 10054 as whole
// numbers, not as part of an address, a port or a longer number): then no relay tip is added.
bool isConnectionResetText(const QString& text);
// Dismisses the waiting-for-image prompt of the session.
void clearWaitingForImage(SessionDialogs& dialogs, const QUuid& sessionId);
// The audit record's id in the audit server's answer body: a JSON string; empty while the record
// does not exist yet (a JSON null counts the same). Anything else raises an error.
QString auditGuidOf(const QByteArray& body);

class FfiModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit FfiModel(FFI& parent);
  ~FfiModel() override;

  // Handles one event map; completes when the handling it waits for is done.
  using Dispatcher = std::function<QCoro::Task<void>(EventMap event)>;
  // The dispatcher bound to this model, the session id and the peer ID.
  Dispatcher startEventListener(QUuid sessionId, QString peerId);
  // Installs that dispatcher as the window's fallback for unhandled global events.
  void updateEventListener(QUuid sessionId, QString peerId);

  // Forgets the peer, the display choice, the connection kind and the permissions, and stops the
  // timers; the session object's close runs it.
  void clear();
  void clearPermissions();
  void setPermissions(const PermissionMap& permissions);
  void cancelPendingMonitorRestore();

  CachedPeerData& cachedPeerData() { return cachedPeerData_; }
  // A new one replaces the old on clear: listen to peerInfoReplaced for it.
  PeerInfo& pi() const { return *peerInfo_; }
  const PermissionMap& permissions() const { return *permissions_; }
  // Only a stored false refuses: an absent permission counts as granted.
  // Asked on every pointer move: read again only when the permissions changed since (a copy of
  // the map kept with the answer shares its data until then; any change of the map detaches it).
  bool keyboard() const {
    if (!permissions_->isSharedWith(keyboardOf_)) {
      keyboardOf_ = *permissions_;
      keyboard_ = keyboardOf_.value(QStringLiteral("keyboard"), true);
    }
    return keyboard_;
  }

  // The display the user last chose in this tab (-1: all); recorded by the display menu.
  std::optional<int> lastMonitorSelection;
  // The display to open again after the next first image.
  std::optional<int> pendingMonitorRestore;
  ClockTimer pendingMonitorRestoreTimer;
  std::optional<EdgeRect> currentDisplaysRect;
  std::optional<bool> secure;
  std::optional<bool> direct;
  bool touchMode = false;
  ClockTimer retryTimer;
  ClockTimer restartTimer;
  int retryDelaySeconds = 1;
  std::optional<qint64> offlineSince;
  bool viewOnly = false;
  bool showMyCursor = false;
  Observable<bool> waitingForImageShown{true};
  ClockTimer waitingForImageTimer;
  Observable<bool> waitForFirstImage{true};
  bool waitAfterRenderSwitch = false;
  ClockTimer pendingScreenshotTimer;

  // Over the current display (false while all displays are shown).
  bool isOriginalResolution() const;
  bool isOriginalResolutionSet() const;
  bool isVirtualDisplayResolution() const;
  bool isPeerAndroid() const;
  bool isPeerLinux() const;
  // The union of the shown displays, unscaled; of all displays, scaled.
  std::optional<EdgeRect> displaysRect() const;
  std::optional<EdgeRect> globalDisplaysRect() const;

  // The handlers of the session events, by event.
  TiedTask<void> handlePeerInfo(EventMap event, QString peerId, bool fromCache);
  void handleSyncPeerInfo(const EventMap& event, const QUuid& sessionId, const QString& peerId);
  void handlePlatformAdditions(const EventMap& event);
  void handleSwitchDisplay(const EventMap& event, const QUuid& sessionId, const QString& peerId);
  void handleResolutions(const QString& value);
  TiedTask<void> updateCurDisplay(QUuid sessionId, bool updateCursorPos = false);
  void switchToNewDisplay(int display, const QUuid& sessionId, const QString& peerId,
                          bool updateCursorPos = false);
  TiedTask<void> checkDesktopKeyboardMode();
  TiedTask<void> tryUseAllMyDisplaysForTheRemoteSession(QString peerId);

  void updatePermission(const EventMap& event, const QString& peerId);
  void setConnectionType(const QString& peerId, bool secure, bool direct,
                         const QString& streamType);
  void setViewOnly(const QString& peerId, bool value);
  void setShowMyCursor(bool value);
  TiedTask<void> updatePrivacyMode(QUuid sessionId, QString peerId);
  void updateBlockInputState(const EventMap& event, const QString& peerId);
  void handleSyncPeerOption(const EventMap& event, const QString& peerId);
  void handleFollowCurrentDisplay(const EventMap& event, const QUuid& sessionId,
                                  const QString& peerId);
  void handleUseTextureRender(const EventMap& event, const QUuid& sessionId);
  void updateLastCursorId(const EventMap& event);
  void handleCursorId(const EventMap& event);
  TiedTask<void> handleCursorData(EventMap event);
  void onUrlSchemeReceived(const EventMap& event);
  // Replays a cache that another window handed over.
  TiedTask<void> handleCachedPeerData(CachedPeerData data, QString peerId);

  // Session message boxes: a "msgbox" event goes to the window's session prompts, which sort it
  // into its prompt, box or reconnect and run the retry policy below.
  void handleMsgBox(const EventMap& evt, const QUuid& sessionId);
  bool shouldAutoRetryOnOffline(const QString& type, const QString& title, const QString& text);
  void showConnectedWaitingForImage(const QUuid& sessionId, const QString& type,
                                    const QString& title, const QString& text);
  // Reconnects with the loading prompt "Connecting...".
  void reconnect(const QUuid& sessionId, bool forceRelay);
  // A restart of the peer: a reconnect now, shown by the loading prompt, and one more after a
  // fallback delay.
  void handleRestarting(const QUuid& sessionId);
  void cancelMsgBox(const EventMap& evt, const QUuid& sessionId);
  void handleToast(const EventMap& evt);

  // Requests of the peer: a screenshot to keep, a print job, the choice of a Windows session.
  void handleScreenshot(const EventMap& evt, const QUuid& sessionId);
  void handlePrinterRequest(const EventMap& evt, const QUuid& sessionId);
  void handleMultipleWindowsSession(const EventMap& evt, const QUuid& sessionId);
  // Sends the empty OS password once connected: the core types the one it keeps when auto login
  // is on.
  void sendOsPasswordAfterConnect(const QUuid& sessionId);

  // Asks the audit server for the id of the current connection's audit record and hands it to
  // the core; started by every peer description.
  TiedTask<void> queryAuditGuid(QString peerId);

  // The names of the dispatcher's table, in its order (for tests and diagnostics).
  static QStringList eventNames();

  void notifyListeners() { emit changed(); }
  // The window of the session; null once it is gone.
  WindowContext* windowContext() const;

 signals:
  void changed();
  void peerInfoReplaced();

 private:
  static TiedTask<void> dispatch(Tied<FfiModel> self, EventMap event, QUuid sessionId,
                                 QString peerId);
  void updateSessionWidthHeight(const QUuid& sessionId);

  CachedPeerData cachedPeerData_;
  std::unique_ptr<PeerInfo> peerInfo_;
  std::shared_ptr<PermissionMap> permissions_;
  mutable PermissionMap keyboardOf_;  // the permissions keyboard_ was read from
  mutable bool keyboard_ = true;
};

}  // namespace orvanta
