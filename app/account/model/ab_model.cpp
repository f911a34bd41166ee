/*
 * Keeps the signed-in account's address books, names one of them current, and pulls, caches and
 * syncs them. Books are found by name, and an unknown current name leads to an empty placeholder.
 * pullAb first learns whether the server offers personal and shared books or just the legacy one,
 * brings books_ in line with that and then pulls the current book. loadCache can fill the list
 * from the saved text beforehand, and in the main window a timer sends changes from recent
 * sessions to the current book. reset raises resets_, which list pulls and cache writes compare
 * after a wait.
 */
#include "account/model/ab_model.h"

#include <qcoro/qcorofuture.h>
#include <QJsonObject>

#include "account/model/account_cache.h"
#include "account/model/legacy_ab.h"
#include "account/model/user_model.h"
#include "base/debug_print.h"
#include "base/pool_work.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"

namespace orvanta {

namespace {

using namespace std::chrono_literals;

QString boolText(bool b) {
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

QString textOf(const AbJson& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>())
                           : QString::fromStdString(value.dump());
}

UserModel* globalUser(WindowContext* ctx) {
  FFI* global = ctx ? ctx->globalFFI() : nullptr;
  return global ? &global->model<UserModel>() : nullptr;
}

bool loggedIn(WindowContext* ctx) {
  UserModel* user = globalUser(ctx);
  return user != nullptr && user->isLogin();
}

}  // namespace

QString forcePullAbName(std::optional<ForcePullAb> force) {
  if (!force) return QStringLiteral("null");
  return *force == ForcePullAb::listAndCurrent ? QStringLiteral("ForcePullAb.listAndCurrent")
                                               : QStringLiteral("ForcePullAb.current");
}

AbModel::AbModel(FFI& parent) : FfiSubModel(parent) {
  // Comes first: current() falls back to the placeholder, and the peers getter and watchCurrent
  // below both go through current().
  dummyAb_ = new DummyAb(*this);
  peersModel_ = std::make_unique<Peers>(parent.context(), QStringLiteral("address book peer"),
                                        QStringLiteral("load_address_book_peers"),
                                        [this] { return current().peers(); });
  connect(&currentName, &ObservableBase::changed, this, [this] { watchCurrent(); });
  watchCurrent();
  // The sync with recent sessions runs in the main window only.
  if (parent.context().isMainWindow())
    timer_ = parent.context().clock().periodic(500ms, [this] { onTick(); });
}

AbModel::~AbModel() {
  // The QObject base deletes the child books after this class's own members are gone, so the ticks
  // and the books' signals must be cut off here.
  timer_ = ClockTimer();
  // The books first: their signals reach this model.
  for (QObject* child : children()) child->disconnect(this);
}

// The name is the key of a book: pulls, the cache and the current choice all match by it. Null
// when no book bears it.
BaseAb* AbModel::book(const QString& name) const {
  for (BaseAb* b : books_)
    if (b->name() == name) return b;
  return nullptr;
}

QStringList AbModel::bookNames() const {
  QStringList names;
  for (BaseAb* b : books_) names << b->name();
  return names;
}

// Looked up by name at each call, so the book can be a different one after a wait; hold no
// reference across one. An unknown name gives the placeholder, so there is no null to test for.
BaseAb& AbModel::current() const {
  if (BaseAb* b = book(currentName.value())) return *b;
  return *dummyAb_;
}

void AbModel::addBook(BaseAb* b) {
  books_.append(b);
  emit addressBooksChanged();
  // currentName may have been set before its book existed. It does not change now, so no signal
  // would move the connections from the placeholder to the new book.
  if (b->name() == currentName.value()) watchCurrent();
}

void AbModel::removeBook(BaseAb* b) {
  // Asked before the removal, after which current() could no longer find b.
  const bool wasCurrent = b == &current();
  books_.removeOne(b);
  b->disconnect(this);
  b->deleteLater();
  emit addressBooksChanged();
  if (wasCurrent) watchCurrent();
}

void AbModel::clearBooks() {
  const QList<BaseAb*> books = books_;
  for (BaseAb* b : books) removeBook(b);
}

void AbModel::watchCurrent() {
  // Without this the previous book would go on raising currentChanged. On the first call the
  // connections are still empty, and disconnecting those does nothing.
  for (auto* c : {&currentPeers_, &currentLoading_, &currentTags_}) disconnect(*c);
  BaseAb& c = current();
  currentPeers_ = connect(&c, &BaseAb::peersChanged, this, &AbModel::currentChanged);
  currentLoading_ = connect(&c.abLoading, &ObservableBase::changed, this, &AbModel::currentChanged);
  currentTags_ = connect(&c.tagColors, &ObservableBase::changed, this, &AbModel::currentChanged);
  emit currentChanged();
}

TiedTask<void> AbModel::pullAb(std::optional<ForcePullAb> force) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  if (core(*ctx).isDisableAb()) co_return;
  UserModel* user = globalUser(ctx);
  if (user == nullptr || !user->isLogin()) co_return;
  if (!user->networkError.value().isEmpty()) co_return;
  if (abPulling_) co_return;
  // An unforced pull runs once; reset and deserializeCache clear the flag and so allow the next
  // one.
  if (!force && pulledOnce_) co_return;
  abPulling_ = true;
  abListPullError.setValue(QString());
  current().pullError.setValue(QString());
  try {
    co_await pullAbInner(force, false);
    refreshTab();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("pullAb: ") + redactedErrorText(e));
  }
  // Reached after an error too, or the model would stay locked against further pulls. A failed
  // pull also counts for pulledOnce_, so a retry has to be forced.
  abPulling_ = false;
  pulledOnce_ = true;
}

