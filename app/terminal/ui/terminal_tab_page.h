// The terminal window's tab page: tabs of remote terminals keyed "<peer id>_<terminal id>" and
// labelled "<alias or peer id> #<terminal id>", with the window's keys (new tab, close tab, tab
// switching), its tab menu, its answers to the calls of other windows ("new_terminal",
// "restore_terminal_sessions", "onDestroy", "active_session", "rebuild"), and the decision, as
// tabs close, whether the peer's terminals end or stay for a later reconnect (the session toggle
// "terminal-persistent").
#pragma once

#include <QSet>
#include <optional>

#include "base/tied_task.h"
#include "shell/frame/sub_window_tab_page.h"

class QKeyEvent;
class QMenu;

namespace orvanta {

class TerminalTabPage : public SubWindowTabPage {
  Q_OBJECT
 public:
  TerminalTabPage(WindowContext& context, QVariantMap params, QWidget* parent = nullptr);
  ~TerminalTabPage() override;

  struct TabKey {
    QString peerId;
    int terminalId = 0;
  };
  static QString makeTabKey(const QString& peerId, int terminalId);
  // The key split at its last "_"; nothing (with a debug line) for a key that is not one.
  static std::optional<TabKey> parseTabKey(const QString& key);
  // "<alias or peer id> #<terminal id>".
  static QString tabLabel(WindowContext& context, const QString& peerId, int terminalId);

  int nextTerminalId() const { return nextTerminalId_; }
  bool closingAll() const { return closingAll_; }

  // A terminal for the peer of an existing tab, copying that tab's connection values.
  void addNewTerminal(const QString& peerId, std::optional<int> terminalId = std::nullopt);
  void addNewTerminalForCurrentPeer();
  TiedTask<void> closeTab(QString key);
  TiedTask<void> closeAllTabs();
  // The window's close button: whether the window may close.
  TiedTask<std::optional<bool>> handleWindowCloseButton();
  TiedTask<void> restoreSessions(QString arguments);
  // The window's keys; true when the key was taken.
  bool handleKey(const QKeyEvent& event);
  // The tab menu of a tab (none for an invalid key).
  QMenu* tabMenu(const QString& key);

 protected:
  void addSessionTab(const QVariantMap& params) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Takes the id of a new tab: the given one or the counter's next; the counter passes it.
  int takeTerminalId(std::optional<int> given);
  void addTerminalTab(const QString& peerId, int terminalId, const QVariantMap& connection);
  TiedTask<void> closeTerminalSessionIfNeeded(QString key, std::optional<int> peerTabCount,
                                              bool persistAll);
  TiedTask<void> closeWindowFromConnection();
  TiedTask<bool> activate(QString peerId);
  TiedTask<void> newTerminal(QVariantMap params);
  int tabsOfPeer(const QString& peerId) const;

  int nextTerminalId_ = 1;
  QSet<QString> closingTabs_;
  bool closingAll_ = false;
};

// A new, unstarted terminal tab page for the window's start parameters.
SubWindowTabPage* makeTerminalTabPage(WindowContext& context, QVariantMap params);

}  // namespace orvanta
