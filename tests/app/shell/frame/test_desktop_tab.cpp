// The tabbed window frame: the tab controller's selection rules and callbacks, the peer tab
// label, the strip (items, hidden tabs and their drop-down, the double click on the bar), the
// window buttons, the close sequences against a recording window host, and the confirmation
// before closing several tabs.
#include <QApplication>
#include <QCheckBox>
#include <QEnterEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

#include "context/desktop_multi_window.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/multi_window_manager.h"
#include "context/state_global.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/frame/action_icon.h"
#include "shell/frame/global_key.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/frame/window_action_panel.h"
#include "shell/theme/my_theme.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The peers' stored records and the double-click time, beside the window fixtures' core.
struct TabCore : WindowFakeCore {
  QHash<QString, QString> peers;
  int doubleClickMs = 500;
};

class TabBridge : public WindowFakeBridge {
 public:
  TabBridge(TabCore& core, Engine& engine) : WindowFakeBridge(core, engine), t_(core) {}
  QString mainGetPeerSync(const QString& id) override { return t_.peers.value(id); }
  int getDoubleClickTime() override { return t_.doubleClickMs; }

 private:
  TabCore& t_;
};

std::unique_ptr<ShellWindow> makeTabWindow(TabCore& core, ShellWindowOptions options) {
  options.init = false;
  auto w = makeWindow(core, options);
  TabCore* fake = &core;
  w->ffi().setBridgeFactory(
      [fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<TabBridge>(*fake, engine);
      });
  waitTask(w->ffi().init(options.appType));
  return w;
}

// A controller with tabs of the given keys (one letter each), nothing selected yet, and a log
// of its callbacks in order.
struct Tabs {
  DesktopTabController controller{DesktopTabType::remoteScreen};
  QStringList log;
  explicit Tabs(const QString& keys) {
    for (QChar k : keys) controller.add(TabInfo{.key = QString(k), .label = QString(k)});
    controller.onSelected = [this](const QString& key) { log << "selected " + key; };
    controller.onRemoved = [this](int index, const QString& key) {
      log << QStringLiteral("removed %1 %2").arg(index).arg(key);
    };
  }
  QString keys() const {
    QString out;
    for (const TabInfo& t : controller.tabs()) out += t.key;
    return out;
  }
};

// The main-window control's native side: records the messages and keeps the maximized flag.
struct MainWindowHost {
  QStringList methods;
  bool maximized = false;
  explicit MainWindowHost(Engine& engine) {
    engine.messenger().setHandler(
        QString::fromLatin1(plugins::kWindowManagerChannel), ChannelSide::Platform,
        [this](MethodCall call) -> QCoro::Task<QVariant> {
          methods << call.method;
          QVariant answer;
          if (call.method == QLatin1String("maximize")) maximized = true;
          if (call.method == QLatin1String("unmaximize")) maximized = false;
          if (call.method == QLatin1String("isMaximized")) answer = maximized;
          if (call.method == QLatin1String("getBounds"))
            answer = QVariantMap{{"x", 10.0}, {"y", 20.0}, {"width", 800.0}, {"height", 600.0}};
          co_return answer;
        });
  }
};

void sendMainWindowEvent(Engine& engine, const QString& name) {
  waitTask(engine.messenger().send(
      QString::fromLatin1(plugins::kWindowManagerChannel), ChannelSide::Platform,
      MethodCall{QStringLiteral("onEvent"), QVariantMap{{QStringLiteral("eventName"), name}}}));
}

TabInfo sessionTab(const QString& key, QPointer<DesktopTabController> controller = nullptr) {
  TabInfo t{.key = key,
            .label = key,
            .selectedIcon = TabbarGlyph::desktop,
            .unselectedIcon = TabbarGlyph::desktopOutlined,
            .closable = true,
            .page = new QLabel(key)};
  if (controller)
    t.onClose = [controller, key] {
      if (controller) controller->closeBy(key);
    };
  return t;
}

}  // namespace

class TestDesktopTab : public QObject {
  Q_OBJECT

  TabCore core_;

