// What the core answers outside the operation table: the launcher entries.
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "families.h"
#include "pendrell_abi.h"

namespace pendrell::core {

void registerFamilies(Registry& registry) {
  registerSessionFamily(registry);
}

}  // namespace pendrell::core

// The stand-in consumes no invocation: the UI gets no further arguments.
PENDRELL_EXPORT char** pendrell_core_main_args(int32_t* count) {
  *count = 0;
  return static_cast<char**>(std::calloc(1, sizeof(char*)));
}

PENDRELL_EXPORT void free_c_args(char** args, int32_t count) {
  if (args == nullptr) return;
  for (int32_t i = 0; i < count; ++i) std::free(args[i]);
  std::free(args);
}

PENDRELL_EXPORT int32_t get_pendrell_app_name(uint16_t* buffer, int32_t length) {
  static const char name[] = "Orvanta";
  int32_t n = 0;
  for (; n + 1 < length && name[n] != '\0'; ++n) buffer[n] = static_cast<uint16_t>(name[n]);
  if (length > 0) buffer[n] = 0;
  return n;
}
