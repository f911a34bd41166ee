/*
 * Fetches an address book from the account server and sends back what recent sessions changed in
 * it. BaseAb::pullAb guards and frames a pull, while a concrete book does the fetching in its own
 * pullAbImpl; for an Ab that means the peers first, then the tags. syncFromRecent goes the other
 * way: it compares the book's peer records with recent ones and puts one update per changed peer.
 * The peer records are shared objects, so an edit is seen by every holder of the list. The model
 * or window may be gone after a wait, which is why pointers to them are fetched anew.
 */
#include "account/model/ab_books.h"

#include <QHash>

#include "account/model/ab_model.h"
#include "account/model/user_model.h"
#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi.h"

namespace orvanta {

namespace {}  // namespace

// Base.

AbModel* BaseAb::model() const {
  return model_.data();
}

BaseAb::BaseAb(AbModel& model)
    : QObject(&model), peers_(std::make_shared<PeerVector>()), model_(&model) {}

WindowContext* BaseAb::context() const {
  return model_ ? model_->windowContextOf() : nullptr;
}

// A null list is swapped for an empty one, which keeps peers_ non-null for the code that
// dereferences it unchecked.
void BaseAb::setPeers(SharedPeers list) {
  peers_ = list ? std::move(list) : std::make_shared<PeerVector>();
  emit peersChanged();
}

bool BaseAb::isPersonal() const {
  const QString n = name();
  return n == QLatin1String(kPersonalAbName) || n == QLatin1String(kLegacyAbName);
}

// Tied to the book: it may go (a reset, a list pull) while its fetch runs.
TiedTask<void> BaseAb::pullAb(bool quiet) {
  // A second caller returns at once and does not wait for the running pull, so a finished pullAb
  // does not by itself mean that the book is initialised.
  if (pulling_) co_return;
  pulling_ = true;
  if (!quiet) {
    abLoading.setValue(true);
    pullError.setValue(QString());
  }
  // Withdrawn for the length of the pull, which keeps AbModel::onTick from syncing against a
  // half-fetched book.
  initialized_ = false;
  debugPrint(QStringLiteral("pull ab \"%1\"").arg(name()));
  bool initialized = false;
  try {
    initialized = co_await pullAbImpl(quiet);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Error occurred while pulling address book: ") +
               redactedErrorText(e));
    initialized = false;
  }
  initialized_ = initialized;
  abLoading.setValue(false);
  pulling_ = false;
}

void BaseAb::pullFailed(const QString& error, bool quiet, std::optional<int> statusCode) {
  WindowContext* ctx = context();
  if (ctx == nullptr) return;
  if (!quiet)
    pullError.setValue(translate(*ctx, QStringLiteral("pull_ab_failed_tip")) +
                       QStringLiteral(": ") + translate(*ctx, error));
  // The test reads pullError itself, so a quiet pull with a 401 resets the user if an earlier
  // error is still shown and otherwise passes silently. A failure without a status leaves
  // statusCode empty, which never equals 401.
  if (!pullError.value().isEmpty() && statusCode == 401) {
    if (FFI* global = ctx->globalFFI())
      spawn(global->model<UserModel>().reset(true), QStringLiteral("reset user"));
  }
}

// Personal and shared books.

Ab::Ab(AbModel& model, AbProfile profile, bool personal)
    : BaseAb(model), profile_(std::move(profile)), personal_(personal) {}

QString Ab::name() const {
  return personal_ ? QString::fromLatin1(kPersonalAbName) : profile_.name;
}

// The tags are asked for even when the peers failed, and whatever either request gathered replaces
// the old content; the result is true when both went through.
TiedTask<bool> Ab::pullImpl(bool quiet) {
  auto list = std::make_shared<PeerVector>();
  const bool peersOk = co_await fetchPeers(context(), list, quiet);
  // What arrived before a failure counts.
  setPeers(list);
  auto tagList = std::make_shared<QList<AbTag>>();
  const bool tagsOk = co_await fetchTags(context(), tagList, quiet);
  QStringList names;
  AbJson colours = AbJson::object();
  for (const AbTag& tag : *tagList) {
    names << tag.name;
    colours[std8(tag.name)] = tag.color;
  }
  // tags goes first: AbModel::watchCurrent listens to tagColors, so by the time currentChanged
  // goes out both values are new.
  tags.setValue(names);
  tagColors.setValue(colours);
  co_return peersOk&& tagsOk;
}

