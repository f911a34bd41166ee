/*
 * Ties the canvas sub-model to its owning session object.
 */
#include "canvas_model.h"

namespace orvanta {

CanvasModel::CanvasModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
