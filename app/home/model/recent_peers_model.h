// The recent peers as the edition's connections and contacts pages show them: plain copies of the
// records in the window's global session object's recent list.
#pragma once

#include <QList>
#include <QString>

namespace orvanta {

class Peers;
class WindowContext;

struct RecentPeer {
  QString id;
  QString alias;
  QString hostname;
  QString username;
  QString platform;
  bool online = false;
};

// The window's recent list; null before its global session object exists.
Peers* recentPeerList(WindowContext& context);
// Copies of the recent list's records, in its order.
QList<RecentPeer> recentPeers(WindowContext& context);
// A rename made here, shown at once (the core keeps the alias itself).
void setRecentPeerAlias(WindowContext& context, const QString& id, const QString& alias);

}  // namespace orvanta
