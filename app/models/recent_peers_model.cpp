#include "recent_peers_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>
#include <memory>

#include "common/window_context.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"

namespace orvanta {

RecentPeersModel& RecentPeersModel::of(WindowContext& context) {
  if (auto model = context.locator().get<RecentPeersModel>()) return *model;
  auto model = std::make_shared<RecentPeersModel>();
  context.locator().put(model);
  std::weak_ptr<RecentPeersModel> weak = model;
  context.platformFFI().registerEventHandler(QStringLiteral("load_recent_peers"),
                                             QStringLiteral("load_recent_peers"),
                                             [weak](QJsonObject event) -> QCoro::Task<void> {
                                               if (auto m = weak.lock()) m->load(event);
                                               co_return;
                                             });
  context.platformFFI().registerEventHandler(QStringLiteral("callback_query_onlines"),
                                             QStringLiteral("callback_query_onlines"),
                                             [weak](QJsonObject event) -> QCoro::Task<void> {
                                               if (auto m = weak.lock()) m->setOnlines(event);
                                               co_return;
                                             });
  return *model;
}

QStringList RecentPeersModel::ids() const {
  QStringList out;
  for (const RecentPeer& p : peers_) out << p.id;
  return out;
}

void RecentPeersModel::load(const QJsonObject& event) {
  const QString text = event.value(QStringLiteral("peers")).toString();
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) {
    debugPrint(QStringLiteral("Failed to load recent peers: ") + error.errorString());
    return;
  }
  QList<RecentPeer> peers;
  for (const QJsonValue& item : document.array()) {
    const QJsonObject o = item.toObject();
    const QJsonValue id = o.value(QStringLiteral("id"));
    if (!id.isString()) continue;
    RecentPeer peer;
    peer.id = id.toString();
    peer.alias = o.value(QStringLiteral("alias")).toString();
    peer.hostname = o.value(QStringLiteral("hostname")).toString();
    peer.username = o.value(QStringLiteral("username")).toString();
    peer.platform = o.value(QStringLiteral("platform")).toString();
    // A reload keeps what the last online query found.
    for (const RecentPeer& old : peers_)
      if (old.id == peer.id) peer.online = old.online;
    peers << peer;
  }
  peers_ = std::move(peers);
  emit changed();
}

void RecentPeersModel::setAlias(const QString& id, const QString& alias) {
  bool any = false;
  for (RecentPeer& p : peers_) {
    if (p.id != id || p.alias == alias) continue;
    p.alias = alias;
    any = true;
  }
  if (any) emit changed();
}

void RecentPeersModel::setOnlines(const QJsonObject& event) {
  const auto idsOf = [&event](const char* key) {
    const QStringList list =
        event.value(QLatin1String(key)).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
  };
  const QSet<QString> onlines = idsOf("onlines");
  const QSet<QString> offlines = idsOf("offlines");
  bool any = false;
  for (RecentPeer& p : peers_) {
    if (onlines.contains(p.id)) {
      any |= !p.online;
      p.online = true;
    } else if (offlines.contains(p.id)) {
      any |= p.online;
      p.online = false;
    }
  }
  if (any) emit changed();
}

}  // namespace orvanta
