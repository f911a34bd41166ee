/*
 * Keeps an address book (tags, peers, tag colours) in step with the account server, which holds it
 * as one JSON text under /api/ab. A pull decodes that text and replaces the book; a push sends the
 * complete book again. Only one upload runs at a time: a push made meanwhile queues one more round
 * and waits for its result. Recent peers and new password hashes are merged into the book in place
 * and then pushed.
 */
#include "account/model/legacy_ab.h"

#include <QHash>
#include <QSet>

#include "account/model/ab_model.h"
#include "account/model/tag_colors.h"
#include "account/model/user_model.h"
#include "base/debug_print.h"
#include "base/redact.h"
#include "base/time_limit.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "context/window_ui.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

QString boolText(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

bool loggedIn(WindowContext* ctx) {
  FFI* global = ctx ? ctx->globalFFI() : nullptr;
  return global != nullptr && global->model<UserModel>().isLogin();
}

}  // namespace

LegacyAb::LegacyAb(AbModel& model)
    : BaseAb(model), waiters_(std::make_shared<std::vector<std::shared_ptr<SettleSlot>>>()) {
  // Once the book is gone, its waiting callers resume and end there (their tasks are tied to
  // the book, which is no longer there).
  auto waiters = waiters_;
  // QObject emits destroyed when the book's own members are already gone, so the lambda keeps the
  // waiter list alive through its own shared pointer.
  connect(this, &QObject::destroyed, [waiters] {
    auto pending = std::move(*waiters);
    waiters->clear();
    for (auto& slot : pending) slot->settle();
  });
}

LegacyAb::~LegacyAb() = default;

QCoro::Task<bool> LegacyAb::pullAbImpl(bool quiet) {
  return pullImpl(context(), quiet);
}

// The book's requests are tied to the book and to its window, which may go first.
TiedTask<bool> LegacyAb::pullImpl(Tied<WindowContext> ctx, bool quiet) {
  std::optional<int> status;
  // Becomes true only when "data" held readable JSON. A body of null empties the book and an empty
  // body leaves it alone; both return false.
  bool answer = false;
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    HttpHeaders headers = abRequestHeaders(*ctx);
    headers << qMakePair(QStringLiteral("Accept-Encoding"), QStringLiteral("gzip"));
    const HttpResponse reply =
        co_await http_service::get(*ctx, accountApiUrl(base, QStringLiteral("/api/ab")), headers);
    status = reply.statusCode;
    // Judged by the body, whatever the status.
    const QString body = decode_http_response(reply);
    if (body.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
      // The server holds no book.
      tags.setValue({});
      tagColors.setValue(AbJson::object());
      setPeers(std::make_shared<PeerVector>());
    } else if (!body.isEmpty()) {
      const AbJson object = jsonDecodeRespMap(body, reply.statusCode);
      if (hasJsonError(object)) throw AbRequestError(jsonErrorText(object["error"]));
      if (auto data = object.find("data"); data != object.end()) {
        if (!data->is_string()) throw AbRequestError(QStringLiteral("\"data\" is not a text"));
        // The book is JSON inside a JSON string, hence the second parse. A text of null leaves the
        // book as it is but still counts as an answer.
        const AbJson blob = AbJson::parse(data->get<std::string>(), nullptr, false);
        if (blob.is_discarded())
          throw AbRequestError(QStringLiteral("FormatException: \"data\" is no JSON"));
        if (!blob.is_null()) deserialize(blob);
        answer = true;
      }
    }
  } catch (const std::exception& e) {
    if (!quiet)
      pullError.setValue(translate(*ctx, QStringLiteral("pull_ab_failed_tip")) +
                         QStringLiteral(": ") + translate(*ctx, redactedErrorText(e)));
    answer = false;
  }
  // An empty status compares unequal to 401, so a request that got no answer does not reset the
  // user.
  if (!pullError.value().isEmpty() && status == 401) {
    if (FFI* global = ctx->globalFFI())
      spawn(global->model<UserModel>().reset(true), QStringLiteral("reset user"));
  }
  co_return answer;
}

