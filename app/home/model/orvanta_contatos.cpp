/*
 * Keeps the contact set in memory, writes each change to local options and passes it on to the
 * account service. Two lists carry the state: contatos_ holds the contacts, removed_ the removals
 * still to be confirmed, and alternarContato moves an ID from one to the other. Cloud work is
 * queued as jobs that drain awaits one by one; each job first asks for a token and ends quietly
 * without one. Call carregarContatos before sincronizarContatosNuvem, because the merge works on
 * the lists in memory and stores the result over the saved set.
 */
#include "home/model/orvanta_contatos.h"

#include "account/model/orvanta_auth_service.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

const QString kContactsKey = QStringLiteral("orvanta_contatos");
const QString kRemovedKey = QStringLiteral("orvanta_contatos_removidos");

// Strict on the type: a missing "ok", a number or the text "true" counts as failure, although
// QVariant could convert some of these to a bool.
bool replyOk(const QVariantMap& reply) {
  const QVariant ok = reply.value(QStringLiteral("ok"));
  return ok.typeId() == QMetaType::Bool && ok.toBool();
}

// Outside the coroutines: g++ 12 cannot build a text literal in a coroutine's handler.
void logCloudFailure(const char* what, const std::exception& e) {
  debugPrint(QStringLiteral("Orvanta contatos: ") + QString::fromLatin1(what) +
             QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

}  // namespace

OrvantaContacts::OrvantaContacts(WindowContext& context, OrvantaAuthService& service,
                                 QObject* parent)
    : QObject(parent), context_(&context), service_(&service) {}

QString OrvantaContacts::chaveFotoPeer(const QString& id) {
  return QStringLiteral("orvanta_peer_photo_") + id;
}

QString OrvantaContacts::displayName(const RecentPeer& peer) {
  if (!peer.alias.isEmpty()) return peer.alias;
  if (!peer.hostname.isEmpty()) return peer.hostname;
  return peer.id;
}

// For example, " 12, ,34,12" gives 12 and 34.
QStringList OrvantaContacts::parseIds(const QString& stored) {
  QStringList ids;
  for (const QString& part : stored.split(QLatin1Char(','))) {
    const QString id = part.trimmed();
    if (!id.isEmpty() && !ids.contains(id)) ids << id;
  }
  return ids;
}

// No context, no bridge and a failed read all give an empty string, just as an option without a
// value does.
QString OrvantaContacts::option(const QString& key) const {
  if (!context_ || !context_->platformFFI().hasFfiBind()) return {};
  try {
    return readOption(*context_, RuntimeOption{OptionStore::LocalUi, key});
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Orvanta contatos: leitura de ") + key + QStringLiteral(": ") +
               QString::fromUtf8(e.what()));
    return {};
  }
}

// The write is started but not awaited, so callers update their own members rather than read the
// option back.
void OrvantaContacts::setOption(const QString& key, const QString& value) {
  if (!context_ || !context_->platformFFI().hasFfiBind()) return;
  spawn(writeOption(*context_, RuntimeOption{OptionStore::LocalUi, key}, value),
        QStringLiteral("set_local_ui_option"));
}

void OrvantaContacts::carregarContatos() {
  contatos_ = parseIds(option(kContactsKey));
  removed_ = parseIds(option(kRemovedKey));
  emit changed();
}

void OrvantaContacts::salvarContatos() {
  setOption(kContactsKey, contatos_.join(QLatin1Char(',')));
}

void OrvantaContacts::saveRemoved() {
  setOption(kRemovedKey, removed_.join(QLatin1Char(',')));
}

void OrvantaContacts::alternarContato(const RecentPeer& peer) {
  const QString id = peer.id;
  // Read before the lists change, since it also picks the cloud call at the end.
  const bool era = ehContato(id);
  if (era) {
    contatos_.removeAll(id);
    if (!removed_.contains(id)) removed_ << id;
  } else {
    contatos_ << id;
    // Otherwise the next syncAll would send the removal of a contact that was just added.
    removed_.removeAll(id);
  }
  salvarContatos();
  saveRemoved();
  emit changed();
  if (era) {
    enqueue([this, id]() -> QCoro::Task<void> { return sendRemoval(id); });
  } else {
    // Computed now because peer is only a reference, and the job may run after this call has
    // returned.
    const QString name = displayName(peer);
    enqueue([this, id, name]() -> QCoro::Task<void> { return sendContact(id, name); });
  }
}

void OrvantaContacts::sincronizarContatosNuvem() {
  enqueue([this]() -> QCoro::Task<void> { return syncAll(); });
}

void OrvantaContacts::registrarEsteComputador(QString hostName) {
  enqueue([this, hostName]() -> QCoro::Task<void> {
    // The inner coroutine captures nothing and takes its values as parameters, which are copied
    // into its frame; captures would live in the lambda object, which is gone once the first
    // suspension returns to the caller.
    return [](Tied<OrvantaContacts> self, QString host) -> TiedTask<void> {
      if (!self->service_ || !self->context_) co_return;
      try {
        const std::optional<QString> token = co_await self->service_->getToken();
        if (!token || token->isEmpty()) co_return;
        if (!self->context_->platformFFI().hasFfiBind()) co_return;
        const QString id = (co_await core(*self->context_).mainGetMyId()).trimmed();
        if (id.isEmpty()) co_return;
        co_await self->service_->registrarDispositivo(id, host);
      } catch (const OwnerGone&) {
        // Passed on instead of logged: the owner's end is not a cloud failure.
        throw;
      } catch (const std::exception& e) {
        logCloudFailure("registro do dispositivo", e);
      }
    }(this, hostName);
  });
}

