// The exported wire_ symbol of every operation, generated from the operation table: each takes
// its argument records, decodes them and hands them to the operation's handler.
#include <type_traits>

#include "allocators.h"
#include "export.h"
#include "runtime.h"

namespace pendrell::core {
namespace {

// A missing value becomes std::monostate rather than being left out, so the arguments after it
// keep their index.
inline Arg takeOpt(wire_uint_8_list* list) {
  auto value = takeOptBytes(list);
  if (!value) return std::monostate{};
  return std::move(*value);
}

// PENDRELL_TAKE_ARG pastes an argument's type onto PENDRELL_TAKE_, so a type in the operation
// table without a macro here does not compile.
#define PENDRELL_TAKE_Text(name) takeBytes(name)
#define PENDRELL_TAKE_SessionId(name) takeBytes(name)
#define PENDRELL_TAKE_Bytes(name) takeBytes(name)
#define PENDRELL_TAKE_OptText(name) takeOpt(name)
#define PENDRELL_TAKE_Int32List(name) takeInts(name)
#define PENDRELL_TAKE_TextList(name) takeTexts(name)
#define PENDRELL_TAKE_Bool(name) static_cast<bool>(name)
// Both 32-bit kinds fit in int64_t, so an unsigned 4294967295 stays positive; the 64-bit ones
// below need uint64_t.
#define PENDRELL_TAKE_I32(name) static_cast<int64_t>(name)
#define PENDRELL_TAKE_U32(name) static_cast<int64_t>(name)
#define PENDRELL_TAKE_U64(name) static_cast<uint64_t>(name)
#define PENDRELL_TAKE_Usize(name) static_cast<uint64_t>(name)
#define PENDRELL_TAKE_ARG(type, name) args.values.emplace_back(PENDRELL_TAKE_##type(name));

// These use port and args from the function body they expand in. Args are moved away, so nothing
// may read them afterwards; only the sync form returns a value.
#define PENDRELL_CALL_ASYNC(op) Registry::instance().callAsync(Op::op, port, std::move(args))
#define PENDRELL_CALL_STREAM(op) Registry::instance().callStream(Op::op, port, std::move(args))
#define PENDRELL_CALL_SYNC(op) return Registry::instance().callSync(Op::op, std::move(args))

}  // namespace
}  // namespace pendrell::core

// The kind selects return type, port parameter and call by token pasting. Arguments are appended
// in table order, which fixes the index a handler reads them by: reordering a row shifts them.
#define PENDRELL_EXPORT_OP(kind, op, method, result, ...)                             \
  PENDRELL_EXPORT PENDRELL_WIRE_RET_##kind wire_##op(PENDRELL_PORT_PARAM(             \
      kind, __VA_ARGS__) PP_FOR_EACH(PENDRELL_NATIVE_PARAM, PP_COMMA, __VA_ARGS__)) { \
    using namespace pendrell::core;                                                   \
    Args args;                                                                        \
    args.values.reserve(PP_NARG(__VA_ARGS__));                                        \
    PP_FOR_EACH(PENDRELL_TAKE_ARG, PP_NOTHING, __VA_ARGS__)                           \
    PENDRELL_CALL_##kind(op);                                                         \
  }

// Expanded outside the namespace, hence the using directive in each body.
PENDRELL_OPERATIONS(PENDRELL_EXPORT_OP)

// Each export has exactly the signature that the UI binds it with.
#define PENDRELL_CHECK_SIGNATURE(kind, op, ...) \
  static_assert(std::is_same_v<decltype(&wire_##op), wire_##op##_fn>);
PENDRELL_OPERATIONS(PENDRELL_CHECK_SIGNATURE)
