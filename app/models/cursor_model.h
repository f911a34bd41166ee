// The sub-model of a session object for the remote cursor.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class CursorModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit CursorModel(FFI& parent);
};

}  // namespace orvanta
