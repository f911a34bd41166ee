/*
 * Sends HTTP requests either directly through Qt's network manager or through the core, and hands
 * back a response with merged headers and an inflated body. HttpService::sendRequest picks the
 * way: the core is used when a local option asks for it or when the core reports a proxy. The
 * direct way follows redirects itself and caps the body while it arrives; the way through the core
 * starts a request and then polls for its answer by URL. One time limit spans the choice, the
 * redirects and the polling. Because the window can go during a wait, its context is held in a
 * QPointer and tested again before it is used.
 */
#include "shell/context/http_service.h"

#include <zlib.h>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "base/debug_print.h"
#include "base/delay.h"
#include "base/redact.h"
#include "base/time_limit.h"
#include "shell/context/option_helpers.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/window_context.h"

namespace orvanta {

namespace {

using std::chrono::milliseconds;

QString timedOutText(milliseconds limit) {
  return QString::fromLatin1(kHttpRequestTimedOut) +
         QStringLiteral(" after %1 ms").arg(qint64(limit.count()));
}

// Header names are compared without regard to case, as HTTP defines them.
bool isAuthorization(const QString& name) {
  return name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
}

// An "Authorization" value that names a scheme but carries no credentials.
bool carriesNoCredentials(const QString& value) {
  // "Bearer " is trimmed to "Bearer" and counts as empty, while "Bearer abc" does not.
  const QString v = value.trimmed();
  return v.isEmpty() || v.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0 ||
         v.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0;
}

// The JSON content type is a default for callers that give no headers at all. A given list, even
// an empty one, replaces it.
HttpHeaders headersToSend(const std::optional<HttpHeaders>& given) {
  if (!given) return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  HttpHeaders out;
  for (const auto& header : *given) {
    if (isAuthorization(header.first) && carriesNoCredentials(header.second)) continue;
    out << header;
  }
  return out;
}

// An object holds one value per name, so when a name is repeated in the same spelling the last
// value wins.
QString headersJson(const HttpHeaders& headers) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : headers) object[name.toStdString()] = value.toStdString();
  return QString::fromStdString(object.dump());
}

// Keys are stored in lower case, so lookups elsewhere must use lower case too. Repeated headers
// are joined: "Vary: a" and "vary: b" become "vary" with "a, b".
void addHeader(QMap<QString, QString>& headers, const QString& name, const QString& value) {
  const QString key = name.toLower();
  auto it = headers.find(key);
  if (it == headers.end()) {
    headers.insert(key, value);
  } else {
    *it += QStringLiteral(", ") + value;
  }
}

// Shared by the coroutine and the signal handlers of one reply, with a fresh one for each hop. It
// is held by shared_ptr because the destroyed handler can still run after the coroutine has moved
// on.
struct ReplyWait {
  SettleSlot slot;
  bool timedOut = false;
  bool tooLarge = false;
  QByteArray body;  // read as it arrives
};

// What Qt holds of a reply before it is read here: with a read buffer of this size a large body
// is read piece by piece as it arrives, and the download stops at the cap, instead of the whole
// body piling up inside the reply first.
constexpr qint64 kReplyReadBuffer = 256 * 1024;

QString tooLargeText() {
  return QStringLiteral("The response is larger than %1 MiB").arg(kMaxResponseBody / (1024 * 1024));
}

// Redirects are followed here, not by Qt, which would carry the credentials to any host.
constexpr int kMaxRedirects = 5;

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() &&
         a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
             b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Headers that must not follow a redirect to another origin.
bool isCredentialHeader(const QString& name) {
  return isAuthorization(name) || name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0;
}

// Headers that describe a body, dropped when a redirect turns the request into a GET without one.
bool isBodyHeader(const QString& name) {
  return name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0;
}

// Sends a single request with Qt's own redirects switched off. The verb must be in upper case for
// the comparisons below; a GET goes out without the data even if there is some.
QNetworkReply* sendOnce(QNetworkAccessManager& manager, const QUrl& uri, const QByteArray& verb,
                        const HttpHeaders& headers, const std::optional<QByteArray>& data) {
  QNetworkRequest request(uri);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  if (verb == "GET") return manager.get(request);
  if (verb == "DELETE" && !data) return manager.deleteResource(request);
  // As a custom request, so that Qt adds no content type of its own to a body sent without one.
  return manager.sendCustomRequest(request, verb, data.value_or(QByteArray()));
}

