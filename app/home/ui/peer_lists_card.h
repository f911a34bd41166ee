// The start page's card of known computers: the recent, favourite and local-network peer lists
// of the window's global session object, the address books and the device groups of the
// signed-in account, one tab each in the order and visibility of the peer tab model, with each
// peer's online state and a connect button; and the account line (the logged-in user, or the
// button that opens the login dialog). The address-book tab chooses the book and shows its tags
// (a tag filters the rows); the group tab filters by user or device group.
#pragma once

#include <QFrame>
#include <QPointer>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace orvanta {

class Peers;
struct Peer;
class WindowContext;

class PeerListsCard : public QFrame {
  Q_OBJECT
 public:
  explicit PeerListsCard(WindowContext& context, QWidget* parent = nullptr);

  // The tab shown: 0 recent, 1 favourites, 2 local network, 3 address book, 4 groups.
  int currentTab() const { return tab_; }
  void selectTab(int tab);
  // The rows shown, as "<name> (<id>)" with " online" after online peers.
  QStringList shownRows() const;
  // The address-book tag that filters the rows (empty: none).
  void setTagFilter(const QString& tag);

  // At most this many rows are built; a line tells how many more the list holds.
  static constexpr int kMaxRows = 100;

 private:
  Peers* listOf(int tab) const;
  void rebuildRows();
  // An online report changed only flags: the rows shown take them in place (at most kMaxRows
  // rows, one pass over the list) instead of being built again.
  void updateOnlineDots(const Peers& list);
  void rebuildFilters();
  void updateAccount();
  bool rowShown(const Peer& peer) const;
  // Asks the core for the online state of a reloaded list's peers.
  void queryOnlines(Peers* list);

  QPointer<WindowContext> context_;
  int tab_ = 0;
  QString tagFilter_;
  QList<QPair<int, QPushButton*>> tabButtons_;
  QWidget* filters_ = nullptr;
  QHBoxLayout* filterRow_ = nullptr;
  QLabel* status_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QLabel* account_ = nullptr;
  QPushButton* login_ = nullptr;
  bool rebuildQueued_ = false;
};

}  // namespace orvanta