// Missing or wrongly typed sections stay empty, but a peer that is no object throws. As
// deserialize reads the whole blob before it assigns anything, such a failure leaves the current
// book untouched.
LegacyBlob LegacyBlob::read(const AbJson& data) {
  LegacyBlob blob;
  if (!data.is_object()) return blob;
  if (auto t = data.find("tags"); t != data.end() && t->is_array())
    for (const AbJson& tag : *t) blob.tags << jsonErrorText(tag);
  if (auto p = data.find("peers"); p != data.end() && p->is_array()) {
    for (const AbJson& item : *p) {
      if (!item.is_object()) throw AbRequestError(QStringLiteral("a peer is not an object"));
      blob.peers.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
    }
  }
  if (auto c = data.find("tag_colors"); c != data.end() && c->is_string()) {
    // The colours are a JSON text of their own, as serialize writes them. Unreadable text gives no
    // colours, and a colour that is no integer is skipped.
    const AbJson decoded = AbJson::parse(c->get<std::string>(), nullptr, false);
    if (decoded.is_object()) {
      for (const auto& [tag, colour] : decoded.items())
        if (colour.is_number_integer()) blob.tagColors[tag] = colour.get<qint64>();
    }
  }
  return blob;
}

void LegacyAb::deserialize(const AbJson& data) {
  LegacyBlob blob = LegacyBlob::read(data);
  // The pulled peers take their online flag from the peer with the same id in the old list, which
  // must therefore be read before setPeers replaces it.
  QSet<QString> online;
  for (const PeerRef& p : *peers_)
    if (p->online) online.insert(p->id);
  for (const PeerRef& p : blob.peers) p->online = online.contains(p->id);
  tags.setValue(blob.tags);
  tagColors.setValue(blob.tagColors);
  setPeers(std::make_shared<PeerVector>(std::move(blob.peers)));
  giveMissingColours();
}

// Existing colours stay, and each newly chosen one joins the used list before the next tag's turn,
// so str2color2 sees it. Both tags and tagColors must be up to date before the call.
void LegacyAb::giveMissingColours() {
  AbJson colours = tagColors.value();
  QList<qint64> used;
  for (const auto& [tag, colour] : colours.items())
    if (colour.is_number_integer()) used << colour.get<qint64>();
  for (const QString& tag : tags.value()) {
    const std::string key = tag.toStdString();
    auto it = colours.find(key);
    if (it != colours.end() && !it->is_null()) continue;
    const qint64 colour = str2color2(tag, used);
    colours[key] = colour;
    used << colour;
  }
  tagColors.setValue(colours);
}

AbJson LegacyAb::serialize() {
  giveMissingColours();
  AbJson tagList = AbJson::array();
  for (const QString& tag : tags.value()) tagList.push_back(tag.toStdString());
  AbJson peerList = AbJson::array();
  for (const PeerRef& p : *peers_) peerList.push_back(p->toCustomJson(true));
  AbJson blob = AbJson::object();
  blob["tags"] = tagList;
  blob["peers"] = peerList;
  blob["tag_colors"] = tagColors.value().dump();
  return blob;
}

TiedTask<bool> LegacyAb::pushAb(bool toastIfFail, bool toastIfSucc) {
  debugPrint(QStringLiteral("pushAb: toastIfFail:") + boolText(toastIfFail) +
             QStringLiteral(", toastIfSucc:") + boolText(toastIfSucc));
  if (!loggedIn(context())) co_return false;
  pushError.setValue(QString());
  notifyPeers();
  bool ok = false;
  if (uploading_) {
    // The next upload, which starts once the running one ends, sends this change.
    queued_ = true;
    // The running round may have been serialized before this change, so the caller waits for the
    // next: with round 1 under way, until finishedRounds_ is 2. Woken at the end of round 1, it
    // finds 1 < 2 and waits again in a new slot.
    const int round = startedRounds_ + 1;
    while (finishedRounds_ < round) {
      auto slot = std::make_shared<SettleSlot>();
      waiters_->push_back(slot);
      SettleAwaiter wait{slot.get()};
      co_await wait;
    }
    ok = roundResults_.value(round, false);
  } else {
    uploading_ = true;
    int mine = 0;
    do {
      // Cleared before the upload starts, so a push that arrives while it runs sets it again and
      // brings one more round. Several pushes during one upload share that round.
      queued_ = false;
      const int round = ++startedRounds_;
      // The first caller runs the later rounds too but reports its own: if round 1 succeeds and
      // round 2 fails, it returns true.
      if (mine == 0) mine = round;
      const bool result = co_await uploadOnce(context());
      finishedRounds_ = round;
      roundResults_.insert(round, result);
      while (roundResults_.size() > 8) roundResults_.erase(roundResults_.begin());
      // Taken out first, since a woken caller may add a new slot to waiters_ while this loop runs.
      auto waiting = std::move(*waiters_);
      waiters_->clear();
      for (auto& slot : waiting) slot->settle();
    } while (queued_);
    uploading_ = false;
    ok = roundResults_.value(mine, false);
  }
  WindowContext* ctx = context();
  if (ctx == nullptr) co_return ok;
  if (!ok && toastIfFail)
    ctx->ui().showToast(pushError.value(), kToastDefaultAlignment, ToastOptions{.error = true});
  if (ok && toastIfSucc) ctx->ui().showToast(translate(*ctx, QStringLiteral("Successful")));
  co_return ok;
}

