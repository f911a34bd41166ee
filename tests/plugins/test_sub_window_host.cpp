// The sub-window host's native half: real top-level windows with their own engines in one
// process, calls routed between them by id, window events, close prevention, the window
// operations, and frames kept on the screens (two offscreen screens).
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "engine.h"
#include "engine_host.h"
#include "native_plugins.h"
#include "offscreen_screens.h"
#include "plugin_channels.h"
#include "secure_storage_plugin.h"
#include "sub_window_host.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::plugins;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

namespace {

// What the stand-in app saw: the arguments of every start and the events of every window.
struct AppRecord {
  // One entry per started sub-window, in start order; the main engine is set up by init() and adds
  // none.
  QList<QStringList> starts;
  QHash<qint64, QStringList> events;  // engine id -> event names
  // A test sets this to false to play an app that has started but does not take calls yet.
  bool installHandler = true;
};
// Set once in initTestCase(), because the app entry is a plain function and has no other way to
// reach the test object. It points at a member that init() refills, so the pointer stays good from
// test to test.
AppRecord* g_app = nullptr;

// Plays the app's side of the event channel for one engine. The parameters are taken by value so
// that they live in the coroutine's own frame. The reply names the answering engine, which shows
// where a call was routed, and fromWindowId, which interCall() does not send: the caller's id has
// to be added on the way.
QCoro::Task<QVariant> answerCall(qint64 engineId, MethodCall call) {
  const QVariantMap message = call.arguments.toMap();
  if (call.method == QLatin1String("onEvent")) {
    g_app->events[engineId] << message.value("arguments").toMap().value("eventName").toString();
    co_return QVariant();
  }
  // Thrown inside the coroutine, the error leaves through the task;
  // routesCallsByIdAndAnswersTheCaller() expects it at the caller with its code unchanged.
  if (call.method == QLatin1String("fail"))
    throw MethodCallError(QStringLiteral("failed_here"), QStringLiteral("as asked"));
  // "echo": who called, with what, and who answered.
  co_return QVariantMap{{"from", message.value("fromWindowId")},
                        {"arguments", message.value("arguments")},
                        {"engine", engineId}};
}

// The handler holds the engine's id by value and no reference to the engine, so nothing in it can
// point at a deleted engine.
void installAnswers(Engine& engine) {
  const qint64 id = engine.engineId();
  engine.messenger().setHandler(kSubWindowEventChannel, ChannelSide::Ui,
                                [id](MethodCall call) { return answerCall(id, std::move(call)); });
}

// The app's entry in a new sub-window: records its arguments and answers calls.
void stubAppMain(Engine* engine, const QStringList* arguments) {
  g_app->starts << *arguments;
  if (g_app->installHandler) installAnswers(*engine);
}

}  // namespace

