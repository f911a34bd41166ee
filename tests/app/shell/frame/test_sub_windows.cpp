// Sub-windows end to end in one process: the launcher's host window with the native plugins and
// the sub-window host, the app's main window and real sub-windows started through the app's
// sub-window start-up. Ten windows opened and closed leave no window, context or timer behind and
// the program ends with the last window; windows stay on the screens; secrets in window
// arguments never reach a log line.
#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "base/spawn.h"
#include "context/desktop_multi_window.h"
#include "context/main_window_control.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_keys.h"
#include "context/window_frame.h"
#include "home/ui/desktop_tab_page.h"
#include "main.h"
#include "offscreen_screens.h"
#include "remote/ui/remote_tab_page.h"
#include "shell/frame/sub_window_start.h"
#include "shell/frame/tabbar_widget.h"
#include "shell_fixtures/window_fixtures.h"
#include "sub_window_host.h"
#include "ui_host_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A small primary screen, so that new windows (1280 + 20 * id by 720 + 20 * id) outgrow it.
constexpr char kSmallScreens[] =
    "{\"screens\":["
    "{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":1366,\"height\":768,"
    "\"logicalDpi\":96,\"logicalDpiX\":96,\"logicalDpiY\":96},"
    "{\"name\":\"right\",\"x\":1366,\"y\":0,\"width\":1280,\"height\":1024,"
    "\"logicalDpi\":96,\"logicalDpiX\":96,\"logicalDpiY\":96}],"
    "\"windowFrameMargins\":false}";

// What the test's app entry keeps: the fake core and every window context it made.
struct AppState {
  WindowFakeCore* core = nullptr;
  QList<QPointer<WindowContext>> contexts;
};
AppState* g_app = nullptr;

// The main window's start-up, the least of what the app's real one does.
QCoro::Task<void> runMain(QPointer<WindowContext> ctx) {
  co_await MainWindowControl::setPreventClose(*ctx, true);
  if (!ctx) co_return;
  co_await ctx->platformFFI().init(QStringLiteral("main"));
  if (!ctx) co_return;
  ctx->initGlobalFFI();
  installFullscreenRequest(*ctx);
  auto* root = new DesktopTabPage(*ctx);
  ctx->engine()->window()->layout()->addWidget(root);
  co_await restoreWindowPosition(*ctx, WindowType::Main);
  if (!ctx) co_return;
  co_await MainWindowControl::show(*ctx);
  if (!ctx) co_return;
  co_await ctx->pendrellWinManager().registerActiveWindow(0);
}

// The app's entry for these tests: the main window, or a sub-window through the app's start-up.
// The features' pages are the shell's from the module's loading on, as for the app's own entry.
void testAppMain(Engine* engine, const QStringList* arguments) {
  WindowContext* ctx = WindowContext::create(*engine);
  useWindowFakeCore(*ctx, *g_app->core);
  g_app->contexts << QPointer<WindowContext>(ctx);
  if (arguments->value(0) == QLatin1String("multi_window")) {
    startMultiWindow(*ctx, *arguments);
    return;
  }
  ctx->setBootArgs(*arguments);
  ctx->setCurrentDesktopType(DesktopType::main);
  spawn(runMain(QPointer<WindowContext>(ctx)), QStringLiteral("main"));
}

}  // namespace

class TestSubWindows : public QObject {
  Q_OBJECT

  WindowFakeCore core_;
  AppState app_;
  std::unique_ptr<launcher::UiHostWindow> host_;

  WindowContext& mainCtx() { return *app_.contexts.first(); }
  plugins::SubWindowHost& subWindows() { return *plugins::SubWindowHost::of(*host_->engine()); }
  PendrellMultiWindowManager& manager() { return mainCtx().pendrellWinManager(); }
  WindowContext* contextOf(qint64 id) { return WindowContext::of(subWindows().engineOf(id)); }

  void startProgram() {
    host_ = std::make_unique<launcher::UiHostWindow>(launcher::Project{});
    QVERIFY(
        host_->create(QStringLiteral("Orvanta"), launcher::Geometry{100, 100, 1200, 720}, true));
    QVERIFY(
        waitUntil([&] { return host_->isVisible() && manager().activeWindowIds().contains(0); }));
  }
  void connectTo(const QString& id, ConnectOptions options = {}) {
    waitTask(orvanta::connect(mainCtx(), nullptr, id, std::move(options)));
  }

 private slots:
  void initTestCase() {
    g_app = &app_;
    EngineHost::setAppMain(&testAppMain);
  }

  void init() {
    core_ = WindowFakeCore();
    app_ = AppState();
    app_.core = &core_;
  }

