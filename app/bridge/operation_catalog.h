// The constant descriptor of every operation, and the whole table for diagnostics and tests.
#pragma once

#include "bridge/core_bridge_base.h"
#include "pendrell_abi.h"

namespace orvanta {

namespace core_ops {
#define PENDRELL_ARG_NAME(type, name) #name
#define PENDRELL_OPERATION_INFO(kind, op, method, result, ...) \
  inline constexpr CoreOperationInfo op{                       \
      #op, {PP_FOR_EACH(PENDRELL_ARG_NAME, PP_COMMA, __VA_ARGS__)}, PP_NARG(__VA_ARGS__)};
PENDRELL_OPERATIONS(PENDRELL_OPERATION_INFO)
#undef PENDRELL_OPERATION_INFO
}  // namespace core_ops

// One row of the operation table as data.
struct CoreOperationEntry {
  const CoreOperationInfo* info;
  const char* kind;    // "ASYNC", "SYNC" or "STREAM"
  const char* method;  // the API method's name
  const char* result;  // the result's type name in the table
  const char* argTypes[12];
};

inline constexpr CoreOperationEntry kCoreOperations[] = {
#define PENDRELL_ARG_TYPE(type, name) #type
#define PENDRELL_OPERATION_ENTRY(kind, op, method, result, ...) \
  {&core_ops::op, #kind, #method, #result, {PP_FOR_EACH(PENDRELL_ARG_TYPE, PP_COMMA, __VA_ARGS__)}},
    PENDRELL_OPERATIONS(PENDRELL_OPERATION_ENTRY)
#undef PENDRELL_OPERATION_ENTRY
#undef PENDRELL_ARG_TYPE
#undef PENDRELL_ARG_NAME
};

}  // namespace orvanta
