// The API class: every core operation as a method (lower camel case of its name). Arguments are
// converted to their wire form at once, in native order; asynchronous operations return a task,
// synchronous ones the value, streaming ones a stream that starts when first listened to.
#pragma once

#include "bridge/pendrell.h"
#include "bridge/pendrell_platform.h"

namespace orvanta {

class PendrellImpl final : public Pendrell {
 public:
  // Builds the engine's bridge on the opened library and hands the core the post entry. Throws
  // when this engine already has a bridge or the library has no store_post_cobject.
  PendrellImpl(Engine& engine, const CoreLibrary& library);

#define PENDRELL_IMPL_DECLARE(kind, op, method, result, ...) \
  PENDRELL_RETURN(kind, result)                              \
  method(PP_FOR_EACH(PENDRELL_API_PARAM, PP_COMMA, __VA_ARGS__)) override;
  PENDRELL_OPERATIONS(PENDRELL_IMPL_DECLARE)
#undef PENDRELL_IMPL_DECLARE

  PendrellPlatform& platform() {
    return platform_;
  }

 private:
  PendrellPlatform platform_;
};

}  // namespace orvanta
