// The audit id of the current connection: the audit server makes a record for every audited
// connection, and a note about the connection is filed against its id. The core knows the server
// and keeps the id; the UI fetches it, retrying while the server has not made the record yet.
#include <QUrlQuery>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "context/http_service.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"

namespace orvanta {

// Malformed or empty JSON makes the parse throw as well. queryAuditGuid catches that inside its
// loop, so a bad body costs one attempt and does not end the query.
QString auditGuidOf(const QByteArray& body) {
  const nlohmann::json value = nlohmann::json::parse(body.toStdString());
  if (value.is_null()) return {};
  if (!value.is_string()) throw std::runtime_error("the answer is not a JSON string");
  return QString::fromStdString(value.get<std::string>());
}

namespace {

// Six attempts have five waits between them, 1 + 1 + 2 + 2 + 3 = 9 seconds in all. The array below
// takes its size from this count, while the last log text of queryAuditGuid spells the 6 out.
constexpr int kAttempts = 6;
// The waits after attempts 1 to 5.
constexpr int kWaitSeconds[kAttempts - 1] = {1, 1, 2, 2, 3};

// The number sent as conn_type. Port forwarding and RDP share 2; a missing session object gives 0,
// the same as a default connection.
int connTypeCode(const FFI* ffi) {
  if (ffi == nullptr) return 0;
  switch (ffi->connType()) {
    case ConnType::defaultConn:
      return 0;
    case ConnType::fileTransfer:
      return 1;
    case ConnType::portForward:
    case ConnType::rdp:
      return 2;
    case ConnType::viewCamera:
      return 3;
    case ConnType::terminal:
      return 4;
  }
  return 0;
}

}  // namespace

// Checks first whether an id is wanted and still unknown, then polls the server until it has one.
// The peer ID is taken by value because the coroutine goes on after its caller's text may be gone.
TiedTask<void> FfiModel::queryAuditGuid(QString peerId) {
  WindowContext* ctx = windowContext();
  if (ctx == nullptr) co_return;
  const QUuid session = sessionId();
  try {
    Pendrell& core = orvanta::core(*ctx);
    if (core.isDisableAccount()) co_return;
    const QString server = core.sessionGetAuditServerSync(session, QStringLiteral("conn/active"));
    if (server.isEmpty()) co_return;
    if (!readOption(*ctx, kAllowAskForNote)) co_return;
    // Since every peer description starts this query, an id the core already holds must end it
    // here, or each one would ask the server again.
    if (!core.sessionGetAuditGuid(session).isEmpty()) {
      debugPrint(QStringLiteral("Get cached audit GUID"));
      co_return;
    }
    // Remembered so that each attempt can compare it with the core's current value: once it
    // differs, the answer would belong to an earlier connection.
    const QString conn = core.sessionGetConnSessionId(session);
    QUrl url(server);
    // Starts from the query items already in the server's URL, so that setQuery below adds to them
    // instead of dropping them.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("id"), peerId);
    query.addQueryItem(QStringLiteral("session_id"), conn);
    query.addQueryItem(QStringLiteral("conn_type"), QString::number(connTypeCode(parentFFI())));
    url.setQuery(query);
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      // The model may be gone after a wait: this task then ends there.
      if (orvanta::core(*windowContext()).sessionGetConnSessionId(session) != conn) {
        debugPrint(QStringLiteral("connSessionId changed, stopping audit GUID query"));
        co_return;
      }
      debugPrint(QStringLiteral("Querying audit GUID, attempt %1/%2").arg(attempt).arg(kAttempts));
      try {
        HttpHeaders headers = getHttpHeaders(*windowContext());
        headers << qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        const HttpResponse response = co_await http_service::get(*windowContext(), url, headers);
        // Any other status ends the whole query at once. Only an empty id or an exception leads to
        // another attempt.
        if (response.statusCode != 200) {
          debugPrint(QStringLiteral("Failed to query audit GUID. Status: %1, Body: %2")
                         .arg(response.statusCode)
                         .arg(response.body()));
          co_return;
        }
        const QString guid = auditGuidOf(response.bodyBytes);
        if (!guid.isEmpty()) {
          spawn(orvanta::core(*windowContext()).sessionSetAuditGuid(session, guid),
                QStringLiteral("session_set_audit_guid"));
          debugPrint(QStringLiteral("Successfully retrieved audit GUID"));
          co_return;
        }
      } catch (const OwnerGone&) {
        // Passed on, so that the end of the model ends the task; handled as a failed attempt, it
        // would let the loop go on.
        throw;
      } catch (const std::exception& e) {
        debugPrint(QStringLiteral("Error querying audit GUID (attempt %1): %2")
                       .arg(attempt)
                       .arg(QString::fromUtf8(e.what())));
      }
      // No wait follows the last attempt, which also keeps the index in range: attempt 5 reads
      // entry 4, and attempt 6 would read past the end.
      if (attempt < kAttempts) {
        const int wait = kWaitSeconds[attempt - 1];
        debugPrint(QStringLiteral("Next audit GUID query in %1 s").arg(wait));
        co_await windowContext()->clock().sleep(std::chrono::seconds(wait));
      }
    }
    debugPrint(QStringLiteral("Failed to retrieve audit GUID after 6 attempts"));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Error in _queryAuditGuid: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
