// The sub-model of a session object for the peer tabs of the home screen.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class PeerTabModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit PeerTabModel(FFI& parent);

  // Whether the (left) Shift key is held: it extends a multi-selection of peers.
  bool isShiftDown() const { return shiftDown_; }
  void setShiftDown(bool down);

 signals:
  void shiftDownChanged(bool down);

 private:
  bool shiftDown_ = false;
};

}  // namespace orvanta
