// The terminal window on a fake core: tab keys, labels and the id counter, the decision at each
// close whether the peer's terminal ends or stays (the session toggle "terminal-persistent"),
// closing all tabs and using the window again, restoring kept terminals 300 ms apart, the
// window's keys only where their tab exists, "active_session", and the page's padding rule.
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>

#include "base/clock.h"
#include "base/spawn.h"
#include "context/translation.h"
#include "session/ffi.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_connection_manager.h"
#include "terminal/model/terminal_fixture.h"
#include "terminal/model/terminal_model.h"
#include "terminal/ui/terminal_page.h"
#include "terminal/ui/terminal_tab_page.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

QStringList keys(const DesktopTabController& tabs) {
  QStringList out;
  for (const TabInfo& t : tabs.tabs()) out << t.key;
  return out;
}

QStringList labels(const DesktopTabController& tabs) {
  QStringList out;
  for (const TabInfo& t : tabs.tabs()) out << t.label;
  return out;
}

}  // namespace

class TestTerminalWindow : public QObject {
  Q_OBJECT
  std::unique_ptr<TerminalCore> core_;
  std::unique_ptr<TerminalWindow> window_;
  QPointer<TerminalTabPage> page_;
  ManualClock* clock_ = nullptr;

  void open(const QVariantMap& params) {
    core_ = std::make_unique<TerminalCore>();
    window_ = makeTerminalWindow(*core_);
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    window_->ctx().setClock(std::move(clock));
    page_ = static_cast<TerminalTabPage*>(makeTerminalTabPage(window_->ctx(), params));
    auto* layout = new QVBoxLayout(window_->shell->window.get());
    layout->addWidget(page_);
    window_->shell->window->resize(800, 500);
    window_->shell->window->show();
    page_->start();
  }
  DesktopTabController& tabs() const { return page_->tabController(); }
  FFI& session(const QString& peer = QStringLiteral("123456789")) const {
    return *TerminalConnectionManager::of(window_->ctx()).getExistingConnection(peer);
  }
  // The peer reports the terminal open.
  void opened(int terminal, const QString& peer = QStringLiteral("123456789")) {
    const QString json = QStringLiteral(
                             "{\"name\":\"terminal_response\",\"type\":\"opened\","
                             "\"terminal_id\":%1,\"success\":true}")
                             .arg(terminal);
    QVERIFY(postSessionEvent(*core_, session(peer).sessionId(), json));
    QVERIFY(waitUntil([&] {
      const QPointer<TerminalModel> m =
          session(peer).model<SessionTerminals>().terminalModels().value(terminal);
      return m && m->isOpened();
    }));
  }
  QStringList closes() const { return core_->callsOf(QStringLiteral("session_close_terminal")); }
  bool press(int key, Qt::KeyboardModifiers mods) {
    QKeyEvent event(QEvent::KeyPress, key, mods);
    return page_->handleKey(event);
  }

 private slots:
  void cleanup() {
    delete page_;
    window_.reset();
    core_.reset();
  }

  // Keys and labels: "<peer>_<n>" and "<alias or peer> #<n>"; the counter follows given ids.
  void keysLabelsAndCounter() {
    open({{"id", "123456789"}});
    QCOMPARE(keys(tabs()), QStringList{"123456789_1"});
    QCOMPARE(labels(tabs()), QStringList{"123456789 #1"});
    core_->aliases.insert(QStringLiteral("123456789"), QStringLiteral("office-pc"));
    page_->addNewTerminalForCurrentPeer();
    QCOMPARE(keys(tabs()), (QStringList{"123456789_1", "123456789_2"}));
    QCOMPARE(labels(tabs()).last(), QStringLiteral("office-pc #2"));
    QCOMPARE(TerminalConnectionManager::of(window_->ctx()).getTerminalCount("123456789"), 2);
    cleanup();

    open({{"id", "123456789"}, {"terminalId", 5}});
    QCOMPARE(keys(tabs()), QStringList{"123456789_5"});
    page_->addNewTerminalForCurrentPeer();
    QCOMPARE(keys(tabs()).last(), QStringLiteral("123456789_6"));
    // A text id is no id: the counter's next.
    QVERIFY(page_->calls().handles(QStringLiteral("new_terminal")));
    page_->addNewTerminal(QStringLiteral("987"));  // no tab of that peer: nothing
    QCOMPARE(tabs().length(), 2);
  }

