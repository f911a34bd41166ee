// The session object: one per connection to a peer, and one per window without a peer (the
// window's global session object, never started). It owns its event model and one of each part
// that the features registered (session/session_parts.h), carries the session id that every
// session operation of the core gets first, opens the session's event stream and routes its
// items: text events to the dispatcher of its FfiModel, frame and texture notices to the models
// of the screen. Around that routing it runs the first-image step, the replay of a cache handed
// over by another window, the restore of a display choice after a reconnect, and the orderly
// close.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/tied_task.h"
#include "bridge/core_bridge_base.h"
#include "context/window_kinds.h"
#include "session/event_json.h"

namespace orvanta {

class EventToUI;
class FfiModel;
class OverlayDialogManager;
class PeerInfo;
class Peers;
class SessionDialogs;
class SessionPart;
class SessionScreen;
class WindowContext;

// The kind of a session; the index is what the core counts sessions of one kind by. A window
// kind's sessions are the value named as its role (the kind table), the default kind's
// defaultConn; an RDP session is a port forward's.
enum class ConnType {
  defaultConn,
  fileTransfer,
  viewCamera,
  portForward,
  rdp,
  terminal,
  remote = defaultConn,
};

#define ORVANTA_START_FLAG(type, role, tab, app, title, call, screen, icon, close, dropDown,      \
                           addButton, dark, errorCloses, optional, selfShown, lastFrame, connect, \
                           start, ...)                                                            \
  ORVANTA_KIND_FLAG_MEMBER_##start

class FFI : public QObject {
  Q_OBJECT
 public:
  // Without a session id, a fresh one is made.
  explicit FFI(WindowContext& context, std::optional<QUuid> sessionId = std::nullopt);
  ~FFI() override;

  // What a page passes to start beside the peer ID (each absent or false unless given).
  struct StartOptions {
    std::optional<bool> forceRelay;
    std::optional<bool> isSharedPassword;
    std::optional<QString> password;
    // Each kind's flag but the default kind's, named as the core's parameter (the kind table's
    // startFlag: isFileTransfer, isViewCamera, isPortForward, isTerminal); isRdp beside them.
    ORVANTA_WINDOW_KINDS(ORVANTA_START_FLAG)
    bool isRdp = false;
    std::optional<QString> switchUuid;
    std::optional<QString> connToken;
    // The window the session was open in before (a moved tab or a display of its own).
    std::optional<int> tabWindowId;
    std::optional<int> display;
    std::optional<QList<int>> displays;

    // The member of a kind's flag; null for the default kind and for others.
    const bool* kindFlag(WindowType type) const;
    // The kind of the session: the first kind, in the table's order, whose flag is set, else the
    // default kind.
    WindowType kind() const;
  };

  // Registers the session with the core and subscribes to its stream; completes once it is
  // subscribed (or the registration failed). The session then lives on the stream.
  TiedTask<void> start(QString peerId, StartOptions options);
  // Stops taking stream items, clears the models and, with closeSession, ends the core session.
  TiedTask<void> close(bool closeSession = true);

  // Login answers, not awaited.
  void login(const QString& osUsername, const QString& osPassword, const QUuid& sessionId,
             const QString& password, bool remember);
  void send2FA(const QUuid& sessionId, const QString& code, bool trustThisDevice);
  // A call to a mobile host; false on the desktop.
  QCoro::Task<bool> invokeMethod(QString method, QVariant arguments = {});

  // The first-image step: runs for every frame and every accepted texture notice.
  TiedTask<void> onEvent2UIRgba();
  // Opens the display that a reconnect left to restore, when it is still valid.
  void applyPendingMonitorRestore();
  // Takes the frame notices that came before the peer described its displays, now that it has
  // (the description's handling calls this once the displays are in). A notice whose display is
  // still unknown then waits again; one of a display the peer does not have is refused as such.
  void takeFramesAwaitingSize();
  // The displays whose frame notices wait for the peer's description.
  int framesAwaitingSizeCount() const { return int(framesAwaitingSize_.size()); }

