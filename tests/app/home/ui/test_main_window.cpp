// The main window: its answers to the calls of the other windows (each method, wrongly typed
// and missing arguments, the screen queries off every screen, the parse failures of a moved
// tab), its tab page with the Home and Settings tabs, the home page's refresh of the own ID and
// the service-stopped flag, and the edition's home screen (the side bar's width, the ID and
// password as shown and copied, the access card's trimming, the status texts, the online query
// of the recent peers on the fake clock) and its branding file.
#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <atomic>
#include <coroutine>
#include <memory>
#include <thread>
#include <utility>

#include "base/observable.h"
#include "connection_manager/model/server_model.h"
#include "context/desktop_tab_controller.h"
#include "context/platform_channel.h"
#include "context/window_calls.h"
#include "context/window_frame.h"
#include "home/ui/desktop_home_page.h"
#include "home/ui/desktop_tab_page.h"
#include "home/ui/orvanta_home_v2.h"
#include "home/ui/peer_lists_card.h"
#include "plugin_channels.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "settings/ui/desktop_setting_page.h"
#include "settings/ui/settings_general_tab.h"
#include "shell/dialogs/toast.h"
#include "shell/frame/action_icon.h"
#include "shell/theme/branding.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// A wait the test opens by hand; awaited through a Gate::Wait, which may be copied.
struct Gate {
  struct Wait {
    Gate* gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const noexcept { gate->waiting = h; }
    void await_resume() const noexcept {}
  };
  std::coroutine_handle<> waiting;
  void open() {
    if (std::coroutine_handle<> h = std::exchange(waiting, {})) h.resume();
  }
};

// What main_load_recent_peers announces, beyond the window tests' fake.
struct HomeFakeCore : WindowFakeCore {
  QStringList recentPeers;
  // When set, main_get_my_id answers once the gate opens.
  Gate* myIdGate = nullptr;
};

class HomeFakeBridge : public WindowFakeBridge {
 public:
  HomeFakeBridge(HomeFakeCore& core, Engine& engine) : WindowFakeBridge(core, engine), h_(core) {}

  QCoro::Task<void> mainLoadRecentPeers() override {
    h_.record(QStringLiteral("main_load_recent_peers"));
    QJsonArray peers;
    for (const QString& id : h_.recentPeers) peers.append(QJsonObject{{"id", id}});
    h_.broadcast(QJsonObject{
        {"name", "load_recent_peers"},
        {"peers", QString::fromUtf8(QJsonDocument(peers).toJson(QJsonDocument::Compact))}});
    co_return;
  }
  QCoro::Task<QString> mainGetMyId() override {
    HomeFakeCore* core = &h_;
    core->record(QStringLiteral("main_get_my_id"));
    // Nothing of the bridge after the wait: it may have gone with its window meanwhile.
    if (Gate* gate = core->myIdGate) co_await Gate::Wait{gate};
    co_return core->myId;
  }

 private:
  HomeFakeCore& h_;
};

QString methodErrorCode(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MethodCallError& e) {
    return e.code();
  } catch (...) {
    return QStringLiteral("<other error>");
  }
}

QVariantMap whRect(double l, double t, double w, double h) {
  return {{"left", l}, {"top", t}, {"width", w}, {"height", h}};
}

}  // namespace

class TestMainWindow : public QObject {
  Q_OBJECT

  HomeFakeCore core_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;
  DesktopTabPage* page_ = nullptr;
  // The window-size plugin's answers.
  QVariantMap windowFrame_ = whRect(100, 100, 800, 600);
  QVariantList screens_;
  // The host channel's answer to "bumpMouse" (none: no answer).
  QVariant bumpAnswer_;
  QStringList hostCalls_;

  void open(bool incomingOnly = false) {
    core_.incomingOnly = incomingOnly;
    ShellWindowOptions options;
    options.init = false;
    window_ = makeWindow(core_, options);
    WindowContext& ctx = window_->ctx();
    HomeFakeCore* fake = &core_;
    ctx.platformFFI().setBridgeFactory(
        [fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
          return std::make_unique<HomeFakeBridge>(*fake, engine);
        });
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    ctx.setClock(std::move(clock));
    waitTask(window_->ffi().init(QStringLiteral("main")));
    ctx.initGlobalFFI();
    Engine& engine = *window_->engine;
    const auto answer = [](QVariant value) -> QCoro::Task<QVariant> { co_return value; };
    engine.messenger().setHandler(QString::fromLatin1(plugins::kWindowSizeChannel),
                                  ChannelSide::Platform, [this, answer](MethodCall call) {
                                    if (call.method == QLatin1String("getWindowInfo"))
                                      return answer(QVariantMap{{"frame", windowFrame_}});
                                    if (call.method == QLatin1String("getScreenList"))
                                      return answer(screens_);
                                    return answer(QVariant());
                                  });
    engine.messenger().setHandler(QString::fromLatin1(kHostChannelName), ChannelSide::Platform,
                                  [this, answer](MethodCall call) {
                                    hostCalls_ << call.method + " " + codecText(call.arguments);
                                    return answer(bumpAnswer_);
                                  });
    page_ = new DesktopTabPage(ctx);
    auto* layout = new QVBoxLayout(window_->window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page_);
    ctx.globalKey().setCurrentWidget(window_->window.get());
    window_->window->resize(1200, 800);
    window_->window->show();
  }

