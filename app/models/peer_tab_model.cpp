/*
 * Holds the Shift state and signals real changes only, so repeats stay silent.
 */
#include "peer_tab_model.h"

namespace orvanta {

PeerTabModel::PeerTabModel(FFI& parent) : FfiSubModel(parent) {}

void PeerTabModel::setShiftDown(bool down) {
  if (shiftDown_ == down) return;
  shiftDown_ = down;
  emit shiftDownChanged(down);
}

}  // namespace orvanta
