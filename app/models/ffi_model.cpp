/*
 * Ties the session-state sub-model to its owning session object.
 */
#include "ffi_model.h"

namespace orvanta {

FfiModel::FfiModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
