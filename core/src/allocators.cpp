/*
 * Allocates the argument records that a caller fills in, and turns them back into C++ values on
 * the receiving side. The elements sit right behind the record header, with ptr aimed at them, so
 * the take functions copy the contents out and then free the record pointer alone. Taking a record
 * consumes it: neither the record nor its ptr may be used afterwards.
 */
#include "allocators.h"

#include <cstdlib>
#include <cstring>

#include "export.h"

// Each record and its storage are one block, so one free releases both.
PENDRELL_EXPORT wire_uint_8_list* new_uint_8_list_0(int32_t len) {
  // A negative length counts as zero, so the conversion to size_t cannot wrap into a huge request.
  const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  auto* list = static_cast<wire_uint_8_list*>(std::malloc(sizeof(wire_uint_8_list) + n + 1));
  list->ptr = reinterpret_cast<uint8_t*>(list + 1);
  list->len = static_cast<int32_t>(n);
  return list;
}

PENDRELL_EXPORT wire_int_32_list* new_int_32_list_0(int32_t len) {
  const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  auto* list = static_cast<wire_int_32_list*>(
      std::malloc(sizeof(wire_int_32_list) + n * sizeof(int32_t) + sizeof(int32_t)));
  list->ptr = reinterpret_cast<int32_t*>(list + 1);
  list->len = static_cast<int32_t>(n);
  return list;
}

PENDRELL_EXPORT wire_StringList* new_StringList_0(int32_t len) {
  const size_t n = len > 0 ? static_cast<size_t>(len) : 0;
  // Zeroed, so a slot that the caller leaves unfilled is null, which takeBytes reads as an empty
  // string.
  auto* list = static_cast<wire_StringList*>(
      std::calloc(1, sizeof(wire_StringList) + (n + 1) * sizeof(wire_uint_8_list*)));
  list->ptr = reinterpret_cast<wire_uint_8_list**>(list + 1);
  list->len = static_cast<int32_t>(n);
  return list;
}

namespace pendrell::core {

std::string takeBytes(wire_uint_8_list* list) {
  if (list == nullptr) return {};
  std::string out(reinterpret_cast<const char*>(list->ptr), static_cast<size_t>(list->len));
  std::free(list);
  return out;
}

// Keeps null apart from empty: null gives nullopt, a record of length 0 gives an empty string.
std::optional<std::string> takeOptBytes(wire_uint_8_list* list) {
  if (list == nullptr) return std::nullopt;
  return takeBytes(list);
}

std::vector<int32_t> takeInts(wire_int_32_list* list) {
  if (list == nullptr) return {};
  std::vector<int32_t> out(list->ptr, list->ptr + list->len);
  std::free(list);
  return out;
}

std::vector<std::string> takeTexts(wire_StringList* list) {
  if (list == nullptr) return {};
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(list->len));
  // Each element is a block of its own, freed here by takeBytes before the outer list goes.
  for (int32_t i = 0; i < list->len; ++i) out.push_back(takeBytes(list->ptr[i]));
  std::free(list);
  return out;
}

}  // namespace pendrell::core
