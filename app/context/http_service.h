// The HTTP transport of the account, address-book and audit code. A request goes either through
// the core (which then also honours its proxy) or straight through Qt's network access; the
// caller gets the same response either way. Every request has a time limit: past it the request
// fails with HttpTimeoutError, and a request through the core stops being polled. Failure texts
// never carry the secrets of the request or the answer.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "base/tied_task.h"

namespace orvanta {

class WindowContext;

enum class HttpMethod { get, post, put, delete_ };
// The name the core is given: "get", "post", "put", "delete".
QString httpMethodName(HttpMethod method);

// Request headers in the order they are given.
using HttpHeaders = QList<QPair<QString, QString>>;

struct HttpResponse {
  int statusCode = 0;
  // By name in lower case; a header sent more than once has its values joined with ", ".
  QMap<QString, QString> headers;
  QByteArray bodyBytes;

  // The body as UTF-8, malformed sequences replaced.
  QString body() const;
  bool operator==(const HttpResponse&) const = default;
};

// A failed request; the text is safe to show and to log.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// A request that did not end within its time limit.
class HttpTimeoutError : public HttpError {
 public:
  using HttpError::HttpError;
};

// The failure that the account login raises with the server's status and error.
class RequestException : public std::exception {
 public:
  RequestException(int statusCode, QString error);
  int statusCode() const { return statusCode_; }
  const QString& error() const { return error_; }
  // "RequestException, statusCode: " status ", error: " error.
  QString toString() const;
  const char* what() const noexcept override { return what_.constData(); }

 private:
  int statusCode_;
  QString error_;
  QByteArray what_;
};

// The whole time a request may take, from the choice of the road to the response.
inline constexpr std::chrono::milliseconds kHttpTimeLimit{30000};
// How often a request through the core is polled.
inline constexpr std::chrono::milliseconds kHttpPollInterval{100};

// Failure texts.
inline constexpr char kHttpRequestFailed[] = "The HTTP request failed";
inline constexpr char kHttpRequestTimedOut[] = "The HTTP request timed out";
inline constexpr char kFailedToParseResponse[] = "Failed to parse response.\n";

class HttpService {
 public:
  // Without headers the one header "Content-Type: application/json" is sent; given headers are
  // sent as they are, except an "Authorization" header that carries no credentials ("Bearer "
  // with no token), which is left out. Through the core when the local option
  // "enable-core-http" is on or the core reports a proxy, else directly. A status other than 2xx
  // is a response, not a failure.
  // A request whose window goes before the answer fails with HttpError.
  static QCoro::Task<HttpResponse> sendRequest(
      WindowContext& context, QUrl uri, HttpMethod method,
      std::optional<HttpHeaders> headers = std::nullopt, std::optional<QString> body = std::nullopt,
      std::chrono::milliseconds timeLimit = kHttpTimeLimit);
};

namespace http_service {

QCoro::Task<HttpResponse> get(WindowContext& context, QUrl uri,
                              std::optional<HttpHeaders> headers = std::nullopt,
                              std::chrono::milliseconds timeLimit = kHttpTimeLimit);
QCoro::Task<HttpResponse> post(WindowContext& context, QUrl uri,
                               std::optional<HttpHeaders> headers = std::nullopt,
                               std::optional<QString> body = std::nullopt,
                               std::chrono::milliseconds timeLimit = kHttpTimeLimit);
QCoro::Task<HttpResponse> put(WindowContext& context, QUrl uri,
                              std::optional<HttpHeaders> headers = std::nullopt,
                              std::optional<QString> body = std::nullopt,
                              std::chrono::milliseconds timeLimit = kHttpTimeLimit);

}  // namespace http_service

// The account server's header: "Authorization" with "Bearer " and the stored access token (the
// local option "access_token"; "Bearer " alone when none is stored, which sendRequest then does
// not send).
HttpHeaders getHttpHeaders(WindowContext& context);

// The largest response body taken, both as it comes over the wire and as it is once decoded
// through its content encodings: the account server's answers are far smaller. A request whose
// response is larger (or announced so) ends with HttpError at once; the body is read and decoded
// as it arrives, never piled up first.
inline constexpr qsizetype kMaxResponseBody = 8 * 1024 * 1024;

// The body decoded through the encodings "Content-Encoding" names (gzip or deflate, stacked in
// any number, outermost last), as the direct road decodes it while it arrives. A layer whose
// bytes do not start as a gzip or zlib stream is taken as decoded already (a transport that
// inflated leaves the header); decoding stops at an encoding it does not know. Raises HttpError
// when a stream is broken or the decoded body passes kMaxResponseBody.
void inflateResponseBody(HttpResponse& response);

// The response body as UTF-8 with malformed sequences replaced.
QString decode_http_response(const HttpResponse& response);

// The response in the core's answer text {"status_code", "headers", "body"}; raises HttpError
// "Failed to parse response.\n" + the answer (secrets redacted) when it is not one.
HttpResponse parseCoreHttpAnswer(const QString& answer);

}  // namespace orvanta
