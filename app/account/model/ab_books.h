// The address books: the base of every kind (peers, tags with their colours, pull and push
// errors, the guarded pull), the personal or shared book of the account server's
// personal/shared API addressed by its profile's guid, and the empty placeholder shown while no
// book is current. The legacy book is in legacy_ab.h.
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <optional>

#include "account/model/ab_protocol.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/peer_model.h"

namespace orvanta {

class AbModel;
class WindowContext;

class BaseAb : public QObject {
  Q_OBJECT
 public:
  explicit BaseAb(AbModel& model);

  // The book's peers: the very list object that the model's address-book peer list shows.
  const SharedPeers& peers() const { return peers_; }
  // Takes list as the book's peers and tells the listeners.
  void setPeers(SharedPeers list);
  // Tells the listeners of the peers again.
  void notifyPeers() { emit peersChanged(); }

  Observable<QStringList> tags;
  // Tag text to 32-bit ARGB colour, in the order the tags were given.
  Observable<AbJson> tagColors{AbJson::object()};
  Observable<QString> pullError;
  Observable<QString> pushError;
  // A pull that is not quiet runs.
  Observable<bool> abLoading{false};

  bool pulling() const { return pulling_; }
  // The last pull succeeded (a book being pulled is not initialised).
  bool initialized() const { return initialized_; }

  virtual QString name() const = 0;
  // "My address book" or "Legacy address book".
  bool isPersonal() const;

  // The guarded pull: returns at once while a pull of this book runs.
  TiedTask<void> pullAb(bool quiet);
  // Fetches the book; true when it is now initialised.
  virtual QCoro::Task<bool> pullAbImpl(bool quiet) = 0;
  // Brings the book up to date with the peers of recent sessions.
  virtual QCoro::Task<void> syncFromRecent(PeerVector recentPeers) = 0;
  virtual QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) = 0;

 signals:
  void peersChanged();

 protected:
  AbModel* model() const;
  WindowContext* context() const;
  // A failed pull: the error shown (unless quiet), and a logout when the server refused the
  // token (status 401) while an error is shown.
  void pullFailed(const QString& error, bool quiet, std::optional<int> statusCode);

  SharedPeers peers_;

 private:
  QPointer<AbModel> model_;
  bool pulling_ = false;
  bool initialized_ = false;
};

// A book of the personal/shared API.
class Ab : public BaseAb {
  Q_OBJECT
 public:
  Ab(AbModel& model, AbProfile profile, bool personal);

  const AbProfile& profile() const { return profile_; }
  bool personal() const { return personal_; }
  // "My address book" for the personal book, else the profile's name.
  QString name() const override;
  void setSharedProfile(AbProfile profile) { profile_ = std::move(profile); }

  QCoro::Task<bool> pullAbImpl(bool quiet) override { return pullImpl(quiet); }
  QCoro::Task<void> syncFromRecent(PeerVector recentPeers) override;
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override {
    return changeHashImpl(std::move(id), std::move(hash));
  }

 private:
  enum class SyncOutcome { unchanged, updated, failed };

  TiedTask<bool> pullImpl(bool quiet);
  TiedTask<bool> fetchPeers(Tied<WindowContext> ctx, SharedPeers list, bool quiet);
  TiedTask<bool> fetchTags(Tied<WindowContext> ctx, std::shared_ptr<QList<AbTag>> list, bool quiet);
  TiedTask<void> syncImpl(Tied<WindowContext> ctx, PeerVector recentPeers);
  // Sends the fields of the book peer that the recent peer changes, in one update. A failed
  // update puts the book peer's old values back and marks the peer for the next sync, so that
  // the change is sent again rather than lost.
  TiedTask<SyncOutcome> trySyncOnePeer(PeerRef bookPeer, PeerRef recentPeer, QUrl url,
                                       HttpHeaders headers, std::shared_ptr<bool> hashChanged);
  TiedTask<bool> changeHashImpl(QString id, QString hash);
  TiedTask<bool> setPassword(Tied<WindowContext> ctx, AbJson fields);

  AbProfile profile_;
  bool personal_;
};

// The placeholder: never initialised, holds nothing.
class DummyAb : public BaseAb {
  Q_OBJECT
 public:
  using BaseAb::BaseAb;
  QString name() const override { return QString::fromLatin1(kDummyAbName); }
  QCoro::Task<bool> pullAbImpl(bool quiet) override;
  QCoro::Task<void> syncFromRecent(PeerVector recentPeers) override;
  QCoro::Task<bool> changePersonalHashPassword(QString id, QString hash) override;
};

}  // namespace orvanta
