// The abstract interface of the core bridge: one method per core operation. PendrellImpl calls
// the core library; a test may implement the methods it needs.
#pragma once

#include "bridge/bridge_types.h"

namespace orvanta {

class Pendrell {
 public:
  virtual ~Pendrell() = default;

#define PENDRELL_INTERFACE_METHOD(kind, op, method, result, ...) \
  virtual PENDRELL_RETURN(kind, result)                          \
      method(PP_FOR_EACH(PENDRELL_API_PARAM, PP_COMMA, __VA_ARGS__)) = 0;
  PENDRELL_OPERATIONS(PENDRELL_INTERFACE_METHOD)
#undef PENDRELL_INTERFACE_METHOD
};

}  // namespace orvanta
