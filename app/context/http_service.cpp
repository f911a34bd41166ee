#include "context/http_service.h"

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
#include <utility>
#include <vector>

#include "base/debug_print.h"
#include "base/delay.h"
#include "base/redact.h"
#include "base/tied_task.h"
#include "base/time_limit.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

namespace {

using std::chrono::milliseconds;

QString timedOutText(milliseconds limit) {
  return QString::fromLatin1(kHttpRequestTimedOut) +
         QStringLiteral(" after %1 ms").arg(qint64(limit.count()));
}

bool isAuthorization(const QString& name) {
  return name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
}

// An "Authorization" value that names a scheme but carries no credentials.
bool carriesNoCredentials(const QString& value) {
  const QString v = value.trimmed();
  return v.isEmpty() || v.compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0 ||
         v.compare(QLatin1String("Basic"), Qt::CaseInsensitive) == 0;
}

HttpHeaders headersToSend(const std::optional<HttpHeaders>& given) {
  if (!given) return {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  HttpHeaders out;
  for (const auto& header : *given) {
    if (isAuthorization(header.first) && carriesNoCredentials(header.second)) continue;
    out << header;
  }
  return out;
}

QString headersJson(const HttpHeaders& headers) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  for (const auto& [name, value] : headers) object[name.toStdString()] = value.toStdString();
  return QString::fromStdString(object.dump());
}

void addHeader(QMap<QString, QString>& headers, const QString& name, const QString& value) {
  const QString key = name.toLower();
  auto it = headers.find(key);
  if (it == headers.end()) {
    headers.insert(key, value);
  } else {
    *it += QStringLiteral(", ") + value;
  }
}

// Decodes a body through its content encodings as its bytes arrive, holding only the decoded
// text, which it never lets pass kMaxResponseBody.
class BodyDecoder {
 public:
  enum class State { ok, tooLarge, broken };

  explicit BodyDecoder(const QString& contentEncoding) {
    QStringList names;
    for (const QString& part : contentEncoding.split(QLatin1Char(','))) {
      const QString name = part.trimmed().toLower();
      if (!name.isEmpty() && name != QLatin1String("identity")) names << name;
    }
    // The encoding applied last is named last and undone first.
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
      if (*it != QLatin1String("gzip") && *it != QLatin1String("x-gzip") &&
          *it != QLatin1String("deflate"))
        break;
      layers_.push_back(std::make_unique<Layer>());
    }
  }
  ~BodyDecoder() {
    for (auto& layer : layers_) {
      if (layer->inflating) inflateEnd(&layer->stream);
    }
  }
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;

  State feed(const char* data, qsizetype size) {
    if (state_ == State::ok && size > 0) push(0, data, size);
    return state_;
  }

  // The body has ended: every stream must have ended with it.
  State finish() {
    for (size_t i = 0; i < layers_.size() && state_ == State::ok; ++i) {
      Layer& layer = *layers_[i];
      if (!layer.decided) {
        layer.decided = true;
        const QByteArray head = std::exchange(layer.head, {});
        push(i + 1, head.constData(), head.size());
      } else if (layer.inflating && !layer.ended) {
        state_ = State::broken;
      }
    }
    return state_;
  }

  QByteArray take() { return std::move(body_); }

 private:
  struct Layer {
    bool decided = false;    // whether it is a compressed stream, told from its first bytes
    bool inflating = false;  // a compressed stream (else its bytes pass as they are)
    bool ended = false;
    QByteArray head;  // the first bytes until they tell
    z_stream stream{};
  };

  static bool startsCompressed(const QByteArray& in) {
    const bool gzip = uchar(in[0]) == 0x1f && uchar(in[1]) == 0x8b;
    const bool zlibStream =
        (uchar(in[0]) & 0x0f) == 8 && ((uchar(in[0]) << 8) | uchar(in[1])) % 31 == 0;
    return gzip || zlibStream;
  }

