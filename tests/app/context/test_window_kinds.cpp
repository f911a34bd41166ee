// The window-kind table: every kind has its root screen, its registered page and its list in the
// sub-window manager, its strip and tabs follow its row, and the enumerations and texts derived
// from the table agree with it.
#include <QImage>
#include <QStackedWidget>
#include <QTest>
#include <algorithm>

#include "context/desktop_tab_controller.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/uri_links.h"
#include "context/window_calls.h"
#include "context/window_roles.h"
#include "home/ui/desktop_home_page.h"
#include "shell/frame/page_factories.h"
#include "shell/frame/sub_window_screen.h"
#include "shell/frame/sub_window_start.h"
#include "shell/frame/sub_window_tab_page.h"
#include "shell/frame/tabbar_widget.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

class TestWindowKinds : public QObject {
  Q_OBJECT

 private slots:
  void everyKindHasItsScreenPageAndManagerEntry() {
    try {
      everyKind();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
  }

 private:
  void everyKind() {
    WindowFakeCore core;
    QCOMPARE(int(windowKinds().size()), kWindowKindCount);
    QList<QList<int>*> lists;
    for (const WindowKind& kind : windowKinds()) {
      const QString name = QString::fromLatin1(kind.name);
      ShellWindowOptions options;
      options.desktopType = kind.desktopType;
      options.bootWindowId = 1;
      options.appType = QString::fromLatin1(kind.appType);
      auto w = makeWindow(core, options);

      QVERIFY2(subWindowPageFactory(kind.windowType) != nullptr, qPrintable(name));
      std::unique_ptr<QWidget> screen(
          buildSubWindowScreen(w->ctx(), kind.windowType, {{QStringLiteral("id"), "123"}}));
      QVERIFY2(qobject_cast<SubWindowScreen*>(screen.get()) != nullptr, qPrintable(name));
      auto* page = screen->findChild<SubWindowTabPage*>();
      QVERIFY2(page != nullptr, qPrintable(name));
      QCOMPARE(page->tabController().tabType(), kind.tabType);

      // The manager keeps a list of its own for the kind.
      QList<int>& windows = w->ctx().pendrellWinManager().findWindowsByType(kind.windowType);
      windows.append(7);
      QCOMPARE(w->ctx().pendrellWinManager().findWindowsByType(kind.windowType), QList<int>{7});
      QVERIFY2(!lists.contains(&windows), qPrintable(name));
      lists << &windows;

      // Its new-session call is one of the calls, answered by the kind.
      if (*kind.newSessionMethod != '\0') {
        QVERIFY2(answeredBy(kind.newSessionMethod).contains(kind.windowType), qPrintable(name));
        QVERIFY2(page->calls().handles(QString::fromLatin1(kind.newSessionMethod)),
                 qPrintable(name));
      }

      QCOMPARE(windowTypeFromIndex(windowTypeIndex(kind.windowType)), kind.windowType);
      QCOMPARE(windowTypeName(kind.windowType), name);
      QCOMPARE(desktopTypeOfKind(kind.windowType), std::optional(kind.desktopType));
      QCOMPARE(appTypeOfKind(kind.windowType), QString::fromLatin1(kind.appType));
    }
  }

 private slots:
  void everyCallHasItsHandlers() {
    try {
      everyCall();
    } catch (const std::exception& e) {
      QFAIL(e.what());
    }
  }

 private:
  // The kinds that answer a method (two calls may share a name).
  static QList<WindowType> answeredBy(const char* method) {
    QList<WindowType> kinds;
    for (const calls::CallInfo& call : calls::allCalls())
      if (qstrcmp(call.name, method) == 0)
        for (WindowType kind : call.answeredBy) kinds << kind;
    return kinds;
  }

  void everyCall() {
    WindowFakeCore core;
    // Each kind's table, and the main window's.
    std::map<WindowType, WindowCallTable> tables;
    std::vector<std::unique_ptr<ShellWindow>> windows;
    std::vector<std::unique_ptr<QWidget>> screens;
    for (const WindowKind& kind : windowKinds()) {
      ShellWindowOptions options;
      options.desktopType = kind.desktopType;
      options.bootWindowId = 1;
      options.appType = QString::fromLatin1(kind.appType);
      windows.push_back(makeWindow(core, options));
      screens.emplace_back(
          buildSubWindowScreen(windows.back()->ctx(), kind.windowType, {{"id", "123"}}));
      tables.emplace(kind.windowType, screens.back()->findChild<SubWindowTabPage*>()->calls());
    }
    windows.push_back(makeWindow(core, {}));
    tables.emplace(WindowType::Main, DesktopHomePage::mainWindowCalls(windows.back()->ctx()));

    QVERIFY(!calls::allCalls().empty());
    for (const calls::CallInfo& call : calls::allCalls()) {
      QVERIFY2(!call.answeredBy.empty(), call.name);
      for (WindowType kind : call.answeredBy) {
        QVERIFY2(tables.count(kind) == 1, call.name);
        QVERIFY2(tables[kind].handles(QString::fromLatin1(call.name)),
                 qPrintable(QString::fromLatin1(call.name) + " in " + windowTypeName(kind)));
      }
    }
    for (const auto& [kind, table] : tables) {
      for (const QString& method : table.methods()) {
        QVERIFY2(answeredBy(method.toLatin1().constData()).contains(kind),
                 qPrintable(method + " in " + windowTypeName(kind)));
      }
    }
    // Every kind rebuilds; the main window answers what the others ask of it.
    for (const auto& [kind, table] : tables) QVERIFY(table.handles("rebuild"));
    QVERIFY(tables[WindowType::Main].handles("connect"));
  }

 private slots:
  // What each kind's window shows in its strip and how its tabs close; a kind's row decides
  // these, so a row with a column out of place shows here.
  void everyKindsStrip_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("addButton");
    QTest::addColumn<int>("selectedIcon");
    QTest::addColumn<bool>("ownClose");
    QTest::addColumn<bool>("darkPages");
    const auto row = [](const char* name, WindowType type, bool add, TabbarGlyph icon,
                        bool ownClose, bool dark) {
      QTest::newRow(name) << int(type) << add << int(icon) << ownClose << dark;
    };
    row("remote", WindowType::RemoteDesktop, true, TabbarGlyph::desktop, true, true);
    row("file transfer", WindowType::FileTransfer, true, TabbarGlyph::fileCopy, true, false);
    row("camera", WindowType::ViewCamera, true, TabbarGlyph::desktop, true, false);
    // Port forwarding leaves its tabs' close to the strip.
    row("port forward", WindowType::PortForward, true, TabbarGlyph::forward, false, false);
    row("terminal", WindowType::Terminal, false, TabbarGlyph::terminal, true, false);
  }
  void everyKindsStrip() {
    QFETCH(int, type);
    QFETCH(bool, addButton);
    QFETCH(int, selectedIcon);
    QFETCH(bool, ownClose);
    QFETCH(bool, darkPages);
    const WindowKind& kind = *windowKind(WindowType(type));
    WindowFakeCore core;
    ShellWindowOptions options;
    options.desktopType = kind.desktopType;
    options.bootWindowId = 1;
    options.appType = QString::fromLatin1(kind.appType);
    auto w = makeWindow(core, options);
    std::unique_ptr<QWidget> screen(
        buildSubWindowScreen(w->ctx(), kind.windowType, {{QStringLiteral("id"), "123"}}));
    auto* page = screen->findChild<SubWindowTabPage*>();
    QVERIFY(page != nullptr);
    QCOMPARE(page->desktopTab().findChild<QWidget*>(QStringLiteral("AddButton")) != nullptr,
             addButton);
    QCOMPARE(page->tabController().length(), 1);
    const TabInfo tab = page->tabController().tabs().first();
    QCOMPARE(tab.selectedIcon, std::optional(TabbarGlyph(selectedIcon)));
    QCOMPARE(bool(tab.onClose), ownClose);

    QStackedWidget* pages = page->desktopTab().pageView();
    pages->resize(40, 40);
    auto* empty = new QWidget;
    pages->addWidget(empty);
    pages->setCurrentWidget(empty);
    const QImage shot = pages->grab().toImage();
    QCOMPARE(shot.pixelColor(20, 20) == QColor(Qt::black), darkPages);
  }