  WindowContext& context() const { return context_; }
  const QUuid& sessionId() const { return sessionId_; }
  // The peer ID of the running session; empty before start and after close.
  const QString& id() const { return id_; }
  ConnType connType() const { return connType_; }
  bool closed() const { return closed_; }
  // The session's dialogs; made on first use, by the window's user interface.
  SessionDialogs& dialogs();
  // The same dialogs as the shell's dialog manager, for the shell's pages and widgets (the
  // shell defines it: its user interface makes every session's dialogs).
  OverlayDialogManager& dialogManager();

  FfiModel& ffiModel() const { return *ffiModel_; }
  // A model that a feature registered for every session object (session/session_parts.h): T
  // names its slot (static const int sessionSlot).
  template <class T>
  T& model() const {
    return *static_cast<T*>(models_[T::sessionSlot]);
  }
  // The models that show the peer's screen; null without them.
  SessionScreen* screen() const { return screen_; }
  // The features' parts in the order they were made (the order their hooks run in).
  const std::vector<SessionPart*>& parts() const { return ordered_; }
  // The recent, favourite and discovered peers; only the window's first session object (its
  // global one) has its lists fed by the core's events.
  Peers& recentPeersModel() const { return *recentPeersModel_; }
  Peers& favoritePeersModel() const { return *favoritePeersModel_; }
  Peers& lanPeersModel() const { return *lanPeersModel_; }

 private:
  void onItem(const EventToUI& item);
  TiedTask<void> handleItem(EventToUI item);
  TiedTask<void> dispatchEvent(EventMap map);
  // An event this long (a listing of a big folder) is read on a pool thread, so that the window
  // keeps turning; the items that come meanwhile wait behind it, in the order they came.
  static constexpr qsizetype kPoolDecodeChars = 256 * 1024;
  static bool decodesOnPool(const EventToUI& item);
  TiedTask<void> decodeInOrder(EventToUI item);
  TiedTask<void> handleFrame(int display);
  TiedTask<void> replayCachedData(int tabWindowId, QString peerId, bool close);

  WindowContext& context_;
  QString id_;
  ConnType connType_ = ConnType::defaultConn;
  bool closed_ = false;
  std::unique_ptr<SessionDialogs> dialogs_;
  const QUuid sessionId_;
  // Made first and destroyed last: the parts reach it.
  std::unique_ptr<FfiModel> ffiModel_;
  // The features' parts by slot, what model<T>() hands out by slot, the parts in rank order.
  std::vector<std::unique_ptr<SessionPart>> parts_;
  std::vector<void*> models_;
  std::vector<SessionPart*> ordered_;
  SessionScreen* screen_ = nullptr;
  std::unique_ptr<Peers> recentPeersModel_;
  std::unique_ptr<Peers> favoritePeersModel_;
  std::unique_ptr<Peers> lanPeersModel_;

  // The stream of the running session and what start settled for it.
  CoreSubscription stream_;
  std::optional<int> tabWindowId_;
  std::optional<int> startDisplay_;
  bool hasGpuTextureRender_ = false;
  bool firstItemSeen_ = false;
  // Counts the streams: an item of an old stream never reaches the new one's state.
  int streamGeneration_ = 0;
  // Items waiting behind an event read on a pool thread, each with its stream's generation.
  std::vector<std::pair<int, EventToUI>> waitingItems_;
  bool decodingOnPool_ = false;
  // Frame notices that came before any description of the peer's displays, unanswered: the
  // frame's size cannot be checked yet, and the core draws no further frame of such a display
  // until its notice is answered. The description's handling may wait for the core, so a first
  // frame can overtake it.
  QSet<int> framesAwaitingSize_;
};
#undef ORVANTA_START_FLAG

// Asks the peer for fresh frames of the shown display (each display in turn when all are
// shown).
TiedTask<void> sessionRefreshVideo(Tied<WindowContext> context, QUuid sessionId,
                                   QList<int> displays);

// Shows display (-1: all) in the session's own tab: switches the core's displays and makes it the
// current one; with recordSelection also records it as the user's choice and cancels a pending
// restore.
void openMonitorInTheSameTab(int display, FFI& ffi, bool recordSelection = true,
                             bool updateCursorPos = true);

}  // namespace orvanta