// Each test gets a fresh main window and engine from init(), so ids start again at 1 and tests can
// name windows 1, 2 and 3 in the order of create(). Requests go through the channels, while host()
// gives direct access to the widgets and engines behind the ids for checking the result.
class TestSubWindowHost : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> mainWindow_;
  // Sub-windows live no longer than this engine. It is given a raw pointer to mainWindow_, so it
  // is declared after it and destroyed first.
  std::unique_ptr<Engine> main_;
  AppRecord app_;

  SubWindowHost& host() { return *SubWindowHost::of(*main_); }
  // Sends a window operation from the given engine and waits for the answer; a failed call comes
  // out as a thrown error, which the tests catch.
  QVariant windowCall(Engine& from, const char* method, const QVariant& args = {}) {
    return waitTask(MethodChannel(from, kSubWindowChannel).invokeMethod(method, args));
  }
  // Calls the app in another window. The message needs this shape: targetWindowId picks the
  // window, with 0 for the main one, and arguments is what that window's handler gets to see.
  QVariant interCall(Engine& from, qint64 target, const char* method, const QVariant& args = {}) {
    return waitTask(
        MethodChannel(from, kSubWindowEventChannel)
            .invokeMethod(method, QVariantMap{{"targetWindowId", target}, {"arguments", args}}));
  }
  qint64 create(const QString& text = QStringLiteral("{\"type\":1}")) {
    return windowCall(*main_, "createWindow", text).toLongLong();
  }
  // getFrame takes its id inside a map, while operations such as show, hide and maximize are
  // called with the bare number.
  QVariantMap idArg(qint64 id) { return {{"windowId", id}}; }

 private slots:
  // The frame checks count on two screens. When initTestCase() fails, Qt Test runs none of the
  // tests, so a wrong screen setup stops here and does not show up as odd positions later.
  void initTestCase() {
    g_app = &app_;
    EngineHost::setAppMain(&stubAppMain);
    QCOMPARE(QGuiApplication::screens().size(), 2);
  }

  void init() {
    app_ = AppRecord();
    mainWindow_ = std::make_unique<QWidget>();
    main_ = std::make_unique<Engine>();
    main_->setWindow(mainWindow_.get());
    nativePluginEntry(kSubWindowHostPlugin)(PluginRegistrar(*main_, kSubWindowHostPlugin));
    // The main engine does not pass through stubAppMain(), so its answers are put in here; calls
    // to window 0 would otherwise find no handler.
    installAnswers(*main_);
  }

  void cleanup() {
    main_.reset();
    mainWindow_.reset();
    // Carries out pending deleteLater() calls now, so that no window or engine of this test is
    // deleted in the middle of the next one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Ids count up from 1, as 0 is the main window. Each sub-window must have no parent widget, stay
  // hidden, and have an engine of its own that is found both from the widget and from the id.
  void createsTopLevelWindowsWithTheirOwnEngines() {
    const qint64 first = create(QStringLiteral("{\"type\":1,\"id\":\"123\"}"));
    const qint64 second = create(QStringLiteral("{\"type\":2}"));
    QCOMPARE(first, 1);
    QCOMPARE(second, 2);
    // The app entry gets three strings: a fixed marker, the window's id as text, and the text
    // given to createWindow, unchanged.
    QCOMPARE(app_.starts, (QList<QStringList>{{"multi_window", "1", "{\"type\":1,\"id\":\"123\"}"},
                                              {"multi_window", "2", "{\"type\":2}"}}));
    QCOMPARE(windowCall(*main_, "getAllSubWindowIds"),
             QVariant(QVariantList{qint64(1), qint64(2)}));
    for (qint64 id : {first, second}) {
      QWidget* window = host().windowOf(id);
      QVERIFY(window != nullptr);
      QVERIFY(window->isWindow());
      QCOMPARE(window->parentWidget(), nullptr);
      QVERIFY(!window->isVisible());  // the window's own UI shows it
      QCOMPARE(Engine::of(window), host().engineOf(id));
      QVERIFY(host().engineOf(id) != main_.get());
    }
    QVERIFY(host().engineOf(first) != host().engineOf(second));
    // The argument must be a string; a number is answered with an error and not turned into text.
    QVERIFY_THROWS_EXCEPTION(MethodCallError, windowCall(*main_, "createWindow", 5));
  }

  // Calls are addressed by window id, but the answer carries an engine id, so the checks compare
  // it with the engine expected behind that window.
  void routesCallsByIdAndAnswersTheCaller() {
    create();
    create();
    Engine& one = *host().engineOf(1);
    Engine& two = *host().engineOf(2);
    const auto echo = [](const QVariant& v) { return v.toMap(); };
    // Sub-window to sub-window, with the caller's id.
    QVariantMap answer = echo(interCall(one, 2, "echo", QVariantList{1, "x"}));
    QCOMPARE(answer.value("from").toLongLong(), 1);
    QCOMPARE(answer.value("arguments"), QVariant(QVariantList{1, "x"}));
    QCOMPARE(answer.value("engine").toLongLong(), two.engineId());
    // To the main window as 0, from the main window, and to oneself.
    QCOMPARE(echo(interCall(two, 0, "echo", "hi")).value("engine").toLongLong(), main_->engineId());
    QCOMPARE(echo(interCall(*main_, 1, "echo")).value("from").toLongLong(), 0);
    QCOMPARE(echo(interCall(one, 1, "echo")).value("engine").toLongLong(), one.engineId());
    // The target's error reaches the caller as it was.
    try {
      interCall(one, 2, "fail");
      QFAIL("the call should fail");
    } catch (const MethodCallError& e) {
      QCOMPARE(e.code(), QStringLiteral("failed_here"));
    }
    // No such window.
    try {
      interCall(one, 9, "echo");
      QFAIL("the call should fail");
    } catch (const MethodCallError& e) {
      QCOMPARE(e.code(), QStringLiteral("window_not_found"));
    }
    // Operations on an unknown window fail too. Sent from a sub-window's engine, this also shows
    // that the window channel is not reserved for the main one.
    QVERIFY_THROWS_EXCEPTION(MethodCallError, windowCall(one, "show", 9));
  }

  // All five calls are started before any answer is waited for, and each appends its own number
  // when answered, so the list shows the order of the answers.
  void callsInOneTurnAreAnsweredInOrder() {
    create();
    create();
    Engine& one = *host().engineOf(1);
    QList<qint64> order;
    std::vector<QCoro::Task<void>> calls;
    for (int i = 0; i < 5; ++i) {
      // The lambda captures nothing and takes what it needs as parameters, because these are
      // copied into the coroutine frame. Captures would belong to the temporary lambda object,
      // which is gone by the time an answer resumes the coroutine.
      calls.push_back([](Engine* from, int n, QList<qint64>* out) -> QCoro::Task<void> {
        QVariantMap message;
        message.insert(QStringLiteral("targetWindowId"), 2);
        message.insert(QStringLiteral("arguments"), n);
        const QString method = QStringLiteral("echo");
        const QVariant a =
            co_await MethodChannel(*from, kSubWindowEventChannel).invokeMethod(method, message);
        out->append(a.toMap().value(QStringLiteral("arguments")).toLongLong());
      }(&one, i, &order));
    }
    QVERIFY(waitUntil([&] { return order.size() == 5; }));
    QCOMPARE(order, (QList<qint64>{0, 1, 2, 3, 4}));
  }

  // A call to a window without a handler is held for up to the start-up wait. Three endings are
  // tried: the handler arrives in time, the wait runs out, and the window closes first.
  void callsWaitForAStartingWindow() {
    app_.installHandler = false;
    create();
    create();
    // Window 1 takes calls a little later than it was made.
    QTimer::singleShot(50, host().engineOf(1), [this] { installAnswers(*host().engineOf(1)); });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(interCall(*main_, 1, "echo").toMap().value("from").toLongLong(), 0);
    // The handler comes 50 ms after its timer was set. The clock starts a moment later than that
    // timer, so slightly less than 50 may be measured; 40 leaves room for it.
    QVERIFY(timer.elapsed() >= 40);
    // A window that never takes calls fails them once it has had its time.
    host().setStartUpWait(std::chrono::milliseconds(100));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, interCall(*main_, 2, "echo"));
    // A window that goes while a call waits fails it.
    create();
    // Far longer than the 30 ms after which window 3 closes, so the closing ends the call and not
    // the end of the wait.
    host().setStartUpWait(std::chrono::milliseconds(5000));
    auto call = MethodChannel(*main_, kSubWindowEventChannel)
                    .invokeMethod(QStringLiteral("echo"),
                                  QVariantMap{{"targetWindowId", 3}, {"arguments", {}}});
    QTimer::singleShot(30, host().windowOf(3), [this] { host().windowOf(3)->close(); });
    QVERIFY_THROWS_EXCEPTION(MethodCallError, waitTask(std::move(call), 3000));
  }

  // One window goes through its operations in a row, and later steps build on earlier ones: it
  // must be shown before its state changes, and maximized before full screen so that there is a
  // state to go back to.
  void operationsActOnTheWindow() {
    const qint64 id = create();
    QWidget* w = host().windowOf(id);
    QCOMPARE(windowCall(*main_, "isHidden", id), QVariant(true));
    windowCall(
        *main_, "setFrame",
        QVariantMap{
            {"windowId", id}, {"left", 100.0}, {"top", 50.0}, {"width", 800.0}, {"height", 600.0}});
    windowCall(*main_, "show", id);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(windowCall(*main_, "isHidden", id), QVariant(false));
    QCOMPARE(windowCall(*main_, "getFrame", idArg(id)),
             QVariant(QVariantMap{{"x", 100.0}, {"y", 50.0}, {"width", 800.0}, {"height", 600.0}}));
    windowCall(*main_, "setTitle", QVariantMap{{"windowId", id}, {"title", "Remote Desktop"}});
    QCOMPARE(w->windowTitle(), QStringLiteral("Remote Desktop"));
    windowCall(*main_, "showTitleBar", QVariantMap{{"windowId", id}, {"show", false}});
    QVERIFY(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    // Qt hides a visible window when setWindowFlags() changes its flags, so still being visible is
    // part of the check.
    QVERIFY(w->isVisible());
    // The initial colour shows until the app has put its content in.
    windowCall(*main_, "setInitBackgroundColor",
               QVariantMap{{"windowId", id}, {"a", 255}, {"r", 0}, {"g", 0}, {"b", 200}});
    QCOMPARE(w->grab().toImage().pixelColor(10, 10), QColor(0, 0, 200));
    // Plays the app's content: once the layout has a widget, the initial colour must be gone from
    // the same pixel.
    w->layout()->addWidget(new QWidget);
    QVERIFY(w->grab().toImage().pixelColor(10, 10) != QColor(0, 0, 200));

    windowCall(*main_, "maximize", id);
    QVERIFY(waitUntil([&] { return windowCall(*main_, "isMaximized", id).toBool(); }));
    windowCall(*main_, "setFullscreen", QVariantMap{{"windowId", id}, {"fullscreen", true}});
    QVERIFY(w->windowState() & Qt::WindowFullScreen);
    // Leaving full screen goes back to maximized.
    windowCall(*main_, "setFullscreen", QVariantMap{{"windowId", id}, {"fullscreen", false}});
    QVERIFY(waitUntil([&] { return windowCall(*main_, "isMaximized", id).toBool(); }));
    windowCall(*main_, "unmaximize", id);
    QVERIFY(waitUntil([&] { return !windowCall(*main_, "isMaximized", id).toBool(); }));
    windowCall(*main_, "minimize", id);
    QVERIFY(waitUntil([&] { return windowCall(*main_, "isMinimized", id).toBool(); }));
    windowCall(*main_, "focus", id);
    QVERIFY(waitUntil([&] { return !windowCall(*main_, "isMinimized", id).toBool(); }));
    // The window system of the offscreen platform does no drags: the answer says so.
    QCOMPARE(windowCall(*main_, "startResizing",
                        QVariantMap{{"windowId", id},
                                    {"resizeEdge", "top"},
                                    {"top", true},
                                    {"bottom", false},
                                    {"right", false},
                                    {"left", false}})
                 .metaType()
                 .id(),
             QMetaType::Bool);
    windowCall(*main_, "startDragging", id);
    windowCall(*main_, "hide", id);
    QVERIFY(!w->isVisible());
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, windowCall(*main_, "setVibrancy", idArg(id)));
  }

  // The main engine makes the calls, but the events are read under the sub-window's engine id, so
  // they have to arrive at the window they are about.
  void eventsAndClosePrevention() {
    const qint64 id = create();
    QWidget* w = host().windowOf(id);
    const qint64 engineId = host().engineOf(id)->engineId();
    // Turns null when the engine is deleted, which the end of this test waits for.
    QPointer<Engine> engine = host().engineOf(id);
    const auto events = [&] { return app_.events.value(engineId); };
    windowCall(*main_, "show", id);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    windowCall(*main_, "setFrame",
               QVariantMap{
                   {"windowId", id}, {"left", 300}, {"top", 200}, {"width", 640}, {"height", 480}});
    QVERIFY(waitUntil([&] { return events().contains("moved") && events().contains("resized"); }));
    QVERIFY(events().indexOf("move") < events().indexOf("moved"));
    windowCall(*main_, "maximize", id);
    QVERIFY(waitUntil([&] { return events().contains("maximize"); }));
    windowCall(*main_, "setFullscreen", QVariantMap{{"windowId", id}, {"fullscreen", true}});
    QVERIFY(waitUntil([&] { return events().contains("enter-full-screen"); }));
    windowCall(*main_, "setFullscreen", QVariantMap{{"windowId", id}, {"fullscreen", false}});
    QVERIFY(waitUntil([&] { return events().contains("leave-full-screen"); }));
    windowCall(*main_, "minimize", id);
    QVERIFY(waitUntil([&] { return events().contains("minimize"); }));

    // Prevented: the user's close becomes the "close" event and the window stays.
    windowCall(*main_, "setPreventClose", QVariantMap{{"setPreventClose", true}, {"windowId", id}});
    w->close();
    QVERIFY(waitUntil([&] { return events().contains("close"); }));
    // The close operation respects the prevention just as the user's close does; together they
    // make two events.
    windowCall(*main_, "close", id);
    QVERIFY(waitUntil([&] { return events().count("close") == 2; }));
    QVERIFY(host().windowOf(id) == w);
    // Not prevented: the window and its engine go.
    windowCall(*main_, "setPreventClose",
               QVariantMap{{"setPreventClose", false}, {"windowId", id}});
    QPointer<QWidget> window(w);
    windowCall(*main_, "close", id);
    // The id must be off the list as soon as close is answered, while the widget and engine may be
    // deleted a little later; hence the wait below.
    QCOMPARE(windowCall(*main_, "getAllSubWindowIds"), QVariant(QVariantList{}));
    QVERIFY(waitUntil([&] { return window.isNull() && engine.isNull(); }));
    QVERIFY_THROWS_EXCEPTION(MethodCallError, interCall(*main_, id, "echo"));
  }

  void callToAWindowThatGoesFailsInsteadOfWaiting() {
    create();
    // Delivered as the host delivers it, and the window goes before the call is handled.
    auto call = MethodChannel(*host().engineOf(1), kSubWindowEventChannel, ChannelSide::Platform)
                    .invokeMethod(QStringLiteral("echo"),
                                  QVariantMap{{"fromWindowId", 0}, {"arguments", {}}});
    QPointer<Engine> engine = host().engineOf(1);
    host().windowOf(1)->close();
    // Sends only the deferred deletes. Other posted events stay queued, so the engine is deleted
    // without a turn of the event loop in between.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(engine.isNull());
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, waitTask(std::move(call), 3000));
  }

  // The screens lie side by side: the primary one covers 1920x1080 from (0, 0), the right one
  // 1280x1024 from (1920, 0). Frames are read back through the channel, so the checks see what the
  // UI would be told.
  void framesStayOnTheScreens() {
    const qint64 id = create();
    QWidget* w = host().windowOf(id);
    const auto frameOf = [&] {
      const QVariantMap f = windowCall(*main_, "getFrame", idArg(id)).toMap();
      return QRect(f.value("x").toInt(), f.value("y").toInt(), f.value("width").toInt(),
                   f.value("height").toInt());
    };
    const auto setFrame = [&](int l, int t, int width, int height) {
      windowCall(
          *main_, "setFrame",
          QVariantMap{
              {"windowId", id}, {"left", l}, {"top", t}, {"width", width}, {"height", height}});
    };
    // On the right screen: kept.
    setFrame(2000, 100, 800, 600);
    // The right edge, 2000 + 800 = 2800, is within the screen's 1920 + 1280 = 3200, and the
    // bottom, 100 + 600 = 700, is within 1024, so nothing changes.
    QCOMPARE(frameOf(), QRect(2000, 100, 800, 600));
    windowCall(*main_, "show", id);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(waitUntil([&] { return w->screen()->name() == QLatin1String("right"); }));
    // Larger than the screen it is on: cut to that screen.
    setFrame(1920, 0, 3000, 2000);
    QCOMPARE(frameOf(), QRect(1920, 0, 1280, 1024));
    // Off every screen: centred on the primary screen.
    setFrame(-5000, 4000, 800, 600);
    // (1920 - 800) / 2 = 560 and (1080 - 600) / 2 = 240; the size fits and is kept.
    QCOMPARE(frameOf(), QRect(560, 240, 800, 600));
    // Only 5 pixels on a screen is off the screens too.
    setFrame(-795, 100, 800, 600);
    QCOMPARE(frameOf(), QRect(560, 240, 800, 600));
    // Centring a window larger than its screen cuts it too.
    setFrame(0, 0, 1900, 1000);
    // Resizing the widget directly does not go through setFrame and its limits, so center really
    // meets a window that is too large.
    w->resize(2500, 1400);
    windowCall(*main_, "center", id);
    QCOMPARE(frameOf(), QRect(0, 0, 1920, 1080));
    // A least size larger than its screen, given while hidden: shown, the window lies inside the
    // screen all the same.
    windowCall(*main_, "hide", id);
    // Set on the widget itself while it is hidden, which leaves the correction to the show that
    // follows. A window held to at least 2500x1400 cannot fit into 1920x1080, so the least size
    // has to give way.
    w->setMinimumSize(2500, 1400);
    w->setGeometry(-300, -200, 2500, 1400);
    windowCall(*main_, "show", id);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(waitUntil([&] { return QRect(0, 0, 1920, 1080).contains(frameOf()); }));
  }

  // Id 0 works for window operations as well as for calls, here from sub-window 1.
  void mainWindowIsZeroAndItsEndTakesEveryWindow() {
    create();
    create();
    QCOMPARE(host().windowOf(0), mainWindow_.get());
    windowCall(*host().engineOf(1), "setTitle", QVariantMap{{"windowId", 0}, {"title", "Main"}});
    QCOMPARE(mainWindow_->windowTitle(), QStringLiteral("Main"));
    QPointer<QWidget> one = host().windowOf(1);
    QPointer<Engine> twoEngine = host().engineOf(2);
    // No event loop runs between this and the checks, so the sub-windows and their engines must be
    // gone by the time reset() returns.
    main_.reset();
    QVERIFY(one.isNull());
    QVERIFY(twoEngine.isNull());
  }

  // With no app entry to fill a window, createWindow has to fail and leave no id on the list.
  void noAppEntryNoWindow() {
    EngineHost::setAppMain(nullptr);
    try {
      create();
      QFAIL("createWindow should fail");
    } catch (const MethodCallError& e) {
      QCOMPARE(e.code(), QStringLiteral("no_app"));
    }
    // The entry is shared by the whole process, so it is put back for the tests that follow.
    EngineHost::setAppMain(&stubAppMain);
    QCOMPARE(windowCall(*main_, "getAllSubWindowIds"), QVariant(QVariantList{}));
  }

  // A sub-window's secure store is the main window's: what one sub-window keeps, another and
  // the main window read; without a store on the main window the call fails.
  void subWindowsUseTheMainWindowsSecureStore() {
    create();
    create();
    Engine& one = *host().engineOf(1);
    Engine& two = *host().engineOf(2);
    // Uses the given engine's own channel, so a request from a sub-window has to find its way to
    // the main window's store.
    const auto store = [](Engine& engine, const char* method, const QVariantMap& args) {
      return waitTask(MethodChannel(engine, kSecureStorageChannel).invokeMethod(method, args));
    };
    const QVariantMap key{{"key", "os-password/7"}};
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, store(one, "read", key));
    // Registered with both sub-windows already open, so they must find a store that was added
    // after they were made.
    nativePluginEntry(kSecureStoragePlugin)(PluginRegistrar(*main_, kSecureStoragePlugin));
    SecureStoragePlugin::of(*main_)->setBackend(makeMemoryBackend());
    store(one, "write", {{"key", "os-password/7"}, {"value", "s3cret"}});
    QCOMPARE(store(two, "read", key), QVariant(QStringLiteral("s3cret")));
    QCOMPARE(store(*main_, "read", key), QVariant(QStringLiteral("s3cret")));
    store(two, "delete", key);
    QCOMPARE(store(one, "containsKey", key), QVariant(false));
  }

  // The main engine exists before the callback is set, so exactly one id is expected, that of the
  // new window's engine.
  void subWindowEnginesAreAnnounced() {
    QList<qint64> announced;
    EngineHost::setSubWindowEngineCreated([&](Engine& e) { announced << e.engineId(); });
    create();
    // The callback refers to a local list, so it is removed before that list goes out of scope.
    EngineHost::setSubWindowEngineCreated(nullptr);
    QCOMPARE(announced, QList<qint64>{host().engineOf(1)->engineId()});
  }
};

// The test has a main of its own because the screens must be set up before QApplication is
// constructed, which is when Qt loads its platform plugin.
int main(int argc, char** argv) {
  orvanta::testing::useOffscreenScreens();
  QApplication app(argc, argv);
  TestSubWindowHost test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_sub_window_host.moc"
