// The bridge holder: init's steps, order, log lines and failures; the global event stream named
// by role; handler order, replacement and fallback routing; bad events; frame access and the frame
// road of a notice, on its own and with the stand-in core's simulated peer.
#include <QColor>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cstring>
#include <functional>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <stdexcept>

#include "base/delay.h"
#include "base/pixel_convert.h"
#include "bridge/core_library.h"
#include "bridge/event_read.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "pendrell_test_sessions.h"
#include "session/event_json.h"
#include "session_control.h"
#include "session_frames.h"
#include "shell_fixtures/frame_core.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

QJsonObject named(const QString& name) {
  return QJsonObject{{QStringLiteral("name"), name}};
}

// A handler that appends its label to a log, optionally waiting first.
// Records "label:name" once done; started, if given, is set as soon as a run begins.
PlatformFFI::EventHandler recorder(QStringList* log, QString label, int waitMs = 0,
                                   bool* started = nullptr) {
  return [log, label, waitMs, started](QJsonObject event) -> QCoro::Task<void> {
    if (started != nullptr) *started = true;
    if (waitMs > 0) co_await delay(std::chrono::milliseconds(waitMs));
    *log << label + QLatin1Char(':') +
                event.value(QLatin1String("name")).toString(QStringLiteral("-"));
  };
}

QCoro::Task<void> failWith(QString text) {
  co_await delay(std::chrono::milliseconds(0));
  throw std::runtime_error(text.toStdString());
}

// The frame core's control functions, from the instance the windows opened.
struct FrameCore {
  explicit FrameCore(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(frame_core_set);
    RESOLVE(frame_core_last_session);
    RESOLVE(frame_core_last_display);
    RESOLVE(frame_core_call_count);
    RESOLVE(frame_core_reset);
#undef RESOLVE
  }
  decltype(&::frame_core_set) frame_core_set;
  decltype(&::frame_core_last_session) frame_core_last_session;
  decltype(&::frame_core_last_display) frame_core_last_display;
  decltype(&::frame_core_call_count) frame_core_call_count;
  decltype(&::frame_core_reset) frame_core_reset;
};

// The stand-in core's test control of its sessions, from the instance the windows opened.
struct SessionControl : testing::CoreSessionControl {
  using CoreSessionControl::CoreSessionControl;
  QJsonObject counters(const QByteArray& id, int display) const {
    const QJsonObject all = take(pendrell_test_session_counters(id.constData())).object();
    for (const auto& d : all[QStringLiteral("displays")].toArray()) {
      if (d.toObject()[QStringLiteral("display")].toInt() == display) {
        QJsonObject out = d.toObject();
        out[QStringLiteral("stray_acks")] = all[QStringLiteral("stray_acks")];
        return out;
      }
    }
    return {};
  }
};

// A session of the stand-in core whose stream is handled as the session model will: every frame
// notice goes through takeRgbaImage with the display's size from the session's events.
struct FrameSession {
  FrameSession(WindowContext& context, const QString& peer)
      : context(context), ffi(context.platformFFI()) {
    Pendrell& core = orvanta::core(context);
    core.sessionAddSync(id, peer, false, false, false, false, false, QString(), false, QString(),
                        false, std::nullopt);
    subscription = core.sessionStart(id, peer).listen(
        [this](const EventToUI& item) { onItem(item); },
        [this](std::exception_ptr e) { error = errorText(e); }, [this] { done = true; });
  }

  void onItem(const EventToUI& item) {
    if (const auto* e = item.as<EventToUI_Event>()) {
      trackDisplaySizes(QJsonDocument::fromJson(e->field0.toUtf8()).object(), sizes);
      return;
    }
    const auto* r = item.as<EventToUI_Rgba>();
    if (r == nullptr) return;
    const int display = static_cast<int>(r->field0);
    ++notices;
    // The core's frame as it is before the UI takes it, to compare the image with.
    QByteArray core;
    if (accessor != nullptr) {
      const quint64 size = orvanta::core(context).sessionGetRgbaSize(id, r->field0);
      const uint8_t* bytes = size > 0 ? accessor(idText.constData(), display) : nullptr;
      if (bytes != nullptr)
        core = QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size));
    }
    const QSize s = sizes.value(display);
    const std::optional<QImage> image = ffi.takeRgbaImage(id, display, s.width(), s.height());
    if (!image) {
      ++skipped;
      return;
    }
    ++images;
    QByteArray expected(core.size(), Qt::Uninitialized);
    rgbaToRgb32(reinterpret_cast<const uint8_t*>(core.constData()),
                reinterpret_cast<uint8_t*>(expected.data()), size_t(core.size() / 4));
    if (accessor != nullptr && QByteArray(reinterpret_cast<const char*>(image->constBits()),
                                          image->sizeInBytes()) != expected) {
      ++differing;
    }
    last[display] = *image;
  }

  bool waitImages(int n) {
    const int target = images + n;
    return waitUntil([&] { return images >= target; });
  }

  void close() {
    waitTask(orvanta::core(context).sessionClose(id));
    QVERIFY(waitUntil([&] { return done; }));
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }

  WindowContext& context;
  PlatformFFI& ffi;
  QUuid id = QUuid::createUuid();
  QByteArray idText = id.toString(QUuid::WithoutBraces).toUtf8();
  session_get_rgba_fn accessor = nullptr;
  QHash<qint64, QSize> sizes;
  QHash<qint64, QImage> last;
  int notices = 0, images = 0, skipped = 0, differing = 0;
  bool done = false;
  QString error;
  CoreSubscription subscription;
};

}  // namespace

