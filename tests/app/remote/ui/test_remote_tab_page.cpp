// The remote-desktop and camera tab windows on the stand-in core, behind a recording sub-window
// host: the connection tooltip and the fingerprint's lines, the tab menu's rows, the window's
// close button, the close loop after the last tab, the calls of other windows (both kinds), a
// refused session id, and a session handed from one window to another without closing it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "pendrell_test_sessions.h"
#include "remote/model/image_model.h"
#include "remote/ui/remote_page.h"
#include "remote/ui/remote_tab_label.h"
#include "remote/ui/remote_tab_menu.h"
#include "remote/ui/remote_tab_page.h"
#include "remote/ui/toolbar_state.h"
#include "remote/ui/view_camera_tab_page.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/session_pages_state.h"
#include "session/shared_state.h"
#include "session_control.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/menu/popup_menu.h"
#include "shell/widgets/unread_message_count.h"
#include "shell_fixtures/shell_window.h"
#include "shell_fixtures/window_fixtures.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

struct SessionControl : testing::CoreSessionControl {
  using CoreSessionControl::CoreSessionControl;
  // The bytes of frame buffers the core holds for the session.
  qint64 frameBytes(const QUuid& id) const {
    return counters(id).value(QStringLiteral("frame_bytes")).toInteger(-1);
  }
};

// One tab window on the stand-in core: its engine and context, a recording host, the page.
struct TabWindow {
  std::unique_ptr<ShellWindow> shell;
  std::unique_ptr<RecordingHost> host;
  QPointer<ConnectionTabPage> page;

  WindowContext& ctx() const { return shell->ctx(); }
  DesktopTabController& tabs() const { return page->tabController(); }
  QVariant call(const QString& method, QVariant args = {}) const {
    return waitTask(page->calls().dispatch(MethodCall{method, std::move(args)}, 0));
  }
  SessionPage* sessionPage(const QString& key) const { return page->sessionPage(key); }
};

QString newSessionArgs(const QString& peer, const QString& extra = {}) {
  return QStringLiteral("{\"id\":\"%1\"%2}").arg(peer, extra);
}

}  // namespace

