// The app's entry point in one process: the launcher's host window with the native plugins runs
// the app's main (with a fake core) on its engine, and the sub-window host runs it again for each
// sub-window. The role that the arguments choose, what each role shows, the global event handlers
// of each role, the connection-manager window's show and hide, the main window's key listener and
// root, the error view, and the passwords of launch arguments and links.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

#include "app.h"
#include "base/diagnostic_log.h"
#include "base/spawn.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/cm_window.h"
#include "connection_manager/ui/desktop_server_page.h"
#include "context/error_hooks.h"
#include "context/locales.h"
#include "context/multi_window_manager.h"
#include "context/option_keys.h"
#include "context/screen_list.h"
#include "context/state_global.h"
#include "context/uri_links.h"
#include "context/window_calls.h"
#include "home/model/peer_tab_model.h"
#include "home/ui/desktop_tab_page.h"
#include "home/ui/install_page.h"
#include "main.h"
#include "offscreen_screens.h"
#include "session/ffi.h"
#include "settings/ui/settings_general_tab.h"
#include "shell/frame/global_key.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/frame/sub_window_drag_to_resize_area.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/error_view.h"
#include "shell_fixtures/window_fixtures.h"
#include "sub_window_host.h"
#include "ui_host_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// What the start-ups ask of the core beyond the window tests' fake.
struct EntryFakeCore : WindowFakeCore {
  QHash<QString, QString> cmConfig;
};

class EntryFakeBridge : public WindowFakeBridge {
 public:
  EntryFakeBridge(EntryFakeCore& core, Engine& engine) : WindowFakeBridge(core, engine), e_(core) {}

  QCoro::Task<void> mainCheckConnectStatus() override {
    e_.record(QStringLiteral("main_check_connect_status"));
    co_return;
  }
  QCoro::Task<void> mainStartService() override {
    e_.record(QStringLiteral("main_start_service"));
    co_return;
  }
  QCoro::Task<void> pluginSyncUi(const QString& syncTo) override {
    e_.record(QStringLiteral("plugin_sync_ui"), {syncTo});
    co_return;
  }
  QCoro::Task<void> pluginListReload() override {
    e_.record(QStringLiteral("plugin_list_reload"));
    co_return;
  }
  QString mainUriPrefixSync() override { return QStringLiteral("orvanta://"); }
  QCoro::Task<QString> cmGetConfig(const QString& name) override {
    e_.record(QStringLiteral("cm_get_config"), {name});
    co_return e_.cmConfig.value(name);
  }
  bool mainHideDock() override {
    e_.record(QStringLiteral("main_hide_dock"));
    return true;
  }
  void mainSetEnv(const QString& key, const QString& value) override {
    e_.record(QStringLiteral("main_set_env"), {key, value});
  }

 private:
  EntryFakeCore& e_;
};

void useEntryFakeCore(WindowContext& ctx, EntryFakeCore& core, int windowsBuild) {
  useWindowFakeCore(ctx, core, windowsBuild);
  EntryFakeCore* fake = &core;
  ctx.platformFFI().setBridgeFactory(
      [fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<EntryFakeBridge>(*fake, engine);
      });
}

// What the test's app entry keeps: the fake core, every context it made and the arguments of
// every engine it ran in.
struct AppState {
  EntryFakeCore* core = nullptr;
  int windowsBuild = 22631;
  QList<QPointer<WindowContext>> contexts;
  QList<QStringList> arguments;
};
AppState* g_app = nullptr;

// The app's entry with the fake core: what orvanta_app_main does, with the core swapped.
void testAppMain(Engine* engine, const QStringList* arguments) {
  WindowContext* ctx = WindowContext::create(*engine);
  useEntryFakeCore(*ctx, *g_app->core, g_app->windowsBuild);
  g_app->contexts << QPointer<WindowContext>(ctx);
  g_app->arguments << *arguments;
  spawn(orvanta::main(*ctx, *arguments), QStringLiteral("main"));
}

// One launch of the program in this process: its host window, the engine 0 and its context.
struct Launch {
  std::unique_ptr<launcher::UiHostWindow> host;
  QPointer<WindowContext> context;

  WindowContext& ctx() const { return *context; }
  plugins::SubWindowHost& subWindows() const {
    return *plugins::SubWindowHost::of(*host->engine());
  }
  WindowContext* contextOf(qint64 id) const { return WindowContext::of(subWindows().engineOf(id)); }
  // Whether the window's app has opened its global event stream with the core.
  bool streamOpen(const FakeCore& core) const { return core.streamOf(host->engine()) != nullptr; }
};

Launch launch(const QStringList& args) {
  Launch l;
  const qsizetype before = g_app->contexts.size();
  l.host = std::make_unique<launcher::UiHostWindow>(launcher::Project{args});
  // Titled by the launcher otherwise than by the main window's start-up, which ends with its
  // own title.
  if (!l.host->create(QStringLiteral("host"), launcher::Geometry{100, 100, 800, 600}, true))
    qFatal("the host window could not start the app");
  if (g_app->contexts.size() > before) l.context = g_app->contexts.at(before);
  return l;
}

