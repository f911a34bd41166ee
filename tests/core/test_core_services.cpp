// The stand-in core's services through the generated API and the real shared library: global
// event streams of several engines, the " " polling of the ID change and of HTTP requests (against
// a loopback server), the connection manager with its test-control API, translations, peers and
// the exact answers the UI relies on. The settings of this run are varied through a settings
// file in the config folder.
#include <httplib.h>

#include <dlfcn.h>
#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>

#include "core_test_support.h"
#include "loopback_server.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::LoopbackServer;
using orvanta::testing::StandInCore;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

namespace {

// Text that does not parse, or whose top level is not an object, gives an empty object here.
// Lookups in it then yield empty strings, zero or false, so a bad answer shows up as a failed
// comparison in the calling test.
QJsonObject object(const QString& text) {
  return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Collects the events of one engine's global stream.
struct EventLog {
  QList<QJsonObject> events;
  // Declared after events, so it is destroyed before the list its listener appends to.
  CoreSubscription subscription;

  // The listener captures this, so a log must stay at its address while its subscription is live.
  // Tests therefore keep logs as locals and cancel the subscription before they go out of scope.
  void listen(PendrellImpl& api, const QString& appType) {
    subscription = api.startGlobalEventStream(appType).listen(
        [this](const QString& item) { events << object(item); });
  }
  // Gives copies in order of arrival, so index 0 is the earliest event of that name and the size
  // is an exact count. An event without a name reads as an empty string and matches none of the
  // names asked for.
  QList<QJsonObject> named(const QString& name) const {
    QList<QJsonObject> out;
    for (const auto& e : events) {
      if (e["name"].toString() == name) out << e;
    }
    return out;
  }
};

// A poller of the UI's kind: " " means wait 100 ms and ask again. ask() starts one query; blanks
// counts the " " answers.
template <class Ask, class T = typename std::invoke_result_t<Ask&>::value_type>
QCoro::Task<T> pollPastBlanks(Ask ask, int& blanks) {
  // The loop sets no limit of its own. A status that stays blank is ended only by the time limit
  // of the waitTask or waitUntil that the test wraps around the task.
  for (;;) {
    T answer = co_await ask();
    // Works for both result types. An empty optional is unequal to " ", so a failed HTTP request
    // (null) ends the polling just as a text does, and the empty QString of a successful ID change
    // ends it too.
    if (answer != QStringLiteral(" ")) co_return answer;
    ++blanks;
    // Suspends the coroutine rather than blocking the thread, so the event loop keeps running and
    // other pollers and streams advance between two queries.
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
  }
}

// The URL is taken by value and copied into the lambda, which pollPastBlanks in turn keeps in its
// coroutine frame. This function returns before the polling ends, so a captured reference to url
// would dangle. api and blanks are references and must outlive the task.
QCoro::Task<std::optional<QString>> pollHttp(PendrellImpl& api, QString url, int& blanks) {
  return pollPastBlanks([&api, url] { return api.mainGetHttpStatus(url); }, blanks);
}

// The query takes no key that says which change it asks about, so the tests run one ID change at a
// time and poll it to its end before starting the next.
QCoro::Task<QString> pollAsyncStatus(PendrellImpl& api, int& blanks) {
  return pollPastBlanks([&api] { return api.mainGetAsyncStatus(); }, blanks);
}

}  // namespace

// One core and one loopback server serve the whole class, and Qt Test runs the slots in the order
// they are declared. Options, language, peers and environment set by one test are still there for
// the next, so moving a test or adding a request before the first one can change results.
class TestCoreServices : public QObject {
  Q_OBJECT

  StandInCore standIn_;
  // Built in initTestCase, because the fixture needs the library that standIn_.load() brings in.
  std::unique_ptr<CoreFixture> core_;
  LoopbackServer server_;
  // Atomic because the server's handlers run on its own threads while the test resets the count
  // from the main thread.
  std::atomic<int> slowHits_{0};
  // "/slow" answers once the test opens it (or after ten seconds), not after a fixed time.
  std::mutex slowMutex_;
  std::condition_variable slowOpened_;
  // Guarded by slowMutex_. It starts open, so a request to "/slow" is held back only in the test
  // that closes it.
  bool slowOpen_ = true;

  // The flag changes under the mutex so that a handler between its check and its sleep cannot miss
  // the change. Notifying after the lock is released lets woken handlers take the mutex at once.
  void openSlow(bool open) {
    {
      std::lock_guard lock(slowMutex_);
      slowOpen_ = open;
    }
    slowOpened_.notify_all();
  }

  QString url(const char* path) const { return server_.url(path); }