// Sends the request and follows redirects, one pass of the loop for each hop. The address, verb,
// headers and data are the function's own copies, which a redirect rewrites for the next pass. The
// limit covers the hops together: with 10000 ms, a first hop of 4000 ms leaves 6000 ms for the
// second.
QCoro::Task<HttpResponse> sendDirect(QPointer<WindowContext> context, QUrl uri, HttpMethod method,
                                     HttpHeaders headers, std::optional<QString> body,
                                     milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  QByteArray verb = httpMethodName(method).toUpper().toLatin1();
  std::optional<QByteArray> data;
  if (body) data = body->toUtf8();
  for (int hop = 0;; ++hop) {
    if (!context) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    QNetworkReply* sent = sendOnce(context->networkAccessManager(), uri, verb, headers, data);
    // The network manager owns the reply and may destroy it during the wait; this guard is how the
    // code after the wait finds out.
    QPointer<QNetworkReply> reply(sent);
    auto wait = std::make_shared<ReplyWait>();
    sent->setReadBufferSize(kReplyReadBuffer);
    // The body is taken as it arrives, and the request ends at once when it (or the length the
    // server announces) passes the cap.
    const auto take = [wait, sent] {
      // abort() below can bring further signals here, so the flag is set before it and tested
      // first.
      if (wait->tooLarge) return;
      // Without a Content-Length header the value is 0, so the count of the bytes read has to
      // decide.
      const bool announcedTooLarge =
          sent->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxResponseBody;
      if (!announcedTooLarge) {
        // Asks for one byte more than the cap allows, to tell a full body from one that is too
        // large: with a cap of 100 and 90 bytes held it reads up to 11, and a total of 101 means
        // too large.
        wait->body += sent->read(kMaxResponseBody + 1 - wait->body.size());
        if (wait->body.size() <= kMaxResponseBody) return;
      }
      wait->tooLarge = true;
      wait->body.clear();
      sent->abort();
    };
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, take);
    QObject::connect(sent, &QNetworkReply::readyRead, sent, take);
    // Wakes the coroutine, also after an abort, which makes Qt emit finished as well.
    QObject::connect(sent, &QNetworkReply::finished, sent, [wait] { wait->slot.settle(); });
    // Covers a reply destroyed before it finished, which would otherwise leave the coroutine
    // waiting for good. After a normal end it finds the slot already settled.
    QObject::connect(sent, &QObject::destroyed, [wait] { wait->slot.settle(); });
    // A child of the reply, so it cannot fire after the reply is gone.
    auto* timer = new QTimer(sent);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, sent, [wait, sent] {
      wait->timedOut = true;
      sent->abort();
    });
    // With the limit used up the timer gets 0 and fires on the next turn of the event loop; a
    // negative interval is never passed.
    timer->start(std::max(limit - milliseconds(clock.elapsed()), milliseconds(0)));
    // A reply that has already finished would not emit finished again, so it is not waited for.
    if (!sent->isFinished()) co_await SettleAwaiter{&wait->slot};

    if (!reply) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    // Deferred, because the coroutine may be running inside the reply's own finished signal. It
    // comes before the checks that throw, so the reply is released on those paths too.
    reply->deleteLater();
    timer->stop();
    // The two reasons for an abort are tested before the network error, because after an abort Qt
    // reports only that the operation was cancelled.
    if (wait->timedOut) throw HttpTimeoutError(timedOutText(limit));
    if (!wait->tooLarge) {
      // Takes what was still buffered when the reply finished, under the same cap plus one byte.
      wait->body += reply->read(kMaxResponseBody + 1 - wait->body.size());
      wait->tooLarge = wait->body.size() > kMaxResponseBody;
    }
    if (wait->tooLarge) {
      debugPrint(QStringLiteral("HTTP response refused: ") + tooLargeText());
      throw HttpError(tooLargeText());
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // Errors of the network layer (refused, closed early, ...) are failures even after a status
    // line, and so is any error on an answer whose status is not an error itself (a body that
    // failed to decompress, for one): its body is not whole. The errors Qt derives from an error
    // status are HTTP statuses that the caller judges.
    const bool failed = error != QNetworkReply::NoError &&
                        (error < 100 || !status.isValid() || status.toInt() < 400);
    if (!status.isValid() || failed) throw HttpError(redactSecrets(reply->errorString()));
    HttpResponse response;
    response.statusCode = status.toInt();
    for (const auto& [name, value] : reply->rawHeaderPairs())
      addHeader(response.headers, QString::fromLatin1(name), QString::fromUtf8(value));
    response.bodyBytes = std::move(wait->body);
    inflateResponseBody(response);

    const int code = response.statusCode;
    const QString location = response.headers.value(QStringLiteral("location"));
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    // A redirect status without a Location leads nowhere and goes to the caller like any other
    // answer.
    if (!redirect || location.isEmpty()) co_return response;
    const QUrl next = uri.resolved(QUrl(location));
    const QString scheme = next.scheme();
    // Not to an address that does not parse (its origin cannot be told), not to another kind of
    // address, and never from https down to http.
    if (!next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        (uri.scheme() == QLatin1String("https") && scheme == QLatin1String("http")))
      co_return response;
    // hop starts at 0, so five redirects are followed and the sixth fails, after six requests in
    // all.
    if (hop >= kMaxRedirects) throw HttpError(QStringLiteral("Too many redirects"));
    // The credentials are taken out of the list itself, so they stay out even if a later hop leads
    // back to the first origin.
    if (!sameOrigin(uri, next)) {
      headers.removeIf([](const auto& header) { return isCredentialHeader(header.first); });
    }
    // A 303 turns any verb into GET, a 301 or 302 only POST. A PUT answered with 302 is therefore
    // sent again as PUT with its body, and 307 and 308 keep verb and body as well.
    if (code == 303 || ((code == 301 || code == 302) && verb == "POST")) {
      verb = "GET";
      data.reset();
      headers.removeIf([](const auto& header) { return isBodyHeader(header.first); });
    }
    uri = next;
  }
}

