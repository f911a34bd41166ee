#include "session/peer_model.h"

#include <QHash>
#include <QSet>

#include "base/debug_print.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

using Json = Peer::Json;

QString textField(const Json& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  if (!it->is_string()) throw PeerDecodeError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

// The ids of a report or of "ids": split at ",", without the empty parts (an empty report names
// no peer, not the peers without an id).
QStringList splitIds(const QJsonObject& event, const char* key) {
  const QJsonValue value = event.value(QLatin1String(key));
  if (!value.isString()) throw PeerDecodeError(std::string("\"") + key + "\" is not a text");
  return value.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// The list's two handlers, each running while the list lives.
void registerPeersHandlers(PlatformFFI* ffi, QPointer<Peers> self, QString loadEvent,
                           QString name) {
  ffi->registerEventHandler(QString::fromLatin1(peer_lists::kOnlinesEvent), name,
                            [self](QJsonObject event) -> QCoro::Task<void> {
                              if (self) self->updateOnlineState(event);
                              co_return;
                            });
  ffi->registerEventHandler(loadEvent, name, [self](QJsonObject event) -> QCoro::Task<void> {
    if (self) self->updatePeers(event);
    co_return;
  });
}

}  // namespace

Peer Peer::fromJson(const Json& map) {
  if (!map.is_object()) throw PeerDecodeError("a peer is not an object");
  Peer p;
  p.id = textField(map, "id");
  p.hash = textField(map, "hash");
  p.password = textField(map, "password");
  p.username = textField(map, "username");
  p.hostname = textField(map, "hostname");
  p.platform = textField(map, "platform");
  p.alias = textField(map, "alias");
  if (auto it = map.find("tags"); it != map.end() && !it->is_null()) {
    if (!it->is_array()) throw PeerDecodeError("\"tags\" is not a list");
    p.tags = *it;
  }
  if (auto it = map.find("forceAlwaysRelay"); it != map.end())
    p.forceAlwaysRelay = it->is_string() && it->get<std::string>() == "true";
  p.rdpPort = textField(map, "rdpPort");
  p.rdpUsername = textField(map, "rdpUsername");
  p.loginName = textField(map, "loginName");
  p.deviceGroupName = textField(map, "device_group_name");
  if (auto it = map.find("note"); it != map.end() && it->is_string())
    p.note = QString::fromStdString(it->get<std::string>());
  if (auto it = map.find("same_server"); it != map.end() && !it->is_null()) {
    if (!it->is_boolean()) throw PeerDecodeError("\"same_server\" is not a boolean");
    p.sameServer = it->get<bool>();
  }
  return p;
}

Json Peer::toJson() const {
  Json o = Json::object();
  o["id"] = std8(id);
  o["hash"] = std8(hash);
  o["password"] = std8(password);
  o["username"] = std8(username);
  o["hostname"] = std8(hostname);
  o["platform"] = std8(platform);
  o["alias"] = std8(alias);
  o["tags"] = tags;
  o["forceAlwaysRelay"] = forceAlwaysRelay ? "true" : "false";
  o["rdpPort"] = std8(rdpPort);
  o["rdpUsername"] = std8(rdpUsername);
  o["loginName"] = std8(loginName);
  o["device_group_name"] = std8(deviceGroupName);
  o["note"] = std8(note);
  o["same_server"] = sameServer ? Json(*sameServer) : Json(nullptr);
  return o;
}

Json Peer::toCustomJson(bool includeHash) const {
  Json o = Json::object();
  o["id"] = std8(id);
  o["username"] = std8(username);
  o["hostname"] = std8(hostname);
  o["platform"] = std8(platform);
  o["alias"] = std8(alias);
  o["tags"] = tags;
  if (includeHash) o["hash"] = std8(hash);
  return o;
}

Json Peer::toGroupCacheJson() const {
  Json o = Json::object();
  o["id"] = std8(id);
  o["username"] = std8(username);
  o["hostname"] = std8(hostname);
  o["platform"] = std8(platform);
  o["login_name"] = std8(loginName);
  o["device_group_name"] = std8(deviceGroupName);
  return o;
}

std::shared_ptr<Peer> Peer::copy(const Peer& other) {
  // The tags are JSON values held by value: the copy's list is its own.
  return std::make_shared<Peer>(other);
}

PeerVector decodePeers(const QString& text) {
  if (text.isEmpty()) return {};
  try {
    const Json list = Json::parse(text.toStdString(), nullptr, false);
    if (list.is_discarded()) throw PeerDecodeError("the text is not JSON");
    if (!list.is_array()) throw PeerDecodeError("the text is not a JSON list");
    PeerVector peers;
    peers.reserve(list.size());
    for (const Json& item : list) peers.push_back(std::make_shared<Peer>(Peer::fromJson(item)));
    return peers;
  } catch (const std::exception& e) {
    // The error names a key or the kind of failure, never a value (a record may hold a password).
    debugPrint(QStringLiteral("peers(): ") + QString::fromUtf8(e.what()));
    return {};
  }
}

Peers::Peers(WindowContext& context, QString name, QString loadEventName, Source source,
             QObject* parent)
    : QObject(parent),
      name_(std::move(name)),
      loadEventName_(std::move(loadEventName)),
      peers_(std::make_shared<PeerVector>()),
      source_(std::move(source)) {
  if (source_) {
    if (SharedPeers initial = source_()) peers_ = std::move(initial);
  }
  registerPeersHandlers(&context.platformFFI(), this, loadEventName_, name_);
}

void Peers::updatePeers(const QJsonObject& event) {
  // A later record of the same id wins.
  QHash<QString, bool> onlineStates;
  for (const PeerRef& p : *peers_) onlineStates.insert(p->id, p->online);
  if (source_) {
    SharedPeers next = source_();
    peers_ = next ? std::move(next) : std::make_shared<PeerVector>();
  } else {
    const QJsonValue text = event.value(QLatin1String("peers"));
    if (!text.isString()) throw PeerDecodeError("\"peers\" is not a text");
    peers_ = std::make_shared<PeerVector>(decodePeers(text.toString()));
  }
  ids_.clear();
  if (event.contains(QLatin1String("ids"))) {
    const QJsonValue ids = event.value(QLatin1String("ids"));
    if (!ids.isString()) throw PeerDecodeError("\"ids\" is not a text");
    ids_ = ids.toString().split(QLatin1Char(','));
  }
  for (const PeerRef& p : *peers_) p->online = onlineStates.value(p->id, false);
  lastEvent_ = UpdateEvent::load;
  emit changed();
}

void Peers::updateOnlineState(const QJsonObject& event) {
  // One pass over the records per list of the report, each record's id looked up in the report's
  // ids: a report names every peer of a list of thousands, and comparing each of its ids with each
  // record held the event loop for seconds. A record flips at most once per list, as it did when
  // the ids were applied one by one, so an id in both lists ends offline.
  int changes = 0;
  const auto apply = [this, &changes](const QStringList& ids, bool online) {
    if (ids.isEmpty()) return;
    QSet<QString> named;
    named.reserve(ids.size());
    for (const QString& id : ids) named.insert(id);
    for (const PeerRef& p : *peers_) {
      if (p->online != online && named.contains(p->id)) {
        p->online = online;
        ++changes;
      }
    }
  };
  apply(splitIds(event, "onlines"), true);
  apply(splitIds(event, "offlines"), false);
  if (changes > 0) {
    lastEvent_ = UpdateEvent::online;
    emit changed();
  }
}

}  // namespace orvanta
