/*
 * Pulls the device groups, users and peers open to the logged-in account from the account server
 * and keeps a cached copy of them in the core. A pull gathers everything in local containers and
 * replaces the members only once the users and peers requests have succeeded. Pulls and cache
 * writes remember the reset counter and drop their result when a reset came in between. Views read
 * the current peers through a getter and learn of changes from a signal, listener callbacks and an
 * event. The cache is tied to the account by a key made from the token.
 */
#include "account/model/group_model.h"

#include <qcoro/qcorofuture.h>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "account/model/ab_protocol.h"
#include "account/model/account_cache.h"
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

UserModel* globalUser(WindowContext* ctx) {
  FFI* global = ctx ? ctx->globalFFI() : nullptr;
  return global ? &global->model<UserModel>() : nullptr;
}

}  // namespace

GroupModel::GroupModel(FFI& parent) : FfiSubModel(parent), peers_(std::make_shared<PeerVector>()) {
  // The getter reads peers_ at each call, so the list follows when a pull or a reset puts a new
  // vector there. peersModel_ is declared last in the class and so is destroyed first, while
  // peers_ still exists.
  peersModel_ =
      std::make_unique<Peers>(parent.context(), QStringLiteral("group peer"),
                              QStringLiteral("load_group_peers"), [this] { return peers_; });
}

GroupModel::~GroupModel() = default;

// The model's requests are tied to the model and to its window, which may go first.
TiedTask<bool> GroupModel::fetchList(Tied<WindowContext> ctx, QString path, bool accessibleOnly,
                                     QString logPrefix, bool setsError,
                                     std::function<void(const AccountJson&)> onItem,
                                     std::function<QString(const QString&)> mapError) {
  auto status = std::make_shared<std::optional<int>>();
  try {
    const QString base = co_await core(*ctx).mainGetApiServer();
    PagedFetch fetch;
    fetch.method = HttpMethod::get;
    fetch.base = base;
    fetch.path = path;
    if (accessibleOnly)
      fetch.query = {{QStringLiteral("accessible"), QString()},
                     {QStringLiteral("status"), QStringLiteral("1")}};
    fetch.headers = getHttpHeaders(*ctx);
    fetch.onItem = std::move(onItem);
    fetch.mapError = std::move(mapError);
    // The failure is held back so that the status code is recorded on both paths; pull looks at it
    // afterwards to spot a 401.
    std::exception_ptr failure;
    try {
      co_await fetchPaged(ctx.get(), std::move(fetch), status);
    } catch (const std::exception&) {
      failure = std::current_exception();
    }
    // Without an answer the code of the earlier request stays. A later request overwrites it, so a
    // 401 for the device groups gives way to a 200 for the users.
    if (status->has_value()) lastStatusCode_ = **status;
    if (failure) std::rethrow_exception(failure);
    co_return true;
  } catch (const std::exception& e) {
    const QString error = redactedErrorText(e);
    debugPrint(logPrefix + error);
    if (setsError)
      loadError.setValue(translate(*ctx, QStringLiteral("pull_group_failed_tip")) +
                         QStringLiteral(": ") + translate(*ctx, error));
  }
  co_return false;
}