// A key event as the platform delivers it: Windows scan codes and X keysyms both given, so that
// the side reads the same on either.
QKeyEvent shiftEvent(QEvent::Type type, bool left) {
  return QKeyEvent(type, Qt::Key_Shift,
                   type == QEvent::KeyPress ? Qt::ShiftModifier : Qt::NoModifier,
                   left ? 0x2A : 0x36, left ? 0xFFE1 : 0xFFE2, 0);
}

// The argument object of a sub-window's argument text.
nlohmann::json argumentObject(const QStringList& arguments) {
  return nlohmann::json::parse(arguments.value(2).toStdString());
}

// Calls and answers on the main-window control of a bare window, for the connection-manager
// window's show and hide.
struct RecordedControl {
  QStringList calls;
  double opacity = 1;
};

void recordWindowChannels(Engine& engine, RecordedControl& control) {
  RecordedControl* c = &control;
  const auto answer = [](QVariant value) -> QCoro::Task<QVariant> { co_return value; };
  engine.messenger().setHandler(
      QString::fromLatin1(plugins::kWindowManagerChannel), ChannelSide::Platform,
      [c, answer](MethodCall call) {
        c->calls << call.method + QLatin1Char(' ') + codecText(call.arguments);
        if (call.method == QLatin1String("setOpacity"))
          c->opacity = call.arguments.toMap().value(QStringLiteral("opacity")).toDouble();
        if (call.method == QLatin1String("getOpacity")) return answer(c->opacity);
        return answer(QVariant());
      });
  engine.messenger().setHandler(
      QString::fromLatin1(plugins::kWindowSizeChannel), ChannelSide::Platform,
      [c, answer](MethodCall call) {
        c->calls << call.method + QLatin1Char(' ') + codecText(call.arguments);
        if (call.method != QLatin1String("getWindowInfo")) return answer(QVariant());
        const QVariantMap screen{
            {QStringLiteral("visiblePosition"),
             QVariantMap{{QStringLiteral("dx"), 0.0}, {QStringLiteral("dy"), 30.0}}},
            {QStringLiteral("visibleSize"),
             QVariantMap{{QStringLiteral("width"), 1920.0}, {QStringLiteral("height"), 1050.0}}}};
        return answer(QVariantMap{{QStringLiteral("screen"), screen}});
      });
}

}  // namespace

class TestMain : public QObject {
  Q_OBJECT

  EntryFakeCore core_;
  AppState app_;
  std::vector<std::unique_ptr<Launch>> launches_;

  Launch& start(const QStringList& args) {
    launches_.push_back(std::make_unique<Launch>(launch(args)));
    return *launches_.back();
  }

 private slots:
  void initTestCase() {
    g_app = &app_;
    EngineHost::setAppMain(&testAppMain);
  }

  void init() {
    core_ = EntryFakeCore();
    app_ = AppState();
    app_.core = &core_;
  }

  void cleanup() {
    launches_.clear();
    // Closing windows still sends their last events: let those calls finish (they fail against
    // the engines that went, on a later turn) before the next case, and before the process ends.
    QVERIFY(settle());
    uninstallErrorHooks();
  }

  void roleByArguments_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("role");     // the root view, or "none"
    QTest::addColumn<QString>("appType");  // for "none": the window kind it reads

