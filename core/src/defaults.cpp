// What the core answers outside the operation table: the launcher entries.
#include <cstdlib>
#include <cstring>

#include "export.h"
#include "pendrell_abi.h"

// The real core reads the command line itself and takes some invocations as its own business.
// The stand-in takes one only when PENDRELL_CONSUME_INVOCATION is "1" (a null list: no window),
// and otherwise gives the UI the lines of PENDRELL_CORE_UI_ARGS, one argument a line (none when
// it is unset).
PENDRELL_EXPORT char** pendrell_core_main_args(int32_t* count) {
  *count = 0;
  const char* consume = std::getenv("PENDRELL_CONSUME_INVOCATION");
  if (consume != nullptr && std::strcmp(consume, "1") == 0) return nullptr;
  const char* lines = std::getenv("PENDRELL_CORE_UI_ARGS");
  int32_t n = 0;
  for (const char* p = lines; p != nullptr && *p != '\0'; ++n) {
    const char* end = std::strchr(p, '\n');
    p = end ? end + 1 : nullptr;
  }
  auto** args = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  const char* p = lines;
  for (int32_t i = 0; i < n; ++i) {
    const char* end = std::strchr(p, '\n');
    const size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
    args[i] = static_cast<char*>(std::calloc(length + 1, 1));
    std::memcpy(args[i], p, length);
    p = end ? end + 1 : p + length;
  }
  *count = n;
  return args;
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