  // A kind whose feature has not given the shell its page fails to build its screen with a
  // message naming the kind (the window shows its error view), and builds again once it has.
  void kindWithoutAPage() {
    WindowFakeCore core;
    ShellWindowOptions options;
    options.desktopType = DesktopType::portForward;
    options.bootWindowId = 1;
    auto w = makeWindow(core, options);
    const SubWindowPageFactory factory = subWindowPageFactory(WindowType::PortForward);
    QVERIFY(factory != nullptr);
    registerSubWindowPageFactory(WindowType::PortForward, nullptr);
    QString message;
    try {
      std::unique_ptr<QWidget> screen(buildSubWindowScreen(w->ctx(), WindowType::PortForward, {}));
    } catch (const std::exception& e) {
      message = QString::fromUtf8(e.what());
    }
    registerSubWindowPageFactory(WindowType::PortForward, factory);
    QCOMPARE(message, QStringLiteral("no tab page registered for WindowType.PortForward"));
    std::unique_ptr<QWidget> screen(buildSubWindowScreen(w->ctx(), WindowType::PortForward, {}));
    QVERIFY(screen->findChild<SubWindowTabPage*>() != nullptr);
    // Main and Unknown take no factory.
    registerSubWindowPageFactory(WindowType::Main, factory);
    QVERIFY(subWindowPageFactory(WindowType::Main) == nullptr);
  }

