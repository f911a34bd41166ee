// The window context: found through a widget's window, one per engine, and nothing of one
// window's state shared with another window in the same process. Window kinds and the Windows
// generations.
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include "base/platform/windows_version.h"
#include "context/platform_channel.h"
#include "context/state_global.h"
#include "context/wakelock_manager.h"
#include "context/window_kinds.h"
#include "remote/model/canvas_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell/frame/global_key.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

// There is no shared setup: each slot builds the engines or shell windows it needs, and they go
// when the slot ends.
class TestWindowContext : public QObject {
  Q_OBJECT

 private slots:
  void widgetsFindTheirWindowsContext() {
    Engine engineA, engineB;
    QWidget windowA, windowB, loose;
    engineA.setWindow(&windowA);
    engineB.setWindow(&windowB);
    // create() returns a plain pointer that the test must not delete: the context belongs to its
    // engine and goes with it, as contextGoesWithItsEngine shows.
    WindowContext* a = WindowContext::create(engineA);
    WindowContext* b = WindowContext::create(engineB);
    auto* layout = new QVBoxLayout(&windowA);
    auto* inner = new QWidget;
    // Adding to a layout that is set on windowA makes inner a child of windowA. The label sits
    // inside inner, so finding its context means climbing two parents.
    layout->addWidget(inner);
    auto* deep = new QLabel(QStringLiteral("x"), inner);
    QCOMPARE(WindowContext::of(deep), a);
    QCOMPARE(WindowContext::of(&windowA), a);
    QCOMPARE(WindowContext::of(&windowB), b);
    QCOMPARE(WindowContext::of(&loose), nullptr);
    // The cast picks the overload: of() also takes an Engine pointer, as the next line shows, so a
    // bare nullptr would be ambiguous.
    QCOMPARE(WindowContext::of(static_cast<const QWidget*>(nullptr)), nullptr);
    QCOMPARE(WindowContext::of(&engineB), b);
    QCOMPARE(a->engine(), &engineA);
    // One context per engine.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, WindowContext::create(engineA));
  }

  void contextGoesWithItsEngine() {
    auto engine = std::make_unique<Engine>();
    // A QPointer becomes null when its object is destroyed, so the last check can tell that the
    // context is gone without touching freed memory.
    QPointer<WindowContext> context = WindowContext::create(*engine);
    // State, theme and global FFI are asked for first, so the engine goes down with a context that
    // has been used and not with an empty one.
    context->stateGlobal();
    context->theme();
    context->initGlobalFFI();
    engine.reset();
    QVERIFY(context.isNull());
  }

