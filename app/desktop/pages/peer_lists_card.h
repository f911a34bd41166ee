// The start page's card of known computers: the recent, favourite and local-network peer lists
// of the window's global session object, one tab each in the order and visibility of the peer
// tab model, with each peer's online state and a connect button; and the account line (the
// logged-in user, or the button that opens the login dialog).
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvanta {

class Peers;
class WindowContext;

class PeerListsCard : public QFrame {
  Q_OBJECT
 public:
  explicit PeerListsCard(WindowContext& context, QWidget* parent = nullptr);

  // The tab shown: 0 recent, 1 favourites, 2 local network.
  int currentTab() const { return tab_; }
  void selectTab(int tab);
  // The rows shown, as "<name> (<id>)" with " online" after online peers.
  QStringList shownRows() const;

 private:
  Peers* listOf(int tab) const;
  void rebuildRows();
  void updateAccount();

  QPointer<WindowContext> context_;
  int tab_ = 0;
  QList<QPair<int, QPushButton*>> tabButtons_;
  QVBoxLayout* rows_ = nullptr;
  QLabel* account_ = nullptr;
  QPushButton* login_ = nullptr;
};

}  // namespace orvanta