  void push(size_t index, const char* data, qsizetype size) {
    if (state_ != State::ok || size == 0) return;
    if (index == layers_.size()) {
      if (body_.size() + size > kMaxResponseBody) {
        state_ = State::tooLarge;
        body_.clear();
        return;
      }
      body_.append(data, size);
      return;
    }
    Layer& layer = *layers_[index];
    if (!layer.decided) {
      layer.head.append(data, size);
      if (layer.head.size() < 2) return;
      layer.decided = true;
      const QByteArray head = std::exchange(layer.head, {});
      if (startsCompressed(head)) {
        // 32 + 15: a gzip or a zlib header, found from the stream.
        if (inflateInit2(&layer.stream, 32 + 15) != Z_OK) {
          state_ = State::broken;
          return;
        }
        layer.inflating = true;
      }
      push(index, head.constData(), head.size());
      return;
    }
    if (!layer.inflating) {
      push(index + 1, data, size);
      return;
    }
    if (layer.ended) return;  // what follows the stream is not part of the body
    layer.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    layer.stream.avail_in = static_cast<uInt>(size);
    char chunk[64 * 1024];
    while (state_ == State::ok) {
      layer.stream.next_out = reinterpret_cast<Bytef*>(chunk);
      layer.stream.avail_out = sizeof chunk;
      const int result = inflate(&layer.stream, Z_NO_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        state_ = State::broken;
        return;
      }
      push(index + 1, chunk, qsizetype(sizeof chunk - layer.stream.avail_out));
      if (result == Z_STREAM_END) {
        // Another gzip member may follow the first.
        if (layer.stream.avail_in >= 2 && uchar(layer.stream.next_in[0]) == 0x1f &&
            uchar(layer.stream.next_in[1]) == 0x8b && inflateReset(&layer.stream) == Z_OK)
          continue;
        layer.ended = true;
        return;
      }
      // No progress was possible: more input is needed.
      if (result == Z_BUF_ERROR) return;
      if (layer.stream.avail_in == 0 && layer.stream.avail_out != 0) return;
    }
  }

  std::vector<std::unique_ptr<Layer>> layers_;
  QByteArray body_;
  State state_ = State::ok;
};

QString inflateFailedText() {
  return QStringLiteral("Failed to inflate the response");
}

struct ReplyWait {
  SettleSlot slot;
  bool timedOut = false;
  bool tooLarge = false;
  bool broken = false;
  qint64 received = 0;                   // as it came over the wire
  std::unique_ptr<BodyDecoder> decoder;  // made once the headers are known
};

// Waits until the reply has finished; false when it went first.
TiedTask<bool> replySettled(Tied<QNetworkReply> reply, std::shared_ptr<ReplyWait> wait) {
  if (!reply->isFinished()) {
    SettleAwaiter settled{&wait->slot};
    co_await settled;
  }
  co_return true;
}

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

bool isCredentialHeader(const QString& name) {
  return isAuthorization(name) || name.compare(QLatin1String("Cookie"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("Proxy-Authorization"), Qt::CaseInsensitive) == 0;
}

bool isBodyHeader(const QString& name) {
  return name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 ||
         name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) == 0;
}

QNetworkReply* sendOnce(QNetworkAccessManager& manager, const QUrl& uri, const QByteArray& verb,
                        const HttpHeaders& headers, const std::optional<QByteArray>& data) {
  QNetworkRequest request(uri);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());
  // Asked for here, so that Qt leaves the body as it comes (Qt inflates what it asked for itself,
  // far past the cap, before it is read): it is decoded here as it arrives.
  if (!request.hasRawHeader(QByteArrayLiteral("Accept-Encoding")))
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("gzip, deflate"));
  if (verb == "GET") return manager.get(request);
  if (verb == "DELETE" && !data) return manager.deleteResource(request);
  // As a custom request, so that Qt adds no content type of its own to a body sent without one.
  return manager.sendCustomRequest(request, verb, data.value_or(QByteArray()));
}