  // The calls that every kind answers, or every kind that shows a peer's screen, list exactly
  // those kinds of the table: a new kind missing from such a list shows here.
  void callListsFollowTheTable() {
    QList<WindowType> kinds;
    QList<WindowType> screens;
    for (const WindowKind& kind : windowKinds()) {
      kinds << kind.windowType;
      if (kind.showsScreen) screens << kind.windowType;
    }
    const auto sorted = [](QList<WindowType> list) {
      std::sort(list.begin(), list.end());
      return list;
    };
    const auto answering = [](const calls::CallInfo& call) {
      return QList<WindowType>(call.answeredBy.begin(), call.answeredBy.end());
    };
    const QStringList everyKind{"onDestroy", "active_session"};
    const QStringList screenKinds{"active_display_session", "get_remote_list",
                                  "set_fullscreen",         "get_cached_session_data",
                                  "get_session_id_list",    "disable_grab_keyboard"};
    int checked = 0;
    for (const calls::CallInfo& call : calls::allCalls()) {
      const QString name = QString::fromLatin1(call.name);
      if (everyKind.contains(name)) {
        QCOMPARE(sorted(answering(call)), kinds);
        ++checked;
      } else if (name == QLatin1String("rebuild")) {
        QCOMPARE(sorted(answering(call)), QList<WindowType>{WindowType::Main} + kinds);
        ++checked;
      } else if (screenKinds.contains(name)) {
        QCOMPARE(sorted(answering(call)), screens);
        ++checked;
      }
    }
    QCOMPARE(checked, int(everyKind.size() + screenKinds.size()) + 1);
  }

  // A kind's new-session call goes to the target window under the method its row names; a
  // kind without one (its sessions each open a window) is refused before anything is sent.
  void newSessionCallFollowsTheRow() {
    WindowFakeCore core;
    ShellWindowOptions options;
    options.bootWindowId = 1;
    auto w = makeWindow(core, options);
    RecordingHost host(*w->engine, 1);
    for (const WindowKind& kind : windowKinds()) {
      host.clear();
      const calls::Json message = {{"type", windowTypeIndex(kind.windowType)}, {"id", "5"}};
      if (*kind.newSessionMethod == '\0') {
        QVERIFY_THROWS_EXCEPTION(std::logic_error,
                                 waitTask(callNewSession(w->ctx(), kind.windowType, 4, message)));
        QVERIFY(host.interWindow.isEmpty());
        continue;
      }
      waitTask(callNewSession(w->ctx(), kind.windowType, 4, message));
      QCOMPARE(host.interWindow.size(), 1);
      QVERIFY2(host.interWindow.first().startsWith(
                   QStringLiteral("4 %1 ").arg(QString::fromLatin1(kind.newSessionMethod))),
               qPrintable(host.interWindow.first()));
    }
    QVERIFY_THROWS_EXCEPTION(std::logic_error,
                             waitTask(callNewSession(w->ctx(), WindowType::Main, 4, {})));
  }