TiedTask<void> AbModel::pullAbInner(std::optional<ForcePullAb> force, bool quiet) {
  if (!force && listInitialized_ && current().initialized()) co_return;
  debugPrint(QStringLiteral("pullAb, force: ") + forcePullAbName(force) +
             QStringLiteral(", quiet: ") + boolText(quiet));
  // A reset while the list is asked for (a logout) ends this pull: the books it would add
  // belong to the account that has gone.
  const int resets = resets_;
  if (!listInitialized_ || force == ForcePullAb::listAndCurrent) {
    try {
      // Must be empty before the question: an answer without a guid leaves it so, and that is what
      // selects legacy mode below.
      personalAbGuid_.reset();
      if (!co_await getPersonalAbGuid(quiet) || resets != resets_) co_return;
      legacyMode.setValue(!personalAbGuid_.has_value());
      // Asked again at each list pull for as long as the limit is 0. The result is not tested, so
      // a failure here does not stop the pull.
      if (!legacyMode.value() && maxPeerOneAb_ == 0) co_await getAbSettings(quiet);
      if (legacyMode.value()) {
        for (BaseAb* b : QList<BaseAb*>(books_))
          if (b->name() != QLatin1String(kLegacyAbName)) removeBook(b);
        if (book(QString::fromLatin1(kLegacyAbName)) == nullptr) addBook(new LegacyAb(*this));
      } else {
        debugPrint(QStringLiteral("pull ab list"));
        auto profiles = std::make_shared<QList<AbProfile>>();
        AbProfile personal;
        personal.guid = *personalAbGuid_;
        personal.name = QString::fromLatin1(kPersonalAbName);
        if (UserModel* user = globalUser(windowContextOf())) personal.owner = user->userName;
        personal.rule = 1;
        // First in the list before the shared profiles arrive, so the personal book is there even
        // if the server answers 404 for the shared ones.
        profiles->append(personal);
        co_await getSharedAbProfiles(windowContextOf(), profiles, quiet);
        if (resets != resets_) co_return;
        // Books are matched by name. With Team A and Team B held and Team B and Team C listed, A
        // is removed, B stays the same object with its peers and takes the new profile, and C is
        // added. A legacy book left from before goes too, unless a profile has its name.
        for (BaseAb* b : QList<BaseAb*>(books_)) {
          const bool listed = std::any_of(profiles->begin(), profiles->end(),
                                          [b](const AbProfile& p) { return p.name == b->name(); });
          if (!listed) removeBook(b);
        }
        for (const AbProfile& profile : *profiles) {
          if (BaseAb* existing = book(profile.name)) {
            if (auto* ab = qobject_cast<Ab*>(existing)) ab->setSharedProfile(profile);
          } else {
            addBook(new Ab(*this, profile, profile.guid == *personalAbGuid_));
          }
        }
      }
      // While no list has come in yet, the remembered choice is restored. Later list pulls keep
      // the current name as long as its book still exists.
      if (!listInitialized_) {
        listInitialized_ = true;
        trySetCurrentToLast();
      }
      // setCurrentName is started but not awaited and may pull the new book itself; the guard in
      // BaseAb::pullAb keeps that pull and the one below from running side by side.
      if (book(currentName.value()) == nullptr)
        spawn(setCurrentName(
                  QString::fromLatin1(legacyMode.value() ? kLegacyAbName : kPersonalAbName)),
              QStringLiteral("setCurrentName"));
      co_await current().pullAb(quiet);
      BaseAb* personalBook = book(QString::fromLatin1(kPersonalAbName));
      if (!current().isPersonal() && personalBook != nullptr && !personalBook->initialized())
        co_await personalBook->pullAb(quiet);
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("pull ab list error: ") + redactedErrorText(e));
      setListPullError(redactedErrorText(e), quiet, std::nullopt);
    }
  } else {
    try {
      if (!current().initialized() || force == ForcePullAb::current)
        co_await current().pullAb(quiet);
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("pull current Ab error: ") + redactedErrorText(e));
    }
  }
  // A list or a book that did not come through must not replace the text cached earlier.
  if (listInitialized_ && current().initialized()) saveCache();
}