  OrvantaHomeV2& home() const { return page_->homePage().home(); }
  ServerModel& server() const { return window_->ctx().globalFFI()->model<ServerModel>(); }

  // Runs the timers due within delta on the fake clock, and what they start.
  void advance(int ms) {
    clock_->advance(std::chrono::milliseconds(ms));
    QVERIFY(settle());
  }

  // A call as the host delivers it to the main window.
  QCoro::Task<QVariant> deliver(const QString& method, const QVariant& arguments, int from = 3) {
    const QVariantMap message{{"fromWindowId", from}, {"arguments", arguments}};
    return window_->engine->messenger().send(QString::fromLatin1(plugins::kSubWindowEventChannel),
                                             ChannelSide::Platform, MethodCall{method, message});
  }

  QString shown(const QString& name) const {
    const QLabel* label = home().findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<none>");
  }

 private slots:
  void init() {
    core_ = HomeFakeCore();
    windowFrame_ = whRect(100, 100, 800, 600);
    screens_ = {QVariantMap{{"frame", whRect(0, 0, 1920, 1080)},
                            {"visibleFrame", whRect(0, 0, 1920, 1040)},
                            {"scaleFactor", 1.5}},
                QVariantMap{{"frame", whRect(1920, 0, 1280, 1024)},
                            {"visibleFrame", whRect(1920, 0, 1280, 1024)},
                            {"scaleFactor", 1.0}}};
    bumpAnswer_ = QVariant();
    hostCalls_.clear();
  }
  void cleanup() {
    page_ = nullptr;
    window_.reset();
    QVERIFY(settle());
  }

  // Each method of the main window with its answer; the log line of every call but
  // "bump_mouse".
  void callAnswers_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QVariant>("answer");