  // The names that other windows, program links and the core read are the table's texts, byte
  // for byte, and each goes through its codec and back to its kind: the connect request's flag,
  // the link's argument and host, the new-session method. RDP, no kind, is the hand-written extra.
  // (The core's start flags: test_session.)
  void namesOnTheWireAreTheTablesTexts() {
    struct Row {
      WindowType kind;
      bool ConnectOptions::*connect;
      const char* connectFlag;
      const char* startFlag;
      const char* linkWord;
      const char* newSessionMethod;
    };
    const Row rows[] = {
        {WindowType::RemoteDesktop, nullptr, nullptr, nullptr, "connect", "new_remote_desktop"},
        {WindowType::FileTransfer, &ConnectOptions::isFileTransfer, "isFileTransfer",
         "isFileTransfer", "file-transfer", "new_file_transfer"},
        {WindowType::ViewCamera, &ConnectOptions::isViewCamera, "isViewCamera", "isViewCamera",
         "view-camera", "new_view_camera"},
        {WindowType::PortForward, &ConnectOptions::isTcpTunneling, "isTcpTunneling",
         "isPortForward", "port-forward", "new_port_forward"},
        {WindowType::Terminal, &ConnectOptions::isTerminal, "isTerminal", "isTerminal", "terminal",
         ""},
    };
    const auto text = [](const char* t) {
      return t != nullptr ? QString::fromLatin1(t) : QStringLiteral("<null>");
    };
    const QStringList flagKeys{"isFileTransfer", "isViewCamera", "isTcpTunneling", "isTerminal",
                               "isRDP"};
    QCOMPARE(int(std::size(rows)), kWindowKindCount);
    QCOMPARE(defaultWindowKind(), WindowType::RemoteDesktop);
    for (const Row& row : rows) {
      const WindowKind& kind = *windowKind(row.kind);
      const char* name = kind.name;
      QCOMPARE(text(kind.connectFlag), text(row.connectFlag));
      QCOMPARE(text(kind.startFlag), text(row.startFlag));
      QCOMPARE(text(kind.linkWord), text(row.linkWord));
      QCOMPARE(text(kind.newSessionMethod), text(row.newSessionMethod));
      QCOMPARE(text(newSessionMethodOf(row.kind)), text(row.newSessionMethod));

      // The kind's flag alone asks for it, travels under its name and comes back.
      ConnectOptions options;
      if (row.connect != nullptr) options.*row.connect = true;
      QVERIFY2(options.kindFlag(row.kind) ==
                   (row.connect != nullptr ? &(options.*row.connect) : nullptr),
               name);
      QCOMPARE(options.kind(), row.kind);
      const QVariantMap wire = calls::Connect::encodeRequest({"5", false, options}).toMap();
      QCOMPARE(wire.size(), 10);
      for (const QString& key : flagKeys)
        QVERIFY2(wire.value(key) == QVariant(key == text(row.connectFlag)), qPrintable(key));
      const calls::ConnectRequest back = calls::Connect::decodeRequest(wire);
      QCOMPARE(back.options.kind(), row.kind);
      for (const WindowKind& other : windowKinds()) {
        if (const bool* flag = back.options.kindFlag(other.windowType))
          QCOMPARE(*flag, other.windowType == row.kind);
      }

      // The link's argument and host open the kind.
      const QString argument = QStringLiteral("--") + text(row.linkWord);
      QCOMPARE(uriLinkTypeOfArgument(argument), std::optional(uriLinkTypeOf(row.kind)));
      QCOMPARE(windowTypeOf(uriLinkTypeOf(row.kind)), row.kind);
      const std::optional<UriLinkAction> action = scanLinkArguments({argument, "5"});
      QVERIFY2(action && action->type == uriLinkTypeOf(row.kind), name);
      const std::optional<LinkUri> uri =
          parseLinkUri(QStringLiteral("orvanta://%1/5").arg(text(row.linkWord)));
      QVERIFY(uri.has_value());
      QCOMPARE(urlLinkToCmdArgs(*uri), std::optional(QStringList{argument, "5"}));
    }

    // RDP opens a port-forward window, and is its own flag and word.
    ConnectOptions rdp;
    rdp.isRDP = true;
    QCOMPARE(rdp.kind(), WindowType::PortForward);
    const QVariantMap wire = calls::Connect::encodeRequest({"5", false, rdp}).toMap();
    for (const QString& key : flagKeys)
      QVERIFY2(wire.value(key) == QVariant(key == QLatin1String("isRDP")), qPrintable(key));
    QVERIFY(calls::Connect::decodeRequest(wire).options.isRDP);
    QCOMPARE(uriLinkTypeOfArgument("--rdp"), std::optional(UriLinkType::rdp));
    QCOMPARE(windowTypeOf(UriLinkType::rdp), WindowType::PortForward);
    QCOMPARE(uriLinkTypeOf(WindowType::Main), UriLinkType::rdp);
    // The other words, and what is no word.
    QCOMPARE(uriLinkTypeOfArgument("--play"), std::optional(UriLinkType::remote));
    QCOMPARE(uriLinkTypeOfArgument("--terminal-admin"), std::optional(UriLinkType::terminal));
    for (const char* other : {"connect", "--Connect", "--remote", "--", "-connect", "--connect "})
      QVERIFY2(!uriLinkTypeOfArgument(QString::fromLatin1(other)), other);
    // Several flags: the first kind in the table's order, RDP in its kind's place.
    QCOMPARE((ConnectOptions{.isFileTransfer = true, .isTerminal = true}.kind()),
             WindowType::FileTransfer);
    QCOMPARE((ConnectOptions{.isTerminal = true, .isRDP = true}.kind()), WindowType::PortForward);
    QCOMPARE((ConnectOptions{.isViewCamera = true, .isRDP = true}.kind()), WindowType::ViewCamera);
  }