QCoro::Task<void> Ab::syncFromRecent(PeerVector recentPeers) {
  return syncImpl(context(), std::move(recentPeers));
}

// The book's requests are tied to the book and to its window, which may go first.
TiedTask<bool> Ab::fetchPeers(Tied<WindowContext> ctx, SharedPeers list, bool quiet) {
  // Shared with fetchPaged, so that the catch below can pass on a status stored there before the
  // throw.
  auto status = std::make_shared<std::optional<int>>();
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    PagedFetch fetch;
    fetch.method = HttpMethod::post;
    fetch.base = base;
    fetch.path = QStringLiteral("/api/ab/peers");
    fetch.query = {{QStringLiteral("ab"), profile_.guid}};
    fetch.headers = abRequestHeaders(*ctx);
    setEmptyBody(fetch.headers);
    // Maps a peer's id to its place in list. A repeated id overwrites the earlier record where it
    // stands: A, B, A gives two peers, the second A at place 0 and B at 1. The places are right
    // only because pullImpl hands in an empty list.
    auto index = std::make_shared<QHash<QString, size_t>>();
    fetch.onItem = [list, index](const AbJson& item) {
      auto peer = std::make_shared<Peer>(Peer::fromJson(item));
      auto it = index->constFind(peer->id);
      if (it != index->constEnd()) {
        (*list)[*it] = std::move(peer);
      } else {
        index->insert(peer->id, list->size());
        list->push_back(std::move(peer));
      }
    };
    co_await fetchPaged(ctx.get(), std::move(fetch), status);
    co_return true;
  } catch (const std::exception& e) {
    pullFailed(redactedErrorText(e), quiet, *status);
  }
  co_return false;
}

TiedTask<bool> Ab::fetchTags(Tied<WindowContext> ctx, std::shared_ptr<QList<AbTag>> list,
                             bool quiet) {
  std::optional<int> status;
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    HttpHeaders headers = abRequestHeaders(*ctx);
    setEmptyBody(headers);
    const HttpResponse reply = co_await http_service::post(
        *ctx, accountApiUrl(base, QStringLiteral("/api/ab/tags/") + profile_.guid), headers);
    // Kept before decoding, so that a 401 whose body cannot be decoded still reaches pullFailed
    // with its status.
    status = reply.statusCode;
    const AbJson items = jsonDecodeRespList(decode_http_response(reply), reply.statusCode);
    if (reply.statusCode != 200)
      throw AbRequestError(QStringLiteral("HTTP %1").arg(reply.statusCode));
    for (const AbJson& item : items) {
      AbTag tag = AbTag::fromJson(item);
      auto same = std::find_if(list->begin(), list->end(),
                               [&tag](const AbTag& t) { return t.name == tag.name; });
      if (same != list->end()) {
        *same = std::move(tag);
      } else {
        list->append(std::move(tag));
      }
    }
    co_return true;
  } catch (const std::exception& e) {
    pullFailed(redactedErrorText(e), quiet, status);
  }
  co_return false;
}

TiedTask<void> Ab::syncImpl(Tied<WindowContext> ctx, PeerVector recentPeers) {
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    const QUrl url = accountApiUrl(base, QStringLiteral("/api/ab/peer/update/") + profile_.guid);
    const HttpHeaders headers = abRequestHeaders(*ctx);
    // Built once so that each book peer finds its recent record by id; of several recent records
    // with one id the first wins.
    QHash<QString, PeerRef> recentById;
    for (const PeerRef& recent : recentPeers)
      if (!recentById.contains(recent->id)) recentById.insert(recent->id, recent);
    auto hashChanged = std::make_shared<bool>(false);
    bool updated = false;
    // The book's list as it is now; a pull meanwhile replaces the list, not these records.
    const PeerVector bookPeers = *peers_;
    for (const PeerRef& bookPeer : bookPeers) {
      const PeerRef recent = recentById.value(bookPeer->id);
      if (!recent) continue;
      const SyncOutcome outcome =
          co_await trySyncOnePeer(bookPeer, recent, url, headers, hashChanged);
      if (outcome == SyncOutcome::updated) updated = true;
    }
    AbModel* m = model();
    if (m == nullptr) co_return;
    // The records were edited in place, which emits nothing, so listeners are told here, once for
    // the whole round and just when this book is the current one.
    if (updated && m->currentName.value() == profile_.name) notifyPeers();
    if (*hashChanged) m->saveCache();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("syncFromRecent err: ") + redactedErrorText(e));
  }
}

