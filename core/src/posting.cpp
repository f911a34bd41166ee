/*
 * Converts JSON values into heap trees of PostedObject nodes and passes them to a callback that is
 * set at run time. The general path builds a tree, calls the callback and frees the tree, while
 * two fixed message shapes are put together on the stack and need no freeing. Without a callback,
 * or with port 0, nothing is posted and the caller gets false. toPosted and freePosted are a pair:
 * whatever one allocates for a node kind, the other has to release.
 */
#include "posting.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "export.h"

namespace pendrell::core {

namespace {

std::atomic<PostCObjectFn> g_postEntry{nullptr};

}  // namespace

char* copyText(const std::string& text) {
  // The extra byte holds the terminator. A NUL inside the text is copied too, but whoever reads
  // the result as a C string stops there.
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

PostedObject* toPosted(const nlohmann::ordered_json& value) {
  auto* object = static_cast<PostedObject*>(std::calloc(1, sizeof(PostedObject)));
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      object->kind = kPostedNull;
      break;
    case nlohmann::json::value_t::boolean:
      object->kind = kPostedBool;
      object->value.as_bool = value.get<bool>() ? 1 : 0;
      break;
    case nlohmann::json::value_t::number_integer:
      object->kind = kPostedInt64;
      object->value.as_int64 = value.get<int64_t>();
      break;
    case nlohmann::json::value_t::number_unsigned:
      object->kind = kPostedInt64;
      // A value above the int64 maximum wraps to a negative number: 18446744073709551615 is posted
      // as -1.
      object->value.as_int64 = static_cast<int64_t>(value.get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      object->kind = kPostedDouble;
      object->value.as_double = value.get<double>();
      break;
    case nlohmann::json::value_t::string:
      object->kind = kPostedString;
      object->value.as_string = copyText(value.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::object:
      object->kind = kPostedString;
      object->value.as_string = copyText(value.dump());
      break;
    case nlohmann::json::value_t::array: {
      object->kind = kPostedArray;
      const auto n = static_cast<intptr_t>(value.size());
      object->value.as_array.length = n;
      // At least one slot is requested because calloc may return null for a size of zero; an empty
      // array thus has length 0 and still a block to free.
      object->value.as_array.values =
          static_cast<PostedObject**>(std::calloc(n > 0 ? n : 1, sizeof(PostedObject*)));
      for (intptr_t i = 0; i < n; ++i) object->value.as_array.values[i] = toPosted(value[i]);
      break;
    }
    case nlohmann::json::value_t::binary: {
      const auto& bin = value.get_binary();
      object->kind = kPostedTypedData;
      object->value.as_typed_data.type =
          bin.has_subtype() ? static_cast<int32_t>(bin.subtype()) : kTypedUint8;
      // The length counts elements, not bytes: 12 bytes with subtype kTypedInt32 give length 3,
      // while 12 bytes without a subtype are posted as kTypedUint8 with length 12.
      const int elementSize = object->value.as_typed_data.type == kTypedInt32 ? 4 : 1;
      object->value.as_typed_data.length = static_cast<intptr_t>(bin.size() / elementSize);
      object->value.as_typed_data.values =
          static_cast<uint8_t*>(std::malloc(bin.empty() ? 1 : bin.size()));
      if (!bin.empty()) std::memcpy(object->value.as_typed_data.values, bin.data(), bin.size());
      break;
    }
  }
  return object;
}

// Releases depth first: an array's elements go before its slot table, and the node itself last.
// Only trees from toPosted belong here, never the stack-built messages below.
void freePosted(PostedObject* object) {
  if (object == nullptr) return;
  switch (object->kind) {
    case kPostedString:
      std::free(object->value.as_string);
      break;
    case kPostedArray:
      for (intptr_t i = 0; i < object->value.as_array.length; ++i)
        freePosted(object->value.as_array.values[i]);
      std::free(object->value.as_array.values);
      break;
    case kPostedTypedData:
      std::free(object->value.as_typed_data.values);
      break;
    default:
      break;
  }
  std::free(object);
}

void setPostEntry(PostCObjectFn entry) {
  g_postEntry.store(entry);
}

bool post(int64_t port, const nlohmann::ordered_json& message) {
  // Loaded once into a local, so the pointer that was checked is the one called even if
  // setPostEntry runs meanwhile.
  PostCObjectFn entry = g_postEntry.load();
  // A call made without a port (0) wants no answer.
  if (entry == nullptr || port == 0) return false;
  PostedObject* object = toPosted(message);
  const bool taken = entry(port, object);
  freePosted(object);
  return taken;
}

bool postSuccessWithoutValue(int64_t port) {
  PostCObjectFn entry = g_postEntry.load();
  if (entry == nullptr || port == 0) return false;
  // These nodes live on the stack and are valid only until the entry returns; freePosted must not
  // see them.
  PostedObject action{};
  action.kind = kPostedInt64;
  action.value.as_int64 = kReplySuccess;
  PostedObject value{};
  value.kind = kPostedNull;
  PostedObject* items[] = {&action, &value};
  PostedObject message{};
  message.kind = kPostedArray;
  message.value.as_array.length = 2;
  message.value.as_array.values = items;
  return entry(port, &message);
}

bool postEventTextItem(int64_t port, const std::string& text) {
  PostCObjectFn entry = g_postEntry.load();
  if (entry == nullptr || port == 0) return false;
  PostedObject kind{};
  kind.kind = kPostedInt64;
  kind.value.as_int64 = 0;
  PostedObject value{};
  value.kind = kPostedString;
  // Read only, and only until the entry returns.
  value.value.as_string = const_cast<char*>(text.c_str());
  PostedObject* itemValues[] = {&kind, &value};
  PostedObject item{};
  item.kind = kPostedArray;
  item.value.as_array.length = 2;
  item.value.as_array.values = itemValues;
  PostedObject action{};
  action.kind = kPostedInt64;
  action.value.as_int64 = kReplySuccess;
  PostedObject* replyValues[] = {&action, &item};
  PostedObject reply{};
  reply.kind = kPostedArray;
  reply.value.as_array.length = 2;
  reply.value.as_array.values = replyValues;
  return entry(port, &reply);
}

nlohmann::ordered_json int32List(const std::vector<int32_t>& values) {
  std::vector<uint8_t> bytes(values.size() * sizeof(int32_t));
  // The integers keep the machine's own byte order. An empty vector may have a null data pointer,
  // which memcpy must not be given.
  if (!values.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
  return nlohmann::ordered_json::binary(std::move(bytes), kTypedInt32);
}

}  // namespace pendrell::core

PENDRELL_EXPORT void store_post_cobject(PostCObjectFn post) {
  pendrell::core::setPostEntry(post);
}

// Releases the tree that Registry::callSync returned; null is accepted.
PENDRELL_EXPORT void free_WireSyncReturn(WireSyncReturn result) {
  pendrell::core::freePosted(result);
}
