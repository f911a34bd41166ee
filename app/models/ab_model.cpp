#include "ab_model.h"

#include <QPointer>

#include "models/account_cache.h"

namespace orvanta {

AbModel::AbModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> AbModel::loadCache() {
  if (cacheTried_ || loading_) co_return;
  cacheTried_ = true;
  loading_ = true;
  QPointer<AbModel> self(this);
  const std::optional<QJsonObject> cache =
      co_await loadAccountCache(parentFFI(), QStringLiteral("address books"), false);
  if (!self) co_return;
  loading_ = false;
  if (!cache) co_return;
  cache_ = *cache;
  cacheLoaded_ = true;
}

}  // namespace orvanta