 private slots:
  void initTestCase() {
    // The settings are written before the core is loaded, and later tests depend on these values.
    // The HTTP limit of 1500 ms lies below the 3000 ms that "/hang" takes. An ID change of 250 ms,
    // asked about every 100 ms, is sure to show a blank first. The fixed access mode and the two
    // input sources are checked in exactAnswers.
    QVERIFY(
        standIn_.writeSettings("{\"builtin\": {\"hide-stop-service\": \"Y\"},"
                               " \"fixed\": {\"access-mode\": \"full\"},"
                               " \"switches\": {\"is_custom_client\": true},"
                               " \"system\": {\"http_timeout_ms\": 1500, \"change_id_ms\": 250,"
                               " \"input_sources\": [[\"src-a\", \"Input source 1\"], [\"src-b\", "
                               "\"Input source 2\"]]}}"));

    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      {
        std::unique_lock lock(slowMutex_);
        // Returns at once when the route is open. The result is ignored, so after ten seconds the
        // answer goes out anyway and a test that failed early cannot leave the server's thread
        // waiting forever.
        slowOpened_.wait_for(lock, std::chrono::seconds(10), [this] { return slowOpen_; });
      }
      // The increment and the read are one atomic step, so handlers released together still get
      // different numbers and the bodies "slow-1", "slow-2" and "slow-3" cannot repeat.
      const int n = ++slowHits_;
      res.set_header("X-Served", "yes");
      res.set_content("slow-" + std::to_string(n), "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      // 201 rather than the usual 200, so that httpResponse can tell a status passed through from
      // a default. The body joins method, X-Test header and request body, which lets one
      // comparison check that all three arrived.
      res.status = 201;
      res.set_content(req.method + "|" + req.get_header_value("X-Test") + "|" + req.body,
                      "text/plain");
    });
    server_.Get("/hang", [](const httplib::Request&, httplib::Response& res) {
      // Twice the 1500 ms limit from the settings, so the core has to give up before "late" is
      // sent.
      std::this_thread::sleep_for(std::chrono::milliseconds(3000));
      res.set_content("late", "text/plain");
    });
    // The routes are registered before the server starts, and url() is meaningful only from here
    // on, once the port is known.
    server_.start();
    QVERIFY(server_.port > 0);

    QVERIFY(standIn_.load());
    core_ = std::make_unique<CoreFixture>(standIn_);
  }

  // Stops the server while the mutex, the condition variable and the counter used by its handlers
  // still exist. They are declared after server_ and so are destroyed before it.
  void cleanupTestCase() { server_.stop(); }

  // HTTP's library comes with the first request, not with the core (the first test that makes
  // a request: none has been made before it).
  void httpLibraryComesWithTheFirstRequest() {
    // RTLD_NOLOAD makes dlopen report a library only if it is already in the process, without
    // loading it. A successful call still raises the reference count, which dlclose gives back, so
    // the check leaves the state as it found it.
    const auto curlLoaded = [] {
      void* handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
      if (handle != nullptr) ::dlclose(handle);
      return handle != nullptr;
    };
    QVERIFY(!curlLoaded());
    PendrellImpl& api = core_->api;
    waitTask(api.mainHttpRequest(url("/echo"), QStringLiteral("post"), QStringLiteral("x"),
                                 QStringLiteral("{\"X-Test\":\"first\"}")));
    int blanks = 0;
    const std::optional<QString> answer = waitTask(pollHttp(api, url("/echo"), blanks));
    QVERIFY(answer.has_value());
    QCOMPARE(object(*answer)["body"].toString(), QStringLiteral("POST|first|x"));
    QVERIFY(curlLoaded());
  }

