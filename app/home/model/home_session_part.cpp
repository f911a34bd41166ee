// The home's part of every session object: the peer tabs' model.
#include "home/model/peer_tab_model.h"
#include "session/ffi.h"
#include "session/session_parts.h"

namespace orvanta {

// The rank gives the order a session object makes its models in, the other features' between.
const int PeerTabModel::sessionSlot = registerSessionModel<PeerTabModel>(80);

}  // namespace orvanta
