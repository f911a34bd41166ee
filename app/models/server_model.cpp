#include "server_model.h"

namespace orvanta {

ServerModel::ServerModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