  // A sub-window of kind remote with id 3 and its recording host.
  struct SubWindow {
    std::unique_ptr<ShellWindow> window;
    std::unique_ptr<RecordingHost> host;
    DesktopTabController* controller = nullptr;
    DesktopTab* tab = nullptr;
    WindowContext& ctx() const { return window->ctx(); }
  };
  SubWindow makeSubWindow(DesktopTab::Options options = {},
                          DesktopTabType type = DesktopTabType::remoteScreen) {
    SubWindow s;
    ShellWindowOptions o;
    o.desktopType = DesktopType::remote;
    o.bootWindowId = 3;
    o.appType = QStringLiteral("remote");
    s.window = makeTabWindow(core_, o);
    s.ctx().setBootWindowType(WindowType::RemoteDesktop);
    s.host = std::make_unique<RecordingHost>(*s.window->engine, 3);
    s.host->windows[3].visible = true;
    // Only a window with a handler of calls hears its window events.
    DesktopMultiWindow::setMethodHandler(
        s.ctx(), [](MethodCall, int) -> QCoro::Task<QVariant> { co_return QVariant(); });
    s.controller = new DesktopTabController(type, s.window->window.get());
    s.tab = new DesktopTab(s.ctx(), *s.controller, std::move(options), s.window->window.get());
    s.window->window->resize(900, 500);
    s.tab->resize(900, 500);
    s.window->window->show();
    return s;
  }

 private slots:
  void init() { core_ = TabCore(); }