    QTest::newRow("no arguments") << QStringList() << "App"
                                  << "main";
    QTest::newRow("--cm first") << QStringList{"--cm"} << "DesktopServerPage"
                                << "cm";
    QTest::newRow("--cm second") << QStringList{"--connect-later", "--cm"} << "App"
                                 << "main";
    QTest::newRow("--cm before --install")
        << QStringList{"--cm", "--install"} << "DesktopServerPage"
        << "cm";
    QTest::newRow("--install first") << QStringList{"--install"} << "InstallPage"
                                     << "main";
    QTest::newRow("--install second") << QStringList{"--silent", "--install"} << "InstallPage"
                                      << "main";
    QTest::newRow("multi_window, empty argument text")
        << QStringList{"multi_window", "7", ""} << "none"
        << "Unknown";
    QTest::newRow("multi_window, type 0")
        << QStringList{"multi_window", "7", "{\"type\": 0}"} << "none"
        << "Main";
    QTest::newRow("multi_window, type 6")
        << QStringList{"multi_window", "7", "{\"type\": 6}"} << "none"
        << "Unknown";
    QTest::newRow("multi_window second")
        << QStringList{"x", "multi_window", "7", "{\"type\": 1}"} << "App"
        << "main";
  }
  void roleByArguments() {
    QFETCH(QStringList, args);
    QFETCH(QString, role);
    QFETCH(QString, appType);
    LogCapture log;
    Launch& l = start(args);
    QVERIFY(l.context);

    if (role == QLatin1String("none")) {
      // Nothing starts: no bridge, no view, the window is never shown.
      QVERIFY(waitUntil([&] { return log.has("launch args: "); }));
      QTest::qWait(100);
      QVERIFY(!l.host->isVisible());
      QVERIFY(!l.streamOpen(core_));
      QCOMPARE(l.ctx().currentDesktopType(), std::nullopt);
      QCOMPARE(l.ctx().bootWindowId(), std::optional<int>(7));
      QVERIFY(l.ctx().bootWindowType().has_value());
      QCOMPARE(windowTypeName(*l.ctx().bootWindowType()), appType);
      QCOMPARE(l.host->findChild<RefreshWrapper*>(), nullptr);
      return;
    }
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    QCOMPARE(l.ctx().platformFFI().appType(), appType);
    QCOMPARE(l.ctx().kBootArgs(), args);
    QVERIFY(l.host->findChild<QWidget*>(role) != nullptr);
    const std::optional<DesktopType> expected =
        role == QLatin1String("App")                 ? std::optional(DesktopType::main)
        : role == QLatin1String("DesktopServerPage") ? std::optional(DesktopType::cm)
                                                     : std::nullopt;
    QCOMPARE(l.ctx().currentDesktopType(), expected);
    if (role == QLatin1String("App")) {
      // Shown, active, titled and resizable, never below 1200 x 720.
      QVERIFY(waitUntil([&] { return l.host->windowTitle() == QLatin1String("Orvanta"); }));
      QCOMPARE(l.ctx().pendrellWinManager().activeWindowIds(), QList<int>{0});
      QCOMPARE(l.host->minimumSize(), QSize(1200, 720));
      QVERIFY(log.has("handled by uni links: false"));
      QVERIFY(core_.calls.contains("plugin_sync_ui(main)"));
      QVERIFY(core_.calls.contains("main_start_service()"));
      QVERIFY(core_.calls.contains("plugin_list_reload()"));
      QCOMPARE(core_.callsOf("main_check_connect_status").size(), 1);
    }
    if (role == QLatin1String("DesktopServerPage")) {
      QVERIFY(log.has("--cm started"));
      QVERIFY(waitUntil([&] { return isCmWindowSetUp(l.ctx()); }));
      QCOMPARE(l.host->size(), kCmWindowSize);
      // Against the top-right corner of its 1920 pixels wide screen.
      QCOMPARE(l.host->pos(), QPoint(1920 - kCmWindowSize.width(), 0));
      QVERIFY(l.host->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
      QCOMPARE(l.host->windowOpacity(), 1.0);
      QVERIFY(core_.calls.contains("cm_init()"));
      QVERIFY(core_.calls.contains("main_hide_dock()"));
    }
    if (role == QLatin1String("InstallPage")) {
      QVERIFY(waitUntil([&] { return l.host->size() == kInstallWindowSize; }));
      QVERIFY(!log.has("--cm started"));
    }
    // Every role but the sub-windows' hides the system title bar (outside Windows 7).
    QVERIFY(l.host->windowFlags().testFlag(Qt::FramelessWindowHint));
  }

  void subWindowWithBadArgumentsFailsIntoTheLog() {
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    qunsetenv("LOCALAPPDATA");
    Launch& l =
        start({QStringLiteral("multi_window"), QStringLiteral("seven"), QStringLiteral("{}")});
    const QString logFile = DiagnosticLog().filePath();
    QVERIFY(logFile.startsWith(data.path()));
    QVERIFY(waitUntil([&] { return QFile::exists(logFile); }));
    QFile file(logFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("] Runtime\n") && text.contains("the window id is not an integer"),
             qPrintable(text));
    QVERIFY(!l.host->isVisible());
    QVERIFY(!l.streamOpen(core_));
    qunsetenv("XDG_DATA_HOME");
  }

  void mainWindowAlwaysOnTopOnlyForUpperY_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("onTop");
    QTest::newRow("Y") << "Y" << true;
    QTest::newRow("y") << "y" << false;
    QTest::newRow("unset") << "" << false;
  }
  void mainWindowAlwaysOnTopOnlyForUpperY() {
    QFETCH(QString, value);
    QFETCH(bool, onTop);
    core_.buildin.insert(kMainWindowAlwaysOnTop.keyText(), value);
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->windowTitle() == QLatin1String("Orvanta"); }));
    QCOMPARE(l.host->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
  }

  void linkOrConnectArgumentsKeepTheMainWindowHidden_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("handled");
    QTest::newRow("--connect") << QStringList{"--connect", "123456789", "--password", "pw-secret-1"}
                               << "false";
    QTest::newRow("link") << QStringList{"orvanta://connect/123456789?password=pw-secret-1"}
                          << "true";
  }
  void linkOrConnectArgumentsKeepTheMainWindowHidden() {
    QFETCH(QStringList, args);
    QFETCH(QString, handled);
    LogCapture log;
    Launch& l = start(args);
    // A remote-desktop window opens for the peer; the main window is never shown nor active.
    QVERIFY(waitUntil([&] { return l.subWindows().subWindowIds().size() == 1; }));
    QVERIFY(waitUntil([&] { return l.subWindows().windowOf(1)->isVisible(); }));
    QVERIFY(log.has(QStringLiteral("handled by uni links: ") + handled));
    WindowContext* remote = l.contextOf(1);
    QVERIFY(remote != nullptr);
    QCOMPARE(remote->currentDesktopType(), std::optional(DesktopType::remote));
    QCOMPARE(remote->platformFFI().appType(), QStringLiteral("remote"));
    const nlohmann::json object = argumentObject(app_.arguments.last());
    QCOMPARE(object.at("id").get<std::string>(), std::string("123456789"));
    QCOMPARE(object.at("password").get<std::string>(), std::string("pw-secret-1"));
    QVERIFY(!l.host->isVisible());
    QCOMPARE(l.ctx().pendrellWinManager().activeWindowIds(), QList<int>{1});
    // The window is titled and the frame restore ran, but nothing showed it.
    QCOMPARE(l.host->windowTitle(), QStringLiteral("Orvanta"));
    QVERIFY(!l.host->isVisible());
    // Hidden, it still answers the session window's questions about its screen.
    bool answered = false;
    spawn(
        [](WindowContext* from, bool* done) -> QCoro::Task<void> {
          co_await callWindow<calls::GetWindowInfo>(*from, 0);
          *done = true;
        }(remote, &answered),
        QStringLiteral("get_window_info"));
    QVERIFY(waitUntil([&] { return answered; }));

    // A later empty link brings the main window to the front.
    QVERIFY(handleUriLink(l.ctx(), UriLinkInput{.uriString = QStringLiteral("orvanta://")}));
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    QVERIFY(waitUntil([&] {
      return l.ctx().pendrellWinManager().activeWindowIds() == (QList<int>{1, 0});
    }));

    QVERIFY(!log.lines.isEmpty());
    for (const QString& line : log.lines) QVERIFY2(!line.contains("pw-secret"), qPrintable(line));
  }

  void linksOpenTheirKindOfWindow_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("desktopType");
    QTest::addColumn<QString>("expected");  // the new window's argument text

    QTest::newRow("remote desktop with switch id")
        << QStringList{"--connect", "11", "--switch_uuid", "sw-1", "--relay"} << "remote"
        << "{\"type\":1,\"id\":\"11\",\"password\":null,\"forceRelay\":true,\"switch_uuid\":\"sw-"
           "1\"}";
    QTest::newRow("file transfer")
        << QStringList{"--file-transfer", "12", "--password", "p"} << "fileTransfer"
        << "{\"type\":2,\"id\":\"12\",\"password\":\"p\",\"forceRelay\":false}";
    QTest::newRow("camera") << QStringList{"--view-camera", "13"} << "viewCamera"
                            << "{\"type\":3,\"id\":\"13\",\"password\":null,\"forceRelay\":false}";
    QTest::newRow("port forward")
        << QStringList{"--port-forward", "14"} << "portForward"
        << "{\"type\":4,\"id\":\"14\",\"password\":null,\"forceRelay\":false,\"isRDP\":false}";
    QTest::newRow("rdp")
        << QStringList{"--rdp", "15"} << "portForward"
        << "{\"type\":4,\"id\":\"15\",\"password\":null,\"forceRelay\":false,\"isRDP\":true}";
    QTest::newRow("terminal") << QStringList{"--terminal", "16"} << "terminal"
                              << "{\"type\":5,\"id\":\"16\",\"password\":null,\"forceRelay\":false,"
                                 "\"isSharedPassword\":null,\"connToken\":null}";
    QTest::newRow("administrator terminal") << QStringList{"--terminal-admin", "17"} << "terminal"
                                            << "{\"type\":5,\"id\":\"17\",\"password\":null,"
                                               "\"forceRelay\":false,\"isSharedPassword\":null,"
                                               "\"connToken\":null,\"isTerminalAdmin\":true}";
  }
  void linksOpenTheirKindOfWindow() {
    QFETCH(QStringList, args);
    QFETCH(QString, desktopType);
    QFETCH(QString, expected);
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    QVERIFY(handleUriLink(l.ctx(), UriLinkInput{.cmdArgs = args}));
    QVERIFY(waitUntil([&] { return l.subWindows().subWindowIds().size() == 1; }));
    QCOMPARE(app_.arguments.last().value(2), expected);
    QVERIFY(waitUntil([&] { return l.subWindows().windowOf(1)->isVisible(); }));
    const std::optional<DesktopType> role = l.contextOf(1)->currentDesktopType();
    QVERIFY(role.has_value());
    static const QStringList names{"main",       "cm",          "remote",  "fileTransfer",
                                   "viewCamera", "portForward", "terminal"};
    QCOMPARE(names.value(int(*role)), desktopType);
    // An administrator terminal never becomes the process's setting.
    QCOMPARE(core_.callsOf("main_set_env"), QStringList());
  }

  void screenRectSkipsTheFrameRestore_data() {
    QTest::addColumn<QString>("argumentText");
    QTest::addColumn<bool>("restored");
    QTest::newRow("plain") << "{\"type\":1,\"id\":\"900\"}" << true;
    QTest::newRow("screen_rect")
        << "{\"type\":1,\"id\":\"900\",\"screen_rect\":{\"l\":0,\"t\":0,\"r\":800,\"b\":600}}"
        << false;
    QTest::newRow("camera with screen_rect")
        << "{\"type\":3,\"id\":\"900\",\"screen_rect\":{\"l\":0,\"t\":0,\"r\":800,\"b\":600}}"
        << false;
    QTest::newRow("terminal with screen_rect")
        << "{\"type\":5,\"id\":\"900\",\"screen_rect\":{\"l\":0,\"t\":0,\"r\":800,\"b\":600}}"
        << true;
  }
  void screenRectSkipsTheFrameRestore() {
    QFETCH(QString, argumentText);
    QFETCH(bool, restored);
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    core_.calls.clear();
    const qint64 id = waitTask(DesktopMultiWindow::createWindow(l.ctx(), argumentText)).windowId();
    QVERIFY(waitUntil([&] { return l.subWindows().windowOf(id)->isVisible(); }));
    // The restore begins with the switch that can turn it off.
    QCOMPARE(core_.calls.contains("main_get_env(DISABLE_PENDRELL_RESTORE_WINDOW_POSITION)"),
             restored);
    // The window's own argument object carries its id.
    QCOMPARE(app_.arguments.last().value(1), QString::number(id));
  }

  void globalEventsByRole() {
    Launch& main = start({});
    Launch& install = start({QStringLiteral("--install")});
    QVERIFY(waitUntil([&] { return main.host->isVisible() && install.host->isVisible(); }));
    QVERIFY(core_.calls.contains("start_global_event_stream(main)"));
    QCOMPARE(main.ctx().theme().themeMode(), ThemeMode::light);
    QCOMPARE(install.ctx().theme().themeMode(), ThemeMode::light);
    QPointer<App> app = main.host->findChild<App*>();
    QPointer<InstallPage> page = install.host->findChild<InstallPage*>();
    QVERIFY(app && page);

    // The install window follows the theme; the main window has no handler for it.
    core_.broadcast(QJsonObject{{"name", "theme"}, {"dark", "dark"}});
    QVERIFY(waitUntil([&] { return install.ctx().theme().themeMode() == ThemeMode::dark; }));
    QVERIFY(install.host->palette().color(QPalette::Window).lightness() < 128);
    QCOMPARE(main.ctx().theme().themeMode(), ThemeMode::light);
    QVERIFY(!main.ctx().theme().isDark());
    // Nothing stored, nothing relayed: only the main window starts a change.
    QCOMPARE(core_.callsOf("main_set_local_option"), QStringList());
    QCOMPARE(core_.callsOf("main_change_theme"), QStringList());

    // A language change rebuilds the install window; the main window keeps its views.
    core_.broadcast(QJsonObject{{"name", "language"}});
    QVERIFY(waitUntil([&] { return page.isNull(); }));
    QVERIFY(install.host->findChild<InstallPage*>() != nullptr);
    QVERIFY(app);

    // "native_ui" reaches the handler in every window; a peer selection is dropped there.
    LogCapture log;
    core_.broadcast(QJsonObject{{"name", "native_ui"}, {"action", "select_peers"}, {"cb", 4096}});
    QVERIFY(waitUntil(
        [&] { return log.count("native_ui: select_peers dropped, no peer chooser") == 2; }));
  }

  // A language change: every window other than the main one rebuilds itself once; none of them
  // asks the sub-windows to rebuild again (the main window already did).
  void languageEventRebuildsEachWindowOnce() {
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    QList<qint64> ids;
    for (const char* peer : {"901", "902"}) {
      const QString args = QStringLiteral("{\"type\":1,\"id\":\"%1\"}").arg(peer);
      ids << waitTask(DesktopMultiWindow::createWindow(l.ctx(), args)).windowId();
    }
    for (qint64 id : ids)
      QVERIFY(waitUntil([&] { return l.subWindows().windowOf(id)->isVisible(); }));
    LogCapture log;
    core_.broadcast(QJsonObject{{"name", "language"}});
    const auto line = [](qint64 id) {
      return QStringLiteral("=====Global State Rebuild (win-%1)=====").arg(id);
    };
    for (qint64 id : ids) QVERIFY(waitUntil([&] { return log.count(line(id)) >= 1; }));
    // Calls between windows go through the host in order: a round trip from each window after
    // its rebuild comes back after any "rebuild" that window would have sent.
    for (qint64 id : ids) {
      WindowContext* sub = l.contextOf(id);
      QVERIFY(sub != nullptr);
      QCOMPARE(waitTask(DesktopMultiWindow::getAllSubWindowIds(*sub)).size(), ids.size());
      waitTask(DesktopMultiWindow::getAllSubWindowIds(*sub));
    }
    QCoreApplication::sendPostedEvents();
    for (qint64 id : ids) QCOMPARE(log.count(line(id)), 1);
    QCOMPARE(log.count(QStringLiteral("=====Global State Rebuild (win-main)=====")), 0);
  }

  // A language chosen in the main window: each sub-window rebuilds once, from the main window's
  // "rebuild", and the core is told only then, so that its "language" finds the sub-windows in
  // the new language already. A language stored elsewhere still rebuilds them on the event.
  void languageChoiceRebuildsEachSubWindowOnce() {
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    QList<qint64> ids;
    for (const char* peer : {"903", "904"}) {
      const QString args = QStringLiteral("{\"type\":1,\"id\":\"%1\"}").arg(peer);
      ids << waitTask(DesktopMultiWindow::createWindow(l.ctx(), args)).windowId();
    }
    for (qint64 id : ids)
      QVERIFY(waitUntil([&] { return l.subWindows().windowOf(id)->isVisible(); }));
    const auto line = [](qint64 id) {
      return QStringLiteral("=====Global State Rebuild (win-%1)=====").arg(id);
    };
    const QString dropped = QStringLiteral("native_ui: select_peers dropped, no peer chooser");
    // Every window has handled what the core sent before: a later event has reached them all.
    const auto settle = [&](LogCapture& log) {
      const int before = log.count(dropped);
      core_.broadcast(QJsonObject{{"name", "native_ui"}, {"action", "select_peers"}, {"cb", 4096}});
      return waitUntil([&] { return log.count(dropped) >= before + 3; });
    };
    LogCapture log;
    GeneralTab tab(l.ctx());
    ComboBox* list = nullptr;
    QVERIFY(waitUntil([&] {
      for (ComboBox* c : tab.findChildren<ComboBox*>())
        if (c->objectName() == QLatin1String("lang")) list = c;
      return list != nullptr;
    }));
    QCOMPARE(core_.callsOf("main_change_language"), QStringList());
    list->pick(int(list->dropDown()->findText(QStringLiteral("Português"))));
    QVERIFY(waitUntil([&] { return !core_.callsOf("main_change_language").isEmpty(); }));
    QCOMPARE(core_.localOptions.value(QStringLiteral("lang")), QStringLiteral("pt_PT"));
    // The core is told once the sub-windows have rebuilt.
    for (qint64 id : ids) QCOMPARE(log.count(line(id)), 1);
    QCOMPARE(core_.callsOf("main_change_language"),
             QStringList{QStringLiteral("main_change_language(pt_PT)")});
    QVERIFY(settle(log));
    for (qint64 id : ids) QCOMPARE(log.count(line(id)), 1);
    QCOMPARE(log.count(QStringLiteral("=====Global State Rebuild (win-main)=====")), 1);

    // The stored language changed by another process: the event alone rebuilds each window.
    core_.localOptions.insert(QStringLiteral("lang"), QStringLiteral("en"));
    core_.broadcast(QJsonObject{{"name", "language"}});
    QVERIFY(settle(log));
    for (qint64 id : ids) QCOMPARE(log.count(line(id)), 2);
  }

  // The main window has no system frame: the edges it draws resize it from every side and
  // corner (they reach the window's border), and go while it is maximized.
  void mainWindowResizesByItsDrawnEdges() {
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    SubWindowDragToResizeArea* area = nullptr;
    QVERIFY(waitUntil([&] {
      area = l.host->findChild<SubWindowDragToResizeArea*>(QStringLiteral("MainWindowResizeArea"));
      return area != nullptr && area->isVisible();
    }));
    using E = SubWindowResizeEdge;
    for (E e : {E::topLeft, E::top, E::topRight, E::left, E::right, E::bottomLeft, E::bottom,
                E::bottomRight}) {
      DragToResizeEdge* edge = area->edge(e);
      QVERIFY2(edge != nullptr && edge->isVisible(), qPrintable(subWindowResizeEdgeName(e)));
    }
    DragToResizeEdge* corner = area->edge(E::bottomRight);
    const QPoint far = corner->mapTo(l.host.get(), QPoint(corner->width(), corner->height()));
    QVERIFY(qAbs(far.x() - l.host->width()) <= 1 && qAbs(far.y() - l.host->height()) <= 1);
    l.ctx().stateGlobal().setMaximized(true);
    QVERIFY(waitUntil([&] { return !corner->isVisible(); }));
    l.ctx().stateGlobal().setMaximized(false);
    QVERIFY(waitUntil([&] { return corner->isVisible(); }));
  }

  void leftShiftAloneMovesTheShiftFlag() {
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    PeerTabModel& tabs = l.ctx().globalFFI()->model<PeerTabModel>();
    auto* home = l.host->findChild<DesktopTabPage*>();
    QVERIFY(home != nullptr);
    auto* field = home->findChild<QLineEdit*>(QStringLiteral("RemoteIdField"));
    QVERIFY(field != nullptr);
    field->setFocus();
    QCOMPARE(l.host->focusWidget(), field);
    const auto send = [&](QKeyEvent event) {
      QApplication::sendEvent(l.host->focusWidget(), &event);
    };

    send(shiftEvent(QEvent::KeyPress, /*left=*/false));
    QVERIFY(!tabs.isShiftDown());
    send(
        QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 0x1E, 0x61, 0, QStringLiteral("a")));
    QVERIFY(!tabs.isShiftDown());
    send(shiftEvent(QEvent::KeyPress, /*left=*/true));
    QVERIFY(tabs.isShiftDown());
    // The right Shift's release does not end the left one's hold.
    send(shiftEvent(QEvent::KeyRelease, /*left=*/false));
    QVERIFY(tabs.isShiftDown());
    send(shiftEvent(QEvent::KeyRelease, /*left=*/true));
    QVERIFY(!tabs.isShiftDown());
    // The key still reaches the field.
    QCOMPARE(field->text(), QStringLiteral("a"));
  }

  void mainRootOnWindows10_data() {
    QTest::addColumn<int>("build");
    QTest::addColumn<bool>("border");
    QTest::newRow("Windows 10") << 19045 << true;
    QTest::newRow("Windows 11") << 22631 << false;
  }
  void mainRootOnWindows10() {
    QFETCH(int, build);
    QFETCH(bool, border);
    app_.windowsBuild = build;
    Launch& l = start({});
    QVERIFY(waitUntil([&] { return l.host->isVisible(); }));
    auto* app = l.host->findChild<App*>();
    QVERIFY(app != nullptr);
    QCOMPARE(app->windowTitle(), QStringLiteral("Orvanta"));
    // From the inside out: the home view in the kept text scale, in the key listener, in the
    // border (Windows 10 only).
    QWidget* home = &app->home();
    QCOMPARE(l.ctx().globalKey().currentWidget(), home);
    QWidget* keepScale = home->parentWidget();
    QCOMPARE(keepScale->objectName(), QStringLiteral("KeepScale"));
    QWidget* listener = keepScale->parentWidget();
    QCOMPARE(listener->objectName(), QStringLiteral("KeyListener"));
    QCOMPARE(listener->parentWidget() == app, !border);
    QVERIFY(RefreshWrapper::of(app) != nullptr);
  }

  void keepScaleSizesTextsInPixels() {
    QWidget* empty = keepScaleBuilder(nullptr);
    QCOMPARE(empty->layout()->count(), 1);  // an empty box
    const QFont standard = QApplication::font();
    const int expected = standard.pixelSize() > 0 ? standard.pixelSize()
                                                  : qRound(standard.pointSizeF() * 96.0 / 72.0);
    QCOMPARE(empty->font().pixelSize(), expected);
    auto* label = new QLabel(QStringLiteral("text"));
    std::unique_ptr<QWidget> box(keepScaleBuilder(label));
    QCOMPARE(label->font().pixelSize(), expected);
    delete empty;
  }

  void cmWindowShowAndHide() {
    auto w = makeWindow(
        core_, ShellWindowOptions{
                   .desktopType = DesktopType::cm, .appType = QStringLiteral("cm"), .init = false});
    useEntryFakeCore(w->ctx(), core_, 22631);
    waitTask(w->ffi().init(QStringLiteral("cm")));
    w->ctx().initGlobalFFI();
    RecordedControl control;
    recordWindowChannels(*w->engine, control);

    // Before the start-up marked the window as set up, neither does anything.
    waitTask(showCmWindow(w->ctx()));
    waitTask(hideCmWindow(w->ctx()));
    QCOMPARE(control.calls, QStringList());
    QVERIFY(!isCmWindowSetUp(w->ctx()));

    // Started hidden.
    core_.calls.clear();
    waitTask(hideCmWindow(w->ctx(), true));
    QCOMPARE(control.calls,
             (QStringList{"setOpacity {opacity: 0.0}",
                          "waitUntilReadyToShow {alwaysOnTop: false, backgroundColor: {a: 0, b: "
                          "0, g: 0, r: 0}, center: false, size: {height: 490.0, width: 300.0}, "
                          "skipTaskbar: false, titleBarStyle: hidden}",
                          "minimize null", "hide null"}));
    // The server model's status poll runs meanwhile; it is not the window's doing.
    core_.calls.removeAll(QStringLiteral("main_get_connect_status()"));
    QCOMPARE(core_.calls, QStringList{"main_hide_dock()"});
    QVERIFY(isCmWindowSetUp(w->ctx()));

    // Already hidden: only the opacity is read.
    control.calls.clear();
    waitTask(hideCmWindow(w->ctx()));
    QCOMPARE(control.calls, QStringList{"getOpacity null"});

    // Shown: opaque, focused, minimized, placed top right, then brought to the front.
    control.calls.clear();
    waitTask(showCmWindow(w->ctx()));
    QCOMPARE(control.calls,
             (QStringList{"getOpacity null", "setOpacity {opacity: 1.0}", "focus null",
                          "minimize null", "getWindowInfo null",
                          "setWindowFrame {height: 490.0, left: 1620.0, top: 30.0, width: 300.0}",
                          "show null", "focus null"}));

    // Already shown: only the opacity is read.
    control.calls.clear();
    waitTask(showCmWindow(w->ctx()));
    QCOMPARE(control.calls, QStringList{"getOpacity null"});
    control.calls.clear();
    waitTask(hideCmWindow(w->ctx()));
    QCOMPARE(control.calls, (QStringList{"getOpacity null", "setOpacity {opacity: 0.0}",
                                         "minimize null", "hide null"}));
  }

  void cmWindowStartsHiddenWhenItsSettingSaysSo() {
    core_.cmConfig.insert(QStringLiteral("hide_cm"), QStringLiteral("true"));
    Launch& l = start({QStringLiteral("--cm")});
    QVERIFY(waitUntil([&] { return isCmWindowSetUp(l.ctx()); }));
    QVERIFY(l.ctx().globalFFI()->model<ServerModel>().keepCmHidden());
    QCOMPARE(l.host->windowOpacity(), 0.0);
    QVERIFY(!l.host->isVisible());
    // Later links go to the core, not to this window.
    QVERIFY(waitUntil([&] { return l.host->minimumSize() == l.host->maximumSize(); }));
  }

  void viewThatFailsToBuildShowsTheErrorView() {
    QTemporaryDir folder;
    installErrorHooks(DiagnosticLog(folder.path()));
    QWidget window;
    RefreshWrapper wrapper([]() -> QWidget* { throw std::runtime_error("no tab page today"); },
                           &window);
    (new QVBoxLayout(&window))->addWidget(&wrapper);
    auto* view = qobject_cast<ErrorView*>(wrapper.content());
    QVERIFY(view != nullptr);
    QCOMPARE(view->label()->text(), QStringLiteral("Não foi possível carregar esta tela.\n"
                                                   "Feche e abra o Orvanta novamente."));
    QCOMPARE(view->label()->alignment(), Qt::AlignCenter);
    QCOMPARE(view->label()->font().pixelSize(), 14);
    QVERIFY(!view->label()->font().underline());
    QCOMPARE(view->layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    const QColor text = view->label()->palette().color(QPalette::WindowText);
    QCOMPARE(text.rgb(), QColor(Qt::white).rgb());
    QCOMPARE(qRound(text.alphaF() * 100), 70);

    // Painted in a window: the panel's colour, and the text a light grey over it.
    window.resize(420, 120);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage image = view->grab().toImage();
    if (!qEnvironmentVariableIsEmpty("ORVANTA_TEST_PNG_DIR"))
      image.save(QDir(qEnvironmentVariable("ORVANTA_TEST_PNG_DIR")).filePath("error_view.png"));
    QCOMPARE(image.pixelColor(2, 2), QColor(0x11, 0x18, 0x27));
    int brightest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        brightest = std::max(brightest, qGray(image.pixel(x, y)));
    QVERIFY2(brightest > 150 && brightest < 230, qPrintable(QString::number(brightest)));

    // The failure went the framework's way into the diagnostic log.
    QFile log(DiagnosticLog(folder.path()).filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString record = QString::fromUtf8(log.readAll());
    QVERIFY2(record.contains("] Framework\nno tab page today\n"), qPrintable(record));
  }

  void supportedLocaleOfTheSystem_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("language and country") << "zh_TW"
                                          << "zh_TW";
    QTest::newRow("other country, first of the language") << "zh_HK"
                                                          << "zh_CN";
    QTest::newRow("language only") << "pt_BR"
                                   << "pt";
    QTest::newRow("codes as written: kk is not kz") << "kk_KZ"
                                                    << "en_US";
    QTest::newRow("English elsewhere") << "en_GB"
                                       << "en_US";
    QTest::newRow("unsupported") << "sw_KE"
                                 << "en_US";
  }
  void supportedLocaleOfTheSystem() {
    QFETCH(QString, system);
    QFETCH(QString, chosen);
    QCOMPARE(resolveSupportedLocale(QLocale(system)), chosen);
  }

  void launchArgumentsAreLoggedRedacted() {
    LogCapture log;
    Launch& l = start({QStringLiteral("--connect"), QStringLiteral("5"),
                       QStringLiteral("--password"), QStringLiteral("pw-secret-9")});
    QVERIFY(waitUntil([&] { return l.subWindows().subWindowIds().size() == 1; }));
    QVERIFY(log.has("launch args: [--connect, 5, --password, <redacted>]"));
    QVERIFY(waitUntil([&] { return log.has("launch args: [multi_window, 1, "); }));
    for (const QString& line : log.lines) QVERIFY2(!line.contains("pw-secret"), qPrintable(line));
  }
};

int main(int argc, char** argv) {
  orvanta::testing::useOffscreenScreens();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  TestMain test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_main.moc"
