// The process environment, read and changed under one lock: the core's threads read it while the
// UI may set a variable.
#pragma once

#include <string>

namespace pendrell::core {

// The variable's value, the empty text when unset.
std::string processEnv(const std::string& name);
// Sets the variable; an empty name, or one holding "=" or a NUL, changes nothing.
void setProcessEnv(const std::string& name, const std::string& value);

}  // namespace pendrell::core
