// The sub-model of a session object for the remote cursor.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class CursorModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit CursorModel(FFI& parent);

  // Whether the peer's own user moved its cursor a moment ago (the input model then drops
  // pointer events); and whether the local user holds the mouse. The cursor position events
  // set them.
  bool isPeerControlProtected() const { return false; }
  bool gotMouseControl = true;
};

}  // namespace orvanta
