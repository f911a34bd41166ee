/*
 * Each peer info decides the offer anew from platform and sasEnabled and clears running.
 */
#include "remote/model/elevation_model.h"

#include "session/peer_info.h"

namespace orvanta {

void ElevationModel::onPeerInfo(const PeerInfo& pi) {
  showRequestMenu = pi.platform == QLatin1String("Windows") && !pi.sasEnabled;
  running = false;
}

}  // namespace orvanta
