#include "base/tied_task.h"

#include <algorithm>
#include <vector>

namespace orvanta {

namespace {

// The owners going on this thread; almost always none, so that the check at every wait of a
// tied task costs next to nothing.
std::vector<const QObject*>& goingOwners() {
  thread_local std::vector<const QObject*> owners;
  return owners;
}

}  // namespace

void markOwnerGoing(QObject& owner) {
  detail::ownerLifeOf(&owner)->gone = true;
  std::vector<const QObject*>& owners = goingOwners();
  if (std::find(owners.begin(), owners.end(), &owner) != owners.end()) return;
  owners.push_back(&owner);
  // Once its QObject part goes, a guarded pointer to it is null anyway.
  const QObject* key = &owner;
  QObject::connect(&owner, &QObject::destroyed, [key] { std::erase(goingOwners(), key); });
}

namespace detail {

bool ownerGoing(const QObject* owner) {
  const std::vector<const QObject*>& owners = goingOwners();
  if (owners.empty()) return false;
  for (const QObject* o = owner; o != nullptr; o = o->parent()) {
    if (std::find(owners.begin(), owners.end(), o) != owners.end()) return true;
  }
  return false;
}

}  // namespace detail

}  // namespace orvanta
