// The sub-model of a session object for the signed-in user of the account server.
#pragma once

#include <qcoro/qcorotask.h>

#include "models/ffi_sub_model.h"

namespace orvanta {

class UserModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit UserModel(FFI& parent);

  // Refreshes the signed-in user from the account server when an access token is stored.
  // Nobody is signed in here yet: without the account client it only checks for a token.
  QCoro::Task<void> refreshCurrentUser();
};

}  // namespace orvanta
