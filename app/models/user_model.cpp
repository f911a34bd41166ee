#include "user_model.h"

namespace orvanta {

UserModel::UserModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