TiedTask<Ab::SyncOutcome> Ab::trySyncOnePeer(PeerRef bookPeer, PeerRef recentPeer, QUrl url,
                                             HttpHeaders headers,
                                             std::shared_ptr<bool> hashChanged) {
  struct Change {
    const char* key;
    QString Peer::*field;
    QString old;
  };
  QList<Change> changes;
  // Writes the recent value into the book's record at once and notes the old one. With hostname
  // "pc1" in the book and "pc2" in the recent peer, the record becomes "pc2" and the old value
  // kept is "pc1". An empty recent value is ignored, so it cannot wipe what the book knows.
  auto take = [&](const char* key, QString Peer::*field) {
    const QString& next = (*recentPeer).*field;
    if (next.isEmpty() || next == (*bookPeer).*field) return;
    changes.append({key, field, (*bookPeer).*field});
    (*bookPeer).*field = next;
  };
  if (bookPeer->sameServer != true) {
    take("username", &Peer::username);
    take("hostname", &Peer::hostname);
    take("platform", &Peer::platform);
  }
  if (personal_) take("hash", &Peer::hash);
  if (changes.isEmpty()) co_return SyncOutcome::unchanged;
  AbJson body = AbJson::object();
  bool changesHash = false;
  for (const Change& c : changes) {
    body[c.key] = std8((*bookPeer).*(c.field));
    changesHash = changesHash || QLatin1String(c.key) == QLatin1String("hash");
  }
  body["id"] = std8(bookPeer->id);
  // Both a thrown error and one reported by the server end up in this text; empty means that the
  // update was accepted.
  QString error;
  try {
    WindowContext* ctx = context();
    if (ctx == nullptr) co_return SyncOutcome::failed;
    const HttpResponse reply =
        co_await http_service::put(*ctx, url, headers, QString::fromStdString(body.dump()));
    error = jsonDecodeActionResp(reply);
  } catch (const std::exception& e) {
    error = redactedErrorText(e);
  }
  if (error.isEmpty()) {
    if (changesHash) *hashChanged = true;
    co_return SyncOutcome::updated;
  }
  debugPrint(QStringLiteral("syncOnePeer errMsg: ") + error);
  // The server did not take the change: the book shows what the server holds, and the peer is
  // tried again at the next sync.
  for (const Change& c : changes) (*bookPeer).*(c.field) = c.old;
  if (AbModel* m = model()) m->markSyncRetry(bookPeer->id);
  co_return SyncOutcome::failed;
}

// False for a shared book. For the personal book a peer that is not in it is answered with true
// and no request. The local record keeps its old hash: AbModel::changePersonalHashPassword pulls
// the book afterwards to bring in the new one.
TiedTask<bool> Ab::changeHashImpl(QString id, QString hash) {
  if (!personal_) co_return false;
  const bool held =
      std::any_of(peers_->begin(), peers_->end(), [&id](const PeerRef& p) { return p->id == id; });
  if (!held) co_return true;
  AbJson fields = AbJson::object();
  fields["id"] = std8(id);
  fields["hash"] = std8(hash);
  co_return co_await setPassword(context(), std::move(fields));
}

TiedTask<bool> Ab::setPassword(Tied<WindowContext> ctx, AbJson fields) {
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    const HttpResponse reply = co_await http_service::put(
        *ctx, accountApiUrl(base, QStringLiteral("/api/ab/peer/update/") + profile_.guid),
        abRequestHeaders(*ctx), QString::fromStdString(fields.dump()));
    const QString error = jsonDecodeActionResp(reply);
    if (error.isEmpty()) co_return true;
    ctx->ui().showToast(error, kToastDefaultAlignment, ToastOptions{.error = true});
    co_return false;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("changeSharedPassword err: ") + redactedErrorText(e));
  }
  co_return false;
}

// Placeholder.

QCoro::Task<bool> DummyAb::pullAbImpl(bool) {
  // False keeps initialized() false after a pull, so no sync is started for the placeholder.
  co_return false;
}

QCoro::Task<void> DummyAb::syncFromRecent(PeerVector) {
  co_return;
}

QCoro::Task<bool> DummyAb::changePersonalHashPassword(QString, QString) {
  co_return false;
}

}  // namespace orvanta
