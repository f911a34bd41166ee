#pragma once

#include <string>

#include "../task.h"

// A header of the module: its coroutines are checked where they are written.
// expected-error@+1 {{coroutine parameters should not be references}}
inline Task moduleHeader(const std::string& text) {
  (void)text;
  co_return;
}
