/*
 * Guards getenv and setenv with one mutex, which protects only callers that go through these two
 * functions.
 */
#include "process_env.h"

#include <cstdlib>
#include <mutex>

namespace pendrell::core {

namespace {
std::mutex g_envMutex;
}

std::string processEnv(const std::string& name) {
  std::lock_guard lock(g_envMutex);
  const char* value = std::getenv(name.c_str());
  // Copied while the lock is held, since a later setenv may invalidate the pointer.
  return value ? std::string(value) : std::string();
}

void setProcessEnv(const std::string& name, const std::string& value) {
  if (name.empty() || name.find_first_of(std::string("=\0", 2)) != std::string::npos) return;
  if (value.find('\0') != std::string::npos) return;
  std::lock_guard lock(g_envMutex);
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace pendrell::core
