// The sub-model of a session object for the peer tabs of the home screen.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class PeerTabModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit PeerTabModel(FFI& parent);
};

}  // namespace orvanta
