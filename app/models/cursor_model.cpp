/*
 * Ties the cursor sub-model to its owning session object.
 */
#include "cursor_model.h"

namespace orvanta {

CursorModel::CursorModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
