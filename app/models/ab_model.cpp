#include "ab_model.h"

namespace orvanta {

AbModel::AbModel(FFI& parent) : AccountCacheModel(parent, QStringLiteral("address books"), false) {}

}  // namespace orvanta