TiedTask<void> GroupModel::pullInner(Tied<WindowContext> ctx) {
  // A reset meanwhile (a logout) drops what this pull fetched.
  const int resets = resets_;
  // The callbacks are built as named values before each await: g++ 12 mishandles temporaries
  // of a coroutine's awaited call.
  const std::function<QString(const QString&)> noMapping;
  // Device groups: their failure does not stop the pull.
  auto groups = std::make_shared<QList<DeviceGroupPayload>>();
  // A name that comes again replaces the earlier entry in its place: A, B, A gives the second A,
  // then B.
  std::function<void(const AccountJson&)> onGroup = [groups](const AccountJson& item) {
    DeviceGroupPayload g = DeviceGroupPayload::fromJson(item);
    auto same = std::find_if(groups->begin(), groups->end(),
                             [&g](const DeviceGroupPayload& x) { return x.name == g.name; });
    if (same != groups->end()) {
      *same = std::move(g);
    } else {
      groups->append(std::move(g));
    }
  };
  const QString groupsPath = QStringLiteral("/api/device-group/accessible");
  const QString groupsLog = QStringLiteral("get accessible device groups: ");
  co_await fetchList(ctx, groupsPath, false, groupsLog, false, onGroup, noMapping);
  std::stable_sort(
      groups->begin(), groups->end(),
      [](const DeviceGroupPayload& a, const DeviceGroupPayload& b) { return a.name < b.name; });

  auto users = std::make_shared<QList<UserPayload>>();
  const QPointer<WindowContext> weak = ctx.pointer();
  std::function<void(const AccountJson&)> onUser = [users](const AccountJson& item) {
    UserPayload u = UserPayload::fromJson(item);
    auto same = std::find_if(users->begin(), users->end(),
                             [&u](const UserPayload& x) { return x.name == u.name; });
    if (same != users->end()) {
      *same = std::move(u);
    } else {
      users->append(std::move(u));
    }
  };
  std::function<QString(const QString&)> upgradeTip = [weak](const QString& error) {
    // A server too old, or a user who is no administrator.
    if ((error == QLatin1String("Admin required!") ||
         error.contains(QLatin1String("ambiguous column name: status"))) &&
        weak)
      return translate(*weak, QStringLiteral("upgrade_pendrell_server_pro_to_{1.1.10}_tip"));
    return error;
  };
  const QString usersPath = QStringLiteral("/api/users");
  const QString usersLog = QStringLiteral("get accessible users: ");
  const bool usersOk = co_await fetchList(ctx, usersPath, true, usersLog, true, onUser, upgradeTip);
  if (!usersOk) co_return;

  auto peers = std::make_shared<PeerVector>();
  // Position of each peer id in the vector, which spares a search through the whole list per peer.
  // The positions stay valid because the vector only grows and entries are replaced in place.
  auto index = std::make_shared<QHash<QString, size_t>>();
  std::function<void(const AccountJson&)> onPeer = [peers, index](const AccountJson& item) {
    auto peer = std::make_shared<Peer>(PeerPayload::fromJson(item).toPeer());
    auto it = index->constFind(peer->id);
    if (it != index->constEnd()) {
      (*peers)[*it] = std::move(peer);
    } else {
      index->insert(peer->id, peers->size());
      peers->push_back(std::move(peer));
    }
  };
  const QString peersPath = QStringLiteral("/api/peers");
  const QString peersLog = QStringLiteral("get accessible peers: ");
  const bool peersOk = co_await fetchList(ctx, peersPath, true, peersLog, true, onPeer, noMapping);
  // The counter is checked after the last wait. From here to the end nothing suspends, so the
  // lists are replaced in one go.
  if (!peersOk || resets != resets_) co_return;

  deviceGroups_ = *groups;
  const QString me =
      globalUser(windowContextOf()) ? globalUser(windowContextOf())->userName.value() : QString();
  // The user's own entry goes to the front: ann, bob, me becomes me, ann, bob. Without such an
  // entry, or with it already first, the order stays.
  auto mine = std::find_if(users->begin(), users->end(),
                           [&me](const UserPayload& u) { return u.name == me; });
  if (mine != users->end() && mine != users->begin()) {
    UserPayload first = *mine;
    users->erase(mine);
    users->prepend(first);
  }
  users_ = *users;
  // The selection may name a user or a device group, so it is cleared only when neither new list
  // has the name.
  const QString selected = selectedName.value();
  const bool selectionRemains =
      std::any_of(users_.begin(), users_.end(),
                  [&](const UserPayload& u) { return u.name == selected; }) ||
      std::any_of(deviceGroups_.begin(), deviceGroups_.end(),
                  [&](const DeviceGroupPayload& g) { return g.name == selected; });
  if (!selectionRemains) selectedName.setValue(QString());
  // The online flags sit on the peer objects about to be replaced, so the ids are collected before
  // peers_ is reassigned and the flags set again on the new objects. A peer that was not online
  // before keeps the flag it came with.
  QSet<QString> online;
  for (const PeerRef& p : *peers_)
    if (p->online) online.insert(p->id);
  peers_ = peers;
  for (const PeerRef& p : *peers_)
    if (online.contains(p->id)) p->online = true;
  loadError.setValue(QString());
  emit listsChanged();
  callbackPeerUpdate();
}