// Tied to the window, whose network access the request uses: none once it has gone.
TiedTask<std::optional<HttpResponse>> sendDirect(Tied<WindowContext> context, QUrl uri,
                                                 HttpMethod method, HttpHeaders headers,
                                                 std::optional<QString> body, milliseconds limit) {
  QElapsedTimer clock;
  clock.start();
  QByteArray verb = httpMethodName(method).toUpper().toLatin1();
  std::optional<QByteArray> data;
  if (body) data = body->toUtf8();
  for (int hop = 0;; ++hop) {
    QNetworkReply* sent = sendOnce(context->networkAccessManager(), uri, verb, headers, data);
    auto wait = std::make_shared<ReplyWait>();
    sent->setReadBufferSize(kReplyReadBuffer);
    // The body is taken and decoded as it arrives, and the request ends at once when it (as it
    // comes or decoded, or the length the server announces) passes the cap.
    const auto take = [wait, sent] {
      if (wait->tooLarge || wait->broken) return;
      if (sent->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxResponseBody) {
        wait->tooLarge = true;
      } else {
        if (!wait->decoder) {
          wait->decoder = std::make_unique<BodyDecoder>(
              QString::fromLatin1(sent->rawHeader(QByteArrayLiteral("Content-Encoding"))));
        }
        char chunk[64 * 1024];
        qint64 n = 0;
        while (!wait->tooLarge && !wait->broken && (n = sent->read(chunk, sizeof chunk)) > 0) {
          wait->received += n;
          const auto state = wait->received > kMaxResponseBody
                                 ? BodyDecoder::State::tooLarge
                                 : wait->decoder->feed(chunk, qsizetype(n));
          wait->tooLarge = state == BodyDecoder::State::tooLarge;
          wait->broken = state == BodyDecoder::State::broken;
        }
      }
      if (wait->tooLarge || wait->broken) {
        wait->decoder.reset();
        sent->abort();
      }
    };
    QObject::connect(sent, &QNetworkReply::metaDataChanged, sent, take);
    QObject::connect(sent, &QNetworkReply::readyRead, sent, take);
    QObject::connect(sent, &QNetworkReply::finished, sent, [wait] { wait->slot.settle(); });
    QObject::connect(sent, &QObject::destroyed, [wait] { wait->slot.settle(); });
    auto* timer = new QTimer(sent);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, sent, [wait, sent] {
      wait->timedOut = true;
      sent->abort();
    });
    timer->start(std::max(limit - milliseconds(clock.elapsed()), milliseconds(0)));
    if (!co_await replySettled(sent, wait))
      throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    QNetworkReply* reply = sent;
    reply->deleteLater();
    timer->stop();
    if (wait->timedOut) throw HttpTimeoutError(timedOutText(limit));
    take();
    if (!wait->tooLarge && !wait->broken) {
      const auto state = wait->decoder->finish();
      wait->tooLarge = state == BodyDecoder::State::tooLarge;
      wait->broken = state == BodyDecoder::State::broken;
    }
    if (wait->tooLarge) {
      debugPrint(QStringLiteral("HTTP response refused: ") + tooLargeText());
      throw HttpError(tooLargeText());
    }
    if (wait->broken) throw HttpError(inflateFailedText());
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
    response.bodyBytes = wait->decoder->take();

    const int code = response.statusCode;
    const QString location = response.headers.value(QStringLiteral("location"));
    const bool redirect = code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
    if (!redirect || location.isEmpty()) co_return response;
    const QUrl next = uri.resolved(QUrl(location));
    const QString scheme = next.scheme();
    // Not to an address that does not parse (its origin cannot be told), not to another kind of
    // address, and never from https down to http.
    if (!next.isValid() || next.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        (uri.scheme() == QLatin1String("https") && scheme == QLatin1String("http")))
      co_return response;
    if (hop >= kMaxRedirects) throw HttpError(QStringLiteral("Too many redirects"));
    if (!sameOrigin(uri, next)) {
      headers.removeIf([](const auto& header) { return isCredentialHeader(header.first); });
    }
    if (code == 303 || ((code == 301 || code == 302) && verb == "POST")) {
      verb = "GET";
      data.reset();
      headers.removeIf([](const auto& header) { return isBodyHeader(header.first); });
    }
    uri = next;
  }
}

// Tied to the window, whose core session the request uses: none once it has gone.
TiedTask<std::optional<HttpResponse>> sendThroughCore(Tied<WindowContext> context, QString url,
                                                      QString method, std::optional<QString> body,
                                                      QString headers, milliseconds pollLimit) {
  QElapsedTimer clock;
  clock.start();
  co_await core(*context).mainHttpRequest(url, method, body, headers);
  for (;;) {
    const std::optional<QString> answer = co_await core(*context).mainGetHttpStatus(url);
    if (!answer) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
    if (*answer != QLatin1String(" ")) {
      HttpResponse response = parseCoreHttpAnswer(*answer);
      inflateResponseBody(response);
      co_return response;
    }
    if (clock.elapsed() >= pollLimit.count()) throw HttpTimeoutError(timedOutText(pollLimit));
    co_await delay(kHttpPollInterval);
  }
}

}  // namespace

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

