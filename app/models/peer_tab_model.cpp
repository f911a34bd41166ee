#include "peer_tab_model.h"

namespace orvanta {

PeerTabModel::PeerTabModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