  void tabKeyParsing_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<int>("terminal");
    QTest::newRow("plain") << "123456789_2"
                           << "123456789" << 2;
    QTest::newRow("underscores in peer") << "a_b_3"
                                         << "a_b" << 3;
    QTest::newRow("no underscore") << "123456789" << QString() << 0;
    QTest::newRow("empty peer") << "_2" << QString() << 0;
    QTest::newRow("bad id") << "123_x" << QString() << 0;
  }
  void tabKeyParsing() {
    QFETCH(QString, key);
    QFETCH(QString, peer);
    QFETCH(int, terminal);
    const auto parsed = TerminalTabPage::parseTabKey(key);
    QCOMPARE(parsed.has_value(), !peer.isNull());
    if (parsed) {
      QCOMPARE(parsed->peerId, peer);
      QCOMPARE(parsed->terminalId, terminal);
    }
  }

  // Off: every closed tab closes its terminal. On: one of two closes, the last one stays, and a
  // window that closes keeps all.
  void persistenceDecisions() {
    open({{"id", "123456789"}});
    page_->addNewTerminalForCurrentPeer();
    page_->addNewTerminalForCurrentPeer();
    opened(1);
    opened(2);
    opened(3);
    waitTask(page_->closeTab(QStringLiteral("123456789_3")));
    QCOMPARE(closes(), QStringList{"session_close_terminal(3)"});

    core_->persistentPeers.insert(QStringLiteral("123456789"));
    waitTask(page_->closeTab(QStringLiteral("123456789_2")));
    QCOMPARE(closes().size(), 2);
    waitTask(page_->closeTab(QStringLiteral("123456789_1")));
    QCOMPARE(closes().size(), 2);  // the peer's last tab keeps its terminal
    QCOMPARE(tabs().length(), 0);
    cleanup();

    open({{"id", "123456789"}});
    page_->addNewTerminalForCurrentPeer();
    opened(1);
    opened(2);
    core_->persistentPeers.insert(QStringLiteral("123456789"));
    core_->localOptions.insert(QStringLiteral("enable-confirm-closing-tabs"), QStringLiteral("N"));
    QCOMPARE(waitTask(page_->handleWindowCloseButton()), std::optional<bool>(true));
    QVERIFY(closes().isEmpty());
    QCOMPARE(tabs().length(), 0);
  }

  // Closing all tabs and using the window again: the next closes follow the one-of-two rule
  // again, not the close-all rule.
  void reusedWindowDecidesAnew() {
    open({{"id", "123456789"}});
    core_->persistentPeers.insert(QStringLiteral("123456789"));
    opened(1);
    waitTask(page_->closeAllTabs());
    QVERIFY(page_->closingAll());
    QVERIFY(closes().isEmpty());
    QTest::qWait(10);  // the pages go
    waitTask(page_->calls().dispatch(
        MethodCall{QStringLiteral("new_terminal"), QStringLiteral("{\"id\":\"123456789\"}")}, 0));
    QVERIFY(!page_->closingAll());
    page_->addNewTerminalForCurrentPeer();
    QCOMPARE(tabs().length(), 2);
    const QStringList now = keys(tabs());
    opened(TerminalTabPage::parseTabKey(now[0])->terminalId);
    opened(TerminalTabPage::parseTabKey(now[1])->terminalId);
    waitTask(page_->closeTab(now[1]));
    QCOMPARE(closes().size(), 1);
  }

  // Two quick closes of one tab close it once.
  void closeTwiceClosesOnce() {
    open({{"id", "123456789"}});
    page_->addNewTerminalForCurrentPeer();
    opened(2);
    core_->closeHangs = false;
    QCoro::Task<void> first = page_->closeTab(QStringLiteral("123456789_2"));
    QCoro::Task<void> second = page_->closeTab(QStringLiteral("123456789_2"));
    waitTask(std::move(first));
    waitTask(std::move(second));
    QCOMPARE(closes().size(), 1);
    QCOMPARE(tabs().length(), 1);
  }

  // With a note asked at the connection's end, a tab's close button and the window's close
  // button with one tab show the note dialog first: Cancel keeps the tab and its terminal, OK
  // closes.
  void noteAtTheConnectionEndMayCancelTheClose() {
    open({{"id", "123456789"}});
    opened(1);
    core_->localOptions.insert(QStringLiteral("allow-ask-for-note"), QStringLiteral("Y"));
    core_->auditGuid = QStringLiteral("guid-1");
    OverlayDialogManager& dialogs = session().dialogManager();
    const auto answer = [&](const QString& text) {
      QAbstractButton* button = nullptr;
      const bool shown = waitUntil([&] {
        for (QAbstractButton* b : window_->shell->window->findChildren<QAbstractButton*>())
          if (b->isVisible() && b->text() == translate(window_->ctx(), text)) button = b;
        return button != nullptr;
      });
      if (shown) QTest::mouseClick(button, Qt::LeftButton);
      return shown;
    };
    const QString key = QStringLiteral("123456789_1");
    tabs().tab(key)->onClose();
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    QVERIFY(answer(QStringLiteral("Cancel")));
    QVERIFY(waitUntil([&] { return dialogs.tags().isEmpty(); }));
    QVERIFY(settle());
    QCOMPARE(keys(tabs()), QStringList{key});
    QVERIFY(closes().isEmpty());

    auto closing = std::make_shared<std::optional<std::optional<bool>>>();
    spawn([](QPointer<TerminalTabPage> page,
             std::shared_ptr<std::optional<std::optional<bool>>> out) -> QCoro::Task<void> {
      *out = co_await page->handleWindowCloseButton();
    }(page_, closing));
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    QVERIFY(answer(QStringLiteral("Cancel")));
    QVERIFY(waitUntil([&] { return closing->has_value(); }));
    QCOMPARE(**closing, std::optional<bool>(false));
    QCOMPARE(tabs().length(), 1);

    tabs().tab(key)->onClose();
    QVERIFY(waitUntil([&] { return !dialogs.tags().isEmpty(); }));
    QVERIFY(answer(QStringLiteral("OK")));
    QVERIFY(waitUntil([&] { return tabs().length() == 0; }));
  }

  // A peer that never answers the close holds the window no longer than the close's own 3 s
  // (within the close-all limit of 4 s); the tabs are gone at once.
  void closeAllDoesNotWaitForever() {
    open({{"id", "123456789"}});
    opened(1);
    core_->closeHangs = true;
    QElapsedTimer timer;
    timer.start();
    QCoro::Task<void> closing = page_->closeAllTabs();
    QCOMPARE(tabs().length(), 0);
    waitTask(std::move(closing), 8000);
    QVERIFY(timer.elapsed() < 4500);
    // The close request left; the closed tab's page (and its model) may be gone before the
    // close's own 3 s limit, so its time-out line is not waited for.
    QCOMPARE(closes().size(), 1);
  }

  // Kept ids [3, 1, 2] with tab 1 open add 2 and 3, in that order, 300 ms apart; a peer without
  // a tab gets nothing, and a malformed argument is ignored.
  void restoreKeptTerminals() {
    open({{"id", "123456789"}});
    QCoro::Task<void> restore = page_->restoreSessions(
        QStringLiteral("{\"peer_id\":\"123456789\",\"persistent_sessions\":[3,1,\"4\",2]}"));
    QCOMPARE(keys(tabs()), (QStringList{"123456789_1", "123456789_2"}));
    clock_->advance(std::chrono::milliseconds(299));
    QCOMPARE(tabs().length(), 2);
    clock_->advance(std::chrono::milliseconds(1));
    waitTask(std::move(restore));
    QCOMPARE(keys(tabs()), (QStringList{"123456789_1", "123456789_2", "123456789_3"}));
    QCOMPARE(page_->nextTerminalId(), 4);

    LogCapture log;
    waitTask(page_->restoreSessions(
        QStringLiteral("{\"peer_id\":\"555\",\"persistent_sessions\":[7]}")));
    QVERIFY(log.has(QStringLiteral("[TerminalTabPage] Skip restore: no seed tab for peer 555")));
    waitTask(page_->restoreSessions(QStringLiteral("[1, 2")));
    QVERIFY(log.has(QStringLiteral("Error parsing JSON arguments in _restoreSessions: ")));
    QCOMPARE(tabs().length(), 3);
  }

  // The window's keys: taken only where they mean something.
  void shortcutsOnlyWhereTheirTabExists() {
    open({{"id", "123456789"}});
    QVERIFY(!press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));  // one tab: goes on
    QCOMPARE(tabs().length(), 1);
    QVERIFY(press(Qt::Key_Left, Qt::AltModifier));  // first tab: taken, nothing selected
    QCOMPARE(tabs().selected(), 0);
    QVERIFY(press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
    QCOMPARE(tabs().length(), 2);
    QCOMPARE(tabs().selected(), 1);
    QVERIFY(press(Qt::Key_1, Qt::ControlModifier));
    QCOMPARE(tabs().selected(), 0);
    QVERIFY(!press(Qt::Key_3, Qt::ControlModifier));  // no third tab
    QVERIFY(press(Qt::Key_Right, Qt::AltModifier));
    QCOMPARE(tabs().selected(), 1);
    QVERIFY(press(Qt::Key_Right, Qt::AltModifier));  // last tab: taken all the same
    QVERIFY(press(Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier));
    QVERIFY(waitUntil([&] { return tabs().length() == 1; }));
    QVERIFY(!press(Qt::Key_A, Qt::ControlModifier));  // the terminal's own key
  }

  // The key reaches the window's handler before the terminal view that has the focus.
  void windowKeysComeFirst() {
    open({{"id", "123456789"}});
    auto* terminalPage = qobject_cast<TerminalPage*>(tabs().tabs().first().page.data());
    QVERIFY(terminalPage);
    QWidget* view = reinterpret_cast<QWidget*>(terminalPage->view());
    QTest::keyClick(view, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(tabs().length(), 2);
    // Not a window key: the terminal's (queued until the terminal opens).
    TerminalModel* model = terminalPage->terminalModel();
    QTest::keyClick(view, Qt::Key_X);
    QCOMPARE(model->pendingInput(), QStringList{"x"});
  }

  void activeSession() {
    open({{"id", "123456789"}});
    const auto ask = [&](const QString& peer) {
      const QVariant answer =
          waitTask(page_->calls().dispatch(MethodCall{QStringLiteral("active_session"), peer}, 0));
      return answer.toBool();
    };
    QVERIFY(ask(QStringLiteral("123456789")));
    QVERIFY(!ask(QStringLiteral("12345678")));
  }

  // Whole rows fill the height; the rest is split above and below.
  void paddingRule_data() {
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("cell");
    QTest::addColumn<double>("vertical");
    QTest::newRow("500 by 17") << 500.0 << 17.0 << 3.5;
    QTest::newRow("exact") << 160.0 << 16.0 << 0.0;
    QTest::newRow("no cell yet") << 500.0 << 0.0 << 2.0;
    QTest::newRow("smaller than a cell") << 10.0 << 16.0 << 2.0;
    QTest::newRow("no height") << 0.0 << 16.0 << 2.0;
    QTest::newRow("infinite") << qInf() << 16.0 << 2.0;
    QTest::newRow("not a number") << qQNaN() << 16.0 << 2.0;
  }
  void paddingRule() {
    QFETCH(double, height);
    QFETCH(double, cell);
    QFETCH(double, vertical);
    const auto p =
        TerminalPage::computePadding(height, cell > 0 ? std::optional<double>(cell) : std::nullopt);
    QCOMPARE(p.left, 5.0);
    QCOMPARE(p.right, 5.0);
    QCOMPARE(p.top, vertical);
    QCOMPARE(p.bottom, vertical);
  }
};

QTEST_MAIN(TestTerminalWindow)
#include "test_terminal_window.moc"