class TestRemoteTabPage : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<SessionControl> control_;

  std::unique_ptr<TabWindow> openWindow(int windowId, QVariantMap params, bool camera = false,
                                        RecordingHost::Answer answer = {}) {
    auto w = std::make_unique<TabWindow>();
    w->shell = makeCoreRemoteWindow(core_, QSize(1000, 700));
    w->ctx().setBootWindowId(windowId);
    w->ctx().stateGlobal().setWindowId(windowId);
    w->host = std::make_unique<RecordingHost>(*w->shell->engine, windowId);
    w->host->windows[windowId].visible = true;
    // Closing hides the window for later reuse, as the host does.
    w->host->windowOverride = [host = w->host.get(), windowId](const MethodCall& call) {
      if (call.method == QLatin1String("close")) host->windows[windowId].visible = false;
      return std::optional<QVariant>();
    };
    w->host->windows[windowId].preventClose = true;
    w->host->answer = std::move(answer);
    params.insert(QStringLiteral("windowId"), windowId);
    w->page = camera ? new ViewCameraTabPage(w->ctx(), params, w->shell->window.get())
                     : new ConnectionTabPage(w->ctx(), params, w->shell->window.get());
    w->page->resize(w->shell->window->size());
    w->page->start();
    w->shell->window->show();
    return w;
  }

  static bool peerInfoSet(SessionPage& page) {
    return waitUntil([&] { return page.ffi().ffiModel().pi().isSet.value(); });
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
  }

  void init() { control_->pendrell_test_sessions_reset(); }

  // A closed page lets its textures go through the engine's channel on a later turn of the
  // loop: those turns run before the next test (and before the program ends), so that no such
  // clean-up is still waiting when the process exits.
  void cleanup() {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  // The tooltip's first line over secure × direct × stream type; a relay stream reads as TCP.
  void connectionText_data() {
    QTest::addColumn<bool>("secure");
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QString>("stream");
    QTest::addColumn<QString>("expected");
    QTest::newRow("secure direct") << true << true << ""
                                   << "Direct and encrypted connection";
    QTest::newRow("secure relay TCP") << true << false << "Relay"
                                      << "Relayed and encrypted connection (TCP)";
    QTest::newRow("plain direct UDP") << false << true << "UDP"
                                      << "Direct and unencrypted connection (UDP)";
    QTest::newRow("plain relayed") << false << false << ""
                                   << "Relayed and unencrypted connection";
  }
  void connectionText() {
    QFETCH(bool, secure);
    QFETCH(bool, direct);
    QFETCH(QString, stream);
    QFETCH(QString, expected);
    auto shell = makeCoreRemoteWindow(core_);
    QCOMPARE(getConnectionText(shell->ctx(), secure, direct, stream), expected);
    QCOMPARE(connectionTooltip(shell->ctx(), secure, direct, stream, QStringLiteral("ab12")),
             expected + QStringLiteral("\nFingerprint:\nab12"));
  }

  // A long fingerprint is broken after its 40th character and loses none; short ones stay.
  void fingerprintLines() {
    QString eighty;
    for (int i = 0; i < 80; ++i) eighty += QChar(u'a' + i % 26);
    const QString shown = fingerprintShown(eighty);
    QCOMPARE(shown.split(QLatin1Char('\n')).size(), 2);
    QCOMPARE(shown.split(QLatin1Char('\n'))[0], eighty.left(40));
    QCOMPARE(shown.split(QLatin1Char('\n'))[1], eighty.mid(40));
    QCOMPARE(QString(shown).remove(QLatin1Char('\n')), eighty);
    QCOMPARE(fingerprintShown(eighty.left(40)), eighty.left(40));
    QCOMPARE(fingerprintShown(eighty.left(41)), eighty.left(40) + QStringLiteral("\n") + "o");
    QCOMPARE(fingerprintShown(QString()), QStringLiteral("N/A"));
  }

  // The rows over tab count × permissions × platform × view-only, remote and camera.
  void menuRows_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QVariant>("keyboard");
    QTest::addColumn<QVariant>("restart");
    QTest::addColumn<bool>("sas");
    QTest::addColumn<bool>("viewOnly");
    QTest::addColumn<QStringList>("rows");
    const QVariant none;
    const QString divider = QStringLiteral("-");
    QTest::newRow("one Windows tab")
        << 1 << true << "Windows" << none << none << false << false
        << QStringList{"Hide Toolbar", "Restart remote device", "Insert Lock",
                       divider,        "Copy Fingerprint",      "Close"};
    QTest::newRow("two tabs, Linux") << 2 << true << "Linux" << none << none << false << false
                                     << QStringList{"Hide Toolbar",
                                                    "Move tab to new window",
                                                    "Restart remote device",
                                                    "Insert Lock",
                                                    "Insert Ctrl + Alt + Del",
                                                    divider,
                                                    "Copy Fingerprint",
                                                    "Close"};
    QTest::newRow("Windows with secure attention")
        << 1 << true << "Windows" << none << none << true << false
        << QStringList{
               "Hide Toolbar", "Restart remote device", "Insert Lock", "Insert Ctrl + Alt + Del",
               divider,        "Copy Fingerprint",      "Close"};
    QTest::newRow("Android, no restart")
        << 1 << true << "Android" << none << none << true << false
        << QStringList{"Hide Toolbar", "Insert Lock",      "Insert Ctrl + Alt + Del",
                       divider,        "Copy Fingerprint", "Close"};
    QTest::newRow("keyboard withdrawn, restart refused")
        << 3 << true << "Linux" << QVariant(false) << QVariant(false) << true << false
        << QStringList{"Hide Toolbar", "Move tab to new window", divider, "Copy Fingerprint",
                       "Close"};
    QTest::newRow("view only") << 1 << true << "Mac OS" << QVariant(true) << QVariant(true) << true
                               << true
                               << QStringList{"Hide Toolbar", "Restart remote device", divider,
                                              "Copy Fingerprint", "Close"};
    QTest::newRow("camera, two tabs") << 2 << false << "Linux" << none << none << true << false
                                      << QStringList{"Hide Toolbar", "Move tab to new window",
                                                     divider, "Copy Fingerprint", "Close"};
  }
  void menuRows() {
    QFETCH(int, tabs);
    QFETCH(bool, remote);
    QFETCH(QString, platform);
    QFETCH(QVariant, keyboard);
    QFETCH(QVariant, restart);
    QFETCH(bool, sas);
    QFETCH(bool, viewOnly);
    QFETCH(QStringList, rows);
    const auto perm = [](const QVariant& v) {
      return v.isValid() ? std::optional<bool>(v.toBool()) : std::nullopt;
    };
    const TabMenuFacts facts{.tabCount = tabs,
                             .remote = remote,
                             .restartPermission = perm(restart),
                             .keyboardPermission = perm(keyboard),
                             .platform = platform,
                             .sasEnabled = sas,
                             .viewOnly = viewOnly};
    const auto act = [] {};
    const TabMenuActions actions{act, act, act, act, act, act, act};
    QStringList shown;
    for (const TabMenuEntry& e : tabMenuEntries(facts, actions))
      shown << (e.kind == TabMenuEntry::Kind::divider ? QStringLiteral("-") : e.text);
    QCOMPARE(shown, rows);
  }

  // The real window: the tab's menu exists once the peer is described, moves as the second row
  // with two tabs; the label shows the connection icon with its tooltip.
  void tabLabelAndMenuOfARealSession() {
    control_->pendrell_test_sessions_configure_peer("710000001",
                                                    R"({"stream_type": "Relay", "secure": true})");
    auto w = openWindow(1, {{QStringLiteral("id"), QStringLiteral("710000001")}});
    SessionPage* first = w->sessionPage(QStringLiteral("710000001"));
    QVERIFY(first != nullptr);
    QVERIFY(peerInfoSet(*first));
    auto* label = w->page->findChild<RemoteTabLabel*>();
    QVERIFY(label != nullptr);
    QVERIFY(waitUntil([&] { return !label->connectionIcon().isEmpty(); }));
    QCOMPARE(label->connectionIcon(), QStringLiteral("assets/secure.svg"));
    QVERIFY2(label->connectionTooltip().startsWith(
                 QStringLiteral("Direct and encrypted connection (TCP)\nFingerprint:\n")),
             qPrintable(label->connectionTooltip()));
    std::optional<QList<TabMenuEntry>> rows = w->page->tabMenuEntriesFor("710000001");
    QVERIFY(rows.has_value());
    QCOMPARE(rows->value(1).text, QStringLiteral("Restart remote device"));
    QCOMPARE(rows->value(2).text, QStringLiteral("Insert Lock"));
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("710000002"));
    rows = w->page->tabMenuEntriesFor("710000001");
    QVERIFY(rows.has_value());
    QCOMPARE(rows->value(1).text, QStringLiteral("Move tab to new window"));
    // A right press on the label opens the rows in the window's popup menu; "Insert Lock"
    // closes it and reaches the peer.
    QTest::mousePress(label, Qt::RightButton, {}, QPoint(3, 3));
    PopupMenuRoute* route = nullptr;
    QVERIFY(waitUntil(
        [&] { return (route = w->shell->window->findChild<PopupMenuRoute*>()) != nullptr; }));
    QStringList shown;
    QPushButton* lock = nullptr;
    for (QLabel* text : route->findChildren<QLabel*>(QStringLiteral("menu-entry-label"))) {
      shown << text->text();
      if (text->text() == QLatin1String("Insert Lock"))
        lock = qobject_cast<QPushButton*>(text->parentWidget());
    }
    QCOMPARE(shown.value(1), QStringLiteral("Move tab to new window"));
    QVERIFY(shown.contains(QStringLiteral("Close")));
    QVERIFY(lock != nullptr);
    QTest::mouseClick(lock, Qt::LeftButton);
    QVERIFY(route->popped());
    QVERIFY(waitUntil(
        [&] { return control_->ops(first->ffi().sessionId()).contains("session_lock_screen"); }));

    // The unread badge of a tab in the background shows its count, and goes when the tab is
    // selected.
    auto* badge = label->findChild<UnreadMessageCount*>();
    QVERIFY(badge != nullptr);
    QVERIFY(!badge->isVisible());
    UnreadChatCountState::find(w->ctx().locator(), QStringLiteral("710000001")).setValue(3);
    QVERIFY(badge->isVisible());
    QCOMPARE(badge->text(), QStringLiteral("3"));
    w->tabs().jumpToByKey(QStringLiteral("710000001"));
    QVERIFY(!badge->isVisible());
  }

  // n = 1: the note may cancel; n < 2 clears; several tabs with the option off close at once.
  void closeButton_data() {
    QTest::addColumn<int>("tabs");
    QTest::addColumn<bool>("cancelNote");
    QTest::addColumn<bool>("answer");
    QTest::newRow("one tab, note cancelled") << 1 << true << false;
    QTest::newRow("one tab") << 1 << false << true;
    QTest::newRow("no tab") << 0 << false << true;
    QTest::newRow("three tabs, no confirmation") << 3 << false << true;
  }
  void closeButton() {
    QFETCH(int, tabs);
    QFETCH(bool, cancelNote);
    QFETCH(bool, answer);
    auto w = openWindow(1, {});
    waitTask(core(w->ctx()).mainSetLocalOption(QStringLiteral("enable-confirm-closing-tabs"),
                                               QStringLiteral("N")));
    for (int i = 0; i < tabs; ++i)
      w->call(QStringLiteral("new_remote_desktop"), newSessionArgs(QString::number(720000000 + i)));
    QCOMPARE(w->tabs().length(), tabs);
    QStringList asked;
    w->page->tabCloseCancelled = [&asked, cancelNote](QString key) -> QCoro::Task<bool> {
      asked << key;
      co_return cancelNote;
    };
    const std::optional<bool> result = waitTask(w->page->handleWindowCloseButton());
    QCOMPARE(result, std::optional<bool>(answer));
    QCOMPARE(w->tabs().length(), answer ? 0 : tabs);
    QCOMPARE(asked.size(), tabs == 1 ? 1 : 0);
  }

  // After the last tab the window asks the host to close every 100 ms until it is hidden, at
  // most 20 times; a tab that comes back stops it.
  void closeLoop() {
    auto w = openWindow(1, {});
    auto clock = std::make_unique<ManualClock>();
    ManualClock* manual = clock.get();
    w->ctx().setClock(std::move(clock));
    // A host that never hides the window; the fake time of every close request.
    QList<qint64> closedAt;
    w->host->windowOverride = [&closedAt, manual](const MethodCall& call) {
      if (call.method == QLatin1String("close")) closedAt << manual->nowMs();
      return std::optional<QVariant>();
    };
    // Moves the fake time on, one interval at a time, until the loop has ended: each step waits
    // until the loop has started its wait between two requests (it may still be waiting for the
    // host), so that no interval is skipped.
    const auto runLoopOut = [&] {
      for (int i = 0; i < 2 * ConnectionTabPage::kCloseRequests; ++i) {
        const qint64 due = manual->nowMs() + ConnectionTabPage::kCloseInterval.count();
        if (!waitUntil([&] { return !w->page->closeLoopRunning() || manual->hasTimerDueAt(due); }))
          return false;
        if (!w->page->closeLoopRunning()) return true;
        manual->advance(ConnectionTabPage::kCloseInterval);
      }
      return !w->page->closeLoopRunning();
    };
    // Every new session brings the window to the front (a "show") a moment after the call, even
    // one whose tab has gone by then.
    const auto shows = [&] { return w->host->windowMethods().count(QStringLiteral("show")); };
    const qsizetype showsAtStart = shows();
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("730000001"));
    w->tabs().closeBy(QStringLiteral("730000001"));
    QVERIFY(waitUntil([&] { return closedAt.size() == 1; }));
    QVERIFY(runLoopOut());
    QCOMPARE(closedAt.size(), ConnectionTabPage::kCloseRequests);
    for (qsizetype i = 1; i < closedAt.size(); ++i) QVERIFY(closedAt[i] - closedAt[i - 1] >= 100);

    // A session arriving meanwhile stops the loop at its next pass; the window stays.
    closedAt.clear();
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("730000002"));
    w->tabs().closeBy(QStringLiteral("730000002"));
    QVERIFY(waitUntil([&] { return closedAt.size() == 1; }));
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("730000003"));
    QVERIFY(runLoopOut());
    QCOMPARE(closedAt.size(), 1);

    // A host that hides the window ends the loop after its first request. (The three sessions'
    // shows come first: a late one would make the hidden window visible again.)
    QVERIFY(waitUntil([&] { return shows() >= showsAtStart + 3; }));
    closedAt.clear();
    w->host->windowOverride = [&closedAt, manual, host = w->host.get()](const MethodCall& call) {
      if (call.method == QLatin1String("close")) {
        closedAt << manual->nowMs();
        host->windows[1].visible = false;
      }
      return std::optional<QVariant>();
    };
    w->tabs().closeBy(QStringLiteral("730000003"));
    QVERIFY(waitUntil([&] { return closedAt.size() == 1; }));
    QVERIFY(runLoopOut());
    QCOMPARE(closedAt.size(), 1);
  }

  // The close loop sleeps on its window's clock, which the window's context ends as it goes;
  // the page, a widget, may outlive the context: the loop ends there and asks nothing more of
  // the gone window.
  void closeLoopEndsWithTheWindowContext() {
    auto w = openWindow(1, {});
    auto clock = std::make_unique<ManualClock>();
    ManualClock* manual = clock.get();
    w->ctx().setClock(std::move(clock));
    int closes = 0;
    w->host->windowOverride = [&closes](const MethodCall& call) {
      if (call.method == QLatin1String("close")) ++closes;
      return std::optional<QVariant>();
    };
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("730000011"));
    w->tabs().closeBy(QStringLiteral("730000011"));
    const qint64 due = manual->nowMs() + ConnectionTabPage::kCloseInterval.count();
    QVERIFY(waitUntil([&] { return closes == 1 && manual->hasTimerDueAt(due); }));
    std::unique_ptr<ConnectionTabPage> page(w->page.data());
    page->setParent(nullptr);
    w->shell->engine.reset();
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    QCOMPARE(closes, 1);
    page.reset();
  }

  // The calls of other windows, for both kinds.
  void calls_data() {
    QTest::addColumn<bool>("camera");
    QTest::newRow("remote") << false;
    QTest::newRow("camera") << true;
  }
  void calls() {
    QFETCH(bool, camera);
    LogCapture log;
    const QString newMethod =
        camera ? QStringLiteral("new_view_camera") : QStringLiteral("new_remote_desktop");
    const QString prefix =
        camera ? QStringLiteral("[View Camera Page] call ") : QStringLiteral("[Remote Page] call ");
    auto w = openWindow(2, {}, camera);
    QCOMPARE(w->call(QStringLiteral("get_remote_list")), QVariant(QString()));
    QCOMPARE(w->call(QStringLiteral("get_session_id_list")), QVariant(QString()));
    w->call(newMethod, newSessionArgs("740000001", ",\"password\":\"pw-secret\""));
    w->call(newMethod, newSessionArgs("740000002", ",\"connToken\":\"tok-secret\""));
    QCOMPARE(w->call(QStringLiteral("get_remote_list")), QVariant("740000001,740000002"));
    SessionPage* a = w->sessionPage("740000001");
    SessionPage* b = w->sessionPage("740000002");
    QVERIFY(a != nullptr && b != nullptr);
    QCOMPARE(a->isCamera(), camera);
    const auto sid = [](SessionPage* p) {
      return p->ffi().sessionId().toString(QUuid::WithoutBraces);
    };
    QCOMPARE(w->call(QStringLiteral("get_session_id_list")),
             QVariant("740000001," + sid(a) + ";740000002," + sid(b)));
    // The count follows every call but the four that answer at once.
    QCOMPARE(RemoteCountState::find(w->ctx().locator()).value(), 2);

    // A peer the window does not show: false, nothing selected.
    const int selected = w->tabs().selected();
    QCOMPARE(w->call(QStringLiteral("active_session"), QStringLiteral("749999999")),
             QVariant(false));
    QCOMPARE(w->tabs().selected(), selected);
    QCOMPARE(w->call(QStringLiteral("active_session"), QStringLiteral("740000001")),
             QVariant(true));
    QCOMPARE(w->tabs().selected(), 0);

    // A second session for an open peer keeps its page and session.
    w->call(newMethod, newSessionArgs("740000001"));
    QCOMPARE(w->tabs().length(), 2);
    QCOMPARE(w->sessionPage("740000001"), a);

    // Cached data: unknown peer null and nothing closed; close false keeps; close true hands over.
    QCOMPARE(w->call(QStringLiteral("get_cached_session_data"),
                     QStringLiteral("{\"id\":\"749999999\",\"close\":true}")),
             QVariant());
    QVERIFY(log.has("Failed to get cached session data: "));
    QCOMPARE(w->tabs().length(), 2);
    const QVariant kept = w->call(QStringLiteral("get_cached_session_data"),
                                  QStringLiteral("{\"id\":\"740000002\",\"close\":false}"));
    QVERIFY(kept.toString().startsWith(QLatin1Char('{')));
    QCOMPARE(w->tabs().length(), 2);
    const QUuid handed = b->ffi().sessionId();
    const QVariant taken = w->call(QStringLiteral("get_cached_session_data"),
                                   QStringLiteral("{\"id\":\"740000002\",\"close\":true}"));
    QVERIFY(!taken.toString().isEmpty());
    QCOMPARE(w->tabs().length(), 1);
    QCOMPARE(RemoteCountState::find(w->ctx().locator()).value(), 1);
    // The page goes on the next turn without closing the core session.
    QVERIFY(waitUntil([&] { return w->sessionPage("740000002") == nullptr; }));
    QTest::qWait(50);
    QVERIFY(!control_->ops(handed).contains("session_close"));
    // A "close" that is not a bool is an error.
    bool refused = false;
    try {
      w->call(QStringLiteral("get_cached_session_data"),
              QStringLiteral("{\"id\":\"740000001\",\"close\":\"yes\"}"));
    } catch (const MethodCallError&) {
      refused = true;
    }
    QVERIFY(refused);

    // Coordinates: reals kept as reals once the session shows its display.
    QVERIFY(waitUntil([&] { return a->ffi().ffiModel().displaysRect().has_value(); }));
    w->host->windows[2].frame = QRectF(10, 20, 1000, 700);
    const QString coords = w->call(QStringLiteral("remote_window_coords"), QString()).toString();
    QVERIFY2(coords.contains(QStringLiteral("\"windowRect\":{\"l\":10.0,\"t\":20.0,\"w\":1000.0,"
                                            "\"h\":700.0}")),
             qPrintable(coords));
    QVERIFY2(coords.contains(QStringLiteral("\"remoteRect\":{\"l\":0.0,\"t\":0.0,\"w\":")),
             qPrintable(coords));
    QVERIFY(coords.contains(QStringLiteral("\"canvas\":{\"x\":")));
    QVERIFY(coords.contains(QStringLiteral("\"cursor\":{\"offset_x\":")));
    // A hidden window's frame cannot be read: null.
    w->host->windows[2].closed = true;
    QCOMPARE(w->call(QStringLiteral("remote_window_coords"), QString()), QVariant());
    QVERIFY(log.has("Failed to get frame of window 2, it may be hidden"));
    w->host->windows[2].closed = false;

    // Full screen only for exactly "true".
    w->call(QStringLiteral("set_fullscreen"), QStringLiteral("true"));
    QVERIFY(w->ctx().stateGlobal().fullscreen().value());
    w->call(QStringLiteral("set_fullscreen"), QStringLiteral("True"));
    QVERIFY(!w->ctx().stateGlobal().fullscreen().value());

    // "onDestroy" empties the window without a close loop.
    w->call(QStringLiteral("onDestroy"));
    QCOMPARE(w->tabs().length(), 0);
    QCOMPARE(w->call(QStringLiteral("get_remote_list")), QVariant(QString()));
    QVERIFY(!w->page->closeLoopRunning());

    // Every call was logged, without a password or token.
    QVERIFY(log.has(prefix + newMethod + " with args "));
    QVERIFY(log.has(prefix + "get_remote_list with args "));
    QVERIFY(log.has(prefix + "get_session_id_list with args "));
    for (const QString& line : log.lines) {
      QVERIFY2(!line.contains("pw-secret"), qPrintable(line));
      QVERIFY2(!line.contains("tok-secret"), qPrintable(line));
    }
  }

  // A session id that is no UUID: the call is answered with an error and no tab is made; as
  // the window's own argument the window goes on without it, closing as after its last tab.
  void malformedSessionId() {
    LogCapture log;
    auto w = openWindow(1, {{QStringLiteral("id"), QStringLiteral("750000001")},
                            {QStringLiteral("session_id"), QStringLiteral("not-a-uuid")}});
    QCOMPARE(w->tabs().length(), 0);
    QVERIFY(log.has("[Remote Page] refused the window's session: \"session_id\" is not a UUID"));
    QVERIFY(waitUntil([&] { return w->host->windowMethods().contains(QStringLiteral("close")); }));
    bool refused = false;
    try {
      w->call(QStringLiteral("new_remote_desktop"),
              newSessionArgs("750000002", ",\"session_id\":\"zzz\""));
    } catch (const MethodCallError& e) {
      refused = e.code() == QLatin1String(calls::kBadArgumentsError);
    }
    QVERIFY(refused);
    QCOMPARE(w->tabs().length(), 0);
    // Upper-case UUIDs are taken, lower-cased.
    const QUuid id = QUuid::createUuid();
    w->call(QStringLiteral("new_remote_desktop"),
            newSessionArgs("750000003", ",\"session_id\":\"" +
                                            id.toString(QUuid::WithoutBraces).toUpper() + "\""));
    QCOMPARE(w->tabs().length(), 1);
    QCOMPARE(w->sessionPage("750000003")->ffi().sessionId(), id);
  }

  // A tab moved to a new window: the new window's page takes the core session over, the old
  // window closes its tab without closing it, and the moved page shows frames.
  void movedTabKeepsItsCoreSession() {
    auto from = openWindow(1, {{QStringLiteral("id"), QStringLiteral("770000001")}});
    from->call(QStringLiteral("new_remote_desktop"), newSessionArgs("770000002"));
    SessionPage* old = from->sessionPage("770000001");
    QVERIFY(peerInfoSet(*old));
    const QUuid session = old->ffi().sessionId();
    // The new window's calls to window 1 reach the old window's page.
    auto to = openWindow(3,
                         {{QStringLiteral("id"), QStringLiteral("770000001")},
                          {QStringLiteral("session_id"), session.toString(QUuid::WithoutBraces)},
                          {QStringLiteral("tab_window_id"), 1}},
                         false, [&](int target, const QString& method, const QVariant& args) {
                           return target == 1 ? from->call(method, args) : QVariant();
                         });
    SessionPage* moved = to->sessionPage("770000001");
    QVERIFY(moved != nullptr);
    QCOMPARE(moved->ffi().sessionId(), session);
    QVERIFY(waitUntil([&] { return from->tabs().length() == 1; }));
    QCOMPARE(from->call(QStringLiteral("get_remote_list")), QVariant("770000002"));
    QVERIFY(waitUntil([&] { return !moved->ffi().model<ImageModel>().image().isNull(); }));
    QVERIFY(waitUntil([&] { return moved->ffi().ffiModel().pi().isSet.value(); }));
    // One core session, never closed.
    QTest::qWait(50);
    QVERIFY(!control_->ops(session).contains(QStringLiteral("session_close")));
    int live = 0;
    for (const QJsonValue& s : control_->sessions())
      live += s.toObject().value("session_id").toString() == session.toString(QUuid::WithoutBraces);
    QCOMPARE(live, 1);
    // Closing it in its new window closes it once.
    to->tabs().closeBy(QStringLiteral("770000001"));
    QVERIFY(waitUntil(
        [&] { return control_->ops(session).count(QStringLiteral("session_close")) == 1; }));
  }

  // A tab in the background takes no frames once it has shown its first: the core's notice
  // waits unanswered (so the core draws no further frame for it), the page lets its pixels go
  // and the core keeps only the held frame; selecting the tab shows the waiting frame at once,
  // without a new first-image step, and the frames flow again.
  void backgroundTabTakesNoFrames() {
    auto w = openWindow(1, {{QStringLiteral("id"), QStringLiteral("780000001")}});
    SessionPage* first = w->sessionPage(QStringLiteral("780000001"));
    QVERIFY(first != nullptr);
    ImageModel& images = first->ffi().model<ImageModel>();
    QVERIFY(waitUntil([&] { return !images.image().isNull(); }));
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("780000002"));
    QVERIFY(waitUntil([&] { return w->tabs().selectedKey() == QStringLiteral("780000002"); }));
    QVERIFY(waitUntil([&] { return !first->isVisible(); }));
    QVERIFY(images.framesPaused());
    QVERIFY(waitUntil([&] { return images.heldFrameCount() == 1; }));
    int shown = 0;
    connect(&images, &ImageModel::imageChanged, this, [&] { ++shown; });
    int firstImages = 0;
    first->ffi().model<ImageModel>().callbacksOnFirstImage.append(
        [&firstImages](const QString&) { ++firstImages; });
    QVERIFY(images.image().isNull());
    QVERIFY(images.hasImage());
    const std::optional<EdgeRect> rect = first->ffi().ffiModel().pi().getDisplayRect(0);
    QVERIFY(rect.has_value());
    const QSize size(int(rect->width()), int(rect->height()));
    const qint64 oneFrame = qint64(size.width()) * size.height() * 4;
    QVERIFY(oneFrame > 0);
    QVERIFY(waitUntil([&] { return control_->frameBytes(first->ffi().sessionId()) == oneFrame; }));
    QTest::qWait(300);
    QCOMPARE(shown, 0);
    QCOMPARE(images.heldFrameCount(), 1);

    QVERIFY(w->tabs().jumpToByKey(QStringLiteral("780000001")));
    QVERIFY(waitUntil([&] { return first->isVisible(); }));
    QVERIFY(!images.framesPaused());
    QVERIFY(!images.image().isNull());
    QCOMPARE(images.image().size(), size);
    QVERIFY(waitUntil([&] { return shown >= 2; }));
    QCOMPARE(images.heldFrameCount(), 0);
    QCOMPARE(firstImages, 0);
  }

  // Selecting a tab: the title, the core's current session, the unread count.
  void selectionStep() {
    auto w = openWindow(1, {{QStringLiteral("id"), QStringLiteral("760000001")}});
    w->call(QStringLiteral("new_remote_desktop"), newSessionArgs("760000002"));
    // Each page selects itself once after its first frame: both have had theirs.
    for (const char* peer : {"760000001", "760000002"})
      QVERIFY(
          waitUntil([&] { return w->sessionPage(peer)->ffi().model<ImageModel>().hasImage(); }));
    QTest::qWait(50);
    UnreadChatCountState::find(w->ctx().locator(), QStringLiteral("760000001")).setValue(3);
    QVERIFY(w->tabs().jumpTo(0));
    // The tab label of the peer: its id and the host name the core keeps for it.
    const QString title =
        getWindowNameWithId(w->ctx(), QStringLiteral("760000001"), WindowType::RemoteDesktop);
    QVERIFY2(title.startsWith(QStringLiteral("760000001")) &&
                 title.endsWith(QStringLiteral(" - Remote Desktop - Orvanta")),
             qPrintable(title));
    QVERIFY(waitUntil([&] { return w->host->windows[1].title == title; }));
    QCOMPARE(UnreadChatCountState::find(w->ctx().locator(), QStringLiteral("760000001")).value(),
             0);
    const QString current =
        w->sessionPage("760000001")->ffi().sessionId().toString(QUuid::WithoutBraces);
    QVERIFY(waitUntil([&] {
      for (const QJsonValue& s : control_->sessions()) {
        const QJsonObject o = s.toObject();
        if (o.value("current").toBool()) return o.value("session_id").toString() == current;
      }
      return false;
    }));
  }
};

QTEST_MAIN(TestRemoteTabPage)
#include "test_remote_tab_page.moc"