// The model's requests are tied to the model and to its window, which may go first.
TiedTask<std::optional<AbJson>> AbModel::postAbApi(Tied<WindowContext> ctx, QString path,
                                                   std::shared_ptr<std::optional<int>> status) {
  const QString base = co_await core(*ctx).mainGetApiServer();
  HttpHeaders headers = abRequestHeaders(*ctx);
  setEmptyBody(headers);
  const HttpResponse reply = co_await http_service::post(*ctx, accountApiUrl(base, path), headers);
  *status = reply.statusCode;
  // Answered before decoding, as the body of a 404 need not be JSON; callers recognise it by
  // *status, not by the null value.
  if (reply.statusCode == 404) co_return AbJson();
  AbJson object = jsonDecodeRespMap(decode_http_response(reply), reply.statusCode);
  if (hasJsonError(object)) throw AbRequestError(jsonErrorText(object["error"]));
  if (reply.statusCode != 200)
    throw AbRequestError(QStringLiteral("HTTP %1").arg(reply.statusCode));
  co_return object;
}

// True means that the question was answered, not that there is a guid. A 404 and an answer whose
// guid is absent or null both leave personalAbGuid_ empty, which pullAbInner takes as legacy mode;
// a failed request gives false and ends the list pull.
TiedTask<bool> AbModel::getPersonalAbGuid(bool quiet) {
  auto status = std::make_shared<std::optional<int>>();
  try {
    const std::optional<AbJson> answer =
        co_await postAbApi(windowContextOf(), QStringLiteral("/api/ab/personal"), status);
    if (!answer) co_return false;
    if (*status == 404) {
      debugPrint(QStringLiteral("HTTP 404, current api server is legacy mode"));
      co_return true;
    }
    const AbJson& object = *answer;
    if (auto guid = object.find("guid"); guid != object.end() && !guid->is_null()) {
      if (!guid->is_string()) throw AbRequestError(QStringLiteral("\"guid\" is not a text"));
      personalAbGuid_ = QString::fromStdString(guid->get<std::string>());
    }
    co_return true;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("get personal ab err: ") + redactedErrorText(e));
    setListPullError(redactedErrorText(e), quiet, *status);
  }
  co_return false;
}

