// The sub-model of a session object for the device groups.
#pragma once

#include <qcoro/qcorotask.h>

#include "models/account_cache.h"

namespace orvanta {

class GroupModel : public AccountCacheModel {
  Q_OBJECT
 public:
  explicit GroupModel(FFI& parent);

  // Pulls the device groups, users and peers of the logged-in user (they come with the group
  // pages; until then there is nothing to pull).
  QCoro::Task<void> pull(bool force = true);
  // Forgets the groups and the cache of the logged-out user.
  QCoro::Task<void> reset();
};

}  // namespace orvanta
