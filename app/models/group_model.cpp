#include "group_model.h"

namespace orvanta {

GroupModel::GroupModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
