// The key under which the address-book and group caches are written: a cache counts only for
// the account it was written for. The key is the SHA-256 of the access token, so that the token
// itself is never written to a cache file.
#pragma once

#include <qcoro/qcorotask.h>
#include <QFuture>
#include <QString>
#include <exception>
#include <functional>
#include <utility>

#include "base/pool_work.h"
#include "base/redact.h"

namespace orvanta {

class Pendrell;
class WindowContext;

// The lower-case hex SHA-256 of the token's UTF-8 bytes; the empty text for no token.
QString accountCacheKey(const QString& token);

// A cache's text, made on a pool thread (10,000 peers take a good while): the text, or the
// failure's redacted text.
struct CacheText {
  QString text;
  QString error;
};
template <class Make>
QFuture<CacheText> cacheTextOnPoolThread(Make make) {
  return onPoolThread([make = std::move(make)]() mutable {
    try {
      return CacheText{make(), QString()};
    } catch (const std::exception& e) {
      return CacheText{QString(), redactedErrorText(e)};
    }
  });
}

// Hands a cache's text to the core through save, unless making it failed (logged under what)
// or the window's account is no longer the one of token.
void saveCacheText(WindowContext* context, const CacheText& made, const QString& token,
                   const QString& what, std::function<QCoro::Task<void>(Pendrell&, QString)> save);

}  // namespace orvanta
