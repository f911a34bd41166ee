// The sub-model of a session object for the address books.
#pragma once

#include "models/account_cache.h"

namespace orvanta {

class AbModel : public AccountCacheModel {
  Q_OBJECT
 public:
  explicit AbModel(FFI& parent);
};

}  // namespace orvanta
