/*
 * Reads the recent list of the window's global session object and renames records in it. Without
 * that object, reading gives an empty list and renaming does nothing.
 */
#include "home/model/recent_peers_model.h"

#include "context/window_context.h"
#include "session/ffi.h"
#include "session/peer_model.h"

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
    // A record that already has this alias is passed over, so repeating a rename emits no signal.
    if (p->id != id || p->alias == alias) continue;
    p->alias = alias;
    any = true;
  }
  // One signal after the loop, however many records matched.
  if (any) emit list->changed();
}

}  // namespace orvanta
