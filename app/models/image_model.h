// The sub-model of a session object for the session's remote image.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class ImageModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit ImageModel(FFI& parent);
};

}  // namespace orvanta
