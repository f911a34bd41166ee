#include "account_cache.h"

#include <QJsonDocument>
#include <QPointer>

#include "common/window_context.h"
#include "models/ffi.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"
#include "utils/redact.h"

namespace orvanta {

QCoro::Task<std::optional<QJsonObject>> loadAccountCache(FFI* session, QString what,
                                                         bool forGroups) {
  if (session == nullptr) co_return std::nullopt;
  QPointer<FFI> guarded(session);
  try {
    Pendrell& core = session->context().platformFFI().ffiBind();
    const QString token = core.mainGetLocalOption(QStringLiteral("access_token"));
    if (token.isEmpty()) co_return std::nullopt;
    QString text;
    if (forGroups) {
      text = co_await core.mainLoadGroup();
    } else {
      text = co_await core.mainLoadAb();
    }
    if (!guarded || text.isEmpty()) co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
      throw std::runtime_error("the cache is not a JSON object");
    const QJsonObject cache = document.object();
    // A cache of another account (or of a token that has changed) is not shown.
    if (cache.value(QStringLiteral("access_token")).toString() != token) co_return std::nullopt;
    co_return cache;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("load ") + what + QStringLiteral(" cache: ") +
               redactSecrets(QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

AccountCacheModel::AccountCacheModel(FFI& parent, QString what, bool forGroups)
    : FfiSubModel(parent), what_(std::move(what)), forGroups_(forGroups) {}

TiedTask<void> AccountCacheModel::loadCache() {
  if (cacheTried_) co_return;
  cacheTried_ = true;
  const std::optional<QJsonObject> cache =
      co_await loadAccountCache(parentFFI(), what_, forGroups_);
  if (!cache) co_return;
  cache_ = *cache;
  cacheLoaded_ = true;
}

}  // namespace orvanta
