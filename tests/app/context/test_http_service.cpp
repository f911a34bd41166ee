// The HTTP transport: both roads (straight through Qt, and through the stand-in core's libcurl)
// against loopback servers that this test starts, with the same response either way; the routing
// rule, the default and the bearer headers, time limits on both roads, malformed answers, and
// failure texts without secrets. A scripted core serves the poll's exact sequence.
#include <httplib.h>
#include <zlib.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <atomic>
#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "built_files.h"
#include "context/http_service.h"
#include "context/window_context.h"
#include "loopback_server.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

// Answers anything with a text that is not HTTP, then closes.
class GarbageServer : public QTcpServer {
 public:
  GarbageServer() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("this is not http at all\r\n\r\n");
          socket->disconnectFromHost();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
};

// data compressed as a gzip stream (windowBits 31) or a zlib stream (15).
std::string compressed(const std::string& data, int windowBits = 31) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&stream, uLong(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = uInt(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = uInt(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

std::unique_ptr<ShellWindow> makeRealWindow(const StandInCore& core) {
  auto w = std::make_unique<ShellWindow>();
  w->engine = std::make_unique<Engine>();
  w->window = std::make_unique<QWidget>();
  w->engine->setWindow(w->window.get());
  w->context = WindowContext::create(*w->engine);
  w->ctx().setCurrentDesktopType(DesktopType::main);
  w->ffi().setCoreLibraryPath(core.libraryPath());
  waitTask(w->ffi().init(QStringLiteral("main")));
  return w;
}

QString failureOf(QCoro::Task<HttpResponse> task, int timeoutMs = 10000) {
  try {
    waitTask(std::move(task), timeoutMs);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<no failure>");
}

// A core whose HTTP answers the test scripts: the poll answers are taken in turn, the last one
// repeated.
class HttpBridge : public FakeBridge {
 public:
  HttpBridge(FakeCore& core, Engine& engine) : FakeBridge(core, engine), core_(core) {}

  std::deque<std::optional<QString>> pollAnswers;
  bool proxy = false;
  int polls = 0;

  QCoro::Task<bool> mainGetProxyStatus() override {
    core_.record(QStringLiteral("main_get_proxy_status"));
    const bool answer = proxy;
    co_await delay(0ms);
    co_return answer;
  }
  QCoro::Task<void> mainHttpRequest(const QString& url, const QString& method,
                                    const std::optional<QString>& body,
                                    const QString& header) override {
    core_.record(QStringLiteral("main_http_request"),
                 {url, method, body.value_or(QStringLiteral("<none>")), header});
    co_await delay(0ms);
  }
  QCoro::Task<std::optional<QString>> mainGetHttpStatus(const QString& url) override {
    core_.record(QStringLiteral("main_get_http_status"), {url});
    ++polls;
    std::optional<QString> answer = pollAnswers.empty() ? std::nullopt : pollAnswers.front();
    if (pollAnswers.size() > 1) pollAnswers.pop_front();
    co_await delay(0ms);
    co_return answer;
  }

 private:
  FakeCore& core_;
};

struct ScriptedWindow {
  FakeCore core;
  std::unique_ptr<ShellWindow> window;
  HttpBridge* bridge = nullptr;
};

std::unique_ptr<ScriptedWindow> makeScriptedWindow() {
  auto s = std::make_unique<ScriptedWindow>();
  s->window = makeShellWindow(s->core, {.init = false});
  ScriptedWindow* raw = s.get();
  s->window->ffi().setBridgeFactory(
      [raw](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        auto bridge = std::make_unique<HttpBridge>(raw->core, engine);
        raw->bridge = bridge.get();
        return bridge;
      });
  waitTask(s->window->ffi().init(QStringLiteral("main")));
  return s;
}

const QString kCoreAnswer = QStringLiteral(
    "{\"status_code\":201,\"headers\":{\"Content-Type\":\"text/plain\",\"X-Served\":\"yes\"},"
    "\"body\":\"made\"}");

}  // namespace

class TestHttpService : public QObject {
  Q_OBJECT

  StandInCore core_;
  LoopbackServer server_;
  LoopbackServer other_;  // another origin, for redirects
  GarbageServer garbage_;
  std::unique_ptr<ShellWindow> real_;
  std::atomic<int> hangOnceHits_{0};
  std::atomic<int> holdHits_{0};
  // What the oversized answers sent, and whether their client stopped taking them.
  std::atomic<qint64> hugeSent_{0};
  std::atomic<bool> hugeCut_{false};
  std::atomic<int> hugeCalls_{0};
  std::atomic<bool> hugeDone_{false};

  WindowContext& ctx() { return real_->ctx(); }
  Pendrell& core() { return orvanta::core(real_->ctx()); }
  void route(const char* enableCoreHttp) {
    waitTask(core().mainSetLocalOption(QStringLiteral("enable-core-http"),
                                       QString::fromLatin1(enableCoreHttp)));
  }
  QUrl url(const char* path) { return QUrl(server_.url(path)); }

 private slots:
  void initTestCase() {
    QVERIFY(core_.writeSettings(
        "{\"system\": {\"http_timeout_ms\": 5000, \"http_connect_timeout_ms\": 2000}}"));
    QVERIFY(core_.load());

    auto echo = [](const httplib::Request& req, httplib::Response& res) {
      res.status = req.method == "POST" ? 201 : 200;
      res.set_header("X-Served", "yes");
      res.set_content(req.method + "|" + req.body, "text/plain");
    };
    server_.Get("/echo", echo);
    server_.Post("/echo", echo);
    server_.Put("/echo", echo);
    server_.Delete("/echo", echo);
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    server_.Get("/bad-utf8", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("ok \xff\xfe end"), "text/plain");
    });
    server_.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      ++holdHits_;
      std::this_thread::sleep_for(1000ms);
      res.set_content("late", "text/plain");
    });
    server_.Get("/hang-once", [this](const httplib::Request&, httplib::Response& res) {
      if (++hangOnceHits_ == 1) {
        std::this_thread::sleep_for(1400ms);
        res.set_content("late", "text/plain");
      } else {
        res.set_content("fresh", "text/plain");
      }
    });
    server_.Get("/redirect", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(other_.url("/landing").toStdString());
    });
    server_.Get("/redirect-here", [this](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(server_.url("/echo").toStdString());
    });
    server_.Get("/redirect-unparsable", [](const httplib::Request&, httplib::Response& res) {
      res.status = 303;
      res.set_header("Location",
                     "http://account.test:8\xc6"
                     "80/y");
    });
    // 100 MB, as one announced length or as chunks of no announced length; each stops when its
    // client goes. Only a chunked answer is ended by the provider (a sink of an announced length
    // has no end call: it ends when the length is written).
    const auto serveHuge = [this](size_t offset, bool chunked, httplib::DataSink& sink) {
      static const std::string block(256 * 1024, 'x');
      ++hugeCalls_;
      if (!sink.is_writable() || !sink.write(block.data(), block.size())) {
        hugeCut_ = true;
        return false;
      }
      hugeSent_ = qint64(offset + block.size());
      if (chunked && offset + block.size() >= 100u * 1000 * 1000) {
        hugeDone_ = true;
        sink.done();
      }
      return true;
    };
    server_.Get("/huge-length", [serveHuge](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(100u * 1000 * 1000 + 256 * 1024, "application/json",
                               [serveHuge](size_t offset, size_t, httplib::DataSink& sink) {
                                 return serveHuge(offset, false, sink);
                               });
    });
    // A JSON type is sent compressed to a client that accepts it; octet streams are sent as they
    // are.
    for (const char* type : {"application/json", "application/octet-stream"}) {
      const std::string path = std::string("/huge-chunked") +
                               (std::string_view(type) == "application/json" ? "" : "-raw");
      server_.Get(path.c_str(), [serveHuge, type](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(type, [serveHuge](size_t offset, httplib::DataSink& sink) {
          return serveHuge(offset, true, sink);
        });
      });
    }
    // Compressed answers, each with the encodings it names. An octet stream, so that the server
    // does not compress it again.
    const auto encoded = [this](const char* path, const char* encoding, std::string body) {
      server_.Get(path, [encoding, body](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", encoding);
        res.set_content(body, "application/octet-stream");
      });
    };
    const std::string manyX(16 << 20, 'x');
    encoded("/gzip", "gzip", compressed("{\"ok\": true}"));
    encoded("/deflate", "deflate", compressed("{\"ok\": true}", 15));
    encoded("/gzip-of-gzip", "gzip", compressed(compressed(manyX)));
    encoded("/gzip-stacked", "gzip, gzip", compressed(compressed(manyX)));
    encoded("/gzip-bomb", "gzip", compressed(std::string(256 << 20, '\0')));
    const std::string whole = compressed(manyX.substr(0, 1 << 20));
    encoded("/gzip-torn", "gzip", whole.substr(0, whole.size() / 2));
    other_.Get("/landing", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("landed", "text/plain");
    });
    server_.start();
    other_.start();
    QVERIFY(server_.port > 0 && other_.port > 0);
    QVERIFY(garbage_.listen(QHostAddress::LocalHost));

    real_ = makeRealWindow(core_);
  }

  void cleanupTestCase() {
    real_.reset();
    server_.stop();
    other_.stop();
  }

  void bothRoadsGiveTheSameResponse_data() {
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("get") << int(HttpMethod::get) << QString() << 200;
    QTest::newRow("post") << int(HttpMethod::post) << QStringLiteral("{\"a\":1} é") << 201;
    QTest::newRow("put") << int(HttpMethod::put) << QStringLiteral("put body") << 200;
    QTest::newRow("delete") << int(HttpMethod::delete_) << QString() << 200;
  }
  void bothRoadsGiveTheSameResponse() {
    QFETCH(int, method);
    QFETCH(QString, body);
    QFETCH(int, status);
    const auto m = HttpMethod(method);
    const std::optional<QString> sent = body.isEmpty() ? std::nullopt : std::optional(body);
    HttpResponse byRoad[2];
    std::string agents[2];
    for (int viaCore = 0; viaCore < 2; ++viaCore) {
      route(viaCore ? "" : "N");
      server_.clear();
      byRoad[viaCore] =
          waitTask(HttpService::sendRequest(ctx(), url("/echo"), m, std::nullopt, sent));
      const Seen seen = server_.last("/echo");
      QCOMPARE(QString::fromStdString(seen.method), httpMethodName(m).toUpper());
      QCOMPARE(QString::fromStdString(seen.body), body);
      QCOMPARE(seen.header("Content-Type"), std::string("application/json"));
      agents[viaCore] = seen.header("User-Agent");
    }
    // Two different clients served the two roads.
    QVERIFY(agents[0] != agents[1]);
    for (const HttpResponse& r : byRoad) {
      QCOMPARE(r.statusCode, status);
      QCOMPARE(r.body(), httpMethodName(m).toUpper() + QLatin1Char('|') + body);
      QCOMPARE(r.headers.value(QStringLiteral("x-served")), QStringLiteral("yes"));
      QCOMPARE(r.headers.value(QStringLiteral("content-type")), QStringLiteral("text/plain"));
    }
    QCOMPARE(byRoad[0].bodyBytes, byRoad[1].bodyBytes);
  }

  void routingFollowsTheOptionThenTheProxy() {
    auto agentOf = [&](const char* option) {
      route(option);
      server_.clear();
      waitTask(http_service::get(ctx(), url("/echo")));
      return server_.last("/echo").header("User-Agent");
    };
    const std::string direct = agentOf("N");
    QVERIFY(QString::fromStdString(direct).startsWith(QLatin1String("Mozilla")));
    // Empty (on by the "enable-" rule) and "Y" go through the core, whatever the proxy.
    QVERIFY(agentOf("") != direct);
    QVERIFY(agentOf("Y") != direct);
    // Off, but a proxy is configured: through the core too.
    waitTask(core().mainSetSocks(QStringLiteral("127.0.0.1:1080"), QString(), QString()));
    QVERIFY(agentOf("N") != direct);
    waitTask(core().mainSetSocks(QString(), QString(), QString()));
    QCOMPARE(agentOf("N"), direct);
  }

  void givenHeadersAreSentAsTheyAre() {
    for (const char* road : {"N", ""}) {
      route(road);
      server_.clear();
      const HttpHeaders headers{{QStringLiteral("X-Custom"), QStringLiteral("one")}};
      waitTask(http_service::post(ctx(), url("/echo"), headers, QStringLiteral("payload")));
      const Seen seen = server_.last("/echo");
      QCOMPARE(seen.header("X-Custom"), std::string("one"));
      // No JSON content type is added to given headers.
      QVERIFY(seen.header("Content-Type") != "application/json");
      // Qt adds none of its own either (libcurl, the core's client, adds a form type to a body).
      if (QLatin1String(road) == QLatin1String("N"))
        QCOMPARE(seen.header("Content-Type"), std::string("<none>"));
    }
  }

  void bearerHeaderOnlyWithAToken() {
    waitTask(core().mainSetLocalOption(QStringLiteral("access_token"), QString()));
    const HttpHeaders none = getHttpHeaders(ctx());
    QCOMPARE(none, (HttpHeaders{{QStringLiteral("Authorization"), QStringLiteral("Bearer ")}}));
    for (const char* road : {"N", ""}) {
      route(road);
      server_.clear();
      waitTask(http_service::get(ctx(), url("/echo"), none));
      QCOMPARE(server_.last("/echo").header("Authorization"), std::string("<none>"));
    }
    waitTask(core().mainSetLocalOption(QStringLiteral("access_token"), QStringLiteral("tok-1")));
    const HttpHeaders withToken = getHttpHeaders(ctx());
    QCOMPARE(withToken.value(0).second, QStringLiteral("Bearer tok-1"));
    for (const char* road : {"N", ""}) {
      route(road);
      server_.clear();
      waitTask(http_service::get(ctx(), url("/echo"), withToken));
      QCOMPARE(server_.last("/echo").header("Authorization"), std::string("Bearer tok-1"));
    }
    waitTask(core().mainSetLocalOption(QStringLiteral("access_token"), QString()));
  }

  void tokenDoesNotFollowARedirectToAnotherOrigin() {
    const HttpHeaders auth{{QStringLiteral("Authorization"), QStringLiteral("Bearer tok-2")}};
    for (const char* road : {"N", ""}) {
      route(road);
      other_.clear();
      server_.clear();
      const HttpResponse away = waitTask(http_service::get(ctx(), url("/redirect"), auth));
      QCOMPARE(away.statusCode, 200);
      QCOMPARE(away.body(), QStringLiteral("landed"));
      QCOMPARE(other_.last("/landing").header("Authorization"), std::string("<none>"));
      // The same origin keeps it.
      const HttpResponse here = waitTask(http_service::get(ctx(), url("/redirect-here"), auth));
      QCOMPARE(here.body(), QStringLiteral("GET|"));
      QCOMPARE(server_.last("/echo").header("Authorization"), std::string("Bearer tok-2"));
    }
  }

  // A redirect whose address does not parse is not followed (its origin cannot be told): the
  // answer is the redirect itself.
  void redirectToAnUnparsableAddressIsNotFollowed() {
    route("N");
    const HttpHeaders auth{{QStringLiteral("Authorization"), QStringLiteral("Bearer tok-3")}};
    const HttpResponse r = waitTask(http_service::get(ctx(), url("/redirect-unparsable"), auth));
    QCOMPARE(r.statusCode, 303);
  }

  void otherStatusesAreResponses() {
    for (const char* road : {"N", ""}) {
      route(road);
      const HttpResponse r = waitTask(http_service::get(ctx(), url("/missing")));
      QCOMPARE(r.statusCode, 404);
      QCOMPARE(r.body(), QStringLiteral("no such thing"));
    }
  }

  void malformedUtf8IsReplaced() {
    for (const char* road : {"N", ""}) {
      route(road);
      const HttpResponse r = waitTask(http_service::get(ctx(), url("/bad-utf8")));
      const QString text = decode_http_response(r);
      QVERIFY2(text.startsWith(QStringLiteral("ok ")) && text.endsWith(QStringLiteral(" end")),
               qPrintable(text));
      QVERIFY(text.contains(QChar(0xFFFD)));
      QCOMPARE(r.body(), text);
    }
  }

  // A body past the cap ends the request with an error on either road, whether its length was
  // announced or not; the download stops there rather than taking the 100 MB.
  void oversizedBodiesAreRefused() {
    for (const char* path : {"/huge-length", "/huge-chunked", "/huge-chunked-raw"}) {
      for (const char* road : {"N", ""}) {
        // A compressed body on the direct road is decoded as it arrives and ends at the cap of
        // the decoded body; what the server counts is the text before compression.
        const bool compressedDirect = QByteArray(path) == "/huge-chunked" && *road == 'N';
        route(road);
        hugeSent_ = 0;
        hugeCut_ = false;
        hugeCalls_ = 0;
        hugeDone_ = false;
        const QString failure = failureOf(http_service::get(ctx(), url(path)), 60000);
        const QString row = QString::fromLatin1(path) + QStringLiteral(" road ") +
                            QString::fromLatin1(road) + QStringLiteral(": ") + failure;
        QVERIFY2(failure != QLatin1String("<no failure>"), qPrintable(row));
        // Compressed, the whole body fits in the sockets' buffers: the server may write all of it.
        // Its answer ends either way before the next row starts, so that it is not counted there.
        if (*road == 'N') {
          QVERIFY2(failure.contains(QLatin1String("larger than 8 MiB")), qPrintable(row));
        }
        if (compressedDirect) {
          QVERIFY2(waitUntil([&] { return hugeCut_.load() || hugeDone_.load(); }, 60000),
                   qPrintable(row));
          continue;
        }
        QVERIFY2(waitUntil([&] { return hugeCut_.load(); }, 60000),
                 qPrintable(row + QStringLiteral(", %1 bytes sent, %2 calls, done %3")
                                      .arg(hugeSent_.load())
                                      .arg(hugeCalls_.load())
                                      .arg(hugeDone_.load())));
        QVERIFY2(hugeSent_ < 50 * 1000 * 1000, qPrintable(row));
      }
    }
  }

  // The body is decoded through the encodings the server names, however many, and the cap holds
  // for the decoded body: a small compressed answer that decodes past it fails, and a layer the
  // server does not name is not undone (a body compressed twice but named once stays compressed
  // once). Whether the caller asked for an encoding or not.
  void compressedBodiesAreDecodedWithinTheCap() {
    route("N");
    const HttpHeaders asks{{QStringLiteral("Accept-Encoding"), QStringLiteral("gzip")}};
    for (const std::optional<HttpHeaders>& headers :
         {std::optional<HttpHeaders>(), std::optional(asks)}) {
      for (const char* path : {"/gzip", "/deflate"}) {
        const HttpResponse r = waitTask(http_service::get(ctx(), url(path), headers));
        QCOMPARE(r.body(), QStringLiteral("{\"ok\": true}"));
      }
      const HttpResponse once = waitTask(http_service::get(ctx(), url("/gzip-of-gzip"), headers));
      QCOMPARE(once.bodyBytes.toStdString(), compressed(std::string(16 << 20, 'x')));
      for (const char* path : {"/gzip-stacked", "/gzip-bomb"}) {
        const QString failure = failureOf(http_service::get(ctx(), url(path), headers), 60000);
        QVERIFY2(failure.contains(QLatin1String("larger than 8 MiB")),
                 qPrintable(QString::fromLatin1(path) + QStringLiteral(": ") + failure));
      }
      QCOMPARE(failureOf(http_service::get(ctx(), url("/gzip-torn"), headers)),
               QStringLiteral("Failed to inflate the response"));
    }
    // The same decoding for an answer that came through the core.
    HttpResponse stacked;
    stacked.headers.insert(QStringLiteral("content-encoding"), QStringLiteral("gzip, deflate"));
    stacked.bodyBytes = QByteArray::fromStdString(compressed(compressed("two layers", 15)));
    inflateResponseBody(stacked);
    QCOMPARE(stacked.body(), QStringLiteral("two layers"));
    HttpResponse bomb;
    bomb.headers.insert(QStringLiteral("content-encoding"), QStringLiteral("gzip"));
    bomb.bodyBytes = QByteArray::fromStdString(compressed(std::string(64 << 20, '\0')));
    QVERIFY_THROWS_EXCEPTION(HttpError, inflateResponseBody(bomb));
  }

  void answersThatAreNotHttpFail() {
    const QUrl target(QStringLiteral("http://127.0.0.1:%1/x").arg(garbage_.serverPort()));
    route("N");
    const QString direct = failureOf(http_service::get(ctx(), target));
    QVERIFY2(!direct.isEmpty() && direct != QLatin1String("<no failure>"), qPrintable(direct));
    route("");
    QCOMPARE(failureOf(http_service::get(ctx(), target)), QString::fromLatin1(kHttpRequestFailed));
  }

  void failuresCarryNoSecrets() {
    // A refused connection whose URL carries a password and a token.
    const QUrl target(
        QStringLiteral("http://user:pw-secret@127.0.0.1:1/x?access_token=tok-secret&key=k-secret"));
    LogCapture log;
    for (const char* road : {"N", ""}) {
      route(road);
      const QString failure = failureOf(http_service::get(ctx(), target));
      QVERIFY(failure != QLatin1String("<no failure>"));
      for (const char* secret : {"pw-secret", "tok-secret", "k-secret"})
        QVERIFY2(!failure.contains(QLatin1String(secret)), qPrintable(failure));
    }
    for (const QString& line : log.lines)
      QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));
  }

  void directRoadEndsAtItsTimeLimit() {
    route("N");
    QElapsedTimer clock;
    clock.start();
    const QString failure = failureOf(HttpService::sendRequest(ctx(), url("/hang"), HttpMethod::get,
                                                               std::nullopt, std::nullopt, 300ms));
    QVERIFY2(failure.startsWith(QString::fromLatin1(kHttpRequestTimedOut)), qPrintable(failure));
    QVERIFY2(clock.elapsed() < 1400, qPrintable(QString::number(clock.elapsed())));
  }

  void coreRoadEndsAtItsTimeLimitAndTakesTheLateAnswerOffTheCore() {
    route("");
    hangOnceHits_ = 0;
    QElapsedTimer clock;
    clock.start();
    try {
      waitTask(HttpService::sendRequest(ctx(), url("/hang-once"), HttpMethod::get, std::nullopt,
                                        std::nullopt, 1000ms));
      QFAIL("no time-out");
    } catch (const HttpTimeoutError& e) {
      QVERIFY(QString::fromUtf8(e.what()).startsWith(QString::fromLatin1(kHttpRequestTimedOut)));
    }
    QVERIFY2(clock.elapsed() < 1350, qPrintable(QString::number(clock.elapsed())));
    // The server answers the first request at 1.4 s; the transport still polls the core until
    // 2 s and takes that late answer off it, so the next request of the URL gets its own.
    QTest::qWait(1000);
    const HttpResponse next = waitTask(http_service::get(ctx(), url("/hang-once")));
    QCOMPARE(next.body(), QStringLiteral("fresh"));
  }

  // The scripted core: the poll's exact sequence.
  void coreRequestAndPollSequence() {
    auto s = makeScriptedWindow();
    s->bridge->pollAnswers = {QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "),
                              kCoreAnswer};
    QElapsedTimer clock;
    clock.start();
    const HttpResponse r = waitTask(http_service::post(
        s->window->ctx(), QUrl(QStringLiteral("https://api.example/api/login?x=1")), std::nullopt,
        QStringLiteral("{\"u\":\"a\"}")));
    QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(r.statusCode, 201);
    QCOMPARE(r.body(), QStringLiteral("made"));
    QCOMPARE(r.headers.value(QStringLiteral("content-type")), QStringLiteral("text/plain"));
    // An empty option: through the core without asking for the proxy.
    QVERIFY(s->core.callsOf(QStringLiteral("main_get_proxy_status")).isEmpty());
    QCOMPARE(s->core.callsOf(QStringLiteral("main_http_request")),
             QStringList{QStringLiteral("main_http_request(https://api.example/api/login?x=1, "
                                        "post, {\"u\":\"a\"}, {\"Content-Type\":\"application/"
                                        "json\"})")});
    QCOMPARE(s->bridge->polls, 4);
  }

  void coreRoadTakesTheProxyAnswerWhenTheOptionIsOff() {
    auto s = makeScriptedWindow();
    s->core.localOptions.insert(QStringLiteral("enable-core-http"), QStringLiteral("N"));
    s->bridge->proxy = true;
    s->bridge->pollAnswers = {kCoreAnswer};
    const HttpResponse r =
        waitTask(http_service::get(s->window->ctx(), QUrl(QStringLiteral("http://h/a"))));
    QCOMPARE(r.statusCode, 201);
    QCOMPARE(s->core.callsOf(QStringLiteral("main_get_proxy_status")).size(), 1);
    QCOMPARE(s->core.callsOf(QStringLiteral("main_http_request")).value(0),
             QStringLiteral("main_http_request(http://h/a, get, <none>, "
                            "{\"Content-Type\":\"application/json\"})"));
  }

  void coreFailureAnswers_data() {
    QTest::addColumn<QStringList>("answers");  // "<null>" for no answer
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("polls");
    QTest::newRow("no answer at once")
        << QStringList{"<null>"} << QString::fromLatin1(kHttpRequestFailed) << 1;
    QTest::newRow("no answer after running")
        << QStringList{" ", "<null>"} << QString::fromLatin1(kHttpRequestFailed) << 2;
    const QString noHeaders = QStringLiteral("{\"status_code\":200,\"body\":\"x\"}");
    QTest::newRow("headers missing")
        << QStringList{noHeaders} << QString::fromLatin1(kFailedToParseResponse) + noHeaders << 1;
    QTest::newRow("not JSON") << QStringList{"<html>"}
                              << QString::fromLatin1(kFailedToParseResponse) + "<html>" << 1;
    const QString textStatus =
        QStringLiteral("{\"status_code\":\"200\",\"headers\":{},\"body\":\"\"}");
    QTest::newRow("status as text")
        << QStringList{textStatus} << QString::fromLatin1(kFailedToParseResponse) + textStatus << 1;
    const QString numberHeader =
        QStringLiteral("{\"status_code\":200,\"headers\":{\"A\":1},\"body\":\"\"}");
    QTest::newRow("header not a text")
        << QStringList{numberHeader} << QString::fromLatin1(kFailedToParseResponse) + numberHeader
        << 1;
  }
  void coreFailureAnswers() {
    QFETCH(QStringList, answers);
    QFETCH(QString, failure);
    QFETCH(int, polls);
    auto s = makeScriptedWindow();
    for (const QString& a : answers)
      s->bridge->pollAnswers.push_back(a == QLatin1String("<null>") ? std::nullopt
                                                                    : std::optional(a));
    LogCapture log;
    QCOMPARE(failureOf(http_service::get(s->window->ctx(), QUrl(QStringLiteral("http://h/a")))),
             failure);
    QCOMPARE(s->bridge->polls, polls);
    if (failure.startsWith(QString::fromLatin1(kFailedToParseResponse)))
      QVERIFY(log.has(QStringLiteral("Failed to parse response\n") + answers.first() +
                      QStringLiteral("\nError:\n")));
  }

  void unparsableAnswerWithSecretsIsRedacted() {
    auto s = makeScriptedWindow();
    const QString answer = QStringLiteral(
        "{\"access_token\":\"tok-secret\",\"user\":{\"name\":\"a\"},\"password\":\"pw-secret\"}");
    s->bridge->pollAnswers = {answer};
    LogCapture log;
    const QString failure =
        failureOf(http_service::get(s->window->ctx(), QUrl(QStringLiteral("http://h/login"))));
    QVERIFY(failure.startsWith(QString::fromLatin1(kFailedToParseResponse)));
    QVERIFY(failure.contains(QStringLiteral("\"user\":{\"name\":\"a\"}")));
    for (const QString& text : QStringList{failure} + log.lines)
      QVERIFY2(!text.contains(QLatin1String("secret")), qPrintable(text));
  }

  void aCoreThatNeverAnswersIsPolledToAnEnd() {
    auto s = makeScriptedWindow();
    s->bridge->pollAnswers = {QStringLiteral(" ")};
    QElapsedTimer clock;
    clock.start();
    const QString failure =
        failureOf(HttpService::sendRequest(s->window->ctx(), QUrl(QStringLiteral("http://h/a")),
                                           HttpMethod::get, std::nullopt, std::nullopt, 300ms));
    QVERIFY2(failure.startsWith(QString::fromLatin1(kHttpRequestTimedOut)), qPrintable(failure));
    QVERIFY(clock.elapsed() < 1000);
    // The polling goes on for as long again, then stops for good: once that time is past and no
    // poll waits for its turn, a poll still out is the last.
    const int atTimeOut = s->bridge->polls;
    QVERIFY(waitUntil([&] { return s->bridge->polls > atTimeOut; }));
    QVERIFY(waitUntil([&] { return clock.elapsed() >= 600 && pendingOneShotTimers() == 0; }));
    const int polls = s->bridge->polls;
    QVERIFY(polls <= 8);  // no faster than its interval
    QTest::qWait(300);
    QCOMPARE(s->bridge->polls, polls);
  }

  // A request whose window goes while it waits fails as one the network could not carry, on
  // either road: its caller sees a failure, not an empty response.
  void aRequestWhoseWindowGoesFails_data() {
    QTest::addColumn<bool>("throughCore");
    QTest::newRow("direct") << false;
    QTest::newRow("core") << true;
  }
  void aRequestWhoseWindowGoesFails() {
    QFETCH(bool, throughCore);
    std::unique_ptr<ScriptedWindow> scripted;
    std::unique_ptr<ShellWindow> real;
    std::optional<QCoro::Task<HttpResponse>> request;
    if (throughCore) {
      scripted = makeScriptedWindow();
      scripted->bridge->pollAnswers = {QStringLiteral(" ")};
      request = http_service::get(scripted->window->ctx(), QUrl(QStringLiteral("http://h/a")));
      HttpBridge* bridge = scripted->bridge;
      QTRY_VERIFY(bridge->polls > 0);
      scripted->window.reset();
    } else {
      route("N");
      holdHits_ = 0;
      real = makeRealWindow(core_);
      request = http_service::get(real->ctx(), url("/hold"));
      QTRY_VERIFY(holdHits_ > 0);
      real.reset();
    }
    QCOMPARE(failureOf(std::move(*request)), QString::fromLatin1(kHttpRequestFailed));
  }

  void requestExceptionText() {
    const RequestException e(401, QStringLiteral("bad credentials"));
    QCOMPARE(QString::fromUtf8(e.what()),
             QStringLiteral("RequestException, statusCode: 401, error: bad credentials"));
    QCOMPARE(e.statusCode(), 401);
  }
};

QTEST_MAIN(TestHttpService)
#include "test_http_service.moc"