RequestException::RequestException(int statusCode, QString error)
    : statusCode_(statusCode), error_(std::move(error)), what_(toString().toUtf8()) {}

QString RequestException::toString() const {
  return QStringLiteral("RequestException, statusCode: ") + QString::number(statusCode_) +
         QStringLiteral(", error: ") + error_;
}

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
      addHeader(response.headers, QString::fromStdString(name),
                QString::fromStdString(value.get<std::string>()));
    }
    response.bodyBytes = QByteArray::fromStdString(body.get<std::string>());
    return response;
  } catch (const std::exception& e) {
    const QString shown = redactSecrets(answer);
    debugPrint(QStringLiteral("Failed to parse response\n") + shown + QStringLiteral("\nError:\n") +
               redactSecrets(QString::fromUtf8(e.what())));
    throw HttpError(QString::fromLatin1(kFailedToParseResponse) + shown);
  }
}

namespace {

// Tied to the window: none once it has gone.
TiedTask<std::optional<HttpResponse>> sendTied(Tied<WindowContext> context, QUrl uri,
                                               HttpMethod method,
                                               std::optional<HttpHeaders> headers,
                                               std::optional<QString> body,
                                               milliseconds timeLimit) {
  const HttpHeaders sent = headersToSend(headers);
  QElapsedTimer clock;
  clock.start();
  bool throughCore = readOption(*context, kEnableCoreHttp);
  if (!throughCore) {
    try {
      throughCore = co_await withTimeLimit(core(*context).mainGetProxyStatus(), timeLimit,
                                           timedOutText(timeLimit));
    } catch (const TimeLimitError& e) {
      throw HttpTimeoutError(QString::fromUtf8(e.what()));
    }
  }
  const milliseconds remaining =
      std::max(milliseconds(0), timeLimit - milliseconds(clock.elapsed()));
  if (!throughCore) co_return co_await sendDirect(context, uri, method, sent, body, remaining);
  // Past the limit the caller fails, while the core is still asked for as long again: its late
  // answer is taken off the core and not handed to the next request of the same URL (the core
  // tells requests apart by their URL alone). Then the polling ends whatever the core says.
  try {
    co_return co_await withTimeLimit(
        QCoro::Task<std::optional<HttpResponse>>(
            sendThroughCore(context, uri.toString(QUrl::FullyEncoded), httpMethodName(method), body,
                            headersJson(sent), remaining + timeLimit)),
        remaining, timedOutText(timeLimit));
  } catch (const TimeLimitError& e) {
    throw HttpTimeoutError(QString::fromUtf8(e.what()));
  }
}

// A request whose window went before the answer fails as one the network could not carry.
QCoro::Task<HttpResponse> failedOnceGone(TiedTask<std::optional<HttpResponse>> request) {
  std::optional<HttpResponse> response = co_await std::move(request);
  if (!response) throw HttpError(QString::fromLatin1(kHttpRequestFailed));
  co_return std::move(*response);
}

}  // namespace

QCoro::Task<HttpResponse> HttpService::sendRequest(WindowContext& context, QUrl uri,
                                                   HttpMethod method,
                                                   std::optional<HttpHeaders> headers,
                                                   std::optional<QString> body,
                                                   milliseconds timeLimit) {
  return failedOnceGone(
      sendTied(context, std::move(uri), method, std::move(headers), std::move(body), timeLimit));
}

namespace http_service {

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

HttpHeaders getHttpHeaders(WindowContext& context) {
  const QString token = readOption(context, kAccessToken);
  return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token}};
}

void inflateResponseBody(HttpResponse& response) {
  BodyDecoder decoder(response.headers.value(QStringLiteral("content-encoding")));
  auto state = decoder.feed(response.bodyBytes.constData(), response.bodyBytes.size());
  if (state == BodyDecoder::State::ok) state = decoder.finish();
  if (state == BodyDecoder::State::tooLarge) throw HttpError(tooLargeText());
  if (state == BodyDecoder::State::broken) throw HttpError(inflateFailedText());
  response.bodyBytes = decoder.take();
}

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
