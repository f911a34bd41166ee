// The sub-window manager's decisions with a recording host: tabs on and off, hidden windows
// reused, two windows asked "active_session", terminals newest first, the argument texts in
// their key order, closing everything and the exit, moved tabs, monitor sessions, coordinates,
// connect and the main window's handler.
#include <QTest>

#include "context/desktop_multi_window.h"
#include "context/last_window_position.h"
#include "context/multi_window_helpers.h"
#include "context/multi_window_manager.h"
#include "context/option_keys.h"
#include "home/ui/desktop_home_page.h"
#include "native_plugins.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

// Each test seeds the manager's window lists and active windows, prepares answers for the calls
// between windows, runs one operation to its end with waitTask and compares what the host
// recorded. Calls to other windows land in interWindow as "target method arguments"; calls that
// create, place or show windows land in windowCalls. The expected texts are compared as whole
// strings, so a changed key order or an extra call fails a test just as a wrong value does.
class TestMultiWindowManager : public QObject {
  Q_OBJECT

  WindowFakeCore core_;
  // cleanup() destroys main_ before host_. Leaving it to the implicit destruction would reverse
  // that, because members are destroyed in reverse order of declaration.
  std::unique_ptr<ShellWindow> main_;
  std::unique_ptr<RecordingHost> host_;
  // Answers of inter-window calls: "target method" -> answer.
  QHash<QString, QVariant> answers_;

  WindowContext& ctx() { return main_->ctx(); }
  PendrellMultiWindowManager& manager() { return ctx().pendrellWinManager(); }
  // Writes the option straight into the fake core's local options, where "N" turns tabs off. A
  // test that doesn't call this runs with tabs on, and since init() replaces core_, a setting
  // never reaches the next test.
  void setTabs(bool on) {
    core_.localOptions.insert(kEnableOpenNewConnectionsInTabs.keyText(),
                              on ? QString() : QStringLiteral("N"));
  }
  // The inter-window calls and the window messages that decide where a session goes.
  QStringList decisions() {
    // The inter-window calls come first and the createWindow names are appended after them, so the
    // result says nothing about the order between the two groups. For a created window just the
    // method name is added; its argument text is read with createdText().
    QStringList out = host_->interWindow;
    for (const QString& m : host_->windowMethods())
      if (m == QLatin1String("createWindow")) out << m;
    return out;
  }
  // Returns a task, so a test has to pass it to waitTask before it looks at the recordings.
  TiedTask<MultiWindowCallResult> open(WindowType kind, SessionRequest request) {
    return manager().openSession(kind, std::move(request));
  }
  // Finds the createWindow call with the given zero-based index. The counter moves only on
  // createWindow because && stops early for other methods: with createWindow, setFrame,
  // createWindow and index 1, the first match compares 0, setFrame is skipped and the third call
  // compares 1 and is returned. With too few windows the result is an empty string, so the
  // comparison fails instead of reading out of range.
  QString createdText(int index = 0) {
    int seen = 0;
    for (const HostCall& c : host_->windowCalls)
      if (c.method == QLatin1String("createWindow") && seen++ == index)
        return c.arguments.toString();
    return {};
  }

 private slots:
  void init() {
    // The core is replaced before makeWindow() receives it, so options, saved positions and
    // recorded calls of the previous test are gone when the window is built.
    core_ = WindowFakeCore();
    answers_.clear();
    ShellWindowOptions options;
    options.desktopType = DesktopType::main;
    main_ = makeWindow(core_, options);
    plugins::nativePluginEntry(plugins::kWindowManagerPlugin)(
        PluginRegistrar(*main_->engine, plugins::kWindowManagerPlugin));
    // The 0 is the id under which this host stands for the main window; sub-windows get the ids
    // that createWindow hands out or that a test puts in the lists.
    host_ = std::make_unique<RecordingHost>(*main_->engine, 0);
    // The table is read at the time of the call, so a test may add answers at any point after
    // init(). The key holds the target and the method but not the arguments, which means one entry
    // answers for every peer. Without an entry the answer is an invalid QVariant, which the
    // manager treats as "no" when it asks for a session.
    host_->answer = [this](int target, const QString& method, const QVariant&) {
      return answers_.value(QStringLiteral("%1 %2").arg(target).arg(method));
    };
  }
  void cleanup() {
    main_.reset();
    host_.reset();
  }