// One drain serves the whole queue. It clears draining_ only after finding the queue empty, with
// no suspension in between, so a job added while another runs is picked up by the same loop.
void OrvantaContacts::enqueue(Job job) {
  queue_.push_back(std::move(job));
  if (!draining_) spawn(drain(), QStringLiteral("orvanta contatos"));
}

TiedTask<void> OrvantaContacts::drain() {
  draining_ = true;
  while (!queue_.empty()) {
    // Taken off the queue before it runs, so a job that throws is not repeated.
    Job job = std::move(queue_.front());
    queue_.pop_front();
    try {
      co_await job();
    } catch (const OwnerGone&) {
      throw;
    } catch (const std::exception& e) {
      // A failing read of the secure store ends this call only; the next one runs.
      logCloudFailure("chamada da nuvem", e);
    }
  }
  // Cleared before the signal, so listeners see cloudBusy() false and a job they enqueue starts a
  // new drain.
  draining_ = false;
  emit cloudIdle();
}

// Without a token or a confirming reply the ID stays in removed_, and the next syncAll tries
// again.
TiedTask<void> OrvantaContacts::sendRemoval(QString id) {
  if (!service_) co_return;
  const std::optional<QString> token = co_await service_->getToken();
  if (!token || token->isEmpty()) co_return;
  const QVariantMap reply = co_await service_->removerContatoNuvem(id);
  // Confirmed, and not added again meanwhile: the pending removal is done.
  if (replyOk(reply) && removed_.contains(id) && !contatos_.contains(id)) {
    removed_.removeAll(id);
    saveRemoved();
  }
}

TiedTask<void> OrvantaContacts::sendContact(QString id, QString name) {
  if (!service_) co_return;
  const std::optional<QString> token = co_await service_->getToken();
  if (!token || token->isEmpty()) co_return;
  // Removed again before its turn came: the removal that follows covers it.
  if (!contatos_.contains(id)) co_return;
  // The reply is not looked at; a later syncAll uploads the contact again if it is among the
  // recent peers.
  co_await service_->salvarContatoNuvem(id, name);
}

// Walks a copy of removed_, because sendRemoval takes confirmed IDs out of the list during the
// loop.
TiedTask<void> OrvantaContacts::syncAll() {
  if (!service_) co_return;
  const std::optional<QString> token = co_await service_->getToken();
  if (!token || token->isEmpty()) co_return;
  // The removals the server has not confirmed go first.
  for (const QString& id : QStringList(removed_)) co_await sendRemoval(id);
  const QVariantMap reply = co_await service_->listarContatosNuvem();
  const QVariant list = reply.value(QStringLiteral("contatos"));
  // A failed or malformed listing ends the run here, before the merge and the uploads.
  if (!replyOk(reply) || list.typeId() != QMetaType::QVariantList) co_return;
  bool added = false;
  for (const QVariant& item : list.toList()) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariant raw = item.toMap().value(QStringLiteral("pendrell_id"));
    const QString id = (raw.isNull() ? QString() : raw.toString()).trimmed();
    // A contact removed here stays removed, even while the server still lists it.
    if (id.isEmpty() || contatos_.contains(id) || removed_.contains(id)) continue;
    contatos_ << id;
    added = true;
  }
  if (added) {
    salvarContatos();
    emit changed();
  }
  co_await sendRecentContacts(context_);
}

// Tied to the contacts and to the window whose recent peers they name; nothing without one.
TiedTask<void> OrvantaContacts::sendRecentContacts(Tied<WindowContext> ctx) {
  // Gathered first, so the walk over the recent peers is over before the first suspension.
  QList<QPair<QString, QString>> toSend;
  for (const RecentPeer& p : recentPeers(*ctx))
    if (contatos_.contains(p.id)) toSend.append({p.id, displayName(p)});
  for (const auto& [id, name] : toSend) co_await sendContact(id, name);
}

// An empty result is cached too, so a peer without a photo costs one read.
QString OrvantaContacts::fotoPeer(const QString& id) {
  auto it = fotosCache_.find(id);
  if (it != fotosCache_.end()) return *it;
  const QString path = option(chaveFotoPeer(id));
  fotosCache_.insert(id, path);
  return path;
}

// An empty path is ignored and so cannot clear a photo. The cache is updated here because fotoPeer
// does not read the option again for a cached ID.
void OrvantaContacts::setPeerPhoto(const QString& id, const QString& path) {
  if (path.isEmpty()) return;
  setOption(chaveFotoPeer(id), path);
  fotosCache_.insert(id, path);
  emit changed();
}

}  // namespace orvanta
