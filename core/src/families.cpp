// Every family of operations registers its handlers here, one line each.
#include "families.h"

#include "runtime.h"

// clang-format off
#define PENDRELL_FAMILIES(X) \
  X(GlobalEvents) \
  X(Options) \
  X(Translations) \
  X(Identity) \
  X(Http) \
  X(Peers) \
  X(Cm) \
  X(WindowServices) \
  X(Sessions) \
  X(Terminals) \
  X(PortForwards) \
  X(Files)
// clang-format on

namespace pendrell::core {

#define PENDRELL_DECLARE_FAMILY(name) void register##name(Registry& registry);
PENDRELL_FAMILIES(PENDRELL_DECLARE_FAMILY)

void registerFamilies(Registry& registry) {
#define PENDRELL_REGISTER_FAMILY(name) register##name(registry);
  PENDRELL_FAMILIES(PENDRELL_REGISTER_FAMILY)
}

}  // namespace pendrell::core
