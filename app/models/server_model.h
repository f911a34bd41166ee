// The sub-model of a session object for the controlled side's clients and the incoming-connection
// service.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class ServerModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit ServerModel(FFI& parent);
};

}  // namespace orvanta
