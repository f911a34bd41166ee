// The edition home's contacts: a personal set of peer IDs among the computers recently connected
// to, kept in the UI-side local option "orvanta_contatos" (IDs joined by ","), a photo path per
// peer ("orvanta_peer_photo_" + ID), and the mirror of the set in the edition account when the
// user is signed in there.
//
// The local set is always changed and stored first; the cloud only receives copies. Cloud calls
// run one at a time, in the order they were asked for, so a quick add-remove-add of one contact
// reaches the server in that order. A contact removed while signed out, or whose removal the
// server did not confirm, is kept as a pending removal ("orvanta_contatos_removidos") until the
// server confirms it: the next merge neither brings it back nor forgets to remove it.
// Photos stay on this computer: their local paths are never sent to the server.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

#include "base/tied_task.h"
#include "home/model/recent_peers_model.h"

namespace orvanta {

class OrvantaAuthService;
class WindowContext;

class OrvantaContacts : public QObject {
  Q_OBJECT
 public:
  OrvantaContacts(WindowContext& context, OrvantaAuthService& service, QObject* parent = nullptr);

  static QString chaveFotoPeer(const QString& id);
  // The alias when not empty, else the host name when not empty, else the ID.
  static QString displayName(const RecentPeer& peer);
  // The stored value cleaned: parts trimmed, empty parts dropped, each ID once at its first place.
  static QStringList parseIds(const QString& stored);

  const QStringList& contatos() const { return contatos_; }
  const QStringList& pendingRemovals() const { return removed_; }
  bool ehContato(const QString& id) const { return contatos_.contains(id); }

  // Reloads the set (and the pending removals) from the local options.
  void carregarContatos();
  // Adds the peer at the end, or removes it; stores the set at once and then asks the cloud.
  void alternarContato(const RecentPeer& peer);
  // Start-up: the pending removals are sent, the cloud's IDs merged, the contacts among the
  // recent peers uploaded. Queued behind the cloud calls already asked for.
  void sincronizarContatosNuvem();
  // Start-up: this computer (own ID, host name) registered with the account.
  void registrarEsteComputador(QString hostName);

  // The photo path of a peer ("" for none), read once from its option.
  QString fotoPeer(const QString& id);
  void setPeerPhoto(const QString& id, const QString& path);

  // Whether cloud calls are queued or running.
  bool cloudBusy() const { return draining_ || !queue_.empty(); }

 signals:
  void changed();
  void cloudIdle();

 private:
  using Job = std::function<QCoro::Task<void>()>;
  void enqueue(Job job);
  TiedTask<void> drain();
  TiedTask<void> sendRemoval(QString id);
  TiedTask<void> sendContact(QString id, QString name);
  TiedTask<void> syncAll();
  TiedTask<void> sendRecentContacts(Tied<WindowContext> ctx);
  void salvarContatos();
  void saveRemoved();
  void setOption(const QString& key, const QString& value);
  QString option(const QString& key) const;

  QPointer<WindowContext> context_;
  QPointer<OrvantaAuthService> service_;
  QStringList contatos_;
  QStringList removed_;
  QHash<QString, QString> fotosCache_;
  std::deque<Job> queue_;
  bool draining_ = false;
};

}  // namespace orvanta
