/*
 * Derives the key a cache is stored under from an access token, and starts the write of a finished
 * cache text if its account is still the current one.
 */
#include "account/model/account_cache.h"

#include <QCryptographicHash>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

QString accountCacheKey(const QString& token) {
  if (token.isEmpty()) return {};
  return QString::fromLatin1(
      QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

void saveCacheText(WindowContext* context, const CacheText& made, const QString& token,
                   const QString& what, std::function<QCoro::Task<void>(Pendrell&, QString)> save) {
  if (!made.error.isEmpty()) {
    debugPrint(what + QStringLiteral(":") + made.error);
    return;
  }
  if (context == nullptr || !context->platformFFI().hasFfiBind()) return;
  // A logout or account switch while the text was being made changes the stored token; the old
  // account's data is dropped then.
  if (readOption(*context, kAccessToken) != token) return;
  Pendrell* core = &orvanta::core(*context);
  spawnCall([core, text = made.text, save = std::move(save)] { return save(*core, text); }, what);
}

}  // namespace orvanta
