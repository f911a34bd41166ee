// The argument records: allocated by the exported allocators, taken back (and freed) by the
// wire_ symbols that receive them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pendrell_abi.h"

namespace pendrell::core {

std::string takeBytes(wire_uint_8_list* list);
std::optional<std::string> takeOptBytes(wire_uint_8_list* list);
std::vector<int32_t> takeInts(wire_int_32_list* list);
std::vector<std::string> takeTexts(wire_StringList* list);

}  // namespace pendrell::core
