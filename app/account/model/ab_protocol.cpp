#include "account/model/ab_protocol.h"

#include <deque>

#include "context/window_context.h"

namespace orvanta {

namespace {

QString text(const std::string& s) {
  return QString::fromStdString(s);
}

// The detail of a body that is not the JSON wanted: the short body itself, else what broke.
AbRequestError decodeFailure(const QString& body, int statusCode, const QString& error) {
  const QString detail = body.size() >= 1 && body.size() <= 127 ? body : error;
  if (statusCode == 200) return AbRequestError(detail);
  return AbRequestError(QStringLiteral("HTTP %1, %2").arg(statusCode).arg(detail));
}

AbJson decodeBody(const QString& body, int statusCode, bool wantObject) {
  const AbJson value = AbJson::parse(body.toStdString(), nullptr, false);
  if (value.is_discarded())
    throw decodeFailure(body, statusCode, QStringLiteral("FormatException: the body is no JSON"));
  if (wantObject && !value.is_object())
    throw decodeFailure(body, statusCode,
                        QStringLiteral("FormatException: the body is not a JSON object"));
  if (!wantObject && !value.is_array())
    throw decodeFailure(body, statusCode,
                        QStringLiteral("FormatException: the body is not a JSON list"));
  return value;
}

QString optionalText(const AbJson& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  if (!it->is_string())
    throw AbRequestError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
  return text(it->get<std::string>());
}

QString encoded(const QString& part) {
  return QString::fromLatin1(QUrl::toPercentEncoding(part));
}

}  // namespace

QUrl accountApiUrl(const QString& base, const QString& path, const QueryItems& query) {
  QUrl url(base);
  url.setQuery(QString());
  url.setFragment(QString());
  url.setPath(url.path() + path);
  if (!query.isEmpty()) {
    QStringList parts;
    for (const auto& [key, value] : query)
      parts << encoded(key) + QLatin1Char('=') + encoded(value);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
  }
  return url;
}

HttpHeaders abRequestHeaders(WindowContext& context) {
  HttpHeaders headers = getHttpHeaders(context);
  headers << qMakePair(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
  return headers;
}

void setEmptyBody(HttpHeaders& headers) {
  headers << qMakePair(QStringLiteral("Content-Length"), QStringLiteral("0"));
}

AbJson jsonDecodeRespMap(const QString& body, int statusCode) {
  return decodeBody(body, statusCode, true);
}

AbJson jsonDecodeRespList(const QString& body, int statusCode) {
  return decodeBody(body, statusCode, false);
}

QString jsonErrorText(const AbJson& value) {
  if (value.is_string()) return text(value.get<std::string>());
  return text(value.dump());
}

bool hasJsonError(const AbJson& object) {
  if (!object.is_object()) return false;
  auto it = object.find("error");
  return it != object.end() && !it->is_null();
}

QString jsonDecodeActionResp(const HttpResponse& reply) {
  const QString body = decode_http_response(reply);
  if (reply.statusCode == 200 && body.isEmpty()) return {};
  const AbJson decoded = AbJson::parse(body.toStdString(), nullptr, false);
  if (!decoded.is_discarded() && hasJsonError(decoded)) {
    const QString error = jsonErrorText(decoded["error"]);
    if (!error.isEmpty()) return error;
  }
  // A 200 reply holding an object without an error (or "null") reports nothing wrong: it is
  // taken as success like the empty reply.
  if (reply.statusCode == 200 && !decoded.is_discarded() &&
      (decoded.is_object() || decoded.is_null()))
    return {};
  QString answer;
  if (reply.statusCode != 200) answer = QStringLiteral("HTTP %1").arg(reply.statusCode);
  if (!body.isEmpty()) {
    if (!answer.isEmpty()) answer += QStringLiteral(", ");
    answer += body;
  }
  return answer;
}

namespace {

// How many pages of one list are asked for at once once the first page has told the total: a
// request through the core is polled every 100 ms, so pages one after another would take that
// long each.
constexpr int kPagesInFlight = 8;

QCoro::Task<HttpResponse> requestPage(QPointer<WindowContext> context, const PagedFetch& fetch,
                                      int page) {
  if (!context) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
  QueryItems query{{QStringLiteral("current"), QString::number(page)},
                   {QStringLiteral("pageSize"), QString::number(kAbPageSize)}};
  query += fetch.query;
  return HttpService::sendRequest(*context, accountApiUrl(fetch.base, fetch.path, query),
                                  fetch.method, fetch.headers);
}

enum class PageOutcome { more, complete, notFound };

// One reply in page order: its items go to the list; the answer tells whether pages follow.
PageOutcome takePage(const PagedFetch& fetch, const HttpResponse& reply, int page, qint64& total,
                     std::optional<int>& lastStatus) {
  lastStatus = reply.statusCode;
  if (fetch.notFoundEnds && reply.statusCode == 404) return PageOutcome::notFound;
  const AbJson object = jsonDecodeRespMap(decode_http_response(reply), reply.statusCode);
  if (hasJsonError(object)) {
    const QString error = jsonErrorText(object["error"]);
    throw AbRequestError(fetch.mapError ? fetch.mapError(error) : error);
  }
  if (reply.statusCode != 200)
    throw AbRequestError(QStringLiteral("HTTP %1").arg(reply.statusCode));
  bool empty = true;
  if (auto t = object.find("total"); t != object.end()) {
    if (!t->is_number_integer())
      throw AbRequestError(QStringLiteral("\"total\" is not an integer"));
    if (total == 0) total = t->get<qint64>();
    if (auto data = object.find("data"); data != object.end() && data->is_array()) {
      empty = data->empty();
      for (const AbJson& item : *data) fetch.onItem(item);
    }
  }
  if (qint64(page) * kAbPageSize >= total) return PageOutcome::complete;
  // A page without items ends the list: a total that the pages do not bear out would otherwise
  // keep the requests going without end.
  if (empty) return PageOutcome::complete;
  return PageOutcome::more;
}

}  // namespace

QCoro::Task<PagedResult> fetchPaged(QPointer<WindowContext> context, PagedFetch fetch,
                                    std::shared_ptr<std::optional<int>> lastStatus) {
  qint64 total = 0;
  const HttpResponse first = co_await requestPage(context, fetch, 1);
  PageOutcome outcome = takePage(fetch, first, 1, total, *lastStatus);
  if (outcome == PageOutcome::notFound) co_return PagedResult::notFound;
  if (outcome == PageOutcome::complete) co_return PagedResult::complete;
  // The rest are known now: asked for a few at once, taken in page order. Requests still
  // running when the list ends (a failure, an empty page) are left to finish unread.
  const qint64 pages = (total + kAbPageSize - 1) / kAbPageSize;
  std::deque<std::pair<int, QCoro::Task<HttpResponse>>> running;
  int next = 2;
  auto launch = [&] {
    while (int(running.size()) < kPagesInFlight && next <= pages) {
      running.emplace_back(next, requestPage(context, fetch, next));
      ++next;
    }
  };
  launch();
  while (!running.empty()) {
    const int page = running.front().first;
    QCoro::Task<HttpResponse> task = std::move(running.front().second);
    running.pop_front();
    const HttpResponse reply = co_await std::move(task);
    outcome = takePage(fetch, reply, page, total, *lastStatus);
    if (outcome == PageOutcome::notFound) co_return PagedResult::notFound;
    if (outcome == PageOutcome::complete) co_return PagedResult::complete;
    launch();
  }
  co_return PagedResult::complete;
}

AbProfile AbProfile::fromJson(const AbJson& map) {
  if (!map.is_object()) throw AbRequestError(QStringLiteral("a profile is not an object"));
  AbProfile p;
  p.guid = optionalText(map, "guid");
  p.name = optionalText(map, "name");
  p.owner = optionalText(map, "owner");
  optionalText(map, "note");
  if (auto it = map.find("info"); it != map.end()) p.info = *it;
  if (auto it = map.find("rule"); it != map.end() && !it->is_null()) {
    if (!it->is_number_integer())
      throw AbRequestError(QStringLiteral("\"rule\" is not an integer"));
    p.rule = it->get<int>();
  }
  return p;
}

AbTag AbTag::fromJson(const AbJson& map) {
  if (!map.is_object()) throw AbRequestError(QStringLiteral("a tag is not an object"));
  AbTag t;
  t.name = optionalText(map, "name");
  auto it = map.find("color");
  if (it == map.end() || !it->is_number_integer())
    throw AbRequestError(QStringLiteral("\"color\" is not an integer"));
  t.color = it->get<qint64>();
  return t;
}

}  // namespace orvanta