TiedTask<bool> LegacyAb::uploadOnce(Tied<WindowContext> ctx) {
  QString error;
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    // The book as it stands now, changes made while an earlier upload ran included.
    AbJson body = AbJson::object();
    body["data"] = serialize().dump();
    const HttpResponse reply =
        co_await http_service::post(*ctx, accountApiUrl(base, QStringLiteral("/api/ab")),
                                    abRequestHeaders(*ctx), QString::fromStdString(body.dump()));
    const QString text = decode_http_response(reply);
    // Any other body is decoded and searched for an error before the status is judged, so the
    // server's own message is preferred to the bare HTTP code.
    const bool plainSuccess =
        reply.statusCode == 200 &&
        (text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0);
    if (!plainSuccess) {
      const AbJson object = jsonDecodeRespMap(text, reply.statusCode);
      if (hasJsonError(object)) throw AbRequestError(jsonErrorText(object["error"]));
      if (reply.statusCode != 200)
        throw AbRequestError(QStringLiteral("HTTP %1").arg(reply.statusCode));
    }
    lastUploadFailed_ = false;
    co_return true;
  } catch (const std::exception& e) {
    error = redactedErrorText(e);
  }
  lastUploadFailed_ = true;
  pushError.setValue(translate(*ctx, QStringLiteral("push_ab_failed_tip")) + QStringLiteral(": ") +
                     translate(*ctx, error));
  co_return false;
}

// Recent values win where they are not empty, except for the alias: a book alias "Office" stays
// when the recent one is "Desk", and only an empty alias is filled.
void LegacyAb::merge(const Peer& recent, Peer& bookPeer) {
  for (QString Peer::*field : {&Peer::hash, &Peer::username, &Peer::hostname, &Peer::platform})
    if (!(recent.*field).isEmpty()) bookPeer.*field = recent.*field;
  if (bookPeer.alias.isEmpty()) bookPeer.alias = recent.alias;
}

// Compares just the five fields merge can change, so a difference elsewhere does not cause an
// upload.
bool LegacyAb::peerSyncEqual(const Peer& a, const Peer& b) {
  return a.hash == b.hash && a.username == b.username && a.platform == b.platform &&
         a.hostname == b.hostname && a.alias == b.alias;
}

TiedTask<void> LegacyAb::syncImpl(PeerVector recentPeers) {
  // A book whose last upload failed is sent again with the next sync, changed or not.
  bool changed = lastUploadFailed_;
  QHash<QString, PeerRef> byId;
  for (const PeerRef& p : *peers_)
    if (!byId.contains(p->id)) byId.insert(p->id, p);
  for (const PeerRef& recent : recentPeers) {
    const PeerRef bookPeer = byId.value(recent->id);
    if (!bookPeer) {
      peers_->push_back(recent);
      // Entered at once, so that a second recent peer with the same id is merged instead of added
      // twice.
      byId.insert(recent->id, recent);
      notifyPeers();
      changed = true;
      continue;
    }
    // merge writes into the book's own object, so the comparison needs a copy of the earlier
    // state.
    const std::shared_ptr<Peer> before = Peer::copy(*bookPeer);
    merge(*recent, *bookPeer);
    if (!peerSyncEqual(*bookPeer, *before)) changed = true;
  }
  if (!changed) co_return;
  co_await pushAb(false, false);
  if (AbModel* m = model()) m->refreshTab();
}

TiedTask<bool> LegacyAb::changeHashImpl(QString id, QString hash) {
  auto it =
      std::find_if(peers_->begin(), peers_->end(), [&id](const PeerRef& p) { return p->id == id; });
  // An unknown id or an unchanged hash counts as success and sends nothing.
  if (it == peers_->end() || (*it)->hash == hash) co_return true;
  (*it)->hash = hash;
  co_return co_await pushAb(false, false);
}

}  // namespace orvanta
