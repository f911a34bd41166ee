// The sub-model of a session object for the device groups.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class GroupModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit GroupModel(FFI& parent);
};

}  // namespace orvanta