TiedTask<void> GroupModel::pull(bool force) {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  if (core(*ctx).isDisableGroupPanel()) co_return;
  UserModel* user = globalUser(ctx);
  if (user == nullptr || !user->isLogin()) co_return;
  // No wait lies between this check and setting loading below, so two calls cannot both get
  // through.
  if (loading.value()) co_return;
  if (!user->networkError.value().isEmpty()) co_return;
  if (!force && pullCompleted_) co_return;
  loading.setValue(true);
  loadError.setValue(QString());
  try {
    co_await pullInner(windowContextOf());
    // fetchList has stored the error by now. A text that contains "disabled", in any letter case,
    // empties the lists, where other failures keep the old ones.
    if (loadError.value().toLower().contains(QLatin1String("disabled"))) {
      users_.clear();
      peers_ = std::make_shared<PeerVector>();
      deviceGroups_.clear();
      emit listsChanged();
    }
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("pull accessibles error: ") + redactedErrorText(e));
  }
  loading.setValue(false);
  // A failed pull counts as completed too, so a call without force does not try again until reset
  // clears the mark.
  pullCompleted_ = true;
  refreshPeers();
  // After a 401 the user is reset and nothing is written; otherwise the lists are saved as they
  // now stand, after a failed pull too.
  if (lastStatusCode_ == 401) {
    if (UserModel* u = globalUser(windowContextOf()))
      spawn(u->reset(true), QStringLiteral("reset user"));
  } else {
    saveCache();
  }
}

// The event carries nothing but its name, the same one peersModel_ was built with; the peers
// themselves come through that model's getter.
void GroupModel::refreshPeers() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr) return;
  QJsonObject event{{QStringLiteral("name"), QStringLiteral("load_group_peers")}};
  spawn(ctx->platformFFI().tryHandle(event), QStringLiteral("load_group_peers"));
}

// Empty entries are skipped because calling an empty std::function throws. The loop walks the live
// map, so a listener must not remove itself while it runs.
void GroupModel::callbackPeerUpdate() {
  for (const auto& callback : std::as_const(peerUpdateListeners))
    if (callback) callback();
}

// Static and fed only by its arguments, so writeCache can run it on a pool thread. loadCache reads
// back the same four keys.
AccountJson GroupModel::groupCacheJson(const QString& key,
                                       const QList<DeviceGroupPayload>& deviceGroups,
                                       const QList<UserPayload>& users,
                                       const std::vector<Peer>& peers) {
  AccountJson cache = AccountJson::object();
  // The account's key, never the token itself.
  cache["access_token"] = key.toStdString();
  AccountJson groupList = AccountJson::array();
  for (const DeviceGroupPayload& g : deviceGroups) groupList.push_back(g.toGroupCacheJson());
  cache["device_groups"] = std::move(groupList);
  AccountJson userList = AccountJson::array();
  for (const UserPayload& u : users) userList.push_back(u.toGroupCacheJson());
  cache["users"] = std::move(userList);
  AccountJson peerList = AccountJson::array();
  for (const Peer& p : peers) peerList.push_back(p.toGroupCacheJson());
  cache["peers"] = std::move(peerList);
  return cache;
}

void GroupModel::saveCache() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) return;
  // Nothing is written for nobody: a pull that ends after a logout leaves no cache behind.
  const QString token = readOption(*ctx, kAccessToken);
  if (token.isEmpty()) return;
  // The peers are copied: the window changes them (their online flags for one) meanwhile.
  std::vector<Peer> peers;
  peers.reserve(peers_->size());
  for (const PeerRef& p : *peers_) peers.push_back(*p);
  spawn(writeCache(deviceGroups_, users_, std::move(peers), token), QStringLiteral("group save"));
}

