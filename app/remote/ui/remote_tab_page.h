// The tab page of a remote-desktop window: one tab per peer, each showing its session page. It
// keeps the window's title and the core's current session in step with the selected tab, asks
// the host to close the window once its last tab has gone, shows each tab's connection kind and
// right-click menu, and answers the calls of other windows (new sessions, the active session of
// a peer or display, its peers and sessions, a session handed to another window, its
// coordinates, full screen, rebuild).
#pragma once

#include <QList>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

#include "base/tied_task.h"
#include "context/desktop_multi_window.h"
#include "context/window_kinds.h"
#include "remote/ui/remote_tab_menu.h"
#include "shell/frame/sub_window_tab_page.h"

namespace orvanta {

class SessionPage;

class ConnectionTabPage : public SubWindowTabPage, public MultiWindowListener {
  Q_OBJECT
 public:
  ConnectionTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);

  // How often and how far apart the window asks to be closed after its last tab went.
  static constexpr int kCloseRequests = 20;
  static constexpr std::chrono::milliseconds kCloseInterval{100};

  // Sets the window's shared remote count to the number of tabs; that number.
  int updateRemoteCount();
  // The window's close button: false keeps the window. One tab: the note dialog may cancel;
  // several: the confirmation when "enable-confirm-closing-tabs" is on. All tabs go otherwise.
  TiedTask<std::optional<bool>> handleWindowCloseButton();
  // The rows of the tab's right-click menu; none while its session has no peer description.
  std::optional<QList<TabMenuEntry>> tabMenuEntriesFor(const QString& key);
  // The session page of the tab of key, of this window's kind; null without one.
  SessionPage* sessionPage(const QString& key) const;
  bool closeLoopRunning() const { return closeLoopRunning_; }
  // A close that the window asked for while it had no tab, and that has not reached it yet.
  bool selfClosePending() const { return selfClosePending_; }
  // The close event: notes whether it is the window's own.
  void onWindowClose() override;

  // Whether the user cancelled the close of the peer's tab in the connection-end note dialog
  // (set to that dialog; without it, a close is never cancelled).
  std::function<QCoro::Task<bool>(QString peerId)> tabCloseCancelled;
  // The "Restart remote device" dialog for a tab (set to that dialog; without it the menu
  // offers no restart).
  std::function<void(SessionPage& page)> restartRemoteDevice;

 protected:
  // The camera window answers the same calls with its own new-session method.
  ConnectionTabPage(WindowContext& context, QVariantMap params, WindowType kind,
                    QString newSessionMethod, QString logPrefix, QWidget* parent);

  // The window's first tab: one that cannot be made is logged and left out.
  void addSessionTab(const QVariantMap& params) override;
  // The tab's page runs the tab's session object.
  QWidget* makeSessionPage(const QString& peerId, const QVariantMap& params) override;

 private:
  // What a new tab is made from, checked: raises calls::CallArgumentError for a missing "id" or
  // a value of the wrong kind (a "session_id" that is not a UUID, a "display" that is no
  // integer).
  struct SessionRequest {
    QString peerId;
    std::optional<QUuid> sessionId;
    QVariantMap params;
  };
  SessionRequest checkSessionRequest(const QVariantMap& params) const;
  // Adds (or selects) the tab of a checked request.
  void addCheckedTab(const SessionRequest& request);

  void onSelected(const QString& key);
  void onRemoveId(const QString& key);
  // The tab's own close: the note dialog may cancel it.
  TiedTask<void> closeTab(QString key);
  // Tied to the page and to the window's context, whose clock it sleeps on: the context ends
  // those sleeps as it goes, before the page.
  TiedTask<void> loopCloseWindow(Tied<WindowContext> ctx);
  TiedTask<std::optional<bool>> closeButtonPressed(Tied<WindowContext> ctx);
  TiedTask<bool> activate(QString peerId, std::optional<int> display);
  TiedTask<void> newSession(QVariantMap params);
  QString sessionIdList() const;
  QString cachedSessionData(const QString& peerId, bool close);
  TiedTask<std::optional<QString>> remoteWindowCoords();
  TiedTask<std::optional<QString>> remoteWindowCoordsOf(Tied<SessionPage> page);
  TiedTask<std::optional<QString>> remoteWindowCoordsCall();
  void showTabMenu(const QString& key, QPoint globalPosition);
  QWidget* buildTabLabel(const QString& key, QWidget* icon, QWidget* label);
  // Runs handler and then updates the remote count (all calls but the four early answers).
  template <class Call, class F>
  void onCounted(F handler);

  WindowType kind_;
  // The camera's window (else the remote desktop's).
  bool camera_;
  QString newSessionMethod_;
  QString logPrefix_;
  bool closeLoopRunning_ = false;
  bool selfClosePending_ = false;
  bool ownCloseArrived_ = false;
};

// A new, unstarted remote-desktop tab page for the window's start parameters.
SubWindowTabPage* makeRemoteTabPage(WindowContext& context, QVariantMap params);

}  // namespace orvanta
