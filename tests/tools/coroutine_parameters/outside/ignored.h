#pragma once

#include <string>

#include "../task.h"

// A header of another library: not the module's to change, so not reported.
inline Task otherLibrary(const std::string& text) {
  (void)text;
  co_return;
}