TiedTask<bool> AbModel::getAbSettings(bool quiet) {
  auto status = std::make_shared<std::optional<int>>();
  try {
    const std::optional<AbJson> answer =
        co_await postAbApi(windowContextOf(), QStringLiteral("/api/ab/settings"), status);
    if (!answer) co_return false;
    if (*status == 404) {
      debugPrint(QStringLiteral("HTTP 404, api server doesn't support shared address book"));
      co_return false;
    }
    const AbJson& object = *answer;
    maxPeerOneAb_ = 0;
    if (auto max = object.find("max_peer_one_ab"); max != object.end() && !max->is_null()) {
      if (!max->is_number_integer())
        throw AbRequestError(QStringLiteral("\"max_peer_one_ab\" is not an integer"));
      maxPeerOneAb_ = max->get<int>();
    }
    co_return true;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("get ab settings err: ") + redactedErrorText(e));
    setListPullError(redactedErrorText(e), quiet, *status);
  }
  co_return false;
}

TiedTask<bool> AbModel::getSharedAbProfiles(Tied<WindowContext> ctx,
                                            std::shared_ptr<QList<AbProfile>> profiles,
                                            bool quiet) {
  auto status = std::make_shared<std::optional<int>>();
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    PagedFetch fetch;
    fetch.method = HttpMethod::post;
    fetch.base = base;
    fetch.path = QStringLiteral("/api/ab/shared/profiles");
    fetch.headers = abRequestHeaders(*ctx);
    setEmptyBody(fetch.headers);
    fetch.notFoundEnds = true;
    fetch.onItem = [profiles](const AbJson& item) {
      AbProfile profile = AbProfile::fromJson(item);
      // Names must be unique since they are the key of books_: a second profile of one name
      // replaces the first, in its place.
      auto same = std::find_if(profiles->begin(), profiles->end(),
                               [&profile](const AbProfile& p) { return p.name == profile.name; });
      if (same != profiles->end()) {
        *same = std::move(profile);
      } else {
        profiles->append(std::move(profile));
      }
    };
    const PagedResult result = co_await fetchPaged(ctx.get(), std::move(fetch), status);
    if (result == PagedResult::notFound) {
      debugPrint(QStringLiteral("HTTP 404, api server doesn't support shared address book"));
      co_return false;
    }
    co_return true;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("_getSharedAbProfiles err: ") + redactedErrorText(e));
    setListPullError(redactedErrorText(e), quiet, *status);
  }
  co_return false;
}

void AbModel::setListPullError(const QString& error, bool quiet, std::optional<int> statusCode) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  if (!quiet)
    abListPullError.setValue(translate(*ctx, QStringLiteral("pull_ab_failed_tip")) +
                             QStringLiteral(": ") + translate(*ctx, error));
  // A 401 resets the user even on a quiet pull, unlike BaseAb::pullFailed, which wants an error on
  // show. An empty status, from a failure before any reply, matches nothing.
  if (statusCode == 401) {
    if (UserModel* user = globalUser(ctx)) spawn(user->reset(true), QStringLiteral("reset user"));
  }
}

// Takes the wanted book if it exists, else the personal one, else the legacy one, else none, in
// which case the placeholder is current. So the name set can differ from the one asked for.
TiedTask<void> AbModel::setCurrentName(QString name) {
  const QString old = currentName.value();
  if (book(name) != nullptr) {
    currentName.setValue(name);
  } else if (book(QString::fromLatin1(kPersonalAbName)) != nullptr) {
    currentName.setValue(QString::fromLatin1(kPersonalAbName));
  } else if (book(QString::fromLatin1(kLegacyAbName)) != nullptr) {
    currentName.setValue(QString::fromLatin1(kLegacyAbName));
  } else {
    currentName.setValue(QString());
  }
  if (!current().initialized()) co_await current().pullAb(false);
  refreshTab();
  // Compared with the name held before the call: choosing the same book again costs no write. A
  // newly chosen book has not seen earlier recent peers, so the next sync is to cover them all.
  if (currentName.value() != old) {
    syncAllFromRecent_ = true;
    saveCache();
  }
}

void AbModel::trySetCurrentToLast() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) return;
  const QString last = readOption(*ctx, kCurrentAbName);
  if (book(last) != nullptr) currentName.setValue(last);
}

void AbModel::refreshTab() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  // The event carries no peers, just the name that peersModel_ was given in the constructor; the
  // two texts have to match.
  QJsonObject event{{QStringLiteral("name"), QStringLiteral("load_address_book_peers")}};
  spawn(ctx->platformFFI().tryHandle(event), QStringLiteral("load_address_book_peers"));
}