class TestPlatformFFI : public QObject {
  Q_OBJECT

  StandInCore core_;

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }

  void initRunsItsStepsInOrder_data() {
    QTest::addColumn<int>("desktopType");
    QTest::addColumn<QString>("appType");
    QTest::addColumn<QStringList>("expectedCalls");
    const QStringList common = {"main_device_id(desk-01)", "main_device_name(desk-01)",
                                "main_set_home_dir()", "main_init(/home/user/Documents, )"};
    QTest::newRow("main") << int(DesktopType::main) << "main"
                          << (QStringList{"start_global_event_stream(main)"} + common);
    QTest::newRow("connection manager")
        << int(DesktopType::cm) << "cm"
        << (QStringList{"start_global_event_stream(cm)", "cm_init()"} + common);
  }

  void initRunsItsStepsInOrder() {
    QFETCH(int, desktopType);
    QFETCH(QString, appType);
    QFETCH(QStringList, expectedCalls);
    FakeCore core;
    LogCapture log;
    ShellWindowOptions options;
    options.desktopType = static_cast<DesktopType>(desktopType);
    options.appType = appType;
    auto w = makeShellWindow(core, options);
    QCOMPARE(core.calls, expectedCalls);
    QCOMPARE(w->ffi().appType(), appType);
    QCOMPARE(w->ffi().documentsDir(), QStringLiteral("/home/user/Documents"));
    QCOMPARE(w->ctx().windowsBuildNumber(), 22631);
    // The log lines, in order, and no failure.
    const qsizetype opening = log.indexOf(QStringLiteral("initializing FFI ") + appType);
    const qsizetype summary = log.lines.indexOf(
        QStringLiteral("_appType:%1,info1-id:desk-01,info2-name:desk-01,dir:/home/user/Documents")
            .arg(appType));
    QVERIFY(opening >= 0);
    QVERIFY(summary > opening);
    QVERIFY(!log.has(QStringLiteral("initialize failed")));
  }

  void globalStreamIsNamedByRole_data() {
    QTest::addColumn<QString>("appType");
    QTest::addColumn<int>("bootWindowId");  // -1: none
    QTest::addColumn<QString>("streamText");
    QTest::newRow("main") << "main" << -1 << "main";
    QTest::newRow("remote desktop 3") << "remote" << 3 << "remote,3";
    QTest::newRow("remote desktop 12") << "remote" << 12 << "remote,12";
    QTest::newRow("file transfer") << "file transfer" << 5 << "file transfer";
    QTest::newRow("camera") << "view camera" << 2 << "view camera";
    QTest::newRow("port forward") << "port forward" << 4 << "port forward";
    QTest::newRow("terminal") << "terminal" << 6 << "terminal";
    QTest::newRow("connection manager") << "cm" << -1 << "cm";
  }

  void globalStreamIsNamedByRole() {
    QFETCH(QString, appType);
    QFETCH(int, bootWindowId);
    QFETCH(QString, streamText);
    FakeCore core;
    ShellWindowOptions options;
    options.desktopType = std::nullopt;
    options.appType = appType;
    if (bootWindowId >= 0) options.bootWindowId = bootWindowId;
    auto w = makeShellWindow(core, options);
    QCOMPARE(core.callsOf(QStringLiteral("start_global_event_stream")),
             QStringList{QStringLiteral("start_global_event_stream(%1)").arg(streamText)});
    QCOMPARE(w->ffi().globalStreamText(), streamText);
  }

  void platformFailuresFallBack_data() {
    QTest::addColumn<QString>("documents");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("buildFails");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("appDir");
    QTest::newRow("no documents folder")
        << ""
        << "desk-01" << false << "Failed to get documents directory: no documents folder here"
        << "desk-01"
        << "";
    QTest::newRow("no computer name")
        << "/docs"
        << "" << false << "get windows device info failed: no computer name here"
        << "unknown"
        << "/docs";
    QTest::newRow("no build number")
        << "/docs"
        << "desk-01" << true << "get windows device info failed: RtlGetVersion failed"
        << "unknown"
        << "/docs";
  }

  void platformFailuresFallBack() {
    QFETCH(QString, documents);
    QFETCH(QString, computer);
    QFETCH(bool, buildFails);
    QFETCH(QString, logLine);
    QFETCH(QString, deviceId);
    QFETCH(QString, appDir);
    FakeCore core;
    LogCapture log;
    ShellWindowOptions options;
    options.documents = documents;
    options.computer = computer;
    options.init = false;
    auto w = makeShellWindow(core, options);
    if (buildFails) w->ffi().setWindowsBuildQuery(std::make_unique<FailingWindowsBuild>());
    waitTask(w->ffi().init(QStringLiteral("main")));
    QVERIFY2(log.lines.contains(logLine), qPrintable(log.lines.join('\n')));
    // The device id and name sent to the core are always equal.
    QCOMPARE(core.callsOf(QStringLiteral("main_device_id")),
             QStringList{QStringLiteral("main_device_id(%1)").arg(deviceId)});
    QCOMPARE(core.callsOf(QStringLiteral("main_device_name")),
             QStringList{QStringLiteral("main_device_name(%1)").arg(deviceId)});
    QCOMPARE(core.callsOf(QStringLiteral("main_init")),
             QStringList{QStringLiteral("main_init(%1, )").arg(appDir)});
    QVERIFY(!log.has(QStringLiteral("initialize failed")));
  }

  void libraryThatCannotBeOpenedFailsInit() {
    FakeCore core;
    LogCapture log;
    ShellWindowOptions options;
    options.library = QDir::temp().filePath(QStringLiteral("no-such-core-library.so"));
    options.init = false;
    auto w = makeShellWindow(core, options);
    bool failed = false;
    try {
      waitTask(w->ffi().init(QStringLiteral("main")));
    } catch (const CoreLoaderError& e) {
      failed = true;
      QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("no-such-core-library")));
    }
    QVERIFY(failed);
    QVERIFY(!w->ffi().hasFfiBind());
    QVERIFY(core.calls.isEmpty());
    QVERIFY(!log.has(QStringLiteral("initializing FFI")));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, orvanta::core(w->ctx()));
  }

  void missingFrameAccessorSkipsTheRest() {
    // The scripted core has no session_get_rgba.
    FakeCore core;
    LogCapture log;
    ShellWindowOptions options;
    options.library = orvanta::testing::builtFile(ORVANTA_SCRIPTED_LIBRARY);
    auto w = makeShellWindow(core, options);
    QVERIFY(log.has(QStringLiteral("initializing FFI main")));
    const qsizetype failure = log.indexOf(QStringLiteral("initialize failed: "));
    QVERIFY(failure >= 0);
    QVERIFY(log.lines[failure].contains(QStringLiteral("session_get_rgba")));
    // No bridge, no stream, no frames.
    QVERIFY(!w->ffi().hasFfiBind());
    QVERIFY(core.calls.isEmpty());
    QVERIFY(!w->ffi().getRgba(QUuid::createUuid(), 0, 16).has_value());
  }

  void failingCoreStepEndsTheSequence() {
    FakeCore core;
    core.failing << QStringLiteral("main_device_name");
    LogCapture log;
    auto w = makeShellWindow(core);
    QVERIFY(
        log.has(QStringLiteral("initialize failed: CoreCallError(FAKE, main_device_name failed")));
    QVERIFY(core.callsOf(QStringLiteral("main_set_home_dir")).isEmpty());
    QVERIFY(core.callsOf(QStringLiteral("main_init")).isEmpty());
    // Init still completed normally, with its bridge and stream.
    QVERIFY(w->ffi().hasFfiBind());
    QVERIFY(w->streamPort(core) >= 0);
  }

  void secondBridgeInOneWindowIsRefused() {
    FakeCore core;
    auto w = makeShellWindow(core);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, waitTask(w->ffi().init(QStringLiteral("main"))));
    QCOMPARE(core.callsOf(QStringLiteral("start_global_event_stream")).size(), 1);
  }

  void realCoreBridgesPerWindow() {
    // Two windows on the stand-in core: each its own bridge; a second bridge on a window's
    // engine is refused.
    LogCapture log;
    auto makeReal = [this](DesktopType type, std::optional<int> id, const QString& appType) {
      auto w = std::make_unique<ShellWindow>();
      w->engine = std::make_unique<Engine>();
      w->context = WindowContext::create(*w->engine);
      w->ctx().setCurrentDesktopType(type);
      if (id) w->ctx().setBootWindowId(*id);
      w->ffi().setCoreLibraryPath(core_.libraryPath());
      waitTask(w->ffi().init(appType));
      return w;
    };
    auto main = makeReal(DesktopType::main, std::nullopt, QStringLiteral("main"));
    auto remote = makeReal(DesktopType::remote, 3, QStringLiteral("remote"));
    QVERIFY2(!log.has(QStringLiteral("initialize failed")), qPrintable(log.lines.join('\n')));
    QVERIFY(main->ffi().hasFfiBind() && remote->ffi().hasFfiBind());
    QVERIFY(&orvanta::core(main->ctx()) != &orvanta::core(remote->ctx()));
    QCOMPARE(remote->ffi().globalStreamText(), QStringLiteral("remote,3"));
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             std::make_unique<PendrellImpl>(*main->engine, core_.library()));
    // The bridge answers.
    QVERIFY(orvanta::core(main->ctx()).mainGetLocalOption(QStringLiteral("no-such-key")).isEmpty());
  }

  void handlersRunInOrderWithReplaceAndFallback() {
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    PlatformFFI& ffi = w->ffi();
    QStringList ran;
    QVERIFY(ffi.registerEventHandler("callback_query_onlines", "recent", recorder(&ran, "recent")));
    QVERIFY(ffi.registerEventHandler("callback_query_onlines", "fav", recorder(&ran, "fav")));
    QVERIFY(ffi.registerEventHandler("callback_query_onlines", "lan", recorder(&ran, "lan")));
    QVERIFY(log.lines.contains(QStringLiteral("registerEventHandler callback_query_onlines fav")));
    // Without replace the first stays; with replace the new one keeps the old one's place.
    QVERIFY(!ffi.registerEventHandler("callback_query_onlines", "recent", recorder(&ran, "x")));
    QVERIFY(
        ffi.registerEventHandler("callback_query_onlines", "fav", recorder(&ran, "fav2"), true));
    QVERIFY(ffi.registerEventHandler("quiet", "nothing",
                                     [](QJsonObject) -> QCoro::Task<void> { co_return; }));
    QStringList fallback;
    waitTask(ffi.setEventCallback(recorder(&fallback, "old")));
    waitTask(ffi.setEventCallback(recorder(&fallback, "cb")));

    const int64_t port = w->streamPort(core);
    QVERIFY(postStreamText(port, jsonText(named("callback_query_onlines"))));
    QVERIFY(waitUntil([&] { return ran.size() == 3; }));
    QCOMPARE(ran, (QStringList{"recent:callback_query_onlines", "fav2:callback_query_onlines",
                               "lan:callback_query_onlines"}));
    // Names without handlers, and events without a name, reach the last fallback; a name with
    // handlers never does, even when they do nothing.
    postStreamText(port, jsonText(named("unknown_event")));
    postStreamText(port, QStringLiteral("{\"id\": 7}"));
    postStreamText(port, jsonText(named("quiet")));
    postStreamText(port, QStringLiteral("{\"name\": 5}"));
    QVERIFY(waitUntil([&] { return fallback.size() == 3; }));
    QTest::qWait(50);
    QCOMPARE(fallback, (QStringList{"cb:unknown_event", "cb:-", "cb:-"}));
    QCOMPARE(ran.size(), 3);
  }

  void eventsWithoutFallbackAreDroppedSilently() {
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    QVERIFY(!waitTask(w->ffi().tryHandle(named("unknown"))));
    QVERIFY(!waitTask(w->ffi().tryHandle(QJsonObject{{"id", 1}})));
    postStreamText(w->streamPort(core), jsonText(named("unknown")));
    QTest::qWait(50);
    QVERIFY(!log.has(QStringLiteral("json.decode fail(): ")));
  }

  void badEventsAndFailingHandlersDoNotStopTheStream() {
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    PlatformFFI& ffi = w->ffi();
    QStringList ran;
    ffi.registerEventHandler("boom", "first", [](QJsonObject) -> QCoro::Task<void> {
      return failWith("handler broke");
    });
    ffi.registerEventHandler("boom", "second", recorder(&ran, "second"));
    ffi.registerEventHandler("ok", "ok", recorder(&ran, "ok"));
    QStringList fallback;
    waitTask(ffi.setEventCallback([&fallback](QJsonObject event) -> QCoro::Task<void> {
      if (event.value("name") == QJsonValue("cb_boom")) return failWith("callback broke");
      fallback << event.value("name").toString();
      return []() -> QCoro::Task<void> { co_return; }();
    }));
    const int64_t port = w->streamPort(core);
    const QStringList bad = {"not json", "[1, 2]", "\"text\"", "5", "{\"name\": \"ok\"", ""};
    for (const QString& text : bad) QVERIFY(postStreamText(port, text));
    postStreamText(port, jsonText(named("boom")));
    postStreamText(port, jsonText(named("cb_boom")));
    postStreamText(port, jsonText(named("ok")));
    QVERIFY(waitUntil([&] { return ran.contains("ok:ok"); }));
    QVERIFY(waitUntil([&] { return log.count("json.decode fail(): ") == bad.size() + 2; }));
    // A failing handler stops the run of that event: the second handler never ran.
    QCOMPARE(ran, QStringList{"ok:ok"});
    QVERIFY(log.lines.contains(QStringLiteral("json.decode fail(): handler broke")));
    QVERIFY(log.lines.contains(QStringLiteral("json.decode fail(): callback broke")));
    QVERIFY(fallback.isEmpty());
    // tryHandle itself fails with the handler's error.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitTask(ffi.tryHandle(named("boom"))));
  }

  void eachEventIsItsOwnTask() {
    FakeCore core;
    auto w = makeShellWindow(core);
    QStringList done;
    w->ffi().registerEventHandler("slow", "slow", recorder(&done, "slow", 200));
    w->ffi().registerEventHandler("fast", "fast", recorder(&done, "fast"));
    const int64_t port = w->streamPort(core);
    postStreamText(port, jsonText(named("slow")));
    postStreamText(port, jsonText(named("fast")));
    QVERIFY(waitUntil([&] { return done.size() == 2; }));
    QCOMPARE(done, (QStringList{"fast:fast", "slow:slow"}));
  }

  void longEventsAreDecodedAwayFromTheWindowAndStartInTurn() {
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    QStringList seen;
    qsizetype bigText = 0;
    w->ffi().registerEventHandler("big", "big", [&](QJsonObject event) -> QCoro::Task<void> {
      seen << event.value("name").toString() + QLatin1Char('/') + event.value("n").toString();
      bigText += event.value("text").toString().size();
      co_return;
    });
    w->ffi().registerEventHandler("small", "small", recorder(&seen, "small"));
    // The fallback that reads events as the session does gets the long ones whole.
    waitTask(
        w->ffi().setEventObjectCallback([&](nlohmann::ordered_json event) -> QCoro::Task<void> {
          seen << QString::fromStdString(event.value("name", std::string("-"))) + QLatin1Char('#') +
                      QString::number(event.value("text", std::string()).size());
          co_return;
        }));
    const QString filler(PlatformFFI::kPoolDecodeChars, QLatin1Char('x'));
    auto big = [&](const QString& name, const QString& n) {
      return jsonText(QJsonObject{{"name", name}, {"n", n}, {"text", filler}});
    };
    // The texts between and after the long ones, short and long, bad and good, all start in the
    // order they came; a long text that is not JSON is logged like a short one.
    const int64_t port = w->streamPort(core);
    postStreamText(port, jsonText(named("small")));
    postStreamText(port, big("big", "1"));
    postStreamText(port, QStringLiteral("{\"name\": \"") + filler);
    postStreamText(port, jsonText(named("small")));
    postStreamText(port, big("unhandled", "2"));
    postStreamText(port, jsonText(named("other")));
    postStreamText(port, big("big", "3"));
    QVERIFY(waitUntil([&] { return seen.size() == 6; }));
    QCOMPARE(seen,
             (QStringList{"small:small", "big/1", "small:small",
                          "unhandled#" + QString::number(filler.size()), "other#0", "big/3"}));
    QCOMPARE(bigText, 2 * filler.size());
    QCOMPARE(log.count("json.decode fail(): "), 1);
  }

  // The handlers' event maps are built from the parsed object directly: they must be what the
  // object written out and read again gives, numbers' kinds included.
  void eventMapsFromParsedObjectsMatchTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("scalars") << QStringLiteral(
        "{\"a\":true,\"b\":false,\"c\":null,\"d\":\"t\\u00e9xt \\\"q\\\" \\ud83d\\ude00\"}");
    QTest::newRow("integers") << QStringLiteral(
        "{\"big\":9007199254740993,\"neg\":-42,\"zero\":0,\"small\":7}");
    QTest::newRow("reals") << QStringLiteral(
        "{\"half\":0.5,\"neg\":-2.25,\"whole\":3.0,\"exp\":1e300}");
    QTest::newRow("nested") << QStringLiteral(
        "{\"l\":[1,-1,1.5,\"s\",[],{}],\"o\":{\"x\":{\"y\":[null,true]}}}");
    QTest::newRow("empty") << "{}";
  }
  void eventMapsFromParsedObjectsMatchTheText() {
    QFETCH(QString, text);
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    const EventMap expected =
        decodeEventObject(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    const EventMap built = eventObjectOf(object);
    QCOMPARE(QString::fromStdString(built.dump()), QString::fromStdString(expected.dump()));
    // dump() writes 3.0 and 3 apart, but not unsigned and signed: compare those kinds too.
    std::function<void(const EventMap&, const EventMap&)> sameKinds = [&](const EventMap& a,
                                                                          const EventMap& b) {
      QCOMPARE(int(a.type()), int(b.type()));
      if (a.is_structured())
        for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) sameKinds(*i, *j);
    };
    sameKinds(built, expected);
  }

  void replacingAHandlerWhileItRunsIsSafe() {
    FakeCore core;
    auto w = makeShellWindow(core);
    QStringList done;
    bool started = false;
    w->ffi().registerEventHandler("e", "h", recorder(&done, "before", 100, &started));
    postStreamText(w->streamPort(core), jsonText(named("e")));
    QVERIFY(waitUntil([&] { return started; }));
    // The running handler keeps its own function; the next event gets the new one.
    w->ffi().registerEventHandler("e", "h", recorder(&done, "after"), true);
    QVERIFY(waitUntil([&] { return done.size() == 1; }));
    postStreamText(w->streamPort(core), jsonText(named("e")));
    QVERIFY(waitUntil([&] { return done.size() == 2; }));
    QCOMPARE(done, (QStringList{"before:e", "after:e"}));
  }

  void framesAreReadInPlace() {
    FakeCore core;
    auto w = makeShellWindow(core);
    FrameCore frames(CoreLibrary(orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY)));
    frames.frame_core_reset();
    PlatformFFI& ffi = w->ffi();
    const QUuid session =
        QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    const QByteArray text = session.toString(QUuid::WithoutBraces).toUtf8();
    static const uint8_t frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    frames.frame_core_set(text.constData(), 1, frame);

    core.frameSizes.insert(1, 8);
    QCOMPARE(ffi.getRgbaSize(session, 1), quint64(8));
    const auto view = ffi.getRgba(session, 1, 8);
    QVERIFY(view.has_value());
    // The very bytes of the core's buffer, not a copy.
    QCOMPARE(static_cast<const void*>(view->data()), static_cast<const void*>(frame));
    QCOMPARE(view->size(), size_t(8));
    QCOMPARE(QString::fromUtf8(frames.frame_core_last_session()),
             QStringLiteral("00112233-4455-6677-8899-aabbccddeeff"));
    QCOMPARE(frames.frame_core_last_display(), 1);
    // No frame for another display: nothing.
    QVERIFY(!ffi.getRgba(session, 0, 8).has_value());
    QCOMPARE(frames.frame_core_call_count(), 2);

    ffi.nextRgba(session, 1);
    ffi.registerGpuTexture(session, 2, 77);
    ffi.registerPixelbufferTexture(session, 3, 0);
    const QString id = QStringLiteral("00112233-4455-6677-8899-aabbccddeeff");
    QCOMPARE(core.callsOf("session_next_rgba"), QStringList{"session_next_rgba(" + id + ", 1)"});
    QCOMPARE(core.callsOf("session_register_gpu_texture"),
             QStringList{"session_register_gpu_texture(" + id + ", 2, 77)"});
    QCOMPARE(core.callsOf("session_register_pixelbuffer_texture"),
             QStringList{"session_register_pixelbuffer_texture(" + id + ", 3, 0)"});
    frames.frame_core_set(text.constData(), 1, nullptr);
  }

  // One frame notice through takeRgbaImage: the size is checked before the frame is read, one
  // copy makes the image, and every path ends in exactly one acknowledgement, after the copy.
  void frameNoticeTakesOneImage_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<quint64>("size");
    QTest::addColumn<bool>("buffer");
    QTest::addColumn<bool>("read");  // whether the core's buffer is asked for
    QTest::addColumn<bool>("image");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("frame") << 3 << 2 << quint64(24) << true << true << true << QString();
    QTest::newRow("size 0") << 3 << 2 << quint64(0) << true << false << false << QString();
    QTest::newRow("no buffer") << 3 << 2 << quint64(24) << false << true << false << QString();
    QTest::newRow("one row short")
        << 3 << 2 << quint64(12) << true << false << false
        << "onRgba error: the frame of display 1 has 12 bytes, not 3x2x4";
    QTest::newRow("larger than the display")
        << 3 << 2 << quint64(48) << true << false << false
        << "onRgba error: the frame of display 1 has 48 bytes, not 3x2x4";
    QTest::newRow("negative sides")
        << -3 << -2 << quint64(24) << true << false << false
        << "onRgba error: the frame of display 1 has 24 bytes, not -3x-2x4";
    // An image the toolkit cannot make: the copy fails before a byte is read.
    QTest::newRow("no image") << 70000000 << 1 << quint64(280000000) << true << true << false
                              << "onRgba error: no image of 70000000x1 for display 1";
  }
  void frameNoticeTakesOneImage() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(quint64, size);
    QFETCH(bool, buffer);
    QFETCH(bool, read);
    QFETCH(bool, image);
    QFETCH(QString, logLine);
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    FrameCore frames(CoreLibrary(orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY)));
    frames.frame_core_reset();
    const QUuid session = QUuid::createUuid();
    const QByteArray text = session.toString(QUuid::WithoutBraces).toUtf8();
    uint8_t frame[24];
    for (int i = 0; i < 24; ++i) frame[i] = static_cast<uint8_t>(i * 10 + 1);
    if (buffer) frames.frame_core_set(text.constData(), 1, frame);
    core.frameSizes.insert(1, size);

    const std::optional<QImage> taken = w->ffi().takeRgbaImage(session, 1, width, height);
    frames.frame_core_set(text.constData(), 1, nullptr);
    const QString id = QString::fromUtf8(text);
    QCOMPARE(core.calls.last(), "session_next_rgba(" + id + ", 1)");
    QCOMPARE(core.callsOf("session_next_rgba").size(), 1);
    QCOMPARE(frames.frame_core_call_count(), read ? 1 : 0);
    QCOMPARE(taken.has_value(), image);
    if (image) {
      QCOMPARE(taken->size(), QSize(width, height));
      // The painter's own format, opaque: the frame's alpha is not taken.
      QCOMPARE(taken->format(), QImage::Format_RGB32);
      // A copy of its own: the core's buffer may change once acknowledged.
      QVERIFY(static_cast<const void*>(taken->constBits()) != static_cast<const void*>(frame));
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
          const uint8_t* p = frame + (y * width + x) * 4;
          QCOMPARE(taken->pixel(x, y), qRgb(p[0], p[1], p[2]));
        }
      QCOMPARE(taken->pixelColor(1, 0), QColor(41, 51, 61, 255));
    }
    if (logLine.isEmpty()) {
      QVERIFY2(!log.has(QStringLiteral("onRgba error")), qPrintable(log.lines.join('\n')));
    } else {
      QVERIFY2(log.lines.contains(logLine), qPrintable(log.lines.join('\n')));
    }
  }

  // The image a frame replaces is refilled when nothing else shares it and its size fits; an
  // image still shared (a painter holds it) keeps its pixels, and the frame gets new ones.
  void frameNoticeRefillsTheImageItReplaces() {
    FakeCore core;
    auto w = makeShellWindow(core);
    FrameCore frames(CoreLibrary(orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY)));
    frames.frame_core_reset();
    const QUuid session = QUuid::createUuid();
    const QByteArray text = session.toString(QUuid::WithoutBraces).toUtf8();
    uint8_t frame[16];
    std::memset(frame, 0x11, sizeof frame);
    frames.frame_core_set(text.constData(), 0, frame);
    core.frameSizes.insert(0, 16);
    PlatformFFI& ffi = w->ffi();

    QImage shown = *ffi.takeRgbaImage(session, 0, 2, 2);
    const uchar* pixels = shown.constBits();
    std::memset(frame, 0x22, sizeof frame);
    shown = *ffi.takeRgbaImage(session, 0, 2, 2, shown);
    QCOMPARE(shown.constBits(), pixels);
    QCOMPARE(shown.pixelColor(1, 1), QColor(0x22, 0x22, 0x22));

    const QImage painted = shown;  // shared
    std::memset(frame, 0x33, sizeof frame);
    QImage replaced = *ffi.takeRgbaImage(session, 0, 2, 2, shown);
    QVERIFY(replaced.constBits() != painted.constBits());
    QCOMPARE(painted.pixelColor(1, 1), QColor(0x22, 0x22, 0x22));
    QCOMPARE(shown.constBits(), painted.constBits());  // not taken: the caller still has it
    QCOMPARE(replaced.pixelColor(1, 1), QColor(0x33, 0x33, 0x33));
    shown = std::move(replaced);

    // A frame that cannot be used takes nothing from the image it would replace.
    core.frameSizes.insert(0, 12);
    QVERIFY(!ffi.takeRgbaImage(session, 0, 2, 2, shown));
    QCOMPARE(shown.pixelColor(1, 1), QColor(0x33, 0x33, 0x33));

    // Another size: new pixels of that size; the old image stays with the caller until replaced.
    core.frameSizes.insert(0, 8);
    const QImage other = *ffi.takeRgbaImage(session, 0, 2, 1, shown);
    QCOMPARE(other.size(), QSize(2, 1));
    QCOMPARE(shown.size(), QSize(2, 2));
    QCOMPARE(core.callsOf("session_next_rgba").size(), 5);
    frames.frame_core_set(text.constData(), 0, nullptr);
  }

  // A frame's image has pages of its own, outside the C library's heap: a window's frames
  // (8 MB each at 1920x1080) made and dropped between small blocks would otherwise leave freed
  // frames resident in the heap. Its pixels are the frame's, and it is refilled like any other.
  void frameImagesLieOutsideTheHeap() {
#if !defined(__GLIBC__)
    QSKIP("reads the C library's heap figures");
#else
    FakeCore core;
    auto w = makeShellWindow(core);
    FrameCore frames(CoreLibrary(orvanta::testing::builtFile(ORVANTA_FRAME_CORE_LIBRARY)));
    frames.frame_core_reset();
    const QUuid session = QUuid::createUuid();
    const QByteArray text = session.toString(QUuid::WithoutBraces).toUtf8();
    constexpr int kWidth = 1920;
    constexpr int kHeight = 1080;
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4, 0x44);
    frames.frame_core_set(text.constData(), 0, frame.data());
    core.frameSizes.insert(0, quint64(frame.size()));
    PlatformFFI& ffi = w->ffi();
    const auto heapBytes = [] {
      const struct mallinfo2 info = mallinfo2();
      return qint64(info.uordblks + info.hblkhd);
    };

    const qint64 before = heapBytes();
    QImage shown = *ffi.takeRgbaImage(session, 0, kWidth, kHeight);
    QVERIFY2(heapBytes() - before < qint64(frame.size()) / 4,
             qPrintable(QStringLiteral("the heap grew by %1 bytes").arg(heapBytes() - before)));
    QCOMPARE(shown.format(), QImage::Format_RGB32);
    QCOMPARE(shown.bytesPerLine(), kWidth * 4);
    QCOMPARE(shown.pixelColor(kWidth - 1, kHeight - 1), QColor(0x44, 0x44, 0x44));

    const uchar* pixels = shown.constBits();
    frame[0] = 0x55;
    shown = *ffi.takeRgbaImage(session, 0, kWidth, kHeight, shown);
    QCOMPARE(shown.constBits(), pixels);
    QCOMPARE(shown.pixel(0, 0), qRgb(0x55, 0x44, 0x44));
    // Written through a painter, the image keeps its own pixels.
    shown.setPixel(1, 0, qRgb(1, 2, 3));
    QCOMPARE(shown.constBits(), pixels);
    const QImage shared = shown;
    shown.setPixel(2, 0, qRgb(4, 5, 6));
    QVERIFY(shown.constBits() != pixels);
    QCOMPARE(shared.pixel(2, 0), qRgb(0x44, 0x44, 0x44));
    QCOMPARE(shown.pixel(1, 0), qRgb(1, 2, 3));
    frames.frame_core_set(text.constData(), 0, nullptr);
