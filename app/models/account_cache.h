// The address books and device groups that the core keeps cached for the signed-in account: a
// cache counts only for the account whose access token it was written with.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace orvanta {

class FFI;

// The cached object that load (main_load_ab or main_load_group) answers, when an access token is
// stored (the local option "access_token") and the cache's "access_token" is that token; nothing
// otherwise. Failures are logged (what names the cache) and swallowed.
QCoro::Task<std::optional<QJsonObject>> loadAccountCache(FFI* session, QString what,
                                                         bool forGroups);

}  // namespace orvanta
