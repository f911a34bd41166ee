#include "group_model.h"

#include <QPointer>

#include "models/account_cache.h"

namespace orvanta {

GroupModel::GroupModel(FFI& parent) : FfiSubModel(parent) {}

QCoro::Task<void> GroupModel::loadCache() {
  if (cacheTried_ || loading_) co_return;
  cacheTried_ = true;
  loading_ = true;
  QPointer<GroupModel> self(this);
  const std::optional<QJsonObject> cache =
      co_await loadAccountCache(parentFFI(), QStringLiteral("device groups"), true);
  if (!self) co_return;
  loading_ = false;
  if (!cache) co_return;
  cache_ = *cache;
  cacheLoaded_ = true;
}

}  // namespace orvanta
