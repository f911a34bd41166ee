// The wire class: the opened library's lookup and one binding slot per native symbol. A slot is
// bound on the symbol's first use and kept for the engine's life; a failed lookup leaves it
// empty, so the next use looks again. The slots are atomic, so any thread may call through the
// wire: two threads that bind one slot at once both look the symbol up and store the same address.
#pragma once

#include <array>
#include <atomic>
#include <iterator>

#include "bridge/core_bridge_base.h"
#include "bridge/core_library.h"
#include "pendrell_abi.h"

namespace orvanta {

class PendrellWire final : public CoreWireBase {
 public:
  explicit PendrellWire(const CoreLibrary& library) : library_(library) {}

#define PENDRELL_WIRE_METHOD(kind, op, method, result, ...)                              \
  PENDRELL_WIRE_RET_##kind wire_##op(PENDRELL_PORT_PARAM(kind, __VA_ARGS__) PP_FOR_EACH( \
      PENDRELL_NATIVE_PARAM, PP_COMMA, __VA_ARGS__));
  PENDRELL_OPERATIONS(PENDRELL_WIRE_METHOD)
#undef PENDRELL_WIRE_METHOD

  wire_uint_8_list* new_uint_8_list_0(int32_t len);
  wire_int_32_list* new_int_32_list_0(int32_t len);
  wire_StringList* new_StringList_0(int32_t len);
  void free_WireSyncReturn(WireSyncReturn result) override;
  void store_post_cobject(PostCObjectFn post) override;

  // How many slots are bound, for tests of the lazy binding.
  int boundSlotCount() const;

  // The symbols beside the operations that the wire binds: list allocators, the result release
  // and the port's post function.
  static constexpr const char* kSupportSymbols[] = {
      "new_uint_8_list_0",   "new_int_32_list_0",  "new_StringList_0",
      "free_WireSyncReturn", "store_post_cobject",
  };

  enum Slot : int {
#define PENDRELL_WIRE_SLOT(kind, op, ...) slot_##op,
    PENDRELL_OPERATIONS(PENDRELL_WIRE_SLOT)
#undef PENDRELL_WIRE_SLOT
        slot_new_uint_8_list_0,
    slot_new_int_32_list_0,
    slot_new_StringList_0,
    slot_free_WireSyncReturn,
    slot_store_post_cobject,
    kSlotCount
  };
  static_assert(static_cast<size_t>(kSlotCount - slot_new_uint_8_list_0) ==
                std::size(kSupportSymbols));

  static constexpr const char* supportSymbol(Slot slot) {
    return kSupportSymbols[slot - slot_new_uint_8_list_0];
  }

 private:
  template <class Fn>
  Fn bound(Slot slot, const char* symbol) {
    std::atomic<void*>& s = slots_[slot];
    void* address = s.load(std::memory_order_acquire);
    if (address == nullptr) {
      address = library_.lookup(symbol);
      s.store(address, std::memory_order_release);
    }
    return reinterpret_cast<Fn>(address);
  }

  const CoreLibrary& library_;
  std::array<std::atomic<void*>, kSlotCount> slots_{};
};

}  // namespace orvanta