// A book as the cache keeps it, copied on the window's thread (which changes the peers, their
// online flags for one, meanwhile) so that its text can be made on a pool thread.
struct AbModel::CachedBook {
  std::string guid;
  std::string name;
  QStringList tags;
  std::vector<Peer> peers;
  std::string tagColors;
};

namespace {

// The cache's JSON text; key is the account's key, never the token itself.
std::string abCacheText(const std::string& key, const std::vector<AbModel::CachedBook>& books) {
  AbJson cache = AbJson::object();
  cache["access_token"] = key;
  AbJson entries = AbJson::array();
  for (const AbModel::CachedBook& b : books) {
    AbJson entry = AbJson::object();
    entry["guid"] = b.guid;
    entry["name"] = b.name;
    AbJson tagList = AbJson::array();
    for (const QString& tag : b.tags) tagList.push_back(std8(tag));
    entry["tags"] = std::move(tagList);
    // Never the password hashes: the cache is a plain file.
    AbJson peerList = AbJson::array();
    for (const Peer& p : b.peers) peerList.push_back(p.toCustomJson(false));
    entry["peers"] = std::move(peerList);
    // Goes in as a text that holds JSON, not as an object; deserializeCache expects a text and
    // parses it a second time.
    entry["tag_colors"] = b.tagColors;
    entries.push_back(std::move(entry));
  }
  cache["ab_entries"] = std::move(entries);
  return cache.dump();
}

}  // namespace

void AbModel::saveCache() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) return;
  // Nothing is written for nobody: a pull that ends after a logout leaves no cache behind.
  const QString token = readOption(*ctx, kAccessToken);
  if (token.isEmpty()) return;
  std::vector<CachedBook> books;
  const BaseAb* currentBook = &current();
  for (const BaseAb* b : books_) {
    // Keeps the personal, the legacy and the current book. With Team A and Team B beside the
    // personal book and Team A current, Team B is left out and comes back with the next list pull.
    if (!b->isPersonal() && b != currentBook) continue;
    CachedBook book;
    const auto* ab = qobject_cast<const Ab*>(b);
    book.guid = ab ? std8(ab->profile().guid) : std::string();
    book.name = std8(b->name());
    book.tags = b->tags.value();
    book.peers.reserve(b->peers()->size());
    for (const PeerRef& p : *b->peers()) book.peers.push_back(*p);
    book.tagColors = b->tagColors.value().dump();
    books.push_back(std::move(book));
  }
  spawn(writeCache(std::move(books), token), QStringLiteral("ab save"));
}

TiedTask<void> AbModel::writeCache(std::vector<CachedBook> books, QString token) {
  // A 10,000-peer book takes a good while to write out: off the window's thread. Only the
  // newest save writes, and none after the account changed meanwhile.
  const quint64 save = ++cacheSaves_;
  const int resets = resets_;
  // Named before it is awaited: g++ 12 mishandles temporaries of an awaited expression.
  QFuture<CacheText> making =
      cacheTextOnPoolThread([books = std::move(books), key = std8(accountCacheKey(token))] {
        // The lambda owns its copies of the books and the key and touches nothing of the model,
        // which goes on changing on the window's thread.
        return QString::fromStdString(abCacheText(key, books));
      });
  const CacheText made = co_await making;
  // If save 5 is still being made when save 6 starts, cacheSaves_ is 6 when 5 arrives here, and 5
  // gives up. A reset in between changes resets_ and drops the text of the account that has gone.
  if (save != cacheSaves_ || resets != resets_) co_return;
  saveCacheText(windowContextOf(), made, token, QStringLiteral("ab save"),
                [](Pendrell& core, QString text) { return core.mainSaveAb(std::move(text)); });
}