#endif
  }

  // A size query that fails still acknowledges the frame once, and then raises the core's error.
  void frameNoticeWithAFailingSizeQuery() {
    FakeCore core;
    auto w = makeShellWindow(core);
    core.failing << QStringLiteral("session_get_rgba_size");
    const QUuid session = QUuid::createUuid();
    QVERIFY_THROWS_EXCEPTION(CoreCallError, w->ffi().takeRgbaImage(session, 0, 4, 4));
    QCOMPARE(core.callsOf("session_next_rgba"),
             QStringList{"session_next_rgba(" + session.toString(QUuid::WithoutBraces) + ", 0)"});
  }

  // A remote-desktop window on the stand-in core with a simulated peer.
  std::unique_ptr<ShellWindow> remoteWindow() {
    auto w = std::make_unique<ShellWindow>();
    w->engine = std::make_unique<Engine>();
    w->context = WindowContext::create(*w->engine);
    w->ctx().setCurrentDesktopType(DesktopType::remote);
    w->ctx().setBootWindowId(1);
    w->ffi().setCoreLibraryPath(core_.libraryPath());
    waitTask(w->ffi().init(QStringLiteral("remote")));
    return w;
  }

  // Frames of a simulated peer through the window's bridge holder: each image holds the core's
  // frame byte for byte, at the display's size also after the resolution changes, and the core
  // counts one acknowledgement per notice.
  void framesOfTheStandInBecomeImages() {
    LogCapture log;
    auto w = remoteWindow();
    const CoreLibrary& library = core_.library();
    const SessionControl control(library);
    QCOMPARE(control.pendrell_test_sessions_configure_peer(
                 "frames-peer", "{\"width\": 640, \"height\": 360, \"fps\": 60}"),
             0);
    FrameSession session(w->ctx(), QStringLiteral("frames-peer"));
    session.accessor = reinterpret_cast<session_get_rgba_fn>(library.lookup("session_get_rgba"));
    QVERIFY(session.waitImages(5));
    QCOMPARE(session.last[0].size(), QSize(640, 360));
    // The peer's desktop, not noise: the taskbar runs along the bottom row.
    QCOMPARE(pixelAt(session.last[0], 0, 359), pixelAt(session.last[0], 639, 359));
    QCOMPARE(session.last[0].pixel(300, 358), qRgb(0x20, 0x24, 0x30));

    waitTask(orvanta::core(w->ctx()).sessionChangeResolution(session.id, 0, 800, 600));
    QVERIFY(waitUntil([&] { return session.last[0].size() == QSize(800, 600); }));
    QVERIFY(session.waitImages(3));
    session.close();

    QCOMPARE(session.differing, 0);
    QCOMPARE(session.skipped, 0);
    QCOMPARE(session.images, session.notices);
    const QJsonObject counters = control.counters(session.idText, 0);
    QCOMPARE(counters[QStringLiteral("notices")].toInt(), session.notices);
    QCOMPARE(counters[QStringLiteral("acks")].toInt(), session.notices);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    QVERIFY(!log.has(QStringLiteral("onRgba error")));
  }

  // Frames the core cannot give (size 0, no buffer) or gives at a size other than the display's
  // are acknowledged once each and make no image; a frame of the wrong size is never read.
  void faultyFramesOfTheStandInAreSkipped() {
    LogCapture log;
    auto w = remoteWindow();
    const CoreLibrary& library = core_.library();
    const SessionControl control(library);
    QCOMPARE(control.pendrell_test_sessions_configure_peer(
                 "faulty-peer", "{\"width\": 320, \"height\": 240, \"fps\": 60}"),
             0);
    FrameSession session(w->ctx(), QStringLiteral("faulty-peer"));
    QVERIFY(session.waitImages(2));
    const QList<QByteArray> faults = {"wrong_size",  "zero_size", "null_buffer", "wrong_size",
                                      "null_buffer", "zero_size", "wrong_size"};
    for (const QByteArray& f : faults) {
      QCOMPARE(
          control.pendrell_test_session_inject_frame(session.idText.constData(), 0, f.constData()),
          0);
    }
    QVERIFY(waitUntil([&] { return session.skipped == faults.size(); }));
    QVERIFY(session.waitImages(2));
    session.close();

    QCOMPARE(session.images + session.skipped, session.notices);
    const QJsonObject counters = control.counters(session.idText, 0);
    QCOMPARE(counters[QStringLiteral("notices")].toInt(), session.notices);
    QCOMPARE(counters[QStringLiteral("acks")].toInt(), session.notices);
    QCOMPARE(counters[QStringLiteral("size_queries")].toInt(), session.notices);
    // Read: every frame but those of size 0 and those of the wrong size.
    QCOMPARE(counters[QStringLiteral("reads")].toInt(), session.notices - 2 - 3);
    QCOMPARE(counters[QStringLiteral("stray_acks")].toInt(), 0);
    QCOMPARE(log.count(QStringLiteral("onRgba error: the frame of display 0 has 305920 bytes, "
                                      "not 320x240x4")),
             3);
    QCOMPARE(session.last[0].size(), QSize(320, 240));
  }

  void translateAndInvokeMethod() {
    FakeCore core;
    auto w = makeShellWindow(core);
    QCOMPARE(w->ffi().translate(QStringLiteral("Connect"), QStringLiteral("pt_BR")),
             QStringLiteral("<Connect>"));
    QCOMPARE(core.callsOf("translate"), QStringList{"translate(Connect, pt_BR)"});
    QVERIFY(!waitTask(w->ffi().invokeMethod(QStringLiteral("anything"))));
  }

  void windowGoingAwayWithEventsInFlight() {
    FakeCore core;
    auto w = makeShellWindow(core);
    QStringList done;
    bool started = false;
    w->ffi().registerEventHandler("slow", "slow", recorder(&done, "slow", 50, &started));
    const int64_t port = w->streamPort(core);
    postStreamText(port, jsonText(named("slow")));
    QVERIFY(waitUntil([&] { return started; }));
    w.reset();
    // The port is gone with the engine: later events are not taken; the one in flight ends.
    QVERIFY(!postStreamText(port, jsonText(named("slow"))));
    QVERIFY(waitUntil([&] { return done.size() == 1; }));
    QTest::qWait(50);
    QCOMPARE(done.size(), 1);
  }
};

QTEST_MAIN(TestPlatformFFI)
#include "test_platform_ffi.moc"
