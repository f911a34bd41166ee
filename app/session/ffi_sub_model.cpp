/*
 * Ties a sub-model to its session object, taking window and session id at construction.
 */
#include "session/ffi_sub_model.h"

#include "session/ffi.h"

namespace orvanta {

FfiSubModel::FfiSubModel(FFI& parent)
    : parent_(&parent), context_(&parent.context()), sessionId_(parent.sessionId()) {}

FFI* FfiSubModel::parentFFI() const {
  return parent_;
}

}  // namespace orvanta