TiedTask<void> AbModel::loadCache() {
  if (cacheLoaded_ || current().abLoading.value()) co_return;
  cacheLoaded_ = true;
  try {
    WindowContext* ctx = windowContextOf();
    if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
    Pendrell& core = orvanta::core(*ctx);
    const QString token = readOption(*ctx, kAccessToken);
    if (token.isEmpty()) co_return;
    const QString text = co_await core.mainLoadAb();
    // Asked again because a pull may have started during the load, and deserializeCache would
    // throw away the books it is filling.
    if (current().abLoading.value()) co_return;
    const AbJson data = AbJson::parse(text.toStdString(), nullptr, false);
    if (!data.is_object()) co_return;
    auto key = data.find("access_token");
    if (key == data.end() || !key->is_string() ||
        QString::fromStdString(key->get<std::string>()) != accountCacheKey(token))
      co_return;
    deserializeCache(data);
    legacyMode.setValue(book(QString::fromLatin1(kLegacyAbName)) != nullptr);
    trySetCurrentToLast();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("load ab cache: ") + redactedErrorText(e));
  }
}

void AbModel::deserializeCache(const AbJson& data) {
  clearBooks();
  currentName.setValue(QString());
  abListPullError.setValue(QString());
  // The cached books are a stopgap: with both flags down the next pull still asks the server for
  // the list.
  pulledOnce_ = false;
  listInitialized_ = false;
  auto entries = data.find("ab_entries");
  if (entries == data.end() || !entries->is_array()) return;
  for (const AbJson& entry : *entries) {
    if (!entry.is_object()) continue;
    auto nameIt = entry.find("name");
    const QString name = nameIt != entry.end() && nameIt->is_string()
                             ? QString::fromStdString(nameIt->get<std::string>())
                             : QString();
    BaseAb* b = nullptr;
    if (name == QLatin1String(kLegacyAbName)) {
      b = new LegacyAb(*this);
    } else {
      auto guid = entry.find("guid");
      if (name.isEmpty() || guid == entry.end() || !guid->is_string()) continue;
      AbProfile profile;
      profile.guid = QString::fromStdString(guid->get<std::string>());
      profile.name = name;
      // Provisional: the next list pull hands a book that is still listed its real profile through
      // setSharedProfile.
      profile.rule = 1;
      b = new Ab(*this, profile, name == QLatin1String(kPersonalAbName));
    }
    addBook(b);
    if (auto t = entry.find("tags"); t != entry.end() && t->is_array()) {
      QStringList tagList;
      for (const AbJson& tag : *t) tagList << textOf(tag);
      b->tags.setValue(tagList);
    }
    if (auto p = entry.find("peers"); p != entry.end() && p->is_array()) {
      auto list = std::make_shared<PeerVector>();
      for (const AbJson& item : *p) list->push_back(std::make_shared<Peer>(Peer::fromJson(item)));
      b->setPeers(list);
    }
    if (auto c = entry.find("tag_colors"); c != entry.end() && c->is_string()) {
      const AbJson colours = AbJson::parse(c->get<std::string>(), nullptr, false);
      if (colours.is_object()) b->tagColors.setValue(colours);
    }
  }
}

TiedTask<void> AbModel::reset() {
  debugPrint(QStringLiteral("reset ab model"));
  // Raised first, so that a pull or a cache write that is waiting sees the change when it goes on.
  ++resets_;
  clearBooks();
  currentName.setValue(QString());
  abListPullError.setValue(QString());
  pulledOnce_ = false;
  syncRetryIds_.clear();
  syncAllFromRecent_ = true;
  // The list shows the emptied book at once: no peer of the previous account stays on screen.
  refreshTab();
  WindowContext* ctx = windowContextOf();
  if (ctx != nullptr && ctx->platformFFI().hasFfiBind()) co_await core(*ctx).mainClearAb();
  listInitialized_ = false;
}

TiedTask<bool> AbModel::changePersonalHashPassword(QString id, QString hash) {
  bool answer = false;
  if (QPointer<BaseAb> personal = book(QString::fromLatin1(kPersonalAbName))) {
    answer = co_await personal->changePersonalHashPassword(id, hash);
    // Brings the new hash into the local records, which changeHashImpl does not edit; quiet, so no
    // loading state is shown.
    if (personal) co_await personal->pullAb(true);
  } else if (BaseAb* legacy = book(QString::fromLatin1(kLegacyAbName))) {
    answer = co_await legacy->changePersonalHashPassword(id, hash);
  }
  saveCache();
  co_return answer;
}

