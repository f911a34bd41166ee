// Whether the toolbar offers to request elevation on the peer: a Windows peer without the
// secure-attention sequence whose portable service does not run yet. Read by the toolbar when it
// builds; its flags change without telling anybody.
#pragma once

namespace orvanta {

class PeerInfo;

class ElevationModel {
 public:
  // Its slot among a session object's models (FFI::model<ElevationModel>()).
  static const int sessionSlot;
  bool running = false;
  bool showRequestMenu = false;

  void onPeerInfo(const PeerInfo& pi);
};

}  // namespace orvanta