  void twoWindowsShareNothing() {
    // One core for the process, as in the program; everything else per window.
    FakeCore core;
    ShellWindowOptions mainOptions;
    // Builds 7601 and 22000 fall in different Windows generations, so the compatible UI mode must
    // differ between the two windows further down.
    mainOptions.windowsBuild = 7601;
    auto mainWindow = makeShellWindow(core, mainOptions);
    core.customClient = true;
    ShellWindowOptions remoteOptions;
    remoteOptions.desktopType = DesktopType::remote;
    remoteOptions.bootWindowId = 3;
    remoteOptions.appType = QStringLiteral("remote");
    remoteOptions.windowsBuild = 22000;
    auto remoteWindow = makeShellWindow(core, remoteOptions);
    WindowContext& a = mainWindow->ctx();
    WindowContext& b = remoteWindow->ctx();

    // Every window-wide object is its own.
    QVERIFY(&a.platformFFI() != &b.platformFFI());
    QVERIFY(&orvanta::core(a) != &orvanta::core(b));
    QVERIFY(&a.stateGlobal() != &b.stateGlobal());
    QVERIFY(&a.locator() != &b.locator());
    QVERIFY(&a.theme() != &b.theme());
    QVERIFY(&a.wakelockManager() != &b.wakelockManager());
    QVERIFY(&a.globalKey() != &b.globalKey());
    QVERIFY(&a.platformChannel() != &b.platformChannel());
    QVERIFY(&a.secureStore() != &b.secureStore());
    QVERIFY(&a.jobIds() != &b.jobIds());
    QVERIFY(&a.sessionPagesState() != &b.sessionPagesState());
    QVERIFY(&a.saveFileDialog() != &b.saveFileDialog());
    // The accessor returns a reference to the flag, so assigning through it changes the state of
    // a; the checks on b then show that the flag is not shared.
    a.homeStartupDone() = true;
    a.userRefreshInFlight() = true;
    QVERIFY(!b.homeStartupDone());
    QVERIFY(!b.userRefreshInFlight());
    FFI& globalA = a.initGlobalFFI();
    FFI& globalB = b.initGlobalFFI();
    QVERIFY(&globalA != &globalB);
    QVERIFY(globalA.sessionId() != globalB.sessionId());
    // initGlobalFFI also registers the object in its window's locator. Looking it up by type must
    // give each window its own one, although the type is the same.
    QCOMPARE(&a.locator().find<FFI>(), &globalA);
    QCOMPARE(&b.locator().find<FFI>(), &globalB);

    // Roles, boot values and the Windows build.
    QCOMPARE(a.currentDesktopType(), std::optional(DesktopType::main));
    QCOMPARE(b.currentDesktopType(), std::optional(DesktopType::remote));
    // A window without a boot id answers nullopt here, while its stateGlobal reports the same
    // absence as -1.
    QCOMPARE(a.bootWindowId(), std::nullopt);
    QCOMPARE(b.bootWindowId(), std::optional(3));
    a.setBootArgs({QStringLiteral("--connect"), QStringLiteral("123")});
    QVERIFY(b.kBootArgs().isEmpty());
    QCOMPARE(a.windowsBuildNumber(), 7601);
    QCOMPARE(b.windowsBuildNumber(), 22000);
    QVERIFY(a.kUseCompatibleUiMode() && !b.kUseCompatibleUiMode());

    // The global streams: each window's own, and a handler of one never sees the other's events.
    QCOMPARE(a.platformFFI().globalStreamText(), QStringLiteral("main"));
    // The text holds the app type and the boot window id given in remoteOptions: "remote" and 3.
    QCOMPARE(b.platformFFI().globalStreamText(), QStringLiteral("remote,3"));
    QStringList seenA, fallbackB;
    // The ping handler is registered in a only. The same event posted to the remote window finds
    // no handler there and must end in b's fallback callback, which records its name.
    a.platformFFI().registerEventHandler("ping", "ping",
                                         [&seenA](QJsonObject) -> QCoro::Task<void> {
                                           seenA << QStringLiteral("ping");
                                           co_return;
                                         });
    waitTask(b.platformFFI().setEventCallback([&fallbackB](QJsonObject e) -> QCoro::Task<void> {
      fallbackB << e.value("name").toString();
      co_return;
    }));
    postStreamText(remoteWindow->streamPort(core), jsonText({{"name", "ping"}}));
    QVERIFY(waitUntil([&] { return fallbackB.size() == 1; }));
    // An event that must not come cannot be waited for, so a short pause gives a wrongly routed
    // one time to arrive before seenA is checked.
    QTest::qWait(20);
    QVERIFY(seenA.isEmpty());

    // Per-window state.
    a.stateGlobal().setFullscreen(true, false);
    QVERIFY(!b.stateGlobal().fullscreen().value());
    QCOMPARE(b.stateGlobal().windowId(), 3);
    QCOMPARE(a.stateGlobal().windowId(), -1);
    initSharedStates(a.locator(), QStringLiteral("123456789"));
    BlockInputState::find(a.locator(), QStringLiteral("123456789")).setValue(true);
    // Asks only whether the entry is registered, because b must hold nothing under this tag that
    // find could return.
    QVERIFY(!b.locator().isRegistered<Observable<bool>>(BlockInputState::tag("123456789")));
    a.theme().setThemeMode(ThemeMode::dark);
    QCOMPARE(b.theme().themeMode(), ThemeMode::system);
    a.globalKey().setCurrentWidget(mainWindow->window.get());
    QCOMPARE(b.globalKey().currentWidget(), nullptr);

    // Cached build switches and names: read once per window.
    core.customClient = false;
    QVERIFY(!a.isCustomClient());
    core.customClient = true;
    QVERIFY(b.isCustomClient());
    QVERIFY(!a.isCustomClient());
    // Three questions, two reads: the first one from each window reaches the core and the second
    // one from a is answered from its cache. This also means that building the windows did not
    // read the switch.
    QCOMPARE(core.customClientReads, 2);
    // The names are handed out in the order of the reads: a gets "First", b gets "Second". When a
    // asks again it must still say "First", which shows that the name was kept.
    core.appNames = {QStringLiteral("First"), QStringLiteral("Second")};
    core.appNameReads = 0;
    QCOMPARE(a.appName(), QStringLiteral("First"));
    QCOMPARE(b.appName(), QStringLiteral("Second"));
    QCOMPARE(a.appName(), QStringLiteral("First"));
  }

