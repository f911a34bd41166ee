// The conventions of every address-book and device-group request to the account server: the
// address with its exact query, the headers, the decoding of replies with their error texts,
// and the records of the shared-profile and tag replies.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "context/http_service.h"

namespace orvanta {

class WindowContext;

using AbJson = nlohmann::ordered_json;

// The names of the books.
inline constexpr char kPersonalAbName[] = "My address book";
inline constexpr char kLegacyAbName[] = "Legacy address book";
inline constexpr char kDummyAbName[] = "dummpy";
// Lists come this many items a page.
inline constexpr int kAbPageSize = 100;

// A refusal or an unreadable reply of the account server; the text is what the user is shown
// (translated) and what the log line carries.
class AbRequestError : public std::runtime_error {
 public:
  explicit AbRequestError(const QString& text) : std::runtime_error(text.toStdString()) {}
  QString text() const { return QString::fromStdString(what()); }
};

using QueryItems = QList<QPair<QString, QString>>;

// The scheme, host, port and path of base, then path, with exactly the query items given in
// their order (a query or fragment of base is dropped).
QUrl accountApiUrl(const QString& base, const QString& path, const QueryItems& query = {});

// "Authorization" with the stored access token and "Content-Type": "application/json".
HttpHeaders abRequestHeaders(WindowContext& context);
// Adds "Content-Length": "0" to the headers of a request that carries no body.
void setEmptyBody(HttpHeaders& headers);

// The body as a JSON object (or list). When it is none, raises AbRequestError with the body
// itself when it has 1 to 127 characters, else the decoding error's text; prefixed "HTTP ",
// the status and ", " unless the status is 200.
AbJson jsonDecodeRespMap(const QString& body, int statusCode);
AbJson jsonDecodeRespList(const QString& body, int statusCode);
// The error text of an action reply; the empty text for success.
QString jsonDecodeActionResp(const HttpResponse& reply);
// A member "error" as text: a text as it is, another value as its JSON text.
QString jsonErrorText(const AbJson& value);
// Whether the object has a non-null member "error".
bool hasJsonError(const AbJson& object);

// One list fetched page by page: pages from 1, "pageSize" 100, until the page number times 100
// reaches the first reply's "total" (a reply without "total" ends the list after its page and
// gives nothing). Each reply is decoded as an object: a member "error" fails with its value
// (mapError may replace it), a status other than 200 fails with "HTTP " and the status; the
// items of "data" go to onItem, which may raise to fail the fetch. Failures raise
// AbRequestError (or the transport's error); lastStatus holds the status of the last reply.
struct PagedFetch {
  HttpMethod method = HttpMethod::get;
  QString base;
  QString path;
  // After "current" and "pageSize".
  QueryItems query;
  HttpHeaders headers;
  // A 404 reply ends the fetch without an error.
  bool notFoundEnds = false;
  std::function<QString(const QString&)> mapError;
  std::function<void(const AbJson&)> onItem;
};
enum class PagedResult { complete, notFound };
QCoro::Task<PagedResult> fetchPaged(QPointer<WindowContext> context, PagedFetch fetch,
                                    std::shared_ptr<std::optional<int>> lastStatus);

// A shared book's profile from the shared-profiles reply.
struct AbProfile {
  QString guid;
  QString name;
  QString owner;
  AbJson info;  // kept as it came (null when absent)
  int rule = 0;

  // Raises AbRequestError when a member has another type than a profile's.
  static AbProfile fromJson(const AbJson& map);
};

// One tag of a book's tags reply.
struct AbTag {
  QString name;
  qint64 color = 0;  // 32-bit ARGB

  // A tag without an integer colour fails the reply.
  static AbTag fromJson(const AbJson& map);
};

}  // namespace orvanta