  // The removal examples: which tab is selected after removing one, and the callbacks' order.
  void removeSelectsTheNextTab_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("left");
    QTest::addColumn<int>("nowSelected");
    QTest::addColumn<QStringList>("log");
    const auto row = [](const char* name, const char* keys, int sel, int removed, const char* left,
                        int now, QStringList log) {
      QTest::newRow(name) << keys << sel << removed << left << now << log;
    };
    row("B selected, remove D (last)", "ABCD", 1, 3, "ABC", 0, {"selected A", "removed 3 D"});
    row("B selected, remove C", "ABCD", 1, 2, "ABD", 0, {"selected A", "removed 2 C"});
    row("B selected, remove B", "ABCD", 1, 1, "ACD", 0, {"selected A", "removed 1 B"});
    row("B selected, remove A", "ABCD", 1, 0, "BCD", 0, {"selected B", "removed 0 A"});
    row("D selected, remove D", "ABCD", 3, 3, "ABC", 2, {"selected C", "removed 3 D"});
    row("D selected, remove A", "ABCD", 3, 0, "BCD", 2, {"selected D", "removed 0 A"});
    row("C selected, remove C", "ABC", 2, 2, "AB", 1, {"selected B", "removed 2 C"});
    row("A selected, remove B", "ABC", 0, 1, "AC", 0, {"selected A", "removed 1 B"});
    row("A selected, remove C", "ABC", 0, 2, "AB", 0, {"selected A", "removed 2 C"});
    row("only tab", "A", 0, 0, "", 0, {"removed 0 A"});
    row("index -1", "ABC", 1, -1, "ABC", 1, {});
    row("index past the end", "ABC", 1, 3, "ABC", 1, {});
  }
  void removeSelectsTheNextTab() {
    QFETCH(QString, keys);
    QFETCH(int, selected);
    QFETCH(int, removed);
    QFETCH(QString, left);
    QFETCH(int, nowSelected);
    QFETCH(QStringList, log);
    Tabs tabs(keys);
    tabs.controller.jumpTo(selected, /*callOnSelected=*/false);
    tabs.controller.remove(removed);
    QCOMPARE(tabs.keys(), left);
    QCOMPARE(tabs.controller.selected(), nowSelected);
    QCOMPARE(tabs.log, log);
    QCOMPARE(tabs.controller.scrollItemCount(), left.size());
  }

  void controllerOperations() {
    Tabs tabs("AB");
    QCOMPARE(tabs.controller.selected(), 1);
    // Adding an existing key keeps the old record and selects it, without the callback.
    QPointer<QLabel> dropped = new QLabel;
    tabs.controller.add(TabInfo{.key = "A", .label = "new", .page = dropped.data()});
    QCOMPARE(tabs.keys(), QStringLiteral("AB"));
    QCOMPARE(tabs.controller.tabs()[0].label, QStringLiteral("A"));
    QCOMPARE(tabs.controller.selected(), 0);
    QVERIFY(tabs.log.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dropped.isNull());
    // jumpTo: a negative index changes nothing; the length is stored without a callback.
    QCOMPARE(tabs.controller.jumpTo(-1), false);
    QCOMPARE(tabs.controller.selected(), 0);
    QCOMPARE(tabs.controller.jumpTo(2), true);
    QCOMPARE(tabs.controller.selected(), 2);
    QCOMPARE(tabs.controller.selectedKey(), std::nullopt);
    QVERIFY(tabs.log.isEmpty());
    QCOMPARE(tabs.controller.jumpToByKey("B"), true);
    QCOMPARE(tabs.controller.jumpToByKey("Z"), false);
    QCOMPARE(tabs.log, QStringList{"selected B"});
    // closeBy: an unknown key changes nothing; without a key the selected tab goes.
    tabs.log.clear();
    tabs.controller.closeBy(QStringLiteral("Z"));
    QCOMPARE(tabs.keys(), QStringLiteral("AB"));
    tabs.controller.closeBy();
    QCOMPARE(tabs.keys(), QStringLiteral("A"));
    QCOMPARE(tabs.log, (QStringList{"selected A", "removed 1 B"}));
    // clear: no callback, the selection stays; an add afterwards selects the new tab.
    tabs.log.clear();
    tabs.controller.jumpTo(0, false);
    tabs.controller.add(TabInfo{.key = "C", .label = "C"});
    tabs.controller.clear();
    QCOMPARE(tabs.controller.length(), 0);
    QCOMPARE(tabs.controller.selected(), 1);
    QVERIFY(tabs.log.isEmpty());
    tabs.controller.closeBy();
    QVERIFY(tabs.log.isEmpty());
    tabs.controller.add(TabInfo{.key = "D", .label = "D"});
    QCOMPARE(tabs.controller.selected(), 0);
    // The page move follows 100 ms after each selection, in order.
    QTest::qWait(DesktopTabController::kPageMoveDelayMs + 50);
    QSignalSpy moves(&tabs.controller, &DesktopTabController::pageMove);
    tabs.controller.add(TabInfo{.key = "E", .label = "E"});
    tabs.controller.jumpTo(0, false);
    QVERIFY(moves.isEmpty());
    // A busy machine can hold an earlier selection's move back past the wait above; it comes
    // first, so the last two moves are the ones of these two selections.
    const auto lastTwo = [&] {
      const qsizetype n = moves.size();
      return n < 2 ? QList<int>{}
                   : QList<int>{moves[n - 2].value(0).toInt(), moves[n - 1].value(0).toInt()};
    };
    QVERIFY(waitUntil([&] { return lastTwo() == QList<int>{1, 0}; }));
    QCOMPARE(moves.last().value(1).toInt(), 2);
    // Incoming-only and outgoing-only builds hear every selection, adds included.
    Tabs single("A");
    single.controller.setSingleDirectionBuild(true);
    single.controller.add(TabInfo{.key = "B", .label = "B"});
    QCOMPARE(single.log, QStringList{"selected B"});
  }

  // A jump to a key and a display selects the tab only when its page says that its session
  // (of the camera or not) shows the display; a page without a session never matches.
  void jumpToByKeyAndDisplayAsksThePage() {
    struct SessionLabel : QLabel, TabSessionPage {
      FFI* tabSession(bool) const override { return nullptr; }
      bool tabSessionShowsDisplay(int display, bool isCamera) const override {
        return display == 1 && !isCamera;
      }
    };
    Tabs tabs("A");
    tabs.controller.add(TabInfo{.key = "S", .label = "S", .page = new SessionLabel});
    tabs.controller.add(TabInfo{.key = "P", .label = "P", .page = new QLabel});
    tabs.controller.jumpTo(0, false);
    tabs.log.clear();
    QVERIFY(!tabs.controller.jumpToByKeyAndDisplay("S", 2));
    QVERIFY(!tabs.controller.jumpToByKeyAndDisplay("S", 1, /*isCamera=*/true));
    QVERIFY(!tabs.controller.jumpToByKeyAndDisplay("P", 1));
    QVERIFY(!tabs.controller.jumpToByKeyAndDisplay("Z", 1));
    QCOMPARE(tabs.controller.selected(), 0);
    QVERIFY(tabs.log.isEmpty());
    QVERIFY(tabs.controller.jumpToByKeyAndDisplay("S", 1));
    QCOMPARE(tabs.controller.selectedKey(), std::optional<QString>("S"));
    QCOMPARE(tabs.log, QStringList{"selected S"});
    tabs.controller.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  void tabLabel_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("label");
    QTest::newRow("id, host name") << ""
                                   << R"({"info":{"hostname":"desk"}})"
                                   << "123@desk";
    QTest::newRow("alias, host name") << "Office"
                                      << R"({"info":{"hostname":"desk"}})"
                                      << "Office@desk";
    QTest::newRow("alias holds host name") << "My DESK pc"
                                           << R"({"info":{"hostname":"Desk"}})"
                                           << "My DESK pc";
    QTest::newRow("empty host name") << ""
                                     << R"({"info":{"hostname":""}})"
                                     << "123";
    QTest::newRow("no info") << "Office"
                             << R"({})"
                             << "Office";
    QTest::newRow("host name not text") << ""
                                        << R"({"info":{"hostname":7}})"
                                        << "123";
    QTest::newRow("not JSON") << "Office"
                              << "{oops"
                              << "Office";
    QTest::newRow("no record") << ""
                               << ""
                               << "123";
  }
  void tabLabel() {
    QFETCH(QString, alias);
    QFETCH(QString, record);
    QFETCH(QString, label);
    QCOMPARE(desktopTabLabel(QStringLiteral("123"), alias, record), label);
  }

  void labelGetterReadsAliasAndRecord() {
    core_.peerOptions.insert(QStringLiteral("123/alias"), QStringLiteral("Office"));
    core_.peers.insert(QStringLiteral("123"), QStringLiteral(R"({"info":{"hostname":"desk"}})"));
    auto w = makeTabWindow(core_, {});
    QCOMPARE(DesktopTab::tablabelGetter(w->ctx())(QStringLiteral("123")),
             QStringLiteral("Office@desk"));
    LogCapture log;
    core_.peers.insert(QStringLiteral("123"), QStringLiteral("not json"));
    QCOMPARE(DesktopTab::tablabelGetter(w->ctx(), QStringLiteral("123")), QStringLiteral("Office"));
    QVERIFY(log.has(QStringLiteral("Failed to get hostname:")));
  }

  // The main strip shows no tab while it has only Home; labels are translated, without tooltip.
  void mainStripItems() {
    auto w = makeTabWindow(core_, {});
    MainWindowHost host(*w->engine);
    auto* controller = new DesktopTabController(DesktopTabType::main, w->window.get());
    auto* tab = new DesktopTab(w->ctx(), *controller, {}, w->window.get());
    controller->add(TabInfo{.key = "Home", .label = "Home", .page = new QLabel});
    QVERIFY(tab->tabItems().isEmpty());
    QVERIFY(isInHomePage(w->ctx()));
    QPointer<QLabel> settingsPage = new QLabel;
    controller->add(TabInfo{
        .key = "Settings", .label = "Settings", .closable = true, .page = settingsPage.data()});
    QCOMPARE(tab->tabItems().size(), 2);
    QVERIFY(!isInHomePage(w->ctx()));
    QWidget* settings = tab->tabItems()[1];
    QVERIFY(settings->toolTip().isEmpty());
    QVERIFY(core_.callsOf("translate").join(' ').contains("Settings"));
    // A closable tab keeps its width when its close glyph shows on hover.
    const int width = settings->width();
    w->window->resize(800, 400);
    tab->resize(800, 400);
    w->window->show();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), settings->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(settings, &enter);
    QVERIFY(waitUntil([&] { return settings->property("closeShown").toBool(); }));
    QCOMPARE(settings->width(), width);
    // Closing it (the glyph sits at the tab's right end) selects Home again.
    QTest::mouseClick(settings, Qt::LeftButton, {}, QPoint(settings->width() - 14, 13));
    QVERIFY(waitUntil([&] { return controller->length() == 1; }));
    QVERIFY(isInHomePage(w->ctx()));
    // The closed tab's page goes with it (a session page closes its session then).
    QVERIFY(waitUntil([&] { return settingsPage.isNull(); }));
  }

  // Each role's strip follows its row: the home row (taller) of the main and install windows,
  // the main window's dark bar and translated labels, which tabs the strip shows, and whether
  // the window counts as its process's own window rather than a sub-window.
  void everyRolesStrip_data() {
    QTest::addColumn<int>("tabType");
    QTest::addColumn<int>("desktopType");  // -1: none
    QTest::addColumn<int>("barHeight");
    QTest::addColumn<bool>("darkBar");
    QTest::addColumn<bool>("translates");
    QTest::addColumn<int>("itemsOfOne");
    QTest::addColumn<int>("itemsOfTwo");
    QTest::addColumn<bool>("processWindow");
    const auto row = [](const char* name, DesktopTabType tab, std::optional<DesktopType> role,
                        int height, bool dark, bool translates, int one, int two, bool process) {
      QTest::newRow(name) << int(tab) << (role ? int(*role) : -1) << height << dark << translates
                          << one << two << process;
    };
    row("main", DesktopTabType::main, DesktopType::main, 27, true, true, 0, 2, true);
    row("cm", DesktopTabType::cm, DesktopType::cm, 28, false, false, 1, 2, true);
    row("install", DesktopTabType::install, std::nullopt, 27, false, false, 0, 0, true);
    row("remote", DesktopTabType::remoteScreen, DesktopType::remote, 28, false, false, 1, 2, false);
    row("terminal", DesktopTabType::terminal, DesktopType::terminal, 28, false, false, 1, 2, false);
  }
  void everyRolesStrip() {
    QFETCH(int, tabType);
    QFETCH(int, desktopType);
    QFETCH(int, barHeight);
    QFETCH(bool, darkBar);
    QFETCH(bool, translates);
    QFETCH(int, itemsOfOne);
    QFETCH(int, itemsOfTwo);
    QFETCH(bool, processWindow);
    ShellWindowOptions options;
    options.desktopType = desktopType < 0 ? std::nullopt : std::optional(DesktopType(desktopType));
    if (!processWindow) options.bootWindowId = 3;
    auto w = makeTabWindow(core_, options);
    std::unique_ptr<MainWindowHost> mainHost;
    std::unique_ptr<RecordingHost> subHost;
    if (processWindow) {
      mainHost = std::make_unique<MainWindowHost>(*w->engine);
    } else {
      subHost = std::make_unique<RecordingHost>(*w->engine, 3);
      subHost->windows[3].visible = true;
    }
    auto* controller = new DesktopTabController(DesktopTabType(tabType), w->window.get());
    auto* tab = new DesktopTab(w->ctx(), *controller, {}, w->window.get());
    QCOMPARE(tab->isMainWindow(), processWindow);
    QCOMPARE(tab->bar()->maximumHeight(), barHeight);
    QCOMPARE(tab->bar()->property(kDarkSurfaceProperty).toBool(), darkBar);
    controller->add(TabInfo{.key = "k1", .label = "Label-one", .page = new QLabel});
    QCOMPARE(tab->tabItems().size(), itemsOfOne);
    controller->add(TabInfo{.key = "k2", .label = "Label-two", .page = new QLabel});
    QCOMPARE(tab->tabItems().size(), itemsOfTwo);
    QCOMPARE(core_.callsOf("translate").join(' ').contains("Label-two"), translates);
  }

  // The main window's title bar sits over the edition's dark home: it is dark in the light
  // theme too, with its window buttons in the dark theme's colours; a sub-window's bar is not.
  void mainTitleBarIsDark() {
    auto w = makeTabWindow(core_, {});
    MainWindowHost host(*w->engine);
    QVERIFY(!w->ctx().theme().current().dark);
    auto* controller = new DesktopTabController(DesktopTabType::main, w->window.get());
    auto* tab = new DesktopTab(w->ctx(), *controller, {}, w->window.get());
    controller->add(TabInfo{.key = "Home", .label = "Home", .page = new QLabel});
    tab->resize(800, 400);
    w->window->resize(800, 400);
    w->window->show();
    QWidget* bar = tab->findChild<QWidget*>(QStringLiteral("DesktopTabBar"));
    QVERIFY(bar);
    const QImage shot = bar->grab().toImage();
    QCOMPARE(shot.pixelColor(shot.width() / 3, shot.height() / 2),
             MyTheme::darkTheme().scaffoldBackground);
    QCOMPARE(&MyTheme::tabbar(tab->actionPanel()), &MyTheme::darkTheme().tabbar);
    SubWindow s = makeSubWindow({});
    s.controller->add(sessionTab("111"));
    QVERIFY(&MyTheme::currentTheme(s.tab->actionPanel()) != &MyTheme::darkTheme());
  }

  // Forty tabs: the ones out of view are listed with their position, and leave the list once
  // selected (scrolled into view) or closed.
  void hiddenTabsDropDown() {
    SubWindow s = makeSubWindow();
    const auto key = [](int i) { return QStringLiteral("peer%1").arg(i, 2, 10, QLatin1Char('0')); };
    for (int i = 1; i <= 40; ++i) s.controller->add(sessionTab(key(i), s.controller));
    WindowActionPanel* panel = s.tab->actionPanel();
    const Observable<QStringList>& hidden = s.tab->invisibleTabKeys();
    // The last tab added is selected and scrolled into view; the first ones are out of it.
    const bool shown = waitUntil([&] {
      return panel->dropDownShown() && !hidden.value().contains(key(40)) &&
             hidden.value().contains(key(1));
    });
    if (!shown)
      qWarning() << hidden.value() << s.tab->strip()->geometry()
                 << s.tab->strip()->horizontalScrollBar()->value()
                 << s.tab->strip()->horizontalScrollBar()->maximum()
                 << s.tab->tabItems().last()->geometry();
    QVERIFY(shown);
    QCOMPARE(panel->dropDownEntries().first(), QStringLiteral("1. peer01"));
    QVERIFY(panel->findChild<ActionIcon*>(QStringLiteral("hidden-tabs"))->isVisible());
    s.controller->jumpTo(0);
    QVERIFY(waitUntil(
        [&] { return !hidden.value().contains(key(1)) && hidden.value().contains(key(40)); }));
    QVERIFY(panel->dropDownEntries().contains(QStringLiteral("40. peer40")));
    s.controller->closeBy(key(40));
    QVERIFY(waitUntil([&] { return !hidden.value().contains(key(40)); }));
    // The page view follows the selection.
    QVERIFY(waitUntil(
        [&] { return s.tab->pageView()->currentWidget() == s.controller->page(key(1)); }));
  }

  void windowButtonsAndDoubleClick() {
    bool asked = false;
    std::optional<bool> answer = false;
    SubWindow s = makeSubWindow({.onWindowCloseButton = [&]() -> QCoro::Task<std::optional<bool>> {
      asked = true;
      co_return answer;
    }});
    s.controller->add(sessionTab("111"));
    WindowActionPanel* panel = s.tab->actionPanel();
    auto* maximize = panel->maximizeButton();
    QVERIFY(maximize);
    QCOMPARE(maximize->options().message, std::optional<QString>("Maximize"));
    QTest::mouseClick(maximize, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return s.ctx().stateGlobal().isMaximized().value(); }));
    QVERIFY(s.host->windows[3].maximized);
    maximize = panel->maximizeButton();
    QCOMPARE(maximize->options().message, std::optional<QString>("Restore"));
    QCOMPARE(maximize->options().icon, TabbarGlyph::restore);

    // Two taps on the bar within the double-click time restore; after a pause, one tap does not.
    QWidget* bar = s.tab->bar();
    const QPoint empty(bar->width() / 2, 10);
    QTest::mouseClick(bar, Qt::LeftButton, {}, empty);
    QTest::mouseClick(bar, Qt::LeftButton, {}, empty, 50);
    QVERIFY(waitUntil([&] { return !s.ctx().stateGlobal().isMaximized().value(); }));
    QVERIFY(!s.host->windows[3].maximized);
    QTest::qWait(600);
    QTest::mouseClick(bar, Qt::LeftButton, {}, empty);
    QTest::qWait(50);
    QVERIFY(!s.host->windows[3].maximized);

    // Close: a false answer keeps the window; true closes it at the host.
    QTest::mouseClick(panel->findChild<ActionIcon*>(QStringLiteral("close")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return asked; }));
    QTest::qWait(20);
    QVERIFY(!s.host->windowMethods().contains("close"));
    answer = std::nullopt;
    QTest::mouseClick(panel->findChild<ActionIcon*>(QStringLiteral("close")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return s.host->windowMethods().contains("close"); }));
    // Minimize goes to the host for this window.
    QTest::mouseClick(panel->findChild<ActionIcon*>(QStringLiteral("minimize")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return s.host->windows[3].minimized; }));
  }

  // In an incoming-only build the maximize button and the bar's double click do nothing while
  // Home is selected, and work on another tab.
  void incomingOnlyHomeKeepsTheWindow() {
    core_.incomingOnly = true;
    auto w = makeTabWindow(core_, {});
    MainWindowHost host(*w->engine);
    auto* controller = new DesktopTabController(DesktopTabType::main, w->window.get());
    auto* tab = new DesktopTab(w->ctx(), *controller, {}, w->window.get());
    controller->add(TabInfo{.key = "Home", .label = "Home", .page = new QLabel});
    controller->add(TabInfo{.key = "Settings", .label = "Settings", .page = new QLabel});
    w->window->resize(800, 400);
    tab->resize(800, 400);
    w->window->show();
    const auto maximizeButton = [&] { return tab->actionPanel()->maximizeButton(); };
    QWidget* bar = tab->bar();
    const QPoint empty(bar->width() - 150, 10);
    controller->jumpTo(0);
    QVERIFY(!maximizeButton()->options().onTap);
    QTest::mouseClick(bar, Qt::LeftButton, {}, empty);
    QTest::mouseClick(bar, Qt::LeftButton, {}, empty, 50);
    QTest::qWait(30);
    QVERIFY(!host.methods.contains("maximize"));
    controller->jumpTo(1);
    QVERIFY(maximizeButton()->options().onTap);
    QTest::mouseClick(maximizeButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return host.methods.contains("maximize"); }));
    QVERIFY(waitUntil([&] { return w->ctx().stateGlobal().isMaximized().value(); }));
  }

  // Full screen takes the bar away; the wheel scrolls only a strip wider than its room, once
  // per burst.
  void fullScreenAndWheel() {
    SubWindow s = makeSubWindow();
    s.controller->add(sessionTab("111"));
    QVERIFY(s.tab->barShown());
    s.ctx().stateGlobal().setFullscreen(true, /*procWnd=*/false);
    QVERIFY(!s.tab->barShown());
    QVERIFY(!s.tab->bar()->isVisible());
    s.ctx().stateGlobal().setFullscreen(false, /*procWnd=*/false);
    QVERIFY(s.tab->bar()->isVisible());

    QScrollBar* scroll = s.tab->strip()->horizontalScrollBar();
    QWidget* viewport = s.tab->strip()->viewport();
    const auto wheelDown = [&] {
      QWheelEvent wheel(QPointF(5, 5), viewport->mapToGlobal(QPointF(5, 5)), QPoint(),
                        QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &wheel);
    };
    wheelDown();
    QTest::qWait(300);
    QCOMPARE(scroll->value(), 0);
    for (int i = 0; i < 40; ++i) s.controller->add(sessionTab(QString::number(1000 + i)));
    QSignalSpy moves(s.controller, &DesktopTabController::pageMove);
    s.controller->jumpTo(0);
    // Every selection's page move has run, the last one back to the first tab, and its
    // scrolling has ended there.
    QVERIFY(waitUntil([&] { return moves.size() == 41; }));
    QCOMPARE(moves.last().value(0).toInt(), 0);
    QVERIFY(waitUntil([&] { return scroll->maximum() > 0 && scroll->value() == 0; }));
    for (int i = 0; i < 5; ++i) wheelDown();
    // One animation, driven by the last event: 2.5 times its delta (an animation per event
    // would have gone on from where the one before had come).
    const bool scrolled = waitUntil([&] { return scroll->value() == 250; });
    if (!scrolled) qWarning() << "scroll" << scroll->value() << scroll->maximum();
    QVERIFY(scrolled);
    QTest::qWait(100);
    QCOMPARE(scroll->value(), 250);
  }

  // The main window's close: the frame is saved at once, 0 leaves the active set, the window
  // hides; the process and its state stay.
  void mainWindowCloseHides() {
    auto w = makeTabWindow(core_, {});
    MainWindowHost host(*w->engine);
    auto* controller = new DesktopTabController(DesktopTabType::main, w->window.get());
    new DesktopTab(w->ctx(), *controller, {}, w->window.get());
    controller->add(TabInfo{.key = "Home", .label = "Home", .page = new QLabel});
    PendrellMultiWindowManager& manager = w->ctx().pendrellWinManager();
    waitTask(manager.registerActiveWindow(0));
    sendMainWindowEvent(*w->engine, QStringLiteral("close"));
    QVERIFY(waitUntil([&] { return host.methods.contains("hide"); }));
    QVERIFY(!manager.activeWindowIds().contains(0));
    QCOMPARE(controller->length(), 1);
    QVERIFY(!host.methods.contains("close"));
  }

  // A sub-window closed from outside with tabs: shown, focused and asked; false keeps it with
  // its tabs; true clears them, hides it and tells the main window "hide" with its id.
  void subWindowCloseSequence() {
    std::optional<bool> answer = false;
    int asked = 0;
    SubWindow s = makeSubWindow({.onWindowCloseButton = [&]() -> QCoro::Task<std::optional<bool>> {
      ++asked;
      co_return answer;
    }});
    s.controller->add(sessionTab("111"));
    s.controller->add(sessionTab("222"));
    LogCapture log;
    sendWindowEvent(*s.window->engine, QStringLiteral("close"));
    QVERIFY(waitUntil([&] { return asked == 1; }));
    QTest::qWait(20);
    QCOMPARE(s.controller->length(), 2);
    QVERIFY(!s.host->windowMethods().contains("hide"));
    QVERIFY(log.has(QStringLiteral("close not empty multiwindow from taskbar")));
    QStringList methods = s.host->windowMethods();
    QVERIFY(methods.indexOf("show") < methods.indexOf("focus"));

    s.host->clear();
    answer = true;
    sendWindowEvent(*s.window->engine, QStringLiteral("close"));
    QVERIFY(waitUntil([&] { return !s.host->interWindowOf("hide").isEmpty(); }));
    QCOMPARE(s.controller->length(), 0);
    QCOMPARE(s.host->interWindowOf("hide"), QStringList{"0 hide {id: 3}"});
    methods = s.host->windowMethods();
    QVERIFY(methods.indexOf("focus") < methods.indexOf("hide"));

    // Without tabs (the close button's question has emptied it) it hides without asking.
    s.host->clear();
    sendWindowEvent(*s.window->engine, QStringLiteral("close"));
    QVERIFY(waitUntil([&] { return !s.host->interWindowOf("hide").isEmpty(); }));
    QCOMPARE(asked, 2);
    QVERIFY(!s.host->windowMethods().contains("show"));
  }

  void closeConfirmDialogStoresItsOption_data() {
    QTest::addColumn<bool>("untick");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("unticked, OK") << true << true << true
                                  << QStringList{
                                         "main_set_local_option(enable-confirm-closing-"
                                         "tabs, N)"};
    QTest::newRow("ticked, OK") << false << true << true
                                << QStringList{
                                       "main_set_local_option(enable-confirm-closing-tabs, )"};
    QTest::newRow("Cancel") << true << false << false << QStringList{};
  }
  void closeConfirmDialogStoresItsOption() {
    QFETCH(bool, untick);
    QFETCH(bool, ok);
    QFETCH(bool, answer);
    QFETCH(QStringList, stored);
    auto w = makeTabWindow(core_, {});
    w->ctx().initGlobalFFI();
    w->window->resize(800, 600);
    w->ctx().globalKey().setCurrentWidget(w->window.get());
    w->window->show();
    std::optional<bool> result;
    spawn(
        [](Tied<WindowContext> ctx, std::optional<bool>* out) -> TiedTask<void> {
          *out = co_await closeConfirmDialog(ctx);
        }(w->context.data(), &result),
        QStringLiteral("test"));
    CustomAlertDialog* dialog = nullptr;
    QVERIFY(waitUntil([&] {
      dialog = w->window->findChild<CustomAlertDialog*>();
      return dialog && dialog->isVisible();
    }));
    if (untick) {
      auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("confirm-closing-tabs"));
      QVERIFY(box && box->isChecked());
      box->setChecked(false);
      QVERIFY(waitUntil([&] {
        for (auto* d : w->window->findChildren<CustomAlertDialog*>()) {
          auto* b = d->findChild<QCheckBox*>(QStringLiteral("confirm-closing-tabs"));
          if (d->isVisible() && b && !b->isChecked()) return dialog = d, true;
        }
        return false;
      }));
    }
    QTest::keyClick(dialog, ok ? Qt::Key_Return : Qt::Key_Escape);
    QVERIFY(waitUntil([&] { return result.has_value(); }));
    QCOMPARE(*result, answer);
    QVERIFY(waitUntil([&] { return core_.callsOf("main_set_local_option") == stored; }));
    // The store is not awaited by the dialog: let it end before the window goes.
    QTest::qWait(20);
  }

  // The close question of the tabbed windows: asks only with two tabs or more and the option
  // on; clears the tabs when the close may go on.
  void confirmCloseTabsAsksOnlyWhenItMust() {
    auto w = makeTabWindow(core_, {});
    DesktopTabController controller(DesktopTabType::remoteScreen);
    controller.add(TabInfo{.key = "A", .label = "A"});
    QCOMPARE(waitTask(QCoro::Task<std::optional<bool>>(
                 confirmCloseTabs(w->context.data(), QPointer(&controller)))),
             std::optional<bool>(true));
    QCOMPARE(controller.length(), 0);
    core_.localOptions.insert(QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("N"));
    controller.add(TabInfo{.key = "A", .label = "A"});
    controller.add(TabInfo{.key = "B", .label = "B"});
    QCOMPARE(waitTask(QCoro::Task<std::optional<bool>>(
                 confirmCloseTabs(w->context.data(), QPointer(&controller)))),
             std::optional<bool>(true));
    QCOMPARE(controller.length(), 0);
  }
};

QTEST_MAIN(TestDesktopTab)
#include "test_desktop_tab.moc"
