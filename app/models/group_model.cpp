#include "group_model.h"

namespace orvanta {

GroupModel::GroupModel(FFI& parent)
    : AccountCacheModel(parent, QStringLiteral("device groups"), true) {}

}  // namespace orvanta