  void globalSessionObject() {
    FakeCore core;
    LogCapture log;
    auto w = makeShellWindow(core);
    FFI& global = w->ctx().initGlobalFFI();
    QCOMPARE(w->ctx().globalFFI(), &global);
    // lines.indexOf compares whole lines, so the start line is not mixed up with the end line,
    // which begins with the same words.
    QVERIFY(log.indexOf("_globalFFI init end") > log.lines.indexOf("_globalFFI init"));
    // Kept for the window's life.
    QVERIFY(!w->ctx().locator().remove<FFI>());
    // remove() answers false above; this makes sure that the refused removal also left the
    // registration in place.
    QVERIFY(w->ctx().locator().isRegistered<FFI>());
    // Sub-models point back at it and copy its session id.
    QCOMPARE(global.ffiModel().parentFFI(), &global);
    QCOMPARE(global.model<CanvasModel>().sessionId(), global.sessionId());
    QVERIFY(!global.sessionId().isNull());
    // A second FFI in the same window, with a fixed id. Its sub-model must carry the id of its own
    // parent and not that of the global object.
    FFI tab(w->ctx(), QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}")));
    QCOMPARE(tab.ffiModel().sessionId().toString(QUuid::WithoutBraces),
             QStringLiteral("11111111-2222-3333-4444-555555555555"));
  }

  void windowKinds() {
    // Index 6 is Unknown's own, while -1 and 7 lie just outside the range on either side and must
    // fall back to it, not fail.
    const QList<std::pair<int, QString>> kinds = {
        {0, "Main"},       {1, "RemoteDesktop"}, {2, "FileTransfer"},
        {3, "ViewCamera"}, {4, "PortForward"},   {5, "Terminal"},
        {6, "Unknown"},    {-1, "Unknown"},      {7, "Unknown"}};
    for (const auto& [index, name] : kinds) {
      QCOMPARE(windowTypeName(windowTypeFromIndex(index)), name);
      QCOMPARE(windowTypeText(windowTypeFromIndex(index)), QStringLiteral("WindowType.") + name);
    }
    QCOMPARE(windowTypeIndex(WindowType::Terminal), 5);
    QCOMPARE(windowTypeIndex(WindowType::Unknown), 6);
  }

  // Most rows come in pairs around a limit, because each generation begins at an exact build: 7600
  // still counts as vista and 7601 is the first w7, just as 21999 is w10 and 22000 is w11.
  void windowsGenerations_data() {
    QTest::addColumn<int>("build");
    QTest::addColumn<int>("target");
    QTest::newRow("0") << 0 << int(WindowsTarget::xp);
    QTest::newRow("6001") << 6001 << int(WindowsTarget::xp);
    QTest::newRow("6002") << 6002 << int(WindowsTarget::vista);
    QTest::newRow("7600") << 7600 << int(WindowsTarget::vista);
    QTest::newRow("7601") << 7601 << int(WindowsTarget::w7);
    QTest::newRow("9199") << 9199 << int(WindowsTarget::w7);
    QTest::newRow("9200") << 9200 << int(WindowsTarget::w8);
    QTest::newRow("9600") << 9600 << int(WindowsTarget::w8_1);
    QTest::newRow("10240") << 10240 << int(WindowsTarget::w10);
    QTest::newRow("21999") << 21999 << int(WindowsTarget::w10);
    QTest::newRow("22000") << 22000 << int(WindowsTarget::w11);
  }

  void windowsGenerations() {
    QFETCH(int, build);
    QFETCH(int, target);
    QCOMPARE(int(getWindowsTarget(build)), target);
    Engine engine;
    // The engine has no widget window here; the build number and the answers derived from it do
    // not need one.
    WindowContext* context = WindowContext::create(engine);
    context->setWindowsBuildNumber(build);
    // The compatible mode belongs to the w7 generation alone: older builds such as 6002 do not get
    // it either.
    QCOMPARE(context->kUseCompatibleUiMode(), target == int(WindowsTarget::w7));
    QCOMPARE(context->isWin10(), target == int(WindowsTarget::w10));
  }

  void configuredBuildStandsInOffWindows() {
    qputenv("ORVANTA_WINDOWS_BUILD", "7601");
    QCOMPARE(systemWindowsBuildQuery()->getWindowsTargetBuildNumber(), 7601);
    // The environment belongs to the whole process, so the variable is taken out again. The next
    // query must then give the default, which shows that the first answer was not kept.
    qunsetenv("ORVANTA_WINDOWS_BUILD");
    QCOMPARE(systemWindowsBuildQuery()->getWindowsTargetBuildNumber(),
             kDefaultConfiguredWindowsBuild);
  }
};

QTEST_MAIN(TestWindowContext)
#include "test_window_context.moc"
