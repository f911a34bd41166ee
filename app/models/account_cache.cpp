/*
 * Turns an access token into a one-way cache key, keeping empty tokens keyless.
 */
#include "account_cache.h"

#include <QCryptographicHash>

namespace orvanta {

QString accountCacheKey(const QString& token) {
  if (token.isEmpty()) return {};
  return QString::fromLatin1(
      QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace orvanta