  // Every tab type and engine role has its row; a kind's row is made from the kind table; the
  // questions that one role alone answers yes to are answered by that role.
  void everyRoleHasItsRow() {
    for (int t = 0; t <= int(DesktopTabType::install); ++t)
      QCOMPARE(int(roleOf(DesktopTabType(t)).tabType), t);
    for (int d = 0; d <= int(DesktopType::terminal); ++d) {
      const WindowRole* role = roleOf(std::optional(DesktopType(d)));
      QVERIFY(role != nullptr);
      QCOMPARE(role->desktopType, std::optional(DesktopType(d)));
    }
    QCOMPARE(roleOf(std::optional<DesktopType>()), nullptr);
    int kindRows = 0;
    QStringList connectionManagers, themeLeaders, processWindows;
    for (const WindowRole& role : windowRoles()) {
      const QString name = QString::fromLatin1(role.name);
      QCOMPARE(&roleOf(role.tabType), &role);
      if (role.kind != nullptr) {
        ++kindRows;
        QCOMPARE(role.kind, windowKind(role.kind->windowType));
        QCOMPARE(role.tabType, role.kind->tabType);
        QCOMPARE(role.desktopType, std::optional(role.kind->desktopType));
        QCOMPARE(role.offersDropDown, role.kind->offersDropDown);
      }
      if (role.managesConnections) connectionManagers << name;
      if (role.leadsThemeAndLanguage) themeLeaders << name;
      if (role.processWindow) processWindows << name;
    }
    QCOMPARE(kindRows, kWindowKindCount);
    QCOMPARE(connectionManagers, QStringList{"cm"});
    QCOMPARE(themeLeaders, QStringList{"main"});
    QCOMPARE(processWindows, (QStringList{"main", "cm", "install"}));

    // The window asks its own row.
    WindowFakeCore core;
    for (const std::optional<DesktopType> type :
         {std::optional(DesktopType::main), std::optional(DesktopType::cm),
          std::optional(DesktopType::remote), std::optional<DesktopType>()}) {
      ShellWindowOptions options;
      options.desktopType = type;
      auto w = makeWindow(core, options);
      QCOMPARE(roleOf(w->ctx()), roleOf(type));
    }
  }

  void othersHaveNoRow() {
    for (WindowType type : {WindowType::Main, WindowType::Unknown}) {
      QCOMPARE(windowKind(type), nullptr);
      QVERIFY(subWindowPageFactory(type) == nullptr);
      QCOMPARE(desktopTypeOfKind(type), std::nullopt);
    }
    QCOMPARE(windowTypeFromIndex(kWindowKindCount + 1), WindowType::Unknown);
    QCOMPARE(windowTypeFromIndex(-1), WindowType::Unknown);
  }
};

QTEST_MAIN(TestWindowKinds)
#include "test_window_kinds.moc"