TiedTask<void> GroupModel::writeCache(QList<DeviceGroupPayload> deviceGroups,
                                      QList<UserPayload> users, std::vector<Peer> peers,
                                      QString token) {
  // The text of 10,000 peers takes a good while to make: off the window's thread. Only the
  // newest save writes, and none after the account changed meanwhile.
  const quint64 save = ++cacheSaves_;
  const int resets = resets_;
  // Named before it is awaited: g++ 12 mishandles temporaries of an awaited expression.
  QFuture<CacheText> making =
      cacheTextOnPoolThread([deviceGroups = std::move(deviceGroups), users = std::move(users),
                             peers = std::move(peers), key = accountCacheKey(token)] {
        return QString::fromStdString(groupCacheJson(key, deviceGroups, users, peers).dump());
      });
  const CacheText made = co_await making;
  // With saves 4 and 5 under way, the text of save 4 finds cacheSaves_ at 5 and is dropped. A
  // reset meanwhile drops the text as well, so that it does not refill the cache that reset
  // clears.
  if (save != cacheSaves_ || resets != resets_) co_return;
  saveCacheText(windowContextOf(), made, token, QStringLiteral("group save"),
                [](Pendrell& core, QString text) { return core.mainSaveGroup(std::move(text)); });
}

TiedTask<void> GroupModel::loadCache() {
  if (cacheLoadAttempted_) co_return;
  // Leaves before the attempt is marked, so a call during a pull does not use up the single
  // attempt. Past the next line any outcome does, and reset does not give it back.
  if (loading.value() || pullCompleted_) co_return;
  cacheLoadAttempted_ = true;
  try {
    WindowContext* ctx = windowContextOf();
    if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
    Pendrell& core = orvanta::core(*ctx);
    const QString token = readOption(*ctx, kAccessToken);
    if (token.isEmpty()) co_return;
    const QString text = co_await core.mainLoadGroup();
    // A pull may have started while the core was reading; its lists are to replace these, so the
    // cache is left alone.
    if (loading.value()) co_return;
    const AccountJson data = AccountJson::parse(text.toStdString(), nullptr, false);
    if (!data.is_object()) co_return;
    auto key = data.find("access_token");
    // A cache whose key does not match the current token's is ignored before any list is touched.
    if (key == data.end() || !key->is_string() ||
        QString::fromStdString(key->get<std::string>()) != accountCacheKey(token))
      co_return;
    deviceGroups_.clear();
    users_.clear();
    peers_ = std::make_shared<PeerVector>();
    emit listsChanged();
    if (auto g = data.find("device_groups"); g != data.end() && g->is_array()) {
      for (const AccountJson& item : *g) {
        DeviceGroupPayload group;
        if (item.is_object()) group = DeviceGroupPayload::fromJson(item);
        deviceGroups_.append(group);
      }
      emit listsChanged();
    }
    if (auto u = data.find("users"); u != data.end() && u->is_array()) {
      // UserPayload::fromJson throws on a value of the wrong type. The catch below then ends the
      // restore, and what was read up to there stays in the lists.
      for (const AccountJson& item : *u) users_.append(UserPayload::fromJson(item));
      emit listsChanged();
    }
    if (auto p = data.find("peers"); p != data.end() && p->is_array()) {
      for (const AccountJson& item : *p) {
        auto peer = std::make_shared<Peer>(Peer::fromJson(item));
        if (auto login = item.find("login_name"); login != item.end() && login->is_string())
          peer->loginName = QString::fromStdString(login->get<std::string>());
        peers_->push_back(std::move(peer));
      }
      emit listsChanged();
      callbackPeerUpdate();
    }
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("load group cache: ") + redactedErrorText(e));
  }
}

TiedTask<void> GroupModel::reset() {
  // Raised before anything else, so that a pull or cache write now waiting finds a different count
  // and gives up its result.
  ++resets_;
  pullCompleted_ = false;
  loadError.setValue(QString());
  deviceGroups_.clear();
  users_.clear();
  // A new vector instead of clearing the old one: whoever still holds the old list sees it
  // unchanged.
  peers_ = std::make_shared<PeerVector>();
  selectedName.setValue(QString());
  emit listsChanged();
  // The list shows the emptied peers at once: no peer of the previous account stays on screen.
  refreshPeers();
  WindowContext* ctx = windowContextOf();
  if (ctx != nullptr && ctx->platformFFI().hasFfiBind()) co_await core(*ctx).mainClearGroup();
}

}  // namespace orvanta