// Starts the request in the core and then asks for its status until there is an answer. The core
// finds the request by its URL, so the same text must be passed to both calls.
QCoro::Task<HttpResponse> sendThroughCore(QPointer<WindowContext> context, QString url,
                                          QString method, std::optional<QString> body,
                                          QString headers, milliseconds pollLimit) {
  if (!context) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
  QElapsedTimer clock;
  clock.start();
  co_await core(*context).mainHttpRequest(url, method, body, headers);
  for (;;) {
    // Tested on each round, because the window may have gone during the delay or the call before
    // it.
    if (!context) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    const std::optional<QString> answer = co_await core(*context).mainGetHttpStatus(url);
    if (!answer) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    // A single space means that the request is still running; no value at all means that it
    // failed.
    if (*answer != QLatin1String(" ")) {
      HttpResponse response = parseCoreHttpAnswer(*answer);
      inflateResponseBody(response);
      co_return response;
    }
    // Checked only after a "still running", so an answer that is there is used even past the
    // limit.
    if (clock.elapsed() >= pollLimit.count()) throw HttpTimeoutError(timedOutText(pollLimit));
    co_await delay(kHttpPollInterval);
  }
}

}  // namespace

// Gives lower-case names, which the core receives as they are; sendDirect turns them into upper
// case for Qt.
QString httpMethodName(HttpMethod method) {
  switch (method) {
    case HttpMethod::get:
      return QStringLiteral("get");
    case HttpMethod::post:
      return QStringLiteral("post");
    case HttpMethod::put:
      return QStringLiteral("put");
    case HttpMethod::delete_:
      return QStringLiteral("delete");
  }
  return {};
}

QString HttpResponse::body() const {
  return QString::fromUtf8(bodyBytes);
}

// what_ is made by toString(), which reads the other two members, so those have to be declared
// before it in the class.
RequestException::RequestException(int statusCode, QString error)
    : statusCode_(statusCode), error_(std::move(error)), what_(toString().toUtf8()) {}

QString RequestException::toString() const {
  return QStringLiteral("RequestException, statusCode: ") + QString::number(statusCode_) +
         QStringLiteral(", error: ") + error_;
}

