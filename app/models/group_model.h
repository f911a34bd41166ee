// The sub-model of a session object for the device groups.
#pragma once

#include "models/account_cache.h"

namespace orvanta {

class GroupModel : public AccountCacheModel {
  Q_OBJECT
 public:
  explicit GroupModel(FFI& parent);
};

}  // namespace orvanta
