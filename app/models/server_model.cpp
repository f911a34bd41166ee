#include "server_model.h"

#include <QPointer>

#include "common/window_context.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"

namespace orvanta {

ServerModel::ServerModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> ServerModel::startService() {
  FFI* session = parentFFI();
  if (session == nullptr) co_return;
  serviceStarted_ = true;
  co_await session->context().platformFFI().ffiBind().mainStartService();
}

}  // namespace orvanta
