/*
 * Reads and renames the peers in the list owned by the window's global session object; without
 * that object, reads give an empty list and renames do nothing.
 */
#include "recent_peers_model.h"

#include "common/window_context.h"
#include "models/ffi.h"
#include "models/peer_model.h"

namespace orvanta {

Peers* recentPeerList(WindowContext& context) {
  FFI* global = context.globalFFI();
  return global == nullptr ? nullptr : &global->recentPeersModel();
}

QList<RecentPeer> recentPeers(WindowContext& context) {
  QList<RecentPeer> out;
  const Peers* list = recentPeerList(context);
  if (list == nullptr) return out;
  for (const PeerRef& p : list->peers())
    out.append({p->id, p->alias, p->hostname, p->username, p->platform, p->online});
  return out;
}

void setRecentPeerAlias(WindowContext& context, const QString& id, const QString& alias) {
  Peers* list = recentPeerList(context);
  if (list == nullptr) return;
  bool any = false;
  for (const PeerRef& p : list->peers()) {
    // Entries that already have the alias are skipped, so a repeated rename emits nothing.
    if (p->id != id || p->alias == alias) continue;
    p->alias = alias;
    any = true;
  }
  // One signal covers all the matches.
  if (any) emit list->changed();
}

}  // namespace orvanta
