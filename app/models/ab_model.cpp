#include "ab_model.h"

namespace orvanta {

AbModel::AbModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