// Expects something like {"status_code":200,"headers":{"A":"b"},"body":"hi"}. A missing key, a
// wrong type or broken JSON throws inside the try, and the one handler turns it into an HttpError.
HttpResponse parseCoreHttpAnswer(const QString& answer) {
  try {
    const nlohmann::json doc = nlohmann::json::parse(answer.toStdString());
    if (!doc.is_object()) throw std::runtime_error("the answer is not a JSON object");
    const nlohmann::json& status = doc.at("status_code");
    const nlohmann::json& headers = doc.at("headers");
    const nlohmann::json& body = doc.at("body");
    if (!status.is_number_integer()) throw std::runtime_error("\"status_code\" is not an integer");
    if (!headers.is_object()) throw std::runtime_error("\"headers\" is not an object");
    if (!body.is_string()) throw std::runtime_error("\"body\" is not a text");
    HttpResponse response;
    response.statusCode = status.get<int>();
    for (const auto& [name, value] : headers.items()) {
      if (!value.is_string()) throw std::runtime_error("the header \"" + name + "\" is not a text");
      // JSON keys that differ only in case meet in one entry here, with their values joined.
      addHeader(response.headers, QString::fromStdString(name),
                QString::fromStdString(value.get<std::string>()));
    }
    response.bodyBytes = QByteArray::fromStdString(body.get<std::string>());
    return response;
  } catch (const std::exception& e) {
    // The answer can contain secrets, so the redacted text is used for both the log and the
    // exception.
    const QString shown = redactSecrets(answer);
    debugPrint(QStringLiteral("Failed to parse response\n") + shown + QStringLiteral("\nError:\n") +
               redactSecrets(QString::fromUtf8(e.what())));
    throw HttpError(QString::fromLatin1(kFailedToParseResponse) + shown);
  }
}

// Chooses the way and shares one time limit between the proxy question and the request itself. The
// library's TimeLimitError is turned into HttpTimeoutError, so that callers see one kind of
// timeout whichever step was slow.
QCoro::Task<HttpResponse> HttpService::sendRequest(Tied<WindowContext> context, QUrl uri,
                                                   HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body,
                                                   milliseconds timeLimit) {
  const QPointer<WindowContext> guarded = context.pointer();
  const HttpHeaders sent = headersToSend(headers);
  QElapsedTimer clock;
  clock.start();
  bool throughCore = mainGetLocalBoolOptionSync(*context, QStringLiteral("enable-core-http"));
  if (!throughCore) {
    try {
      // Asked only when the option has not already settled the matter, which saves a call to the
      // core.
      throughCore = co_await withTimeLimit(core(*context).mainGetProxyStatus(), timeLimit,
                                           timedOutText(timeLimit));
    } catch (const TimeLimitError& e) {
      throw HttpTimeoutError(QString::fromUtf8(e.what()));
    }
  }
  if (!guarded) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
  // What the proxy question left of the limit. With 12000 ms and 2000 ms spent, 10000 ms remain
  // for the caller, and the core is polled for up to 10000 + 12000 = 22000 ms.
  const milliseconds remaining =
      std::max(milliseconds(0), timeLimit - milliseconds(clock.elapsed()));
  if (!throughCore) co_return co_await sendDirect(guarded, uri, method, sent, body, remaining);
  // Past the limit the caller fails, while the core is still asked for as long again: its late
  // answer is taken off the core and not handed to the next request of the same URL (the core
  // tells requests apart by their URL alone). Then the polling ends whatever the core says.
  try {
    co_return co_await withTimeLimit(
        sendThroughCore(guarded, uri.toString(QUrl::FullyEncoded), httpMethodName(method), body,
                        headersJson(sent), remaining + timeLimit),
        remaining, timedOutText(timeLimit));
  } catch (const TimeLimitError& e) {
    throw HttpTimeoutError(QString::fromUtf8(e.what()));
  }
}

