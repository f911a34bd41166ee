// The signed-in user's address books on the account server: the personal book and the shared
// books whose profiles the server lists, or the one legacy book of a server without that API.
// It pulls the list of books and the books, keeps one book current, feeds the address-book peer
// list, keeps a copy of the books in the core's cache, brings the current book up to date with
// the peers of recent sessions, and stores a peer's password hash in the personal book.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "account/model/ab_books.h"
#include "base/clock.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class Peers;

enum class ForcePullAb {
  // The list of books, then the current book.
  listAndCurrent,
  // The current book again, even when it is initialised.
  current,
};
QString forcePullAbName(std::optional<ForcePullAb> force);

class AbModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<AbModel>()).
  static const int sessionSlot;
  explicit AbModel(FFI& parent);
  ~AbModel() override;

  // The books by name, in the order they were added.
  const QList<BaseAb*>& addressBooks() const { return books_; }
  BaseAb* book(const QString& name) const;
  QStringList bookNames() const;

  Observable<QString> currentName;
  Observable<QString> abListPullError;
  Observable<bool> legacyMode{false};

  // The book under currentName, else the placeholder.
  BaseAb& current() const;
  const SharedPeers& currentAbPeers() const { return current().peers(); }
  bool currentAbLoading() const { return current().abLoading.value(); }
  const std::optional<QString>& personalAbGuid() const { return personalAbGuid_; }
  bool listInitialized() const { return listInitialized_; }
  bool pulledOnce() const { return pulledOnce_; }
  int maxPeerOneAb() const { return maxPeerOneAb_; }
  // The address-book peer list ("address book peer"): the current book's peers.
  Peers& peersModel() const { return *peersModel_; }

  // The guarded pull: nothing with the address book disabled, nobody logged in, a network error
  // of the user model, a pull running, or (without force) after a completed pull.
  TiedTask<void> pullAb(std::optional<ForcePullAb> force = std::nullopt);
  // Forgets the books and the stored cache, and shows the emptied list.
  TiedTask<void> reset();
  // Restores the cached books of the same account once.
  TiedTask<void> loadCache();
  TiedTask<void> setCurrentName(QString name);
  // Selects the book named by the UI option "current-ab-name" when there is one.
  void trySetCurrentToLast();
  TiedTask<bool> changePersonalHashPassword(QString id, QString hash);

  // For the books.
  // Hands {"name": "load_address_book_peers"} to the window's handlers, not awaited.
  void refreshTab();
  // Writes the cache, not awaited.
  void saveCache();
  // A peer whose update failed is synced again at the next sync.
  void markSyncRetry(const QString& id) { syncRetryIds_.insert(id); }
  const QSet<QString>& syncRetryIds() const { return syncRetryIds_; }
  // A book as the cache keeps it.
  struct CachedBook;

  // The sync with recent sessions (run by the timer in the main window).
  TiedTask<void> syncFromRecent();

 signals:
  // A book was added or removed.
  void addressBooksChanged();
  // The current book changed or its peers, tags or loading state did.
  void currentChanged();

 private:
  TiedTask<void> pullAbInner(std::optional<ForcePullAb> force, bool quiet);
  // Posts an empty body to path on the account server: the reply's object (null for a 404, when
  // the server lacks that API), or nothing when the window went meanwhile. An error reply raises
  // AbRequestError; status holds the reply's status once there is one.
  TiedTask<std::optional<AbJson>> postAbApi(Tied<WindowContext> ctx, QString path,
                                            std::shared_ptr<std::optional<int>> status);
  TiedTask<bool> getPersonalAbGuid(bool quiet);
  TiedTask<bool> getAbSettings(bool quiet);
  TiedTask<bool> getSharedAbProfiles(Tied<WindowContext> ctx,
                                     std::shared_ptr<QList<AbProfile>> profiles, bool quiet);
  void setListPullError(const QString& error, bool quiet, std::optional<int> statusCode);
  void deserializeCache(const AbJson& data);
  // Makes the cache's text off the window's thread and hands it to the core.
  TiedTask<void> writeCache(std::vector<CachedBook> books, QString token);
  TiedTask<void> syncFromRecentWithoutLock();
  TiedTask<PeerVector> getRecentPeers(Tied<WindowContext> ctx);
  bool shouldSyncAb() const;
  bool currentSyncable() const;
  void onTick();

  void addBook(BaseAb* book);
  void removeBook(BaseAb* book);
  void clearBooks();
  void watchCurrent();

  QList<BaseAb*> books_;
  DummyAb* dummyAb_ = nullptr;
  QMetaObject::Connection currentPeers_, currentLoading_, currentTags_;
  std::optional<QString> personalAbGuid_;
  bool syncAllFromRecent_ = true;
  bool syncFromRecentLock_ = false;
  int timerCounter_ = 0;
  bool cacheLoaded_ = false;
  bool pulledOnce_ = false;
  bool listInitialized_ = false;
  int maxPeerOneAb_ = 0;
  bool abPulling_ = false;
  int resets_ = 0;
  quint64 cacheSaves_ = 0;
  QSet<QString> syncRetryIds_;
  std::unique_ptr<Peers> peersModel_;
  ClockTimer timer_;
};

}  // namespace orvanta
