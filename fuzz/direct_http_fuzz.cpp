// Answers of an account server taken straight through the toolkit's network access: status
// lines, headers and redirect chains, as a hostile server would send them. Every request goes
// to a local server (set as the manager's proxy, so no name is ever looked up), which answers
// the n-th request with the n-th answer of the input and closes. Two properties are checked on
// every input: the credentials of the first request never reach another origin, and no failure
// text carries them.
#include <stdlib.h>

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QWidget>

#include "context/http_service.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "fuzz_support.h"

using namespace orvanta;

namespace {

constexpr char kSecret[] = "s3cret";
constexpr char kOrigin[] = "http://account.test/api/login?token=s3cret";

// The local server: records what every request carried and answers from the input's list.
struct AnswerServer {
  QTcpServer server;
  QList<QByteArray> answers;
  int next = 0;

  AnswerServer() {
    if (!server.listen(QHostAddress::LocalHost)) __builtin_trap();
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* seen = new QByteArray;
        QObject::connect(socket, &QObject::destroyed, [seen] { delete seen; });
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, seen] {
          seen->append(socket->readAll());
          // Requests carry no body here until they are redirected with one; the head decides.
          const qsizetype end = seen->indexOf("\r\n\r\n");
          if (end < 0) return;
          check(seen->left(end));
          seen->clear();
          socket->write(next < answers.size() ? answers[next++] : QByteArray());
          socket->disconnectFromHost();
        });
      }
    });
  }

  // A request to any origin but the first must not carry the first request's credentials.
  static void check(const QByteArray& head) {
    const QList<QByteArray> parts = head.left(head.indexOf("\r\n")).split(' ');
    if (parts.size() < 2) return;
    if (parts[0] == "CONNECT") return;  // a tunnel to an https address: headers go inside it
    const QUrl target(QString::fromLatin1(parts[1]));
    const bool sameOrigin = target.scheme() == QLatin1String("http") &&
                            target.host() == QLatin1String("account.test") && target.port(80) == 80;
    const QByteArray headers = head.mid(head.indexOf("\r\n"));
    if (!sameOrigin && headers.contains(kSecret)) __builtin_trap();
  }
};

struct Harness {
  WindowContext* ctx = nullptr;
  AnswerServer* answers = nullptr;
};

Harness& harness() {
  static Harness made = [] {
    fuzz::ensureApplication();
    char pattern[] = "/tmp/orvanta-fuzz-http-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) __builtin_trap();
    ::setenv("PENDRELL_CONFIG_DIR", pattern, 1);
    auto* engine = new Engine;
    static QWidget window;
    engine->setWindow(&window);
    Harness h;
    h.ctx = WindowContext::create(*engine);
    h.ctx->setCurrentDesktopType(DesktopType::main);
    PlatformFFI& ffi = h.ctx->platformFFI();
    ffi.setCoreLibraryPath(QStringLiteral(ORVANTA_CORE_LIBRARY));
    fuzz::runToEnd(ffi.init(QStringLiteral("main")));
    // The direct road, whatever the stand-in's default.
    fuzz::runToEnd([](WindowContext* ctx) -> QCoro::Task<void> {
      co_await core(*ctx).mainSetLocalOption(QStringLiteral("enable-core-http"),
                                             QStringLiteral("N"));
    }(h.ctx));
    h.answers = new AnswerServer;
    h.ctx->networkAccessManager().setProxy(QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), h.answers->server.serverPort()));
    return h;
  }();
  return made;
}

QCoro::Task<void> request(WindowContext& ctx, HttpMethod method) {
  const HttpHeaders headers{{QStringLiteral("Authorization"), QStringLiteral("Bearer s3cret")},
                            {QStringLiteral("Cookie"), QStringLiteral("session=s3cret")},
                            {QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
  try {
    const HttpResponse response = co_await HttpService::sendRequest(
        ctx, QUrl(QString::fromLatin1(kOrigin)), method, headers,
        method == HttpMethod::get ? std::nullopt : std::optional<QString>(QStringLiteral("{}")),
        std::chrono::milliseconds(3000));
    (void)decode_http_response(response);
  } catch (const HttpError& e) {
    if (e.message().contains(QLatin1String(kSecret))) __builtin_trap();
  }
}

}  // namespace

// The input: one byte for the method, then the answers, separated by the byte 0x1e.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Harness& h = harness();
  if (size == 0) return 0;
  const HttpMethod method = static_cast<HttpMethod>(bytes[0] % 4);
  const QByteArray rest(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
  h.answers->answers = rest.split('\x1e');
  if (h.answers->answers.size() > 8) h.answers->answers.resize(8);
  h.answers->next = 0;
  fuzz::runToEnd(request(*h.ctx, method));
  return 0;
}
