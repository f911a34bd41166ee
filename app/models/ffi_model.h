// The sub-model of a session object for the session's peer description, displays, permissions and
// events.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class FfiModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit FfiModel(FFI& parent);
};

}  // namespace orvanta
