/*
 * Calls the core's mainClearGroup on reset, provided the window context exists and its binding is
 * loaded; pull finishes at once and leaves the state as it was.
 */
#include "group_model.h"

#include "common/window_context.h"
#include "models/platform_ffi.h"
#include "pendrell.h"

namespace orvanta {

GroupModel::GroupModel(FFI& parent)
    : AccountCacheModel(parent, QStringLiteral("device groups"), true) {}

QCoro::Task<void> GroupModel::pull(bool force) {
  Q_UNUSED(force);
  co_return;
}

QCoro::Task<void> GroupModel::reset() {
  WindowContext* ctx = windowContextOf();
  if (ctx == nullptr || !ctx->platformFFI().hasFfiBind()) co_return;
  co_await ctx->platformFFI().ffiBind().mainClearGroup();
}

}  // namespace orvanta