    QTest::newRow("unknown method") << "no_such_call" << QVariant() << QVariant();
    QTest::newRow("on top") << "main_window_on_top" << QVariant("") << QVariant();
    QTest::newRow("refresh user") << "refresh_current_user" << QVariant() << QVariant();
    QTest::newRow("window info")
        << "get_window_info" << QVariant("")
        << QVariant(
               "{\"frame\":{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1080.0},\"visibleFrame\":"
               "{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1040.0},\"scaleFactor\":1.5}");
    QTest::newRow("screen list")
        << "get_screen_list" << QVariant("")
        << QVariant(
               "[{\"frame\":{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1080.0},"
               "\"visibleFrame\":{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1040.0},"
               "\"scaleFactor\":1.5},{\"frame\":{\"l\":1920.0,\"t\":0.0,\"r\":3200.0,\"b\":"
               "1024.0},\"visibleFrame\":{\"l\":1920.0,\"t\":0.0,\"r\":3200.0,\"b\":1024.0},"
               "\"scaleFactor\":1.0}]");
    QTest::newRow("coords, no id") << "remote_window_coords" << QVariant("abc") << QVariant();
    QTest::newRow("coords, none other")
        << "remote_window_coords" << QVariant("5") << QVariant("[]");
    QTest::newRow("moved file transfer")
        << "move_tab_to_new_window" << QVariant("2,123,abc,FileTransfer") << QVariant();
    QTest::newRow("show") << "show" << QVariant(QVariantMap{{"id", 7}}) << QVariant();
  }
  void callAnswers() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(QVariant, answer);
    open();
    LogCapture log;
    QCOMPARE(waitTask(deliver(method, arguments)), answer);
    QCOMPARE(log.count("[Main] call " + method + " with args "), 1);
    // Only parse failures are logged beyond the call.
    QCOMPARE(log.count("Failed to parse"), 0);
  }

  void bumpMouseIsNeverLogged() {
    open();
    LogCapture log;
    bumpAnswer_ = true;
    QCOMPARE(waitTask(deliver("bump_mouse", QVariantMap{{"dx", 3}, {"dy", -4}})), QVariant(true));
    QCOMPARE(hostCalls_, QStringList{"bumpMouse {dx: 3, dy: -4}"});
    // A launcher that answers nothing: false.
    bumpAnswer_ = QVariant();
    QCOMPARE(waitTask(deliver("bump_mouse", QVariantMap{{"dx", 1}, {"dy", 1}})), QVariant(false));
    QCOMPARE(log.count("[Main] call bump_mouse"), 0);
    QCOMPARE(log.count("[Main] call"), 0);
  }

  void windowOffEveryScreen() {
    open();
    windowFrame_ = whRect(5000, 5000, 800, 600);
    QCOMPARE(waitTask(deliver("get_window_info", "")), QVariant(""));
    // Mostly on the second screen: that one.
    windowFrame_ = whRect(1800, 10, 800, 600);
    const auto screen =
        calls::GetWindowInfo::decodeAnswer(waitTask(deliver("get_window_info", "")));
    QVERIFY(screen.has_value());
    QCOMPARE(screen->frame, QRectF(1920, 0, 1280, 1024));
    screens_.clear();
    QCOMPARE(waitTask(deliver("get_screen_list", "")), QVariant("[]"));
    QCOMPARE(waitTask(deliver("get_window_info", "")), QVariant(""));
  }

  // A wrongly typed or missing argument refuses the call and does nothing of it.
  void wronglyTypedCallsAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    const QVariantMap connect{{"id", "123456789"},        {"isFileTransfer", false},
                              {"isViewCamera", false},    {"isTerminal", false},
                              {"isTcpTunneling", false},  {"isRDP", false},
                              {"password", QVariant()},   {"isSharedPassword", QVariant()},
                              {"forceRelay", QVariant()}, {"connToken", QVariant()}};
    for (const char* flag :
         {"isFileTransfer", "isViewCamera", "isTerminal", "isTcpTunneling", "isRDP"}) {
      QVariantMap missing = connect;
      missing.remove(flag);
      QTest::newRow(qPrintable(QString("connect without ") + flag))
          << "connect" << QVariant(missing);
    }
    QVariantMap textFlag = connect;
    textFlag["isRDP"] = "false";
    QTest::newRow("connect, a flag as text") << "connect" << QVariant(textFlag);
    QVariantMap numberId = connect;
    numberId["id"] = 123456789;
    QTest::newRow("connect, id a number") << "connect" << QVariant(numberId);
    QVariantMap boolPassword = connect;
    boolPassword["password"] = true;
    QTest::newRow("connect, password a bool") << "connect" << QVariant(boolPassword);
    QVariantMap textRelay = connect;
    textRelay["forceRelay"] = "true";
    QTest::newRow("connect, relay a text") << "connect" << QVariant(textRelay);
    QTest::newRow("connect, a text") << "connect" << QVariant("123456789");
    QTest::newRow("show, id a text") << "show" << QVariant(QVariantMap{{"id", "7"}});
    QTest::newRow("hide, no map") << "hide" << QVariant(7);
    QTest::newRow("bump, dx a real")
        << "bump_mouse" << QVariant(QVariantMap{{"dx", 1.5}, {"dy", 1}});
    QTest::newRow("bump, no dy") << "bump_mouse" << QVariant(QVariantMap{{"dx", 1}});
    QTest::newRow("monitor, not JSON") << "open_monitor_session" << QVariant("{");
    QTest::newRow("monitor, display a text")
        << "open_monitor_session"
        << QVariant(
               "{\"window_id\":1,\"peer_id\":\"1\",\"display\":\"0\",\"display_count\":1,"
               "\"window_type\":1}");
    QTest::newRow("moved tab, a map") << "move_tab_to_new_window" << QVariant(QVariantMap{});
    QTest::newRow("coords, a number") << "remote_window_coords" << QVariant(5);
  }
  void wronglyTypedCallsAreRefused() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    open();
    core_.calls.clear();
    std::exception_ptr error;
    try {
      waitTask(deliver(method, arguments));
    } catch (...) {
      error = std::current_exception();
    }
    QVERIFY(error);
    QCOMPARE(methodErrorCode(error), QString::fromLatin1(calls::kBadArgumentsError));
    // Nothing of the call ran: no ID was resolved, no cursor moved.
    QVERIFY(core_.callsOf("main_handle_relay_id").isEmpty());
    QVERIFY(hostCalls_.isEmpty());
  }

  void movedTabParseFailures() {
    open();
    LogCapture log;
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "x,123,abc,RemoteDesktop")).isNull());
    QCOMPARE(log.count("Failed to parse window id 'x,123,abc,RemoteDesktop': "), 1);
    QCOMPARE(log.count("Failed to parse window type"), 0);
    // Three parts: the type fails; both fail in one call when the id is bad too.
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "2,123,abc")).isNull());
    QCOMPARE(log.count("Failed to parse window type '2,123,abc': "), 1);
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "y,123")).isNull());
    QCOMPARE(log.count("Failed to parse window id 'y,123': "), 1);
    QCOMPARE(log.count("Failed to parse window type 'y,123': "), 1);
  }

  // The answer of the connect call keeps the options of the caller's request.
  void connectRequestKeepsItsOptions() {
    ConnectOptions options;
    options.password = "pw";
    options.isSharedPassword = true;
    const QVariant wire = calls::Connect::encodeRequest({"123456789", false, options});
    const calls::ConnectRequest back = calls::Connect::decodeRequest(wire);
    QCOMPARE(back.options.isSharedPassword, std::optional<bool>(true));
    QCOMPARE(back.options.password, std::optional<QString>("pw"));
    QVERIFY(!back.forceRelay);
  }

  // The tab page.
  void settingsTab() {
    open();
    DesktopTabController& tabs = page_->tabController();
    QCOMPARE(tabs.length(), 1);
    QVERIFY(page_->settingsIcon()->isVisibleTo(page_));
    QTest::mouseClick(page_->settingsIcon(), Qt::LeftButton);
    QTest::mouseClick(page_->settingsIcon(), Qt::LeftButton);
    QCOMPARE(tabs.length(), 2);
    QCOMPARE(tabs.selectedKey(), std::optional<QString>("Settings"));
    QPointer<QObject> first = tabs.page("Settings");
    QVERIFY(qobject_cast<DesktopSettingPage*>(first.data()));
    QVERIFY(tabs.tab("Settings")->closable);
    QVERIFY(!tabs.tab("Home")->closable);
    // Closed and opened again: a fresh page on the General tab.
    tabs.closeBy(QStringLiteral("Settings"));
    QVERIFY(settle());
    DesktopTabPage::onAddSetting(window_->ctx(), SettingsTabKey::network);
    auto* second = qobject_cast<DesktopSettingPage*>(tabs.page("Settings"));
    QVERIFY(second != nullptr && second != first);
    QCOMPARE(second->initialPage(), SettingsTabKey::network);
    // Asked again for another tab: the open page stays as it is.
    DesktopTabPage::onAddSetting(window_->ctx(), SettingsTabKey::about);
    QCOMPARE(qobject_cast<DesktopSettingPage*>(tabs.page("Settings"))->initialPage(),
             SettingsTabKey::network);
  }

  // This test's core does not answer the hardware-codec question: the General tab keeps the
  // cards it built before that call, in the page.
  void generalTabKeepsTheCardsBuiltBeforeAFailure() {
    open();
    DesktopTabPage::onAddSetting(window_->ctx(), SettingsTabKey::general);
    QObject* settings = page_->tabController().page("Settings");
    QVERIFY(settings != nullptr);
    auto* general = settings->findChild<GeneralTab*>();
    QVERIFY(general != nullptr);
    for (const char* name : {"theme-card", "language-holder"})
      QVERIFY2(general->findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
  }

  void settingsIconHiddenByTheBuild_data() {
    QTest::addColumn<bool>("incomingOnly");
    QTest::addColumn<bool>("disableSettings");
    QTest::newRow("incoming only") << true << false;
    QTest::newRow("settings disabled") << false << true;
  }
  void settingsIconHiddenByTheBuild() {
    QFETCH(bool, incomingOnly);
    QFETCH(bool, disableSettings);
    core_.disableSettings = disableSettings;
    open(incomingOnly);
    QVERIFY(!page_->settingsIcon()->isVisibleTo(page_));
    QCOMPARE(bool(page_->tabController().onSelected), incomingOnly);
  }

  // The home page's refresh and the service-stopped flag.
  void stopServiceFlag_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("unset") << QString() << false;
    QTest::newRow("N") << "N" << false;
    QTest::newRow("yes") << "yes" << false;
    QTest::newRow("Y") << "Y" << true;
  }
  void stopServiceFlag() {
    QFETCH(QString, value);
    QFETCH(bool, stopped);
    open();
    if (!value.isNull()) core_.options.insert("stop-service", value);
    advance(0);
    auto flag = window_->ctx().serviceStopped();
    QVERIFY(flag != nullptr);
    QCOMPARE(flag->value(), stopped);
    QCOMPARE(shown("ReadyText"),
             stopped ? QString("Serviço parado") : QString("Pronto para receber suporte"));
    // The flag is in the store only while the page lives.
    delete page_;
    page_ = nullptr;
    QVERIFY(window_->ctx().serviceStopped() == nullptr);
  }

  // The home screen follows the page's flag itself, not only the server model's own reading of
  // the option: a change of the flag alone changes the status texts at once.
  void homeScreenFollowsTheStoppedFlag() {
    open();
    advance(0);
    QCOMPARE(shown("ReadyText"), QString("Pronto para receber suporte"));
    const std::shared_ptr<Observable<bool>> flag = window_->ctx().serviceStopped();
    QVERIFY(flag != nullptr);
    flag->setValue(true);
    QCOMPARE(shown("ReadyText"), QString("Serviço parado"));
    QCOMPARE(shown("OnlineText"), QString("Offline"));
    flag->setValue(false);
    QCOMPARE(shown("ReadyText"), QString("Pronto para receber suporte"));
  }

  // The home page is a widget and may outlive its window's context, which goes with the
  // engine: a refresh waiting on the core as the context goes ends there, reads no option
  // through the gone context and leaves the page's flag as it was.
  void refreshEndsWithTheWindowContext() {
    Gate gate;
    core_.myIdGate = &gate;
    core_.options.insert("stop-service", "Y");
    open();
    advance(0);
    QCOMPARE(core_.callsOf("main_get_my_id").size(), 1);
    std::unique_ptr<DesktopTabPage> page(page_);
    page_ = nullptr;
    page->setParent(nullptr);
    core_.calls.clear();
    window_->engine.reset();
    QVERIFY(gate.waiting);
    gate.open();
    QVERIFY(settle());
    QVERIFY(!core_.calls.contains("main_get_option(stop-service)"));
    QCOMPARE(page->homePage().svcStopped().value(), false);
    page.reset();
    QVERIFY(settle());
  }

  void ownIdWithinASecond() {
    open();
    QCOMPARE(shown("HomeIdValue"), QString("000 000 000"));
    QCOMPARE(shown("HomePasswordValue"), QString("------"));
    advance(0);
    QCOMPARE(shown("HomeIdValue"), QString("123 456 789"));
    // The password is read with five answers of the core, each on a later turn of the loop: more
    // turns than advance() runs, and none of them moves the clock.
    QVERIFY2(waitUntil([this] { return shown("HomePasswordValue") == "k3x9ab"; }),
             qPrintable(shown("HomePasswordValue")));
    // Once the first polls have read everything, a poll that finds the same notifies nobody.
    advance(1000);
    int notified = 0;
    connect(&server(), &ServerModel::changed, this, [&notified] { ++notified; });
    advance(1000);
    QCOMPARE(notified, 0);  // the same ID notifies nobody
    core_.myId = "987654321";
    advance(1000);
    QCOMPARE(shown("HomeIdValue"), QString("987 654 321"));
    QCOMPARE(notified, 1);
    // The stopped service or the permanent password shows "-".
    core_.options.insert("verification-method", "use-permanent-password");
    advance(500);
    QVERIFY2(waitUntil([this] { return shown("HomePasswordValue") == "-"; }),
             qPrintable(shown("HomePasswordValue")));
  }

  void copyPutsWhatIsShown() {
    open();
    QApplication::clipboard()->clear();
    QTest::mouseClick(home().findChild<QPushButton*>("HomeIdValueCopy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString("000 000 000"));
    QTest::mouseClick(home().findChild<QPushButton*>("HomePasswordValueCopy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString("------"));
    advance(0);
    QTest::mouseClick(home().findChild<QPushButton*>("HomeIdValueCopy"), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), QString("123 456 789"));
  }

  void accessCardTrims_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("resolved");
    QTest::newRow("blanks around")
        << " 123 456 789 " << QStringList{"main_handle_relay_id(123456789)"};
    QTest::newRow("blanks only") << "   " << QStringList();
    QTest::newRow("empty") << "" << QStringList();
  }
  void accessCardTrims() {
    QFETCH(QString, typed);
    QFETCH(QStringList, resolved);
    open();
    QLineEdit* field = home().idField();
    QVERIFY(field != nullptr);
    field->setText(typed);
    core_.calls.clear();
    // Enter in the field does nothing; the button connects.
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(settle());
    QVERIFY(core_.callsOf("main_handle_relay_id").isEmpty());
    QTest::mouseClick(home().connectButton(), Qt::LeftButton);
    QVERIFY(settle());
    QCOMPARE(core_.callsOf("main_handle_relay_id"), resolved);
  }

  void sidebarWidthRule_data() {
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<int>("sidebar");
    QTest::newRow("999") << 999 << 210;
    QTest::newRow("1000") << 1000 << 250;
    QTest::newRow("1600") << 1600 << 250;
  }
  void sidebarWidthRule() {
    QFETCH(int, windowWidth);
    QFETCH(int, sidebar);
    QCOMPARE(OrvantaHomeV2::sidebarWidthFor(windowWidth), sidebar);
    open();
    window_->window->resize(windowWidth, 700);
    QVERIFY(QTest::qWaitFor([&] { return home().sidebar()->width() == sidebar; }));
  }

  // Building and showing the main window shows no piece of it as a window of its own (a widget
  // shown before it has its parent becomes one, on the screen, until it gets its parent).
  void noPieceShowsAsAWindowOfItsOwn() {
    struct ShownWindows : QObject {
      QStringList names;
      bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show && widget && widget->isWindow())
          names << QString::fromLatin1(widget->metaObject()->className()) + " " +
                       widget->objectName();
        return false;
      }
    } shown;
    qApp->installEventFilter(&shown);
    open();
    QVERIFY(settle());
    qApp->removeEventFilter(&shown);
    QCOMPARE(shown.names.size(), 1);
    QVERIFY2(shown.names.value(0).startsWith(
                 QString::fromLatin1(window_->window->metaObject()->className())),
             qPrintable(shown.names.join(", ")));
  }

  // The home screen (its side bar with the chosen entry's glow, its cards, its scroll bar) paints
  // on the painting thread alone: with every thread of the shared pool held, a paint that split a
  // fill over the pool would wait until they are let go. The toolkit's own scroll bar did, several
  // times a paint, and so did the chosen entry's style-sheet ground.
  void homeScreenPaintsWithoutThePool() {
    open();
    window_->window->resize(1200, 560);
    QVERIFY(settle());
    auto* area = home().findChild<QScrollArea*>();
    QVERIFY(area);
    QTRY_VERIFY(area->verticalScrollBar()->isVisible());
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int threads = std::max(1, pool.maxThreadCount());
    QSemaphore started, release, painted;
    for (int i = 0; i < threads; ++i)
      pool.start([&] {
        started.release();
        release.acquire();
      });
    QVERIFY(started.tryAcquire(threads, 60000));
    // Lets the pool go after a while, whatever happens, and notes that it did.
    std::atomic<bool> letGo{false};
    std::thread guard([&] {
      if (!painted.tryAcquire(1, 20000)) letGo = true;
      release.release(threads);
    });
    const QImage image = window_->window->grab().toImage();
    const bool paintedWhileHeld = !letGo;
    painted.release();
    guard.join();
    pool.waitForDone();
    QVERIFY(!image.isNull());
    QVERIFY2(paintedWhileHeld, "the paint waited for the shared pool");
  }

  // The edition's pages are dark whatever the window's theme: each scroll bar they show is drawn
  // on the page's dark ground, never as the toolkit's bar in the window's (light) palette.
  void pageScrollBarsAreDark_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<ThemeMode>("theme");
    for (const char* page : {"inicio", "conexoes", "contatos", "conta", "sobre", "ajuda"}) {
      for (ThemeMode theme : {ThemeMode::light, ThemeMode::dark})
        QTest::addRow("%s, %s", page, qPrintable(toShortString(theme))) << page << theme;
    }
  }
  void pageScrollBarsAreDark() {
    QFETCH(QString, page);
    QFETCH(ThemeMode, theme);
    open();
    window_->ctx().theme().setThemeMode(theme);
    window_->ctx().theme().attachWindow(window_->window.get());
    home().selectPage(page);
    // Short, so that the pages with more than a few rows scroll.
    window_->window->resize(1200, 360);
    QVERIFY(settle());
    QList<QScrollBar*> bars;
    for (QScrollBar* bar : home().currentPage()->findChildren<QScrollBar*>())
      if (bar->isVisible()) bars << bar;
    if (page == QLatin1String("inicio")) QVERIFY(!bars.isEmpty());
    for (QScrollBar* bar : std::as_const(bars)) {
      const QImage image = bar->grab().toImage();
      QVERIFY(!image.isNull());
      int light = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (QColor(image.pixel(x, y)).lightness() > 200) ++light;
      QVERIFY2(light == 0, qPrintable(QStringLiteral("%1 light pixels in a %2x%3 bar")
                                          .arg(light)
                                          .arg(image.width())
                                          .arg(image.height())));
    }
  }

  // The page is built loose and shown in a window 1200 wide: its first layout already has the
  // window's side bar, so the first frame shows the page where it stays.
  void firstLayoutHasTheWindowsSidebar() {
    open();
    const auto* page = home().findChild<QWidget*>(QStringLiteral("PaginaInicio"));
    QVERIFY(page);
    QCOMPARE(home().sidebar()->width(), 250);
    QCOMPARE(page->mapTo(&home(), QPoint(0, 0)).x(), 250);
  }

  void sidebarPages() {
    open();
    QCOMPARE(home().paginaAtual(), QString("inicio"));
    const QStringList keys{"inicio",        "conexoes", "contatos", "conta",
                           "configuracoes", "sobre",    "ajuda"};
    QCOMPARE(OrvantaHomeV2::pageKeys(), keys);
    // Choosing the settings entry again keeps the page (and the tab the user chose in it);
    // leaving and coming back makes a fresh one.
    QTest::mouseClick(home().findChild<QWidget*>("SideItem_configuracoes"), Qt::LeftButton);
    QPointer<QWidget> settings = home().currentPage();
    QVERIFY(qobject_cast<DesktopSettingPage*>(settings.data()));
    QTest::mouseClick(home().findChild<QWidget*>("SideItem_configuracoes"), Qt::LeftButton);
    QCOMPARE(home().currentPage(), settings.data());
    QTest::mouseClick(home().findChild<QWidget*>("SideItem_sobre"), Qt::LeftButton);
    QVERIFY(settle());
    QVERIFY(!settings);
    QCOMPARE(home().idField(), nullptr);
    // The typed ID survives the trip to another page.
    home().selectPage("inicio");
    home().idField()->setText("42");
    home().selectPage("ajuda");
    QCOMPARE(home().findChildren<QWidget*>("HelpCard").size(), 7);
    home().selectPage("no-such-page");
    QCOMPARE(home().paginaAtual(), QString("inicio"));
    QCOMPARE(home().idField()->text(), QString("42"));
  }

  // A help link that nothing opens (no browser) says so in a toast that shows the link as plain
  // text; one that opens shows nothing.
  void helpLinkThatDoesNotOpenSaysSo() {
    open();
    bool browser = false;
    QStringList asked;
    window_->engine->messenger().setHandler(
        QString::fromLatin1(plugins::kUrlLauncherChannel), ChannelSide::Platform,
        [&](MethodCall call) -> QCoro::Task<QVariant> {
          asked << call.arguments.toMap().value(QStringLiteral("url")).toString();
          co_return browser;
        });
    home().selectPage("ajuda");
    QWidget* card = home().findChildren<QWidget*>("HelpCard").value(0);
    QVERIFY(card);
    const QString link = card->property("link").toString();
    QTest::mouseClick(card, Qt::LeftButton);
    QTRY_COMPARE(asked, QStringList{link});
    Toast* toast = nullptr;
    QTRY_VERIFY((toast = window_->window->findChild<Toast*>()) != nullptr);
    QVERIFY2(toast->text().contains(link), qPrintable(toast->text()));
    QCOMPARE(toast->textFormat(), Qt::PlainText);
    QVERIFY(toast->isError());
    delete toast;
    browser = true;
    QTest::mouseClick(card, Qt::LeftButton);
    QTRY_COMPARE(asked.size(), 2);
    QVERIFY(settle());
    QCOMPARE(window_->window->findChild<Toast*>(), nullptr);
  }

  // The fault mended: the status texts tell the real state. The server's status comes after
  // the home screen has painted: its text changes, the cards beside it keep their widths (the
  // screen does not move once more after it showed).
  void statusTextsFollowTheState() {
    open();
    core_.statusNum = 0;
    advance(0);
    QCOMPARE(shown("OnlineText"), QString("Conectando"));
    QCOMPARE(shown("ReadyText"), QString("Aguardando o servidor"));
    const auto cardWidths = [this] {
      QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      const QWidget* receive = home().findChild<QWidget*>("ReceiveCard");
      const QWidget* access = home().findChild<QWidget*>("AccessCard");
      return receive && access ? QPair<int, int>(receive->width(), access->width())
                               : QPair<int, int>(-1, -1);
    };
    const QPair<int, int> waiting = cardWidths();
    QVERIFY(waiting.first > 0);
    core_.statusNum = 1;
    advance(500);
    QCOMPARE(shown("OnlineText"), QString("Online"));
    QCOMPARE(shown("ServerText"), QString("Conectado ao servidor Tarnwick"));
    QCOMPARE(shown("ReadyText"), QString("Pronto para receber suporte"));
    QCOMPARE(cardWidths(), waiting);
    core_.statusNum = -1;
    advance(500);
    QCOMPARE(shown("OnlineText"), QString("Offline"));
    QCOMPARE(shown("ReadyText"), QString("Aguardando o servidor"));
    QCOMPARE(cardWidths(), waiting);
    // The system this runs on, not a fixed one.
    QCOMPARE(shown("SystemNote"), systemNoteLines().join('\n'));
#if !defined(Q_OS_WIN)
    QVERIFY(!shown("SystemNote").contains("Windows"));
#endif
  }

  void onlineQueryEverySixSeconds() {
    open();
    // Start-up: the recent peers are asked for; with none, no query is sent.
    QVERIFY(settle());
    QCOMPARE(core_.callsOf("main_load_recent_peers").size(), 1);
    advance(12000);
    QVERIFY(core_.callsOf("query_onlines").isEmpty());
    // Once the core has sent recent peers, every 6 s, with the IDs in their order.
    Peers& peers = window_->ctx().globalFFI()->recentPeersModel();
    peers.updatePeers(QJsonObject{{"peers", "[{\"id\":\"222\"},{\"id\":\"\"},{\"id\":\"111\"}]"}});
    advance(5999);
    QVERIFY(core_.callsOf("query_onlines").isEmpty());
    advance(1);
    QCOMPARE(core_.callsOf("query_onlines"), QStringList{"query_onlines(222, 111)"});
    advance(6000);
    QCOMPARE(core_.callsOf("query_onlines").size(), 2);
    // The answer sets the online flags.
    peers.updateOnlineState(QJsonObject{{"onlines", "111"}, {"offlines", "222"}});
    QCOMPARE(peers.peers().at(0)->online, false);
    QCOMPARE(peers.peers().at(2)->online, true);
    // Gone with the screen.
    delete page_;
    page_ = nullptr;
    advance(12000);
    QCOMPARE(core_.callsOf("query_onlines").size(), 2);
  }

  void recentPeersAtStartUp() {
    core_.recentPeers = {"555", "666"};
    open();
    QVERIFY(QTest::qWaitFor([&] {
      QStringList ids;
      for (const PeerRef& p : window_->ctx().globalFFI()->recentPeersModel().peers()) ids << p->id;
      return ids == QStringList{"555", "666"};
    }));
    advance(6000);
    QCOMPARE(core_.callsOf("query_onlines").value(0), QString("query_onlines(555, 666)"));
  }

  // A reload of the main window (a language change) builds its pages again in the same window:
  // the new home shows the window's recent peers without asking the core for them again.
  void reloadedHomeKeepsTheWindowsStartUp() {
    core_.recentPeers = {"555", "666"};
    open();
    const auto rows = [this] {
      auto* card = home().findChild<PeerListsCard*>();
      return card ? card->shownRows() : QStringList{"<no card>"};
    };
    QVERIFY(QTest::qWaitFor([&] { return rows() == QStringList{"555 (555)", "666 (666)"}; }));
    QVERIFY(settle());
    QCOMPARE(core_.callsOf("main_load_recent_peers").size(), 1);
    delete page_;
    page_ = new DesktopTabPage(window_->ctx());
    window_->window->layout()->addWidget(page_);
    QVERIFY(settle());
    QCOMPARE(rows(), (QStringList{"555 (555)", "666 (666)"}));
    QCOMPARE(core_.callsOf("main_load_recent_peers").size(), 1);
    // The online query still runs every 6 s.
    core_.calls.clear();
    advance(6000);
    QCOMPARE(core_.callsOf("query_onlines"), QStringList{"query_onlines(555, 666)"});
  }

  // The computers card builds its rows again for a change of the list it shows only.
  void peerCardRebuildsForTheListItShows() {
    core_.recentPeers = {"555"};
    open();
    auto* card = home().findChild<PeerListsCard*>();
    QVERIFY(card != nullptr);
    QVERIFY(QTest::qWaitFor([&] { return card->shownRows() == QStringList{"555 (555)"}; }));
    QVERIFY(settle());
    QPointer<QWidget> row = card->findChild<QWidget*>("PeerRow");
    QVERIFY(row);
    FFI& global = *window_->ctx().globalFFI();
    global.favoritePeersModel().updatePeers(QJsonObject{{"peers", "[{\"id\":\"777\"}]"}});
    global.lanPeersModel().updatePeers(QJsonObject{{"peers", "[{\"id\":\"999\"}]"}});
    QVERIFY(settle());
    QVERIFY(row);
    QCOMPARE(card->shownRows(), QStringList{"555 (555)"});
    global.recentPeersModel().updatePeers(QJsonObject{{"peers", "[{\"id\":\"888\"}]"}});
    QVERIFY(settle());
    QVERIFY(!row);
    QCOMPARE(card->shownRows(), QStringList{"888 (888)"});
    // The other lists are shown as they are now.
    card->selectTab(1);
    QCOMPARE(card->shownRows(), QStringList{"777 (777)"});
    card->selectTab(2);
    QCOMPARE(card->shownRows(), QStringList{"999 (999)"});
  }

  // The branding file.
  void branding_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("webUrl");
    QTest::addColumn<QString>("emailSupport");
    QTest::addColumn<int>("problems");
    const Branding defaults;
    QTest::newRow("empty object") << QByteArray("{}") << defaults.webUrl << defaults.emailSupport
                                  << 0;
    QTest::newRow("not JSON") << QByteArray("{\"webUrl\":") << defaults.webUrl
                              << defaults.emailSupport << 1;
    QTest::newRow("a list") << QByteArray("[]") << defaults.webUrl << defaults.emailSupport << 1;
    QTest::newRow("taken") << QByteArray(
                                  "{\"webUrl\":\"https://x.example/a\",\"emailSupport\":"
                                  "\"help@x.example\"}")
                           << "https://x.example/a"
                           << "help@x.example" << 0;
    QTest::newRow("a file link") << QByteArray("{\"webUrl\":\"file:///etc/passwd\"}")
                                 << defaults.webUrl << defaults.emailSupport << 1;
    QTest::newRow("a script link") << QByteArray("{\"webUrl\":\"javascript:alert(1)\"}")
                                   << defaults.webUrl << defaults.emailSupport << 1;
    QTest::newRow("a mail address with a query")
        << QByteArray("{\"emailSupport\":\"a@b.example?cc=c@d.example\"}") << defaults.webUrl
        << defaults.emailSupport << 1;
    for (const char* address : {"a@b@c.example", "@b.example", "a@", "a b@c.example",
                                "a@b.example\\tc", "a:b@c.example", "a@b/c", "a#b@c.example"})
      QTest::addRow("not a mail address: %s", address)
          << QByteArray("{\"emailSupport\":\"") + address + "\"}" << defaults.webUrl
          << defaults.emailSupport << 1;
    QTest::newRow("a mail address with dots and a plus")
        << QByteArray("{\"emailSupport\":\"a.b+c@d-e.example\"}") << defaults.webUrl
        << "a.b+c@d-e.example" << 0;
    QTest::newRow("a number") << QByteArray("{\"webUrl\":5}") << defaults.webUrl
                              << defaults.emailSupport << 1;
  }
  void branding() {
    QFETCH(QByteArray, file);
    QFETCH(QString, webUrl);
    QFETCH(QString, emailSupport);
    QFETCH(int, problems);
    QStringList found;
    const Branding b = parseBranding(file, &found);
    QCOMPARE(b.webUrl, webUrl);
    QCOMPARE(b.emailSupport, emailSupport);
    QCOMPARE(found.size(), problems);
    QCOMPARE(mailLink(b.emailSupport), "mailto:" + emailSupport);
    QCOMPARE(closingLineFor(Branding(), 2031),
             QString("© 2031 Tarnwick. Todos os direitos reservados."));
  }
};

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
