// The sub-model of a session object for the signed-in user of the account server.
#pragma once

#include "models/ffi_sub_model.h"

namespace orvanta {

class UserModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit UserModel(FFI& parent);
};

}  // namespace orvanta
