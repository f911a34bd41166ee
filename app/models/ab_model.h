// The sub-model of a session object for the address books.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>

#include "models/ffi_sub_model.h"

namespace orvanta {

class AbModel : public FfiSubModel {
  Q_OBJECT
 public:
  explicit AbModel(FFI& parent);

  // Once per model: the core's cached address books of the signed-in account, when the cache was
  // written for the stored access token. Failures are logged and swallowed.
  QCoro::Task<void> loadCache();
  bool cacheLoaded() const { return cacheLoaded_; }
  // The restored cache (empty until then).
  const QJsonObject& cache() const { return cache_; }

 private:
  bool cacheTried_ = false;
  bool loading_ = false;
  bool cacheLoaded_ = false;
  QJsonObject cache_;
};

}  // namespace orvanta
