// The recent peers of the window as the core last sent them ("load_recent_peers"), with the
// online flags of the last online query ("callback_query_onlines"). The home screen's online
// query reads its IDs; the full peer lists of the account pages build on the same events.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace orvanta {

class WindowContext;

struct RecentPeer {
  QString id;
  QString alias;
  QString hostname;
  QString username;
  QString platform;
  bool online = false;
};

class RecentPeersModel : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // The window's model, made and hooked to the core's events on first use.
  static RecentPeersModel& of(WindowContext& context);

  const QList<RecentPeer>& peers() const { return peers_; }
  // The IDs in the list's order.
  QStringList ids() const;

  // "load_recent_peers": "peers" is the JSON text of the list of peer records. A text that does
  // not parse is logged and keeps the list; records without a text "id" are skipped.
  void load(const QJsonObject& event);
  // A rename made here, shown at once (the core keeps the alias itself).
  void setAlias(const QString& id, const QString& alias);
  // "callback_query_onlines": "onlines" and "offlines", IDs joined by ",".
  void setOnlines(const QJsonObject& event);

 signals:
  void changed();

 private:
  QList<RecentPeer> peers_;
};

}  // namespace orvanta