  // "theme" and "language" reach every engine's stream; the other events only their window kind.
  void globalEventsReachTheirWindows() {
    CoreFixture& f = *core_;
    // Each engine stands for one window of the application, with its own API object over the same
    // loaded library.
    Engine remoteEngine, cmEngine;
    PendrellImpl remoteApi(remoteEngine, f.library);
    PendrellImpl cmApi(cmEngine, f.library);
    EventLog main, remote, cm;
    main.listen(f.api, QStringLiteral("main"));
    remote.listen(remoteApi, QStringLiteral("remote,3"));
    cm.listen(cmApi, QStringLiteral("cm"));
    // Waits until the core lists the three streams: each quoted name brings two quotation marks,
    // so three names make six. An event sent before a stream is registered would not reach it.
    QVERIFY(waitUntil([&] {
      return f.controlText("pendrell_test_global_streams").count(QLatin1Char('"')) >= 6;
    }));

    waitTask(f.api.mainChangeTheme(QStringLiteral("dark")));
    waitTask(remoteApi.mainChangeLanguage(QStringLiteral("pt")));
    for (EventLog* log : {&main, &remote, &cm}) {
      QVERIFY(waitUntil([&] { return log->named(QStringLiteral("language")).size() == 1; }));
      // Checked without a wait of its own. The theme was changed before the language, so once the
      // language event is in the log the theme event must have come before it on the same stream.
      QCOMPARE(log->named(QStringLiteral("theme")).size(), 1);
      QCOMPARE(log->named(QStringLiteral("theme"))[0]["dark"].toString(), QStringLiteral("dark"));
      QCOMPARE(log->named(QStringLiteral("language"))[0]["lang"].toString(), QStringLiteral("pt"));
    }

    // 444 is online but not asked for, and 555 is asked for but not online. The answer must
    // therefore list only 111222333 as online and 555 as offline. The query goes out through the
    // connection manager's engine, yet the answer is expected on the main stream.
    CORE_CONTROL(f, pendrell_test_set_online_peers)("111222333,444");
    waitTask(cmApi.queryOnlines({QStringLiteral("111222333"), QStringLiteral("555")}));
    waitTask(cmApi.sendUrlScheme(QStringLiteral("orvanta://connect/111222333")));
    CORE_CONTROL(f, pendrell_test_cm_show_elevation)(true);
    QVERIFY(
        waitUntil([&] { return !main.named(QStringLiteral("on_url_scheme_received")).isEmpty(); }));
    QVERIFY(waitUntil([&] { return !cm.named(QStringLiteral("show_elevation")).isEmpty(); }));
    // value(0) gives an empty object when no such event came, so the comparisons below fail
    // cleanly instead of reading past the end of the list.
    const QJsonObject onlines = main.named(QStringLiteral("callback_query_onlines")).value(0);
    QCOMPARE(onlines["onlines"].toString(), QStringLiteral("111222333"));
    QCOMPARE(onlines["offlines"].toString(), QStringLiteral("555"));
    QCOMPARE(main.named(QStringLiteral("on_url_scheme_received"))[0]["url"].toString(),
             QStringLiteral("orvanta://connect/111222333"));
    // The flag travels as the text "true", not as a JSON boolean. toString() on a boolean would
    // give an empty string and fail here.
    QCOMPARE(cm.named(QStringLiteral("show_elevation"))[0]["show"].toString(),
             QStringLiteral("true"));
    // There is no condition to wait for when an event must not come, so the event loop runs for
    // 100 ms to let a wrongly routed one show up before the absence is checked.
    QTest::qWait(100);
    for (const char* name : {"callback_query_onlines", "on_url_scheme_received"}) {
      QVERIFY(remote.named(QLatin1String(name)).isEmpty());
      QVERIFY(cm.named(QLatin1String(name)).isEmpty());
    }
    QVERIFY(main.named(QStringLiteral("show_elevation")).isEmpty());

    // A window that is gone takes no more events; the others still do.
    remote.subscription.cancel();
    waitTask(f.api.mainChangeTheme(QStringLiteral("light")));
    // Two, because the log still holds the "dark" event from above.
    QVERIFY(waitUntil([&] { return main.named(QStringLiteral("theme")).size() == 2; }));
    // The core's list of streams need not change at the moment of the cancel, so its removal is
    // polled for rather than checked once.
    QVERIFY(waitUntil([&] {
      return !f.controlText("pendrell_test_global_streams").contains(QStringLiteral("remote,3"));
    }));
    main.subscription.cancel();
    cm.subscription.cancel();
  }

  // main_change_id: " " from the call on, then the empty text; an invalid ID ends with the error.
  void changeIdPolling() {
    PendrellImpl& api = core_->api;
    // The task starts running when it is called. It is kept in a variable and awaited only after
    // the polling, so the blanks are seen while the change is still under way.
    auto started =
        api.mainChangeId(QStringLiteral("orvanta_7"));  // not awaited, as the dialog does
    int blanks = 0;
    QCOMPARE(waitTask(pollAsyncStatus(api, blanks)), QString());
    QVERIFY(blanks >= 1);
    QCOMPARE(waitTask(api.mainGetMyId()), QStringLiteral("orvanta_7"));
    waitTask(std::move(started));

    auto invalid = api.mainChangeId(QStringLiteral("1bad"));
    // Reset because the counter already holds the blanks of the first change, which would satisfy
    // the check below by themselves.
    blanks = 0;
    QCOMPARE(waitTask(pollAsyncStatus(api, blanks)), QStringLiteral("id_change_tip"));
    QVERIFY(blanks >= 1);
    QCOMPARE(waitTask(api.mainGetMyId()), QStringLiteral("orvanta_7"));
    waitTask(std::move(invalid));
  }

