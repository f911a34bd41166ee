// The key under which the address-book and group caches are written: a cache counts only for
// the account it was written for. The key is the SHA-256 of the access token, so that the token
// itself is never written to a cache file.
#pragma once

#include <QString>

namespace orvanta {

// The lower-case hex SHA-256 of the token's UTF-8 bytes; the empty text for no token.
QString accountCacheKey(const QString& token);

}  // namespace orvanta
