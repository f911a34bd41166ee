// The sub-model of a session object for the address books.
#pragma once

#include <qcoro/qcorotask.h>

#include "models/account_cache.h"

namespace orvanta {

class AbModel : public AccountCacheModel {
  Q_OBJECT
 public:
  explicit AbModel(FFI& parent);

  // Pulls the address books of the logged-in user (the books themselves come with the address
  // book's pages; until then there is nothing to pull).
  QCoro::Task<void> pullAb();
  // Forgets the books and the cache of the logged-out user.
  QCoro::Task<void> reset();
};

}  // namespace orvanta