bool AbModel::currentSyncable() const {
  const BaseAb& c = current();
  if (&c == dummyAb_) return false;
  if (qobject_cast<const LegacyAb*>(&c) != nullptr) return true;
  const auto* ab = qobject_cast<const Ab*>(&c);
  if (ab == nullptr) return false;
  return ab->personal() || ab->profile().rule == 2 || ab->profile().rule == 3;
}

void AbModel::onTick() {
  const int t = timerCounter_++;
  // The timer ticks every 500 ms and the counter is read before it is raised, so ticks 0, 6, 12
  // and so on pass: one attempt every 3 seconds, the first at the first tick.
  if (t % 6 != 0) return;
  // A cached but not yet pulled book is not initialised and is skipped, so nothing is sent on the
  // strength of old cache content.
  if (!loggedIn(windowContextOf()) || !listInitialized_ || !current().initialized()) return;
  if (!currentSyncable()) return;
  spawn(syncFromRecent(), QStringLiteral("syncFromRecent"));
}

TiedTask<void> AbModel::syncFromRecent() {
  if (syncFromRecentLock_) co_return;
  syncFromRecentLock_ = true;
  co_await syncFromRecentWithoutLock();
  // Reached after errors too, as the called method catches std::exception itself; with the flag
  // left up no sync would run again.
  syncFromRecentLock_ = false;
}

bool AbModel::shouldSyncAb() const {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) return false;
  return readOption(*ctx, kSyncAbWithRecentSessions);
}

TiedTask<void> AbModel::syncFromRecentWithoutLock() {
  try {
    if (!shouldSyncAb()) co_return;
    const PeerVector recent = co_await getRecentPeers(windowContextOf());
    if (recent.empty()) co_return;
    debugPrint(QStringLiteral("sync from recent, len: %1").arg(recent.size()));
    // Tested again after the wait: the user may have switched to a book that takes no changes.
    if (!currentSyncable()) co_return;
    if (current().initialized()) co_await current().syncFromRecent(recent);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("_syncFromRecentWithoutLock: ") + redactedErrorText(e));
  }
}

TiedTask<PeerVector> AbModel::getRecentPeers(Tied<WindowContext> ctx) {
  try {
    if (!ctx->platformFFI().hasFfiBind()) co_return PeerVector();
    Pendrell* core = &orvanta::core(*ctx);
    AbJson filter = AbJson::array();
    if (syncAllFromRecent_) {
      // Cleared before the waits below, so that a switch of books during them can set it for the
      // next round.
      syncAllFromRecent_ = false;
    } else {
      const QString text = co_await core->mainGetNewStoredPeers();
      QSet<QString> ids = syncRetryIds_;
      syncRetryIds_.clear();
      if (!text.isEmpty()) {
        const AbJson list = AbJson::parse(text.toStdString(), nullptr, false);
        if (!list.is_array()) throw AbRequestError(QStringLiteral("the stored ids are no list"));
        for (const AbJson& id : list) {
          const QString item = textOf(id);
          if (!ids.contains(item)) filter.push_back(std8(item));
          ids.remove(item);
        }
      }
      for (const QString& id : ids) filter.push_back(std8(id));
      // This has to return: a request with an empty filter is what the full sync above sends, not
      // a way to ask for nothing.
      if (filter.empty()) co_return PeerVector();
    }
    const QString text =
        co_await core->mainLoadRecentPeersForAb(QString::fromStdString(filter.dump()));
    if (text.isEmpty()) co_return PeerVector();
    const AbJson list = AbJson::parse(text.toStdString(), nullptr, false);
    if (!list.is_array()) throw AbRequestError(QStringLiteral("the recent peers are no list"));
    PeerVector peers;
    for (const AbJson& item : list)
      if (item.is_object()) peers.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
    co_return peers;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("getRecentPeers: ") + redactedErrorText(e));
  }
  // An error gives the same empty list as no news, and the caller then leaves the book alone.
  co_return PeerVector();
}

}  // namespace orvanta
