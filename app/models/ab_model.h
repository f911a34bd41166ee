// The sub-model of a session object for the address books.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class AbModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit AbModel(FFI& parent);
};

}  // namespace orvanta