  // With a single window of the kind there is nothing to choose between, so no "active_session"
  // question is recorded and the session goes straight to window 1.
  void tabsOnOneWindowTakesTheSession() {
    // findWindowsByType() returns a reference to the manager's own list, so this assignment makes
    // the window known without creating it.
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1};
    waitTask(manager().registerActiveWindow(1));
    waitTask(open(WindowType::RemoteDesktop, {.peerId = "123", .password = QStringLiteral("pw")}));
    QCOMPARE(decisions(),
             QStringList{"1 new_remote_desktop "
                         "{\"type\":1,\"id\":\"123\",\"password\":\"pw\",\"forceRelay\":false}"});
  }

  void twoWindowsAreAskedAndTheActiveOneGetsTheTab() {
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1, 2};
    // Both windows are in the list, but only 2 is active. That is why the tab goes to 2 although 1
    // comes first in the list and is asked first.
    waitTask(manager().registerActiveWindow(2));
    waitTask(open(WindowType::RemoteDesktop, {.peerId = "123"}));
    QCOMPARE(decisions(), (QStringList{"1 active_session 123", "2 active_session 123",
                                       "2 new_remote_desktop {\"type\":1,\"id\":\"123\","
                                       "\"password\":null,\"forceRelay\":false}"}));
    // The second already shows the peer: nothing else happens.
    host_->clear();
    // Window 1 still has no answer, so the questions pass it and stop at 2 with a yes. No
    // new_remote_desktop call and no createWindow may follow.
    answers_.insert("2 active_session", true);
    waitTask(open(WindowType::RemoteDesktop, {.peerId = "123"}));
    QCOMPARE(decisions(), (QStringList{"1 active_session 123", "2 active_session 123"}));
  }

  void tabsOffReusesAHiddenWindow() {
    setTabs(false);
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1};
    // Registering and then unregistering is how a window becomes hidden for the manager: it leaves
    // the active ids and appears in the inactive ones, while its entry in the list of its kind
    // stays.
    waitTask(manager().registerActiveWindow(1));
    waitTask(manager().unregisterActiveWindow(1));
    QCOMPARE(manager().inactiveWindowIds(), QList<int>{1});
    // The fields are width, height, left and top. The expected frame keeps the size 1000 x 700 but
    // moves both coordinates by 56: left 10 becomes 66 and top 20 becomes 76.
    core_.localUi.insert("wm_RemoteDesktop",
                         LastWindowPosition{1000.0, 700.0, 10.0, 20.0, false, false}.toString());
    // Placing the window involves a question to the main window for the screen list, answered here
    // with an empty JSON array. Other calls still go through answers_, as in init().
    host_->answer = [this](int target, const QString& method, const QVariant&) -> QVariant {
      if (target == 0 && method == QLatin1String("get_screen_list")) return QStringLiteral("[]");
      return answers_.value(QStringLiteral("%1 %2").arg(target).arg(method));
    };
    waitTask(open(WindowType::RemoteDesktop, {.peerId = "123"}));
    // Asked, restored for the peer (moved by its id), sent the session; not shown by the manager.
    QCOMPARE(host_->interWindow.first(), QStringLiteral("1 active_session 123"));
    QCOMPARE(host_->interWindowOf("new_remote_desktop").size(), 1);
    QVERIFY(host_->windowTexts().contains(
        "setFrame {height: 700.0, left: 66.0, top: 76.0, width: 1000.0, windowId: 1}"));
    QVERIFY(!host_->windowMethods().contains("show"));
    QVERIFY(!host_->windowMethods().contains("createWindow"));
    // The reuse itself moves the id from the inactive to the active list, even though no show call
    // was recorded.
    QCOMPARE(manager().activeWindowIds(), QList<int>{1});
    QVERIFY(manager().inactiveWindowIds().isEmpty());
    // Other kinds always open as tabs: a hidden camera window gets the session as a tab.
    host_->clear();
    // Tabs are still off at this point, so this part proves that the option does not change how a
    // camera session is placed.
    manager().findWindowsByType(WindowType::ViewCamera) = {7};
    waitTask(manager().unregisterActiveWindow(7));
    waitTask(open(WindowType::ViewCamera, {.peerId = "123"}));
    QCOMPARE(decisions(), QStringList{"7 new_view_camera {\"type\":3,\"id\":\"123\","
                                      "\"password\":null,\"forceRelay\":false}"});
  }

  void tabsOffWithoutHiddenWindowOpensANewOne() {
    setTabs(false);
    waitTask(open(WindowType::RemoteDesktop,
                  {.peerId = "123", .forceRelay = true, .password = QStringLiteral("pw")}));
    // The task of openSession may finish before the new window has been set up, so the test waits
    // for five calls before it compares the exact sequence: create, background, frame, center,
    // title.
    QVERIFY(waitUntil([&] { return host_->windowCalls.size() >= 5; }));
    QCOMPARE(
        host_->windowTexts(),
        (QStringList{"createWindow {\"type\":1,\"id\":\"123\",\"password\":\"pw\","
                     "\"forceRelay\":true}",
                     "setInitBackgroundColor {a: 255, b: 0, g: 0, r: 0, windowId: 1}",
                     "setFrame {height: 740.0, left: 0.0, top: 0.0, width: 1300.0, windowId: 1}",
                     "center 1", "setTitle {title: 123 - Remote Desktop - Orvanta, windowId: 1}"}));
    // Becoming active is waited for as well, because it need not have happened when the last
    // set-up call is recorded.
    QVERIFY(waitUntil([&] { return manager().activeWindowIds().contains(1); }));
    QCOMPARE(manager().findWindowsByType(WindowType::RemoteDesktop), QList<int>{1});
    // Window 3 is 1340 x 780.
    host_->nextWindowId = 3;
    host_->clear();
    waitTask(open(WindowType::RemoteDesktop, {.peerId = "456"}));
    QVERIFY(waitUntil([&] { return host_->windowMethods().contains("setFrame"); }));
    // The default size grows with the window id. Ids 1 and 3 fit 1280 + 20 x id by 720 + 20 x id:
    // 1300 x 740 for window 1 and 1340 x 780 for window 3.
    QVERIFY(host_->windowTexts().contains(
        "setFrame {height: 780.0, left: 0.0, top: 0.0, width: 1340.0, windowId: 3}"));
    QCOMPARE(manager().findWindowsByType(WindowType::RemoteDesktop), (QList<int>{1, 3}));
  }

  // The windows get the ids 1 to 6 in the order of creation, and later expectations depend on it.
  // The texts are compared as strings because a JSON comparison would not notice a changed key
  // order.
  void argumentTextsKeepTheirKeyOrder() {
    waitTask(open(WindowType::FileTransfer, {.peerId = "1",
                                             .forceRelay = true,
                                             .password = QStringLiteral("p"),
                                             .isSharedPassword = true,
                                             .connToken = QStringLiteral("t")}));
    waitTask(open(WindowType::ViewCamera, {.peerId = "2", .connToken = QStringLiteral("t")}));
    waitTask(open(WindowType::PortForward, {.peerId = "3", .isRDP = true}));
    // Window 3 already exists for this kind and tabs are on, so this session becomes a tab there
    // and creates nothing. That is why createdText(3) below is the remote desktop session of peer
    // 4.
    waitTask(open(WindowType::PortForward, {.peerId = "3b", .isSharedPassword = false}));
    waitTask(open(WindowType::RemoteDesktop,
                  {.peerId = "4", .isSharedPassword = false, .switchUuid = QStringLiteral("u-u")}));
    waitTask(open(WindowType::Terminal, {.peerId = "5"}));
    waitTask(open(WindowType::Terminal, {.peerId = "6",
                                         .forceRelay = true,
                                         .password = QStringLiteral("p"),
                                         .isSharedPassword = true,
                                         .connToken = QStringLiteral("t")}));
    QCOMPARE(createdText(0), QStringLiteral("{\"type\":2,\"id\":\"1\",\"password\":\"p\","
                                            "\"forceRelay\":true,\"isSharedPassword\":true,"
                                            "\"connToken\":\"t\"}"));
    // An unset password is written as null, while an unset isSharedPassword is left out. Terminals
    // differ: their text for peer 5 carries isSharedPassword and connToken as null.
    QCOMPARE(createdText(1), QStringLiteral("{\"type\":3,\"id\":\"2\",\"password\":null,"
                                            "\"forceRelay\":false,\"connToken\":\"t\"}"));
    QCOMPARE(createdText(2), QStringLiteral("{\"type\":4,\"id\":\"3\",\"password\":null,"
                                            "\"forceRelay\":false,\"isRDP\":true}"));
    QCOMPARE(host_->interWindowOf("new_port_forward"),
             QStringList{"3 new_port_forward {\"type\":4,\"id\":\"3b\",\"password\":null,"
                         "\"forceRelay\":false,\"isRDP\":false,\"isSharedPassword\":false}"});
    QCOMPARE(createdText(3), QStringLiteral("{\"type\":1,\"id\":\"4\",\"password\":null,"
                                            "\"forceRelay\":false,\"switch_uuid\":\"u-u\","
                                            "\"isSharedPassword\":false}"));
    QCOMPARE(createdText(4), QStringLiteral("{\"type\":5,\"id\":\"5\",\"password\":null,"
                                            "\"forceRelay\":false,\"isSharedPassword\":null,"
                                            "\"connToken\":null}"));
    QCOMPARE(createdText(5), QStringLiteral("{\"type\":5,\"id\":\"6\",\"password\":\"p\","
                                            "\"forceRelay\":true,\"isSharedPassword\":true,"
                                            "\"connToken\":\"t\"}"));
    // The second terminal got its own window although window 5 was open and tabs were on.
    QCOMPARE(manager().findWindowsByType(WindowType::Terminal), (QList<int>{5, 6}));
  }

  void terminalsAreAskedNewestFirst() {
    manager().findWindowsByType(WindowType::Terminal) = {4, 5, 6};
    // Window 6 is asked first and has no answer, then 5 says yes. The questions stop there, so 4
    // is not asked and no window is created.
    answers_.insert("5 active_session", true);
    waitTask(open(WindowType::Terminal, {.peerId = "123"}));
    QCOMPARE(decisions(), (QStringList{"6 active_session 123", "5 active_session 123"}));
    host_->clear();
    // Without a yes the questions run through all three windows, 6, 5, 4, and then a new window is
    // created. No existing window gets the session as a tab.
    answers_.clear();
    waitTask(open(WindowType::Terminal, {.peerId = "123"}));
    QCOMPARE(decisions(), (QStringList{"6 active_session 123", "5 active_session 123",
                                       "4 active_session 123", "createWindow"}));
    QVERIFY(host_->interWindowOf("new_terminal").isEmpty());
  }

  void aListThatChangesDuringTheQuestionsFails() {
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1, 2};
    // The answer is produced while the manager is still going through the list, so the append
    // changes the list in the middle of the loop. Returning false keeps the manager from stopping
    // at a match; its next step then finds the change and throws.
    host_->answer = [this](int, const QString&, const QVariant&) -> QVariant {
      manager().findWindowsByType(WindowType::RemoteDesktop).append(9);
      return false;
    };
    QVERIFY_THROWS_EXCEPTION(ConcurrentModificationError,
                             waitTask(open(WindowType::RemoteDesktop, {.peerId = "1"})));
  }

  void callGoesToTheFirstActiveWindow() {
    using Ids = calls::GetSessionIdList;
    // Without a window of the kind, call() gives an empty optional and sends nothing. The Unknown
    // kind behaves the same way.
    QVERIFY(!waitTask(manager().call<Ids>(WindowType::FileTransfer)));
    QVERIFY(!waitTask(manager().call<Ids>(WindowType::Unknown)));
    QVERIFY(host_->interWindow.isEmpty());
    manager().findWindowsByType(WindowType::FileTransfer) = {3, 4};
    answers_.insert("3 get_session_id_list", QStringLiteral("a,1"));
    answers_.insert("4 get_session_id_list", QStringLiteral("b,2"));
    // Neither window is active yet, so the first one in the list answers. Once 4 is registered as
    // active it takes precedence over 3, although it stands later in the list.
    QCOMPARE(waitTask(manager().call<Ids>(WindowType::FileTransfer)).value(),
             QStringLiteral("a,1"));
    waitTask(manager().registerActiveWindow(4));
    QCOMPARE(waitTask(manager().call<Ids>(WindowType::FileTransfer)).value(),
             QStringLiteral("b,2"));
    // An answer of the wrong type fails the caller; nothing is read from it.
    answers_.insert("4 bump_mouse", QStringLiteral("yes"));
    manager().findWindowsByType(WindowType::FileTransfer) = {4};
    QVERIFY_THROWS_EXCEPTION(calls::CallAnswerError, waitTask(manager().call<calls::BumpMouse>(
                                                         WindowType::FileTransfer, {1, 2})));
    // The main window reaches itself as 0.
    DesktopMultiWindow::setMethodHandler(ctx(), [](MethodCall call, int from) {
      // The inner lambda is a coroutine and takes its values as parameters, which are copied into
      // the coroutine frame. Captures would live in the temporary lambda object, which is gone by
      // the time a suspended coroutine resumes.
      return [](QString method, int from) -> QCoro::Task<QVariant> {
        co_return QStringLiteral("%1 from %2").arg(method).arg(from);
      }(call.method, from);
    });
    QCOMPARE(waitTask(manager().call<Ids>(WindowType::Main)).value(),
             QStringLiteral("get_session_id_list from 0"));
  }

  void closingEverythingSavesOnlyTheLastTerminal() {
    manager().findWindowsByType(WindowType::Terminal) = {1, 2, 3};
    manager().findWindowsByType(WindowType::RemoteDesktop) = {4};
    for (int id : {1, 2, 3, 4}) {
      // Each window gets a different left edge, 100 times its id, so a saved position shows which
      // window it came from: left 300 is window 3 and left 400 is window 4.
      host_->windows[id].frame = QRectF(100 * id, 50, 800, 600);
      waitTask(manager().registerActiveWindow(id));
    }
    // The remote window is asked for its peers, and the answer becomes part of the storage key:
    // the position ends up under "123/wm_RemoteDesktop" in the peer options, while the terminal's
    // goes to the local options.
    answers_.insert("4 get_remote_list", QStringLiteral("123"));
    LogCapture log;
    waitTask(manager().closeAllSubWindows());
    // Three terminals close but just one is logged and saved, the last in the list. The loop
    // further down checks that 1 and 2 are closed all the same.
    QCOMPARE(log.count("closing multi window, type: WindowType.Terminal id: "), 1);
    QVERIFY(log.has("closing multi window, type: WindowType.Terminal id: 3"));
    QVERIFY(log.has("closing multi window, type: WindowType.RemoteDesktop id: 4"));
    QCOMPARE(core_.localUi.value("wm_Terminal"),
             (LastWindowPosition{800.0, 600.0, 300.0, 50.0, false, false}.toString()));
    QCOMPARE(core_.peerUi.value("123/wm_RemoteDesktop"),
             (LastWindowPosition{800.0, 600.0, 400.0, 50.0, false, false}.toString()));
    for (int id : {1, 2, 3, 4}) {
      QVERIFY(host_->windowTexts().contains(
          QStringLiteral("setPreventClose {setPreventClose: false, windowId: %1}").arg(id)));
      QVERIFY(host_->windows[id].closed);
    }
    QVERIFY(manager().findWindowsByType(WindowType::Terminal).isEmpty());
    QVERIFY(manager().findWindowsByType(WindowType::RemoteDesktop).isEmpty());
    QVERIFY(manager().activeWindowIds().isEmpty());
  }

  void aWindowThatCannotCloseKeepsItsKind() {
    manager().findWindowsByType(WindowType::FileTransfer) = {1, 2};
    // Returning nullopt lets the host handle the call in its usual way, so the close of window 1
    // is the one call that fails.
    host_->windowOverride = [](const MethodCall& call) -> std::optional<QVariant> {
      if (call.method == QLatin1String("close") && call.arguments.toInt() == 1)
        throw MethodCallError(QStringLiteral("window_not_found"), QStringLiteral("gone"));
      return std::nullopt;
    };
    waitTask(manager().closeAllSubWindows());
    // The failure does not reach the caller, but it ends the closing of this kind: window 2 gets
    // no close call and the list keeps both ids.
    QCOMPARE(manager().findWindowsByType(WindowType::FileTransfer), (QList<int>{1, 2}));
    QVERIFY(!host_->windowTexts().contains("close 2"));
  }

  void theLastWindowEndsTheProgram() {
    DesktopHomePage home(ctx());  // registers the main window's listener
    QWidget& window = *main_->window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Close prevention is switched on for the main window, so the exit at the end is tested with
    // it set.
    waitTask(main_->engine->messenger().send(
        QString::fromLatin1(plugins::kWindowManagerChannel), ChannelSide::Ui,
        MethodCall{"setPreventClose", QVariantMap{{"isPreventClose", true}}}));
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1};
    LogCapture log;
    waitTask(manager().registerActiveWindow(0));
    waitTask(manager().registerActiveWindow(1));
    // Hiding window 1 leaves the main window, id 0, as the last active one, so the program goes
    // on. The exit starts when the set of active ids becomes empty, which happens when 0 is
    // unregistered below.
    waitTask(manager().unregisterActiveWindow(1));
    QVERIFY(window.isVisible());
    QVERIFY(log.has("[MultiWindowHandler] active window changed: {0, 1}"));
    QVERIFY(log.has("[MultiWindowHandler] active window changed: {0}"));
    waitTask(manager().unregisterActiveWindow(0));
    QVERIFY(log.has("[MultiWindowHandler] active window changed: {}"));
    QVERIFY(log.has("Start closing Pendrell..."));
    // Window 1 was merely hidden, not closed, so the exit has to close it too. The log order
    // checked below puts the sub-windows before the main window's own closing.
    QVERIFY(host_->windows[1].closed);
    QVERIFY(!window.isVisible());
    QCOMPARE(log.indexOf("closing multi window") < log.indexOf("Start closing Pendrell..."), true);
  }

  void movedTabsLandInHiddenOrNewWindows() {
    // New windows are numbered from 10, so they cannot collide with the ids 1 and 5 that the test
    // puts in the lists.
    host_->nextWindowId = 10;
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1};
    waitTask(manager().registerActiveWindow(1));
    // Window 1 is active and tabs are on, yet the tab gets a new window. The text carries the old
    // window's id and the session id in place of a password and relay setting.
    waitTask(manager().moveTabToNewWindow(1, "123", "abc", WindowType::RemoteDesktop));
    QCOMPARE(createdText(), QStringLiteral("{\"type\":1,\"id\":\"123\",\"tab_window_id\":1,"
                                           "\"session_id\":\"abc\"}"));
    QVERIFY(host_->interWindowOf("new_remote_desktop").isEmpty());
    host_->clear();
    manager().findWindowsByType(WindowType::ViewCamera) = {5};
    waitTask(manager().unregisterActiveWindow(5));
    waitTask(manager().moveTabToNewWindow(2, "123", "abc", WindowType::ViewCamera));
    QCOMPARE(host_->interWindowOf("new_view_camera"),
             QStringList{"5 new_view_camera {\"type\":3,\"id\":\"123\",\"tab_window_id\":2,"
                         "\"session_id\":\"abc\"}"});
    // A hidden window that takes a moved tab is shown by the manager, unlike the hidden window
    // reused when tabs are off.
    QVERIFY(host_->windowTexts().contains("show 5"));
    host_->clear();
    // File transfer tabs are not moved: the task finishes without a question, a tab or a new
    // window.
    waitTask(manager().moveTabToNewWindow(2, "123", "abc", WindowType::FileTransfer));
    QVERIFY(host_->windowCalls.isEmpty() && host_->interWindow.isEmpty());
  }

  void monitorSessions() {
    // Display -1 stands for all displays and is expanded from the count: 3 gives [0,1,2]. A single
    // display such as 1 gives [1] further down.
    waitTask(manager().openMonitorSession(2, "123", -1, 3, std::nullopt, 1));
    QCOMPARE(createdText(), QStringLiteral("{\"type\":1,\"id\":\"123\",\"tab_window_id\":2,"
                                           "\"display\":-1,\"displays\":[0,1,2]}"));
    // The first window must be fully placed before the recordings are cleared. A late setFrame or
    // center from it would otherwise break the checks that the second window gets neither.
    QVERIFY(waitUntil([&] { return host_->windowMethods().contains("center"); }));
    // With a screen rectangle the window is placed by its own page, not sized here.
    host_->clear();
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1, 2};
    // This QRectF constructor takes two corners, not a size, so the right edge is 3200 and the
    // width 1280. Neither window reports the display as open, so a new window is created.
    waitTask(manager().openMonitorSession(2, "123", 1, 3,
                                          QRectF(QPointF(1920, 0), QPointF(3200, 1024)), 1));
    QCOMPARE(host_->interWindow.mid(0, 2),
             (QStringList{"1 active_display_session {\"id\":\"123\",\"display\":1}",
                          "2 active_display_session {\"id\":\"123\",\"display\":1}"}));
    QCOMPARE(createdText(), QStringLiteral("{\"type\":1,\"id\":\"123\",\"tab_window_id\":2,"
                                           "\"display\":1,\"displays\":[1],\"screen_rect\":"
                                           "{\"l\":1920.0,\"t\":0.0,\"r\":3200.0,\"b\":1024.0}}"));
    // A call that must not happen cannot be waited for, so the event loop runs briefly to let late
    // placement calls show up.
    QTest::qWait(20);
    QVERIFY(!host_->windowMethods().contains("setFrame"));
    QVERIFY(!host_->windowMethods().contains("center"));
    // A camera display goes to the camera windows.
    host_->clear();
    answers_.insert("8 active_display_session", true);
    manager().findWindowsByType(WindowType::ViewCamera) = {7, 8};
    // The last argument is the window type, and 3 selects the camera windows. Window 8 already
    // shows the display, so nothing is created.
    waitTask(manager().openMonitorSession(2, "123", 0, 1, std::nullopt, 3));
    QCOMPARE(decisions(), (QStringList{"7 active_display_session {\"id\":\"123\",\"display\":0}",
                                       "8 active_display_session {\"id\":\"123\",\"display\":0}"}));
  }

  void coordinatesOfTheOtherActiveRemoteWindows() {
    manager().findWindowsByType(WindowType::RemoteDesktop) = {1, 2, 3};
    waitTask(manager().registerActiveWindow(1));
    waitTask(manager().registerActiveWindow(3));
    answers_.insert("3 remote_window_coords", QStringLiteral("{\"w\":3}"));
    // Window 2 is in the list but not active, and 1 is the caller, so 3 is the only one asked.
    QCOMPARE(waitTask(manager().getOtherRemoteWindowCoords(1)), QStringList{"{\"w\":3}"});
    QCOMPARE(host_->interWindow, QStringList{"3 remote_window_coords "});
    // Now window 1 is the one to ask. It has no prepared answer, and a window without an answer
    // adds no entry to the result.
    QVERIFY(waitTask(manager().getOtherRemoteWindowCoords(3)).isEmpty());
  }

  void connectInTheMainWindow() {
    waitTask(orvanta::connect(ctx(), nullptr, QString()));
    QVERIFY(core_.callsOf("main_handle_relay_id").isEmpty());
    // The spaces are removed before the id goes to the core, so the relay lookup and the session
    // both use "123456789".
    waitTask(orvanta::connect(ctx(), nullptr, "123 456 789"));
    QCOMPARE(core_.callsOf("main_handle_relay_id"), QStringList{"main_handle_relay_id(123456789)"});
    QCOMPARE(createdText(0), QStringLiteral("{\"type\":1,\"id\":\"123456789\",\"password\":null,"
                                            "\"forceRelay\":false}"));
    // The core turns "555/r" into the plain id "555". The session then uses the plain id with
    // forceRelay true, although the options leave that flag unset.
    core_.relayIds.insert("555/r", "555");
    ConnectOptions ft;
    ft.isFileTransfer = true;
    ft.password = QStringLiteral("pw");
    waitTask(orvanta::connect(ctx(), nullptr, "555/r", ft));
    QCOMPARE(createdText(1), QStringLiteral("{\"type\":2,\"id\":\"555\",\"password\":\"pw\","
                                            "\"forceRelay\":true}"));
    // Each row gives the flags and the expected type number. Tunneling and RDP share type 4, and
    // the last row shows that file transfer wins when the terminal flag is set too.
    const std::vector<std::pair<ConnectOptions, int>> kinds{
        {ConnectOptions{.isViewCamera = true}, 3},
        {ConnectOptions{.isTcpTunneling = true}, 4},
        {ConnectOptions{.isRDP = true}, 4},
        {ConnectOptions{.isTerminal = true}, 5},
        {ConnectOptions{.isFileTransfer = true, .isTerminal = true}, 2}};
    for (const auto& [options, type] : kinds) {
      host_->windowCalls.clear();
      // Empties the lists of all five kinds before each row. Otherwise the RDP row would find the
      // window of the tunneling row and open a tab there, and createdText() would be empty.
      for (int kind = 1; kind <= 5; ++kind)
        manager().findWindowsByType(windowTypeFromIndex(kind)).clear();
      waitTask(orvanta::connect(ctx(), nullptr, "777", options));
      QVERIFY2(createdText().startsWith(QStringLiteral("{\"type\":%1,").arg(type)),
               qPrintable(createdText()));
    }
  }

  void connectInASubWindowAsksTheMainWindow() {
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.appType = QStringLiteral("remote");
    options.bootWindowId = 4;
    auto sub = makeWindow(core_, options);
    RecordingHost subHost(*sub->engine, 4);
    ConnectOptions o;
    o.isTerminal = true;
    o.password = QStringLiteral("secret");
    o.connToken = QStringLiteral("tok");
    // A sub-window opens nothing itself: it sends the request to window 0 with the spaces already
    // removed from the id. The arguments travel as a map, so they appear in alphabetical key
    // order, and unset values such as isSharedPassword are still sent.
    waitTask(orvanta::connect(sub->ctx(), nullptr, "12 34", o));
    QCOMPARE(subHost.interWindow,
             QStringList{"0 connect {connToken: tok, forceRelay: false, id: 1234, "
                         "isFileTransfer: false, isRDP: false, isSharedPassword: null, "
                         "isTcpTunneling: false, isTerminal: true, isViewCamera: false, "
                         "password: secret}"});
    QVERIFY(subHost.windowCalls.isEmpty());
  }

  void mainWindowAnswersTheOtherWindows() {
    DesktopHomePage home(ctx());
    // Delivers a call as if it came from another window: the sender's id and the arguments are
    // wrapped in one map and sent from the platform side. The home page above has to exist first,
    // as it answers these calls.
    const auto send = [&](const char* method, const QVariant& args, int from = 3) {
      QVariantMap message{{"fromWindowId", from}, {"arguments", args}};
      return waitTask(
          main_->engine->messenger().send(QString::fromLatin1(plugins::kSubWindowEventChannel),
                                          ChannelSide::Platform, MethodCall{method, message}));
    };
    LogCapture log;
    // The id in the arguments decides which window becomes active, not the sender, which is window
    // 3 here.
    send("show", QVariantMap{{"id", 5}});
    QVERIFY(manager().activeWindowIds().contains(5));
    send("hide", QVariantMap{{"id", 5}});
    QCOMPARE(manager().inactiveWindowIds(), QList<int>{5});
    // The call is logged with its secrets redacted; the session opens.
    send("connect", QVariantMap{{"id", "987"},
                                {"password", "hunter2"},
                                {"connToken", "tok"},
                                {"isFileTransfer", false},
                                {"isViewCamera", true},
                                {"isTerminal", false},
                                {"isTcpTunneling", false},
                                {"isRDP", false},
                                {"forceRelay", true}});
    QVERIFY(
        log.has("[Main] call connect with args {connToken: <redacted>, forceRelay: true, id: 987, "
                "isFileTransfer: false, isRDP: false, isTcpTunneling: false, isTerminal: false, "
                "isViewCamera: true, password: <redacted>} from window 3"));
    // Checks every captured line, not just the call's own, so a secret logged on the way to
    // opening the session is caught as well.
    for (const QString& line : log.lines) {
      QVERIFY2(!line.contains("hunter2"), qPrintable(line));
      QVERIFY2(!line.contains("tok\"") && !line.contains(": tok"), qPrintable(line));
    }
    // The redaction affects the log alone; the new window still receives the real password and
    // token.
    QCOMPARE(createdText(), QStringLiteral("{\"type\":3,\"id\":\"987\",\"password\":\"hunter2\","
                                           "\"forceRelay\":true,\"connToken\":\"tok\"}"));
    // Moved tabs: the text is parsed or the move is skipped.
    send("move_tab_to_new_window", "x,123,abc,RemoteDesktop");
    QVERIFY(log.has("Failed to parse window id 'x,123,abc,RemoteDesktop': "));
    send("move_tab_to_new_window", "2,123,abc,Nope");
    QVERIFY(log.has("Failed to parse window type '2,123,abc,Nope': "));
    // The connect call above already created a window, and createdText() returns the first one
    // recorded, so the recordings are cleared before the valid move.
    host_->clear();
    send("move_tab_to_new_window", "2,123,abc,RemoteDesktop");
    QCOMPARE(createdText(), QStringLiteral("{\"type\":1,\"id\":\"123\",\"tab_window_id\":2,"
                                           "\"session_id\":\"abc\"}"));
    // An argument that is no window id gives null, while a valid id with no coordinates to report
    // gives an empty JSON list.
    QVERIFY(send("remote_window_coords", "abc").isNull());
    QCOMPARE(send("remote_window_coords", "2"), QVariant("[]"));
    host_->clear();
    send("open_monitor_session",
         "{\"window_id\":2,\"peer_id\":\"123\",\"display\":-1,\"display_count\":2,"
         "\"window_type\":1}");
    QCOMPARE(createdText(), QStringLiteral("{\"type\":1,\"id\":\"123\",\"tab_window_id\":2,"
                                           "\"display\":-1,\"displays\":[0,1]}"));
    QVERIFY(send("nothing_known", 1).isNull());
    log.lines.clear();
    try {
      // No launcher here to move the cursor: the answer may be an error; the call is not logged.
      send("bump_mouse", QVariantMap{{"dx", 1}, {"dy", 1}});
    } catch (...) {
    }
    QVERIFY(!log.has("[Main] call bump_mouse"));
    // The screen list comes from the main window's own query.
    plugins::nativePluginEntry(plugins::kWindowSizePlugin)(
        PluginRegistrar(*main_->engine, plugins::kWindowSizePlugin));
    QVERIFY(send("get_screen_list", QString()).toString().startsWith("[{\"frame\":{\"l\":0.0"));
  }

  void windowOnTopAndTitles() {
    DesktopHomePage home(ctx());
    LogCapture log;
    // The window is focused and shown first and then becomes active. The main window stays out of
    // the active ids until the call without an id, which stands for the main window and registers
    // it as 0.
    waitTask(windowOnTop(ctx(), 5));
    QVERIFY(waitUntil([&] { return manager().activeWindowIds().contains(5); }));
    QCOMPARE(host_->windowTexts().mid(0, 2), (QStringList{"focus 5", "show 5"}));
    QVERIFY(log.has("Bring window '5' on top"));
    QVERIFY(!manager().activeWindowIds().contains(0));
    waitTask(windowOnTop(ctx(), std::nullopt));
    QVERIFY(log.has("Bring window 'null' on top"));
    QVERIFY(main_->window->isVisible());
    QVERIFY(manager().activeWindowIds().contains(0));

    core_.appNames = {QStringLiteral("Orvanta")};
    QCOMPARE(getWindowName(ctx(), WindowType::RemoteDesktop),
             QStringLiteral("Remote Desktop - Orvanta"));
    QCOMPARE(getWindowName(ctx(), WindowType::FileTransfer),
             QStringLiteral("File Transfer - Orvanta"));
    QCOMPARE(getWindowName(ctx(), WindowType::ViewCamera), QStringLiteral("View Camera - Orvanta"));
    QCOMPARE(getWindowName(ctx(), WindowType::PortForward),
             QStringLiteral("Port Forward - Orvanta"));
    // Terminals have no prefix of their own, so the title is the bare application name, the same
    // as without a kind.
    QCOMPARE(getWindowName(ctx(), WindowType::Terminal), QStringLiteral("Orvanta"));
    QCOMPARE(getWindowName(ctx()), QStringLiteral("Orvanta"));
    // A saved alias takes the place of the peer id in the title; without one the title starts with
    // the id, as in "123 - Remote Desktop - Orvanta".
    core_.peerOptions.insert("123/alias", "Office");
    QCOMPARE(getWindowNameWithId(ctx(), "123", WindowType::RemoteDesktop),
             QStringLiteral("Office - Remote Desktop - Orvanta"));
  }

  void reloadsAndMonitorRequests() {
    LogCapture log;
    waitTask(reloadAllWindows(ctx()));
    QVERIFY(log.has("reload current window failed, global BuildContext does not exist"));
    // Empty entries are enough for the host to report windows 1 and 2 as existing, so both are
    // told to rebuild.
    host_->windows[1] = {};
    host_->windows[2] = {};
    host_->interWindow.clear();
    waitTask(reloadAllWindows(ctx()));
    QVERIFY(waitUntil([&] { return host_->interWindowOf("rebuild").size() == 2; }));
    QCOMPARE(host_->interWindowOf("rebuild"), (QStringList{"1 rebuild null", "2 rebuild null"}));

    ShellWindowOptions options;
    options.desktopType = DesktopType::viewCamera;
    options.bootWindowId = 6;
    auto camera = makeWindow(core_, options);
    // This kind ends up as window_type 3 in the request, so that the main window searches the
    // camera windows. The window_id 6 comes from the boot window id above.
    camera->ctx().setBootWindowType(WindowType::ViewCamera);
    RecordingHost cameraHost(*camera->engine, 6);
    // The function is called without waiting for a task, so the test waits until the request is
    // recorded. This QRectF takes a size: the right edge is 0 + 100 and the bottom 0 + 50.
    openMonitorInNewTabOrWindow(camera->ctx(), 1, "123", 2, QRectF(0, 0, 100, 50));
    QVERIFY(waitUntil([&] { return !cameraHost.interWindow.isEmpty(); }));
    QCOMPARE(cameraHost.interWindow,
             QStringList{"0 open_monitor_session {\"window_id\":6,\"peer_id\":\"123\","
                         "\"display\":1,\"display_count\":2,\"window_type\":3,\"screen_rect\":"
                         "{\"l\":0.0,\"t\":0.0,\"r\":100.0,\"b\":50.0}}"});
  }
};

// Creates the application object and runs the slots. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestMultiWindowManager)
#include "test_multi_window_manager.moc"
