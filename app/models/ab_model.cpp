/*
 * Builds the address-book sub-model, whose pull finishes at once and whose reset has the core
 * clear its address-book data.
 */
#include "ab_model.h"

#include "common/window_context.h"
#include "models/platform_ffi.h"
#include "pendrell.h"

namespace orvanta {

AbModel::AbModel(FFI& parent) : AccountCacheModel(parent, QStringLiteral("address books"), false) {}

QCoro::Task<void> AbModel::pullAb() {
  co_return;
}

QCoro::Task<void> AbModel::reset() {
  WindowContext* ctx = windowContextOf();
  // Without a window or a loaded core binding there is nothing to clear.
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  co_await ctx->platformFFI().ffiBind().mainClearAb();
}

}  // namespace orvanta