  void httpResponse() {
    PendrellImpl& api = core_->api;
    waitTask(api.mainHttpRequest(
        url("/echo"), QStringLiteral("post"), QStringLiteral("{\"a\":\"ção\"}"),
        QStringLiteral("{\"X-Test\":\"hello\",\"Content-Type\":\"application/json\"}")));
    int blanks = 0;
    const std::optional<QString> answer = waitTask(pollHttp(api, url("/echo"), blanks));
    QVERIFY(answer.has_value());
    const QJsonObject response = object(*answer);
    QCOMPARE(response["status_code"].toVariant().toInt(), 201);
    // The check above goes through QVariant, which would also turn the text "201" into a number.
    // This one makes sure the status really is a JSON number.
    QVERIFY(response["status_code"].isDouble());
    QCOMPARE(response["body"].toString(), QStringLiteral("POST|hello|{\"a\":\"ção\"}"));
    QVERIFY(response["headers"].isObject());

    // A request whose answer was taken is gone; a URL never asked for fails at once.
    QCOMPARE(waitTask(api.mainGetHttpStatus(url("/echo"))), std::nullopt);
  }

  void httpFailures_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("header");
    // Nothing is expected to listen on port 1 of the loopback address, so the connection itself
    // fails.
    QTest::newRow("refused") << QStringLiteral("http://127.0.0.1:1/x") << QStringLiteral("get")
                             << QStringLiteral("{}");
    QTest::newRow("time limit") << url("/hang") << QStringLiteral("get") << QStringLiteral("{}");
    QTest::newRow("not http") << QStringLiteral("file:///etc/passwd") << QStringLiteral("get")
                              << QStringLiteral("{}");
    // After C++ unescaping the JSON still holds \r\n escapes, which the JSON parser turns into a
    // real line break inside the header value. "/slow" is open during this test and would answer
    // such a GET at once, so null means the request was turned down.
    QTest::newRow("header injection")
        << url("/slow") << QStringLiteral("get") << QStringLiteral("{\"X-A\":\"1\\r\\nX-B: 2\"}");
    QTest::newRow("bad method") << url("/slow") << QStringLiteral("patch") << QStringLiteral("{}");
  }
  // Every accepted request ends: with null when it fails, within the time limit.
  void httpFailures() {
    QFETCH(QString, target);
    QFETCH(QString, method);
    QFETCH(QString, header);
    PendrellImpl& api = core_->api;
    waitTask(api.mainHttpRequest(target, method, std::nullopt, header));
    int blanks = 0;
    // Five seconds leave ample room above the core's limit of 1500 ms, so the "/hang" row ends
    // through the core's own limit and not through this wait.
    QCOMPARE(waitTask(pollHttp(api, target, blanks), 5000), std::nullopt);
  }

  // Several identical requests in flight: each poller gets one answer, and all end.
  void identicalRequestsInFlight() {
    PendrellImpl& api = core_->api;
    const QString target = url("/slow");
    // Earlier requests may have raised the count; the bodies expected below start at "slow-1".
    slowHits_ = 0;
    // Closed before the first request goes out, so none of the three can finish before the pollers
    // have seen a blank.
    openSlow(false);
    for (int i = 0; i < 3; ++i) {
      waitTask(
          api.mainHttpRequest(target, QStringLiteral("get"), std::nullopt, QStringLiteral("{}")));
    }
    int blanks[3] = {0, 0, 0};
    std::optional<QString> answers[3];
    bool done[3] = {false, false, false};
    // The coroutine reads its captures through the lambda object, so run has to outlive the tasks
    // it makes. Declaring it before a, b and c ensures that.
    auto run = [&](int i) -> QCoro::Task<void> {
      answers[i] = co_await pollHttp(api, target, blanks[i]);
      done[i] = true;
    };
    auto a = run(0), b = run(1), c = run(2);
    // Every poller sees the requests running before the server answers.
    const bool polled =
        waitUntil([&] { return blanks[0] >= 1 && blanks[1] >= 1 && blanks[2] >= 1; });
    // Opened before the check of polled, because a failing QVERIFY leaves the function at once and
    // would keep the route closed with the handlers waiting.
    openSlow(true);
    QVERIFY(polled);
    QVERIFY(waitUntil([&] { return done[0] && done[1] && done[2]; }));
    QStringList bodies;
    for (int i = 0; i < 3; ++i) {
      QVERIFY(answers[i].has_value());
      const QJsonObject r = object(*answers[i]);
      QCOMPARE(r["status_code"].toInt(), 200);
      QCOMPARE(r["headers"].toObject()["X-Served"].toString(), QStringLiteral("yes"));
      bodies << r["body"].toString();
      QVERIFY(blanks[i] >= 1);
    }
    // The order in which the three requests finish is not fixed, nor is which poller gets which
    // answer. Only the set of bodies is compared.
    bodies.sort();
    QCOMPARE(bodies, (QStringList{QStringLiteral("slow-1"), QStringLiteral("slow-2"),
                                  QStringLiteral("slow-3")}));
  }

  // What a window notes while it starts (its device, its home folder, the service check) is
  // answered without a worker: a window awaits these one after the other before it shows, and a
  // worker's wake-up each cost it tens of milliseconds on a busy machine. Other work still waits
  // for a worker.
  void startUpNotesNeedNoWorker() {
    PendrellImpl& api = core_->api;
    auto* hold = core_->control<decltype(pendrell_test_hold_workers)>("pendrell_test_hold_workers");
    hold(true);
    int noted = 0;
    // The call is taken by value, so the task lives in this coroutine's frame until it has
    // finished. The counter rises only after that.
    auto note = [&noted](QCoro::Task<void> call) -> QCoro::Task<void> {
      co_await std::move(call);
      ++noted;
    };
    std::optional<QString> home;
    auto readHome = [&api, &home]() -> QCoro::Task<void> { home = co_await api.mainGetHomeDir(); };
    // Started before the four notes, while the workers are held, so it has had at least as much
    // time as they have to finish without a worker.
    auto worked = readHome();
    auto a = note(api.mainDeviceId(QStringLiteral("test-id")));
    auto b = note(api.mainDeviceName(QStringLiteral("test-computer")));
    auto c = note(api.mainSetHomeDir(QStringLiteral("/tmp/test-home")));
    auto d = note(api.mainCheckConnectStatus());
    const bool allNoted = waitUntil([&noted] { return noted == 4; });
    // Read before the workers are released, since afterwards the home folder may arrive at any
    // moment. The checks follow the release so that a failure cannot leave the workers held for
    // the later tests.
    const bool workWaited = !home.has_value();
    hold(false);
    QVERIFY(allNoted);
    QVERIFY(workWaited);
    QVERIFY(waitUntil([&home] { return home.has_value(); }));
    // The read was started before the folder was set but had to wait for a worker, so it sees the
    // value set in the meantime.
    QCOMPARE(*home, QStringLiteral("/tmp/test-home"));
    waitTask(api.mainSetHomeDir(QString()));
  }

  // The answers the UI compares byte for byte or by type.
  void exactAnswers() {
    CoreFixture& f = *core_;
    PendrellImpl& api = f.api;
    QCOMPARE(api.mainGetBuildinOption(QStringLiteral("hide-stop-service")), QStringLiteral("Y"));
    // An option that the settings do not name reads as empty text.
    QCOMPARE(api.mainGetBuildinOption(QStringLiteral("hide-network-settings")), QString());
    QCOMPARE(api.isCustomClient(), true);
    QCOMPARE(api.isIncomingOnly(), false);

    // A fixed option reads as its fixed value and ignores writes.
    QCOMPARE(api.mainIsOptionFixed(QStringLiteral("access-mode")), true);
    QCOMPARE(api.mainIsOptionFixed(QStringLiteral("whitelist")), false);
    waitTask(api.mainSetOption(QStringLiteral("access-mode"), QStringLiteral("view")));
    QCOMPARE(api.mainGetOptionSync(QStringLiteral("access-mode")), QStringLiteral("full"));

    QCOMPARE(waitTask(api.cmGetConfig(QStringLiteral("hide_cm"))), QStringLiteral("false"));
    CORE_CONTROL(f, pendrell_test_cm_set_config)("hide_cm", "true");
    QCOMPARE(waitTask(api.cmGetConfig(QStringLiteral("hide_cm"))), QStringLiteral("true"));

    const QJsonObject status = object(waitTask(api.mainGetConnectStatus()));
    QVERIFY(status["status_num"].isDouble());
    waitTask(api.mainCheckConnectStatus());
    QVERIFY(object(waitTask(api.mainGetConnectStatus()))["status_num"].toInt() > 0);
    // Stopping the service takes the status from above zero to zero or below, and clearing the
    // option with an empty text brings it back to 1.
    waitTask(api.mainSetOption(QStringLiteral("stop-service"), QStringLiteral("Y")));
    QVERIFY(object(waitTask(api.mainGetConnectStatus()))["status_num"].toInt() <= 0);
    waitTask(api.mainSetOption(QStringLiteral("stop-service"), QString()));
    QCOMPARE(object(waitTask(api.mainGetConnectStatus()))["status_num"].toInt(), 1);

    QCOMPARE(QJsonDocument::fromJson(api.mainSupportedInputSource().toUtf8()).array().size(), 2);
    // With nothing chosen yet, the first source in the settings is the current one.
    QCOMPARE(api.mainGetInputSource(), QStringLiteral("src-a"));
    waitTask(api.mainSetInputSource(QUuid::createUuid(), QStringLiteral("src-b")));
    QCOMPARE(api.mainGetInputSource(), QStringLiteral("src-b"));

    // The one-time password: length from the option, digits only when asked.
    waitTask(api.mainSetOption(QStringLiteral("temporary-password-length"), QStringLiteral("8")));
    waitTask(
        api.mainSetOption(QStringLiteral("allow-numeric-one-time-password"), QStringLiteral("Y")));
    // The password is renewed after both options are set, and only the renewed one is held to
    // them: eight characters, digits only. Reading it again must give the same text, so reading
    // does not renew it.
    const QString first = waitTask(api.mainGetTemporaryPassword());
    waitTask(api.mainUpdateTemporaryPassword());
    const QString second = waitTask(api.mainGetTemporaryPassword());
    QCOMPARE(second.size(), 8);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{8}$")).match(second).hasMatch());
    QCOMPARE(waitTask(api.mainGetTemporaryPassword()), second);
    Q_UNUSED(first);
    // Starting the service makes a password only when there is none: the one shown stays.
    waitTask(api.mainStartService());
    QCOMPARE(waitTask(api.mainGetTemporaryPassword()), second);

    // Environment of the process.
    QCOMPARE(api.mainGetEnv(QStringLiteral("IS_TERMINAL_ADMIN")), QString());
    api.mainSetEnv(QStringLiteral("IS_TERMINAL_ADMIN"), QStringLiteral("Y"));
    QCOMPARE(api.mainGetEnv(QStringLiteral("IS_TERMINAL_ADMIN")), QStringLiteral("Y"));

    // The printer: its install answers as a global event to the main window.
    EventLog main;
    main.listen(api, QStringLiteral("main"));
    QCOMPARE(api.mainGetCommonSync(QStringLiteral("is-printer-installed")),
             QStringLiteral("false"));
    waitTask(api.mainSetCommon(QStringLiteral("install-printer"), QString()));
    QVERIFY(
        waitUntil([&] { return !main.named(QStringLiteral("install-printer-res")).isEmpty(); }));
    // Here success is a real JSON boolean, unlike the textual "true" of show_elevation; toBool()
    // would read a text as false.
    QCOMPARE(main.named(QStringLiteral("install-printer-res"))[0]["success"].toBool(), true);
    QCOMPARE(api.mainGetCommonSync(QStringLiteral("is-printer-installed")), QStringLiteral("true"));
    main.subscription.cancel();
  }

  void translations() {
    PendrellImpl& api = core_->api;
    const QJsonArray langs = QJsonDocument::fromJson(waitTask(api.mainGetLangs()).toUtf8()).array();
    QVERIFY(langs.size() >= 2);
    QCOMPARE(langs[0].toArray()[0].toString(), QStringLiteral("en"));
    QCOMPARE(api.translate(QStringLiteral("Settings"), QStringLiteral("en_US")),
             QStringLiteral("Settings"));
    // Brazilian Portuguese is served by the Portuguese table.
    QCOMPARE(api.translate(QStringLiteral("Settings"), QStringLiteral("pt_BR")),
             QStringLiteral("Definições"));
    // A key without a translation comes back unchanged, with its braces and version-like part
    // intact.
    QCOMPARE(api.translate(QStringLiteral("no such key {1.2}"), QStringLiteral("pt_BR")),
             QStringLiteral("no such key {1.2}"));
    // The user's language wins over the system's; "default" follows the system.
    waitTask(api.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("pt")));
    QCOMPARE(api.translate(QStringLiteral("Settings"), QStringLiteral("en_US")),
             QStringLiteral("Definições"));
    waitTask(api.mainSetLocalOption(QStringLiteral("lang"), QStringLiteral("default")));
    QCOMPARE(api.translate(QStringLiteral("Settings"), QStringLiteral("en_US")),
             QStringLiteral("Settings"));

    // In ascending order, with pairs that plain text comparison gets wrong: "1.2.10" must rank
    // above "1.2.4-beta", and "1.10.0" above "1.2.10". Each entry is compared only with the one
    // before it, which is enough to prove the whole order.
    const QStringList ordered = {QStringLiteral("0.9.9"),  QStringLiteral("1.0"),
                                 QStringLiteral("1.2.3"),  QStringLiteral("1.2.4-beta"),
                                 QStringLiteral("1.2.10"), QStringLiteral("1.10.0")};
    for (int i = 1; i < ordered.size(); ++i) {
      QVERIFY2(api.versionToNumber(ordered[i]) > api.versionToNumber(ordered[i - 1]),
               qPrintable(ordered[i]));
    }
    QCOMPARE(api.isSupportMultiUiSession(QStringLiteral("1.2.3")), false);
    QCOMPARE(api.isSupportMultiUiSession(QStringLiteral("1.2.4")), true);
  }

  // Clients come in through the test-control API; the UI's answers change them and are read back.
  void connectionManager() {
    CoreFixture& f = *core_;
    PendrellImpl& api = f.api;
    Engine cmEngine;
    PendrellImpl cmApi(cmEngine, f.library);
    EventLog cm;
    cm.listen(cmApi, QStringLiteral("cm"));
    QVERIFY(waitUntil([&] {
      return f.controlText("pendrell_test_global_streams").contains(QStringLiteral("\"cm\""));
    }));
    // Empties the core's record of UI actions, so that the list compared at the end holds only
    // what this test did.
    CORE_CONTROL(f, pendrell_test_clear_ui_actions)();

    // A client without an id is refused, and the control function says so by returning false.
    QVERIFY(!CORE_CONTROL(f, pendrell_test_cm_add_client)("{\"name\":\"no id\"}"));
    QVERIFY(CORE_CONTROL(f, pendrell_test_cm_add_client)(
        "{\"id\":7,\"name\":\"Ana\",\"peer_id\":\"123456789\",\"keyboard\":true}"));
    QVERIFY(waitUntil([&] { return !cm.named(QStringLiteral("add_connection")).isEmpty(); }));
    // The client is a JSON text inside the event's JSON, so it has to be parsed a second time.
    const QJsonObject added =
        object(cm.named(QStringLiteral("add_connection"))[0]["client"].toString());
    // The client added above named only id, name, peer_id and keyboard; the core has to fill in
    // the remaining members itself.
    for (const char* member : {"id",
                               "authorized",
                               "is_file_transfer",
                               "is_view_camera",
                               "is_terminal",
                               "port_forward",
                               "name",
                               "avatar",
                               "peer_id",
                               "keyboard",
                               "clipboard",
                               "audio",
                               "file",
                               "restart",
                               "recording",
                               "block_input",
                               "privacy_mode",
                               "disconnected",
                               "from_switch",
                               "in_voice_call",
                               "incoming_voice_call"}) {
      QVERIFY2(added.contains(QLatin1String(member)), member);
    }
    QCOMPARE(added["authorized"].toBool(), false);

    // The argument is the length the caller believes in. With one client present, 1 matches and
    // gives null, while 0 is out of date and gives a value.
    QCOMPARE(waitTask(api.cmCheckClientsLength(1)), std::nullopt);
    QVERIFY(waitTask(api.cmCheckClientsLength(0)).has_value());
    waitTask(api.cmLoginRes(7, true));
    waitTask(api.cmSwitchPermission(7, QStringLiteral("clipboard"), false));
    waitTask(api.cmSendChat(7, QStringLiteral("olá")));
    const QJsonArray clients =
        QJsonDocument::fromJson(waitTask(api.cmGetClientsState()).toUtf8()).array();
    QCOMPARE(clients.size(), 1);
    QCOMPARE(clients[0].toObject()["authorized"].toBool(), true);
    QCOMPARE(clients[0].toObject()["clipboard"].toBool(), false);

    // The click-time pair.
    CORE_CONTROL(f, pendrell_test_cm_set_click_time)(1234.5);
    // Setting the time in the core is not enough: the getter stays at 0 until cmCheckClickTime has
    // been called.
    QCOMPARE(waitTask(api.cmGetClickTime()), 0.0);
    waitTask(api.cmCheckClickTime(7));
    QCOMPARE(waitTask(api.cmGetClickTime()), 1234.5);

    // Disconnect: the removal comes back as "on_client_remove" with close "true".
    waitTask(api.cmCloseConnection(7));
    QVERIFY(waitUntil([&] { return !cm.named(QStringLiteral("on_client_remove")).isEmpty(); }));
    QCOMPARE(cm.named(QStringLiteral("on_client_remove"))[0]["id"].toString(), QStringLiteral("7"));
    QCOMPARE(cm.named(QStringLiteral("on_client_remove"))[0]["close"].toString(),
             QStringLiteral("true"));
    QCOMPARE(waitTask(api.cmGetClientsLength()), quint64{0});

    const QJsonArray actions = f.controlJson("pendrell_test_ui_actions");
    QStringList ops;
    for (const auto& a : actions) ops << a.toObject()["op"].toString();
    // The record keeps the order of the calls and holds only the five that act on a client. The
    // queries made in between, such as cmGetClientsState and cmGetClickTime, must not appear, and
    // index 2 is therefore the chat message.
    QCOMPARE(ops,
             (QStringList{QStringLiteral("cm_login_res"), QStringLiteral("cm_switch_permission"),
                          QStringLiteral("cm_send_chat"), QStringLiteral("cm_check_click_time"),
                          QStringLiteral("cm_close_connection")}));
    QCOMPARE(actions[2].toObject()["msg"].toString(), QStringLiteral("olá"));
    cm.subscription.cancel();
  }

  void peersAndTwoFactor() {
    CoreFixture& f = *core_;
    PendrellImpl& api = f.api;
    EventLog main;
    main.listen(api, QStringLiteral("main"));
    CORE_CONTROL(f, pendrell_test_record_recent_peer)("900800700", "{\"hostname\":\"office-pc\"}");
    CORE_CONTROL(f, pendrell_test_record_recent_peer)("100200300", nullptr);
    QCOMPARE(QJsonDocument::fromJson(waitTask(api.mainGetNewStoredPeers()).toUtf8()).array().size(),
             2);
    // Reading the new peers takes them, so a second read right after gives empty text.
    QCOMPARE(waitTask(api.mainGetNewStoredPeers()), QString());
    QCOMPARE(object(api.mainGetPeerSync(QStringLiteral("900800700")))["info"]
                 .toObject()["hostname"]
                 .toString(),
             QStringLiteral("office-pc"));
    const QJsonArray filtered =
        QJsonDocument::fromJson(
            waitTask(api.mainLoadRecentPeersForAb(QStringLiteral("[\"100200300\"]"))).toUtf8())
            .array();
    QCOMPARE(filtered.size(), 1);
    QCOMPARE(filtered[0].toObject()["id"].toString(), QStringLiteral("100200300"));
    waitTask(api.mainLoadRecentPeers());
    QVERIFY(waitUntil([&] { return !main.named(QStringLiteral("load_recent_peers")).isEmpty(); }));
    const QJsonArray peers =
        QJsonDocument::fromJson(
            main.named(QStringLiteral("load_recent_peers"))[0]["peers"].toString().toUtf8())
            .array();
    QCOMPARE(peers[0].toObject()["id"].toString(),
             QStringLiteral("100200300"));  // most recent first
    main.subscription.cancel();

    QCOMPARE(waitTask(api.mainHandleRelayId(QStringLiteral("900800700"))),
             QStringLiteral("900800700"));
    // The "/r" ending is removed, leaving the plain ID.
    QCOMPARE(waitTask(api.mainHandleRelayId(QStringLiteral("900800700/r"))),
             QStringLiteral("900800700"));

    // Two-factor authentication: a wrong code fails, the current one sets it up, "2fa" "" ends it.
    QCOMPARE(api.mainHasValid2FaSync(), false);
    const QString provisioning = waitTask(api.mainGenerate2Fa());
    QVERIFY(provisioning.contains(QStringLiteral("secret=")));
    QCOMPARE(waitTask(api.mainVerify2Fa(QStringLiteral("000000x"))), false);
    // The control function works out the current code from the provisioning text just received, so
    // the test needs no fixed secret. The code is then sent with a space on either side, which the
    // core has to tolerate.
    const QString code =
        f.controlText("pendrell_test_two_factor_code", provisioning.toUtf8().constData());
    QCOMPARE(waitTask(api.mainVerify2Fa(QStringLiteral(" ") + code + QStringLiteral(" "))), true);
    QCOMPARE(api.mainHasValid2FaSync(), true);
    waitTask(api.mainSetOption(QStringLiteral("2fa"), QString()));
    QCOMPARE(api.mainHasValid2FaSync(), false);

    // The mouse-time pair.
    CORE_CONTROL(f, pendrell_test_set_mouse_time)(99.0);
    waitTask(api.mainCheckMouseTime());
    QCOMPARE(waitTask(api.mainGetMouseTime()), 99.0);
  }
};

// The guiless variant creates a QCoreApplication, so the tests need no display but still have the
// event loop that the streams, timers and coroutines depend on.
QTEST_GUILESS_MAIN(TestCoreServices)
#include "test_core_services.moc"