  void cleanup() {
    host_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void tenWindowsComeAndGoAndTheProgramEnds() {
    core_.localOptions.insert(kEnableOpenNewConnectionsInTabs.keyText(), QStringLiteral("N"));
    LogCapture log;
    const int topLevelsBefore = int(QApplication::topLevelWidgets().size());
    const int timersBefore = pendingOneShotTimers();
    startProgram();
    host_->setQuitOnClose(true);
    setSaveWindowFrameDelay(mainCtx(), std::chrono::milliseconds(50));

    for (int i = 0; i < 10; ++i) {
      ConnectOptions options;
      options.password = QStringLiteral("pw-secret-%1").arg(i);
      connectTo(QStringLiteral("10000000%1").arg(i), options);
    }
    QVERIFY(waitUntil([&] {
      if (subWindows().subWindowIds().size() != 10) return false;
      for (qint64 id : subWindows().subWindowIds())
        if (!subWindows().windowOf(id)->isVisible()) return false;
      return true;
    }));
    QCOMPARE(manager().findWindowsByType(WindowType::RemoteDesktop).size(), 10);
    QCOMPARE(manager().activeWindowIds().size(), 11);

    // Every window has its own engine and context, its title, and is no larger than the screen
    // it lies on. Whether it is centred or placed from the frame an earlier window saved depends
    // on how soon that save ran; a placed frame keeps its offset even where it hangs over the
    // screen's edge, so only the size and the overlap are the same on every run.
    QList<QPointer<QWidget>> windows;
    QList<QPointer<Engine>> engines;
    QList<QPointer<WindowContext>> contexts;
    QList<QPointer<QTimer>> timers;
    for (qint64 id : subWindows().subWindowIds()) {
      QWidget* window = subWindows().windowOf(id);
      WindowContext* ctx = contextOf(id);
      QVERIFY(ctx != nullptr && ctx != &mainCtx());
      QCOMPARE(ctx->stateGlobal().windowId(), int(id));
      QCOMPARE(window->windowTitle(),
               QStringLiteral("10000000%1 - Remote Desktop - Orvanta").arg(id - 1));
      const QRect frame = window->frameGeometry();
      QScreen* screen = window->screen();
      const QRect available = screen->availableGeometry();
      QVERIFY2(frame.width() <= available.width() && frame.height() <= available.height() &&
                   available.intersects(frame),
               qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 on %6")
                              .arg(id)
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(screen->name())));
      windows << window;
      engines << subWindows().engineOf(id);
      contexts << ctx;
      for (QTimer* t : engines.last()->findChildren<QTimer*>()) timers << t;
    }
    // Window 9 would be 1460 x 900: the small screen cuts it. Placed from the frame an earlier
    // window saved (the pages show frames meanwhile, so the saves may come first), it takes that
    // window's height (720 + 20 per id), cut the same way.
    const int height9 = subWindows().windowOf(9)->size().height();
    QList<int> heights{768};
    for (int id = 1; id < 9; ++id) heights << std::min(768, 720 + 20 * id);
    QVERIFY2(heights.contains(height9), qPrintable(QString::number(height9)));

    // The user closes each sub-window: it hides and stays for reuse.
    for (qint64 id : subWindows().subWindowIds()) subWindows().windowOf(id)->close();
    QVERIFY(waitUntil([&] { return manager().activeWindowIds() == QList<int>{0}; }));
    QCOMPARE(subWindows().subWindowIds().size(), 10);
    for (const auto& w : windows) QVERIFY(!w->isVisible());
    QVERIFY(core_.localUi.contains(QStringLiteral("wm_RemoteDesktop")));
    QVERIFY(core_.peerUi.contains(QStringLiteral("100000000/wm_RemoteDesktop")));

    // Tabs off: the next session reuses the first hidden window instead of opening one.
    connectTo(QStringLiteral("200000000"));
    QVERIFY(waitUntil([&] { return windows.first()->isVisible(); }));
    QVERIFY(waitUntil([&] { return manager().activeWindowIds() == (QList<int>{0, 1}); }));
    QCOMPARE(subWindows().subWindowIds().size(), 10);
    QCOMPARE(waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "get_remote_list")),
             QVariant("200000000"));
    windows.first()->close();
    QVERIFY(waitUntil([&] { return manager().activeWindowIds() == QList<int>{0}; }));

    // The user closes the main window: everything closes and the program's loop ends.
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [&] {
      timedOut = true;
      QCoreApplication::quit();
    });
    watchdog.start(20000);
    QTimer::singleShot(0, host_.get(), [&] { host_->close(); });
    QCoreApplication::exec();
    watchdog.stop();
    QVERIFY(!timedOut);
    QVERIFY(log.has("Start closing Pendrell..."));
    QCOMPARE(log.count("closing multi window, type: WindowType.RemoteDesktop id: "), 10);

    // Nothing of the sub-windows is left.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(subWindows().subWindowIds().isEmpty());
    for (const auto& w : windows) QVERIFY(w.isNull());
    for (const auto& e : engines) QVERIFY(e.isNull());
    for (const auto& c : contexts) QVERIFY(c.isNull());
    for (const auto& t : timers) QVERIFY(t.isNull());
    QCOMPARE(int(QApplication::topLevelWidgets().size()), topLevelsBefore + 1);  // the host
    QVERIFY(!host_->isVisible());
    // The one-shot timers of the windows that went run out; none is left behind.
    host_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(waitUntil([&] { return pendingOneShotTimers() <= timersBefore; }, 2000));

    // The passwords were in every window's arguments, never in a log line.
    QVERIFY(!log.lines.isEmpty());
    for (const QString& line : log.lines) QVERIFY2(!line.contains("pw-secret"), qPrintable(line));
  }

  void sessionsBecomeTabsAndWindowsTalk() {
    LogCapture log;
    startProgram();
    ConnectOptions withPassword;
    withPassword.password = QStringLiteral("pw-secret");
    connectTo(QStringLiteral("111"), withPassword);
    QVERIFY(waitUntil([&] { return subWindows().subWindowIds().size() == 1; }));
    QVERIFY(waitUntil([&] { return subWindows().windowOf(1)->isVisible(); }));
    // Tabs on: the second peer becomes a tab of the same window.
    connectTo(QStringLiteral("222"), withPassword);
    QVERIFY(waitUntil([&] {
      return waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "get_remote_list")) ==
             QVariant("111,222");
    }));
    QCOMPARE(subWindows().subWindowIds().size(), 1);
    QVERIFY(
        log.has("[Remote Page] call new_remote_desktop with args {\"type\":1,\"id\":\"222\","
                "\"password\":\"<redacted>\",\"forceRelay\":false} from window 0"));
    auto* strip = subWindows().windowOf(1)->findChild<DesktopTab*>();
    QVERIFY(strip != nullptr);
    QCOMPARE(strip->tabItems().size(), 2);
    QCOMPARE(strip->tabItems()[1]->toolTip(), QStringLiteral("222"));
    // A window asked for a peer it shows selects it.
    QCOMPARE(waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "active_session", "111")),
             QVariant(true));
    QCOMPARE(strip->controller().selected(), 0);
    QCOMPARE(waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "active_session", "333")),
             QVariant(false));

    // A sub-window's connect goes through the main window: a file-transfer window opens.
    ConnectOptions fileTransfer;
    fileTransfer.isFileTransfer = true;
    fileTransfer.connToken = QStringLiteral("conn-token-secret");
    waitTask(orvanta::connect(*contextOf(1), nullptr, QStringLiteral("444"), fileTransfer));
    QVERIFY(waitUntil([&] { return subWindows().subWindowIds().size() == 2; }));
    QVERIFY(waitUntil([&] { return subWindows().windowOf(2)->isVisible(); }));
    QCOMPARE(contextOf(2)->currentDesktopType(), std::optional(DesktopType::fileTransfer));
    QCOMPARE(subWindows().windowOf(2)->windowTitle(),
             QStringLiteral("444 - File Transfer - Orvanta"));
    QVERIFY(log.has("[Main] call connect with args "));

    // Full screen asked of a remote window reaches its native window.
    waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "set_fullscreen", "true"));
    QVERIFY(waitUntil([&] { return subWindows().windowOf(1)->isFullScreen(); }));
    QVERIFY(contextOf(1)->stateGlobal().fullscreen().value());

    // Rebuilt windows keep answering.
    waitTask(reloadAllWindows(mainCtx()));
    QVERIFY(waitUntil([&] { return log.has("[Remote Page] call rebuild"); }));
    QCOMPARE(waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 2, "rebuild")), QVariant());

    for (const QString& line : log.lines) {
      QVERIFY2(!line.contains("pw-secret"), qPrintable(line));
      QVERIFY2(!line.contains("conn-token-secret"), qPrintable(line));
    }
  }

  // A connect to a peer right after its tab was closed opens the tab again and keeps it: the
  // close that the window asked for once it was empty, still on its way, does not take the new
  // tab away (each round starts the connect in the same turn as the close).
  void reconnectRightAfterClosingTheTab() {
    startProgram();
    const QString peer = QStringLiteral("111");
    connectTo(peer);
    QVERIFY(waitUntil([&] {
      return subWindows().subWindowIds().size() == 1 && subWindows().windowOf(1)->isVisible();
    }));
    QPointer<QWidget> window = subWindows().windowOf(1);
    QPointer<ConnectionTabPage> page = window->findChild<ConnectionTabPage*>();
    QVERIFY(page != nullptr);
    const auto remoteList = [&] {
      return waitTask(DesktopMultiWindow::invokeMethod(mainCtx(), 1, "get_remote_list"));
    };
    QVERIFY(waitUntil([&] { return remoteList() == QVariant(peer); }));
    for (int round = 0; round < 6; ++round) {
      QVERIFY(page);
      page->tabController().closeBy(peer);
      spawn(orvanta::connect(mainCtx(), nullptr, peer, {}), QStringLiteral("reconnect"));
      QVERIFY2(waitUntil([&] {
                 return page && window && page->tabController().length() == 1 &&
                        !page->closeLoopRunning() && !page->selfClosePending() &&
                        window->isVisible();
               }),
               qPrintable(QStringLiteral("round %1").arg(round)));
      QVERIFY(settle());
      QCOMPARE(remoteList(), QVariant(peer));
      QVERIFY2(window->isVisible(), qPrintable(QString::number(round)));
      QCOMPARE(subWindows().subWindowIds().size(), 1);
    }
  }
};

int main(int argc, char** argv) {
  orvanta::testing::useOffscreenScreens(kSmallScreens);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  TestSubWindows test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_sub_windows.moc"
