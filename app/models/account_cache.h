// The address books and device groups that the core keeps cached for the signed-in account: a
// cache counts only for the account whose access token it was written with.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "models/ffi_sub_model.h"
#include "utils/tied_task.h"

namespace orvanta {

class FFI;

// The cached object that load (main_load_ab or main_load_group) answers, when an access token is
// stored (the local option "access_token") and the cache's "access_token" is that token; nothing
// otherwise. Failures are logged (what names the cache) and swallowed.
QCoro::Task<std::optional<QJsonObject>> loadAccountCache(FFI* session, QString what,
                                                         bool forGroups);

// A session object's sub-model that restores one of those caches once.
class AccountCacheModel : public FfiSubModel {
  Q_OBJECT
 public:
  // what names the cache in log lines.
  AccountCacheModel(FFI& parent, QString what, bool forGroups);

  // Once per model; failures are logged and swallowed.
  TiedTask<void> loadCache();
  bool cacheLoaded() const { return cacheLoaded_; }
  // The restored cache (empty until then).
  const QJsonObject& cache() const { return cache_; }

 private:
  QString what_;
  bool forGroups_;
  bool cacheTried_ = false;
  bool cacheLoaded_ = false;
  QJsonObject cache_;
};

}  // namespace orvanta
