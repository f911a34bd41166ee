// The binary interface between the UI and the core library. Both sides include this header; the
// static asserts pin every offset that the other side reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core_operations.h"
#include "preprocessor.h"

extern "C" {

// What PostedObject::kind says the value is.
enum PostedKind : int32_t {
  kPostedNull = 0,
  kPostedBool = 1,
  kPostedInt32 = 2,
  kPostedInt64 = 3,
  kPostedDouble = 4,
  kPostedString = 5,
  kPostedArray = 6,
  kPostedTypedData = 7,
  kPostedExternalTypedData = 8,
};

// Element kinds of (external) typed data.
enum PostedTypedDataKind : int32_t {
  kTypedByteData = 0,
  kTypedInt8 = 1,
  kTypedUint8 = 2,
  kTypedInt16 = 4,
  kTypedUint16 = 5,
  kTypedInt32 = 6,
  kTypedUint32 = 7,
  kTypedInt64 = 8,
  kTypedUint64 = 9,
  kTypedFloat32 = 10,
  kTypedFloat64 = 11,
};

// Releases external typed data once the receiver drops it: (element count, peer).
typedef void (*PostedReleaseFn)(intptr_t length, void* peer);

// The tagged value that the core posts to a reply port and returns from a synchronous call.
typedef struct PostedObject {
  int32_t kind;
  union {
    uint8_t as_bool;
    int32_t as_int32;
    int64_t as_int64;
    double as_double;
    char* as_string;
    struct {
      intptr_t length;
      struct PostedObject** values;
    } as_array;
    struct {
      int32_t type;
      intptr_t length;
      uint8_t* values;
    } as_typed_data;
    struct {
      int32_t type;
      intptr_t length;
      uint8_t* data;
      void* peer;
      PostedReleaseFn callback;
    } as_external_typed_data;
  } value;
} PostedObject;

static_assert(offsetof(PostedObject, kind) == 0);
static_assert(offsetof(PostedObject, value) == 8);
static_assert(offsetof(PostedObject, value.as_bool) == 8);
static_assert(offsetof(PostedObject, value.as_int32) == 8);
static_assert(offsetof(PostedObject, value.as_int64) == 8);
static_assert(offsetof(PostedObject, value.as_double) == 8);
static_assert(offsetof(PostedObject, value.as_string) == 8);
static_assert(offsetof(PostedObject, value.as_array.length) == 8);
static_assert(offsetof(PostedObject, value.as_array.values) == 16);
static_assert(offsetof(PostedObject, value.as_typed_data.type) == 8);
static_assert(offsetof(PostedObject, value.as_typed_data.length) == 16);
static_assert(offsetof(PostedObject, value.as_typed_data.values) == 24);
static_assert(offsetof(PostedObject, value.as_external_typed_data.peer) == 32);
static_assert(offsetof(PostedObject, value.as_external_typed_data.callback) == 40);
static_assert(sizeof(intptr_t) == 8, "the core's ABI is 64-bit only");

// Argument records. Only the core's allocators create them; the UI writes the elements.
typedef struct wire_uint_8_list {
  uint8_t* ptr;
  int32_t len;
} wire_uint_8_list;

typedef struct wire_int_32_list {
  int32_t* ptr;
  int32_t len;
} wire_int_32_list;

typedef struct wire_StringList {
  wire_uint_8_list** ptr;
  int32_t len;
} wire_StringList;

static_assert(offsetof(wire_uint_8_list, ptr) == 0);
static_assert(offsetof(wire_int_32_list, ptr) == 0);
static_assert(offsetof(wire_StringList, ptr) == 0);

// A synchronous result: an array [value, success].
typedef PostedObject* WireSyncReturn;

// Element 0 of every message posted to a reply port.
enum CoreReplyAction : int32_t {
  kReplySuccess = 0,    // [0, value]
  kReplyError = 1,      // [1, code, message, details]
  kReplyStreamEnd = 2,  // [2]
};

// The UI's post entry: delivers a value to the receive port with that number. Callable from any
// thread; the object stays the caller's.
typedef bool (*PostCObjectFn)(int64_t port, PostedObject* object);

typedef void (*store_post_cobject_fn)(PostCObjectFn post);
typedef wire_uint_8_list* (*new_uint_8_list_0_fn)(int32_t len);
typedef wire_int_32_list* (*new_int_32_list_0_fn)(int32_t len);
typedef wire_StringList* (*new_StringList_0_fn)(int32_t len);
typedef void (*free_WireSyncReturn_fn)(WireSyncReturn result);

// Frame accessor: the display's current RGBA frame in the core's buffer, or null. The session id
// is the UUID's text form. Valid until session_next_rgba for that display.
typedef uint8_t* (*session_get_rgba_fn)(const char* session_id, int32_t display);

// Launcher entries.
typedef char** (*pendrell_core_main_args_fn)(int32_t* count);
typedef void (*free_c_args_fn)(char** args, int32_t count);
typedef int32_t (*get_pendrell_app_name_fn)(uint16_t* buffer, int32_t length);

}  // extern "C"

// Native parameter type of each argument type of the operation table.
#define PENDRELL_NATIVE_Text wire_uint_8_list*
#define PENDRELL_NATIVE_OptText wire_uint_8_list*
#define PENDRELL_NATIVE_SessionId wire_uint_8_list*
#define PENDRELL_NATIVE_Bytes wire_uint_8_list*
#define PENDRELL_NATIVE_Int32List wire_int_32_list*
#define PENDRELL_NATIVE_TextList wire_StringList*
#define PENDRELL_NATIVE_Bool bool
#define PENDRELL_NATIVE_I32 int32_t
#define PENDRELL_NATIVE_U32 uint32_t
#define PENDRELL_NATIVE_U64 uint64_t
#define PENDRELL_NATIVE_Usize uintptr_t

#define PENDRELL_NATIVE_PARAM(type, name) PENDRELL_NATIVE_##type name
#define PENDRELL_NATIVE_TYPE(type, name) PENDRELL_NATIVE_##type

// The native signature of each wire_<operation>: asynchronous and streaming operations take the
// reply port first and return nothing; synchronous ones return a WireSyncReturn.
#define PENDRELL_WIRE_RET_ASYNC void
#define PENDRELL_WIRE_RET_STREAM void
#define PENDRELL_WIRE_RET_SYNC WireSyncReturn
#define PENDRELL_WIRE_TYPEDEF(kind, op, method, result, ...)              \
  typedef PENDRELL_WIRE_RET_##kind (*wire_##op##_fn)(PENDRELL_PORT_PARAM( \
      kind, __VA_ARGS__) PP_FOR_EACH(PENDRELL_NATIVE_PARAM, PP_COMMA, __VA_ARGS__));
#define PENDRELL_PORT_PARAM(kind, ...) PENDRELL_PORT_PARAM_##kind(__VA_ARGS__)
#define PENDRELL_PORT_PARAM_SYNC(...)
#define PENDRELL_PORT_PARAM_ASYNC(...) int64_t port __VA_OPT__(, )
#define PENDRELL_PORT_PARAM_STREAM(...) int64_t port __VA_OPT__(, )

extern "C" {
PENDRELL_OPERATIONS(PENDRELL_WIRE_TYPEDEF)
}

// How many operations the table holds.
#define PENDRELL_COUNT_ONE(...) +1
inline constexpr int kPendrellOperationCount = 0 PENDRELL_OPERATIONS(PENDRELL_COUNT_ONE);
static_assert(kPendrellOperationCount == 277);
