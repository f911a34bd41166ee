/*
 * Prints one timestamped line per call, if the environment enabled it at the first call.
 */
#include "startup_marks.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvanta {

void startupMark(const char* name) {
  static const bool enabled = std::getenv("ORVANTA_REPORT_STARTUP_MARKS") != nullptr;
  if (!enabled || name == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("mark %s %.2f\n", name, double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6);
  // Flushed so that a reader on a pipe gets the mark at once.
  std::fflush(stdout);
}

}  // namespace orvanta