namespace http_service {

// This and the two functions below are not coroutines: they move their arguments into
// sendRequest's task and return that task.
QCoro::Task<HttpResponse> get(WindowContext& context, QUrl uri, std::optional<HttpHeaders> headers,
                              milliseconds timeLimit) {
  return HttpService::sendRequest(context, std::move(uri), HttpMethod::get, std::move(headers),
                                  std::nullopt, timeLimit);
}

QCoro::Task<HttpResponse> post(WindowContext& context, QUrl uri, std::optional<HttpHeaders> headers,
                               std::optional<QString> body, milliseconds timeLimit) {
  return HttpService::sendRequest(context, std::move(uri), HttpMethod::post, std::move(headers),
                                  std::move(body), timeLimit);
}

QCoro::Task<HttpResponse> put(WindowContext& context, QUrl uri, std::optional<HttpHeaders> headers,
                              std::optional<QString> body, milliseconds timeLimit) {
  return HttpService::sendRequest(context, std::move(uri), HttpMethod::put, std::move(headers),
                                  std::move(body), timeLimit);
}

}  // namespace http_service

// With no token stored the value is just "Bearer ", which headersToSend leaves out, so the request
// then goes without an Authorization header.
HttpHeaders getHttpHeaders(WindowContext& context) {
  const QString token = core(context).mainGetLocalOption(QStringLiteral("access_token"));
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

// Replaces the body by its inflated form, or leaves the response untouched when there is nothing
// to inflate. It relies on addHeader having stored the header names in lower case.
void inflateResponseBody(HttpResponse& response) {
  const QString encoding = response.headers.value(QStringLiteral("content-encoding")).toLower();
  if (!encoding.contains(QLatin1String("gzip")) && !encoding.contains(QLatin1String("deflate")))
    return;
  const QByteArray& in = response.bodyBytes;
  // A transport that inflated already leaves the header: only a compressed stream is inflated.
  const bool gzip = in.size() >= 2 && uchar(in[0]) == 0x1f && uchar(in[1]) == 0x8b;
  // The low four bits of a zlib header's first byte name the method, 8 for deflate, and the two
  // bytes as one number are a multiple of 31: 0x78 0x9c is 30876, or 31 * 996.
  const bool zlibStream = in.size() >= 2 && (uchar(in[0]) & 0x0f) == 8 &&
                          ((uchar(in[0]) << 8) | uchar(in[1])) % 31 == 0;
  // A body that starts with neither header stays as it is, whatever the content-encoding says.
  if (!gzip && !zlibStream) return;
  // Zeroed so that zlib finds null allocator pointers and uses its own default functions.
  z_stream stream{};
  // 32 + 15: a gzip or a zlib header, found from the stream.
  if (inflateInit2(&stream, 32 + 15) != Z_OK)
    throw HttpError(QStringLiteral("Failed to inflate the response"));
  QByteArray out;
  // zlib declares its input pointer without const but only reads through it. The input is the
  // response's own body, which must stay unchanged until inflating is done.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
  stream.avail_in = static_cast<uInt>(in.size());
  char chunk[64 * 1024];
  int result = Z_OK;
  while (result != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    // avail_out is the room left in the chunk, so the difference is what this round produced.
    out.append(chunk, qsizetype(sizeof chunk - stream.avail_out));
    // A small body can inflate to a huge one, so the size is checked after each chunk and passes
    // the cap by one chunk at most.
    if (out.size() > kMaxInflatedBody) {
      result = Z_MEM_ERROR;
      break;
    }
    // With the input used up and room left in the chunk, nothing more can come. A full chunk is
    // different: zlib may still hold output, so the loop goes round again.
    if (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      result = Z_DATA_ERROR;  // the stream ends early
      break;
    }
  }
  // The loop leaves by break and not by a throw, so that zlib's state is released here before a
  // failure is reported.
  inflateEnd(&stream);
  if (result != Z_STREAM_END) throw HttpError(QStringLiteral("Failed to inflate the response"));
  // Replaced only after the whole stream was read, so a failure leaves the compressed body in
  // place.
  response.bodyBytes = std::move(out);
}

// Malformed bytes become replacement characters in the text, the same as in HttpResponse::body().
QString decode_http_response(const HttpResponse& response) {
  try {
    return QString::fromUtf8(response.bodyBytes);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to decode response as UTF-8: ") +
               QString::fromUtf8(e.what()));
    return response.body();
  }
}

}  // namespace orvanta
