// The sub-model of a session object for the view of the remote image: style, scale and scroll.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class CanvasModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit CanvasModel(FFI& parent);
};

}  // namespace orvanta
