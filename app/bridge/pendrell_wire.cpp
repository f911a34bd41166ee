/*
 * Defines the wire's methods as thin forwards to the native library. The operation list expands to
 * one method per operation, and five handwritten ones cover the support symbols. Each asks bound()
 * for the address kept in its slot, which is looked up on first use, and calls it with the
 * arguments unchanged.
 */
#include "bridge/pendrell_wire.h"

#include <algorithm>

namespace orvanta {

#define PENDRELL_NATIVE_ARG(type, name) name
#define PENDRELL_WIRE_DEFINE(kind, op, method, result, ...)                           \
  PENDRELL_WIRE_RET_##kind PendrellWire::wire_##op(PENDRELL_PORT_PARAM(               \
      kind, __VA_ARGS__) PP_FOR_EACH(PENDRELL_NATIVE_PARAM, PP_COMMA, __VA_ARGS__)) { \
    return bound<wire_##op##_fn>(slot_##op, "wire_" #op)(PENDRELL_PORT_ARG(           \
        kind, __VA_ARGS__) PP_FOR_EACH(PENDRELL_NATIVE_ARG, PP_COMMA, __VA_ARGS__));  \
  }
// The port goes first in the call. The __VA_OPT__ comma appears only when arguments follow, so an
// asynchronous operation without arguments is called with port alone; a synchronous one gets no
// port.
#define PENDRELL_PORT_ARG(kind, ...) PENDRELL_PORT_ARG_##kind(__VA_ARGS__)
#define PENDRELL_PORT_ARG_SYNC(...)
#define PENDRELL_PORT_ARG_ASYNC(...) port __VA_OPT__(, )
#define PENDRELL_PORT_ARG_STREAM(...) port __VA_OPT__(, )

PENDRELL_OPERATIONS(PENDRELL_WIRE_DEFINE)

wire_uint_8_list* PendrellWire::new_uint_8_list_0(int32_t len) {
  return bound<new_uint_8_list_0_fn>(slot_new_uint_8_list_0,
                                     supportSymbol(slot_new_uint_8_list_0))(len);
}

wire_int_32_list* PendrellWire::new_int_32_list_0(int32_t len) {
  // supportSymbol() indexes by distance from slot_new_uint_8_list_0, here 1, so the enum and
  // kSupportSymbols must keep the same order.
  return bound<new_int_32_list_0_fn>(slot_new_int_32_list_0,
                                     supportSymbol(slot_new_int_32_list_0))(len);
}

wire_StringList* PendrellWire::new_StringList_0(int32_t len) {
  return bound<new_StringList_0_fn>(slot_new_StringList_0,
                                    supportSymbol(slot_new_StringList_0))(len);
}

void PendrellWire::free_WireSyncReturn(WireSyncReturn result) {
  bound<free_WireSyncReturn_fn>(slot_free_WireSyncReturn,
                                supportSymbol(slot_free_WireSyncReturn))(result);
}

void PendrellWire::store_post_cobject(PostCObjectFn post) {
  bound<store_post_cobject_fn>(slot_store_post_cobject,
                               supportSymbol(slot_store_post_cobject))(post);
}

int PendrellWire::boundSlotCount() const {
  return static_cast<int>(std::count_if(
      slots_.begin(), slots_.end(),
      [](const std::atomic<void*>& s) { return s.load(std::memory_order_acquire) != nullptr; }));
}

}  // namespace orvanta
