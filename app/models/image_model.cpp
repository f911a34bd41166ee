#include "image_model.h"

namespace orvanta {

ImageModel::ImageModel(FFI& parent) : FfiSubModel(parent) {}

}  // namespace orvanta
