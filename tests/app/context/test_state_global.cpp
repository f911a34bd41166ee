// The per-window state: full screen and maximized with the edges and border that follow, the
// host request, the cached input source and the resolution choices.
#include <QSignalSpy>
#include <QTest>

#include "context/state_global.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

// Drives one window's state through its setters and reads the results back from its observables.
// For each test, init() makes a new fake core and a shell window with ID 4, then installs a
// callback that records every full-screen request. The tests can thus tell what the state changed
// by itself from what it asked of the host. Core answers such as the input source are changed
// through core_ while the window is alive, which shows when the state reads the core and when it
// uses its cache.
class TestStateGlobal : public QObject {
  Q_OBJECT

  FakeCore core_;
  // Declared after core_ so that it is destroyed first: the window goes on reading core_ after it
  // has been built.
  std::unique_ptr<ShellWindow> window_;
  QList<std::pair<int, bool>> requests_;

  StateGlobal& state() { return window_->ctx().stateGlobal(); }

 private slots:
  void init() {
    core_ = FakeCore();
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.appType = QStringLiteral("remote");
    options.bootWindowId = 4;
    window_ = makeShellWindow(core_, options);
    requests_.clear();
    state().setFullscreenRequest([this](int id, bool on) { requests_.append({id, on}); });
  }

  // The window has to go before the next init() assigns a new value to core_, which it still
  // reads.
  void cleanup() { window_.reset(); }

  void initialValues() {
    // A second object on the same context, because the fixture's own state already carries window
    // ID 4 and could not show the default of -1.
    StateGlobal fresh(window_->ctx());
    QCOMPARE(fresh.windowId(), -1);
    QVERIFY(!fresh.fullscreen().value());
    QVERIFY(!fresh.isMinimized());
    QVERIFY(!fresh.isMaximized().value());
    QVERIFY(fresh.showTabBar().value());
    QCOMPARE(fresh.resizeEdgeSize().value(), 5.0);
    QCOMPARE(fresh.windowBorderWidth().value(), kWindowBorderWidth);
    QVERIFY(!fresh.isFocused().value());
    QVERIFY(fresh.relativeMouseModeState().value().isEmpty());
    QCOMPARE(fresh.svcStatus().value(), SvcStatus::notReady);
    QCOMPARE(fresh.videoConnCount().value(), 0);
    QVERIFY(!fresh.isPortrait().value());
    QCOMPARE(fresh.tabBarHeight(), 28.0);
  }

  void fullscreenSwitchesOnceAndAsksTheHost() {
    LogCapture log;
    QSignalSpy tabBar(&state().showTabBar(), &ObservableBase::changed);
    state().setFullscreen(true);
    QVERIFY(state().fullscreen().value());
    QVERIFY(!state().showTabBar().value());
    QCOMPARE(state().resizeEdgeSize().value(), 0.0);
    QCOMPARE(state().windowBorderWidth().value(), 0.0);
    QCOMPARE(state().tabBarHeight(), 0.0);
    QCOMPARE(log.lines, QStringList{"fullscreen: true, resizeEdgeSize: 0.0"});
    QCOMPARE(requests_, (QList<std::pair<int, bool>>{{4, true}}));
    // Again: nothing changes and nothing is sent.
    state().setFullscreen(true);
    QCOMPARE(requests_.size(), 1);
    // One signal for two setFullscreen(true) calls: the repeated call does not even announce an
    // unchanged value.
    QCOMPARE(tabBar.size(), 1);
    QCOMPARE(log.lines.size(), 1);
    // Leaving without touching the native window (the host already did).
    state().setFullscreen(false, /*procWnd=*/false);
    QVERIFY(state().showTabBar().value());
    QCOMPARE(state().resizeEdgeSize().value(), 5.0);
    QCOMPARE(state().tabBarHeight(), 28.0);
    QCOMPARE(log.lines.last(), QStringLiteral("fullscreen: false, resizeEdgeSize: 5.0"));
    // Still the one request from entering. With procWnd false the edges and the tab bar come back,
    // but the host is not asked.
    QCOMPARE(requests_.size(), 1);
  }

  void maximizedIsIgnoredWhileFullscreen() {
    state().setMaximized(true);
    QVERIFY(state().isMaximized().value());
    QCOMPARE(state().resizeEdgeSize().value(), 0.0);
    state().setMaximized(false);
    QCOMPARE(state().resizeEdgeSize().value(), 5.0);
    state().setFullscreen(true);
    state().setMaximized(true);
    // The call made in full screen is dropped, not kept for later, so the test has to maximize
    // again after leaving.
    QVERIFY(!state().isMaximized().value());
    // Leaving full screen while maximized keeps the edges off.
    state().setFullscreen(false);
    state().setMaximized(true);
    state().setFullscreen(true);
    state().setFullscreen(false);
    QVERIFY(state().isMaximized().value());
    // Leaving full screen works the edge out from the maximized flag: 0 here, where an unmaximized
    // window gets 5.
    QCOMPARE(state().resizeEdgeSize().value(), 0.0);
  }

  void inputSourceIsWhatTheCoreReadsBack() {
    core_.inputSource = QStringLiteral("Input source 1");
    QCOMPARE(state().getInputSource(), QStringLiteral("Input source 1"));
    QVERIFY(!isInputSourceUi(window_->ctx()));
    // Cached until forced.
    core_.inputSource = QStringLiteral("Input source 2");
    QCOMPARE(state().getInputSource(), QStringLiteral("Input source 1"));
    QCOMPARE(state().getInputSource(true), QStringLiteral("Input source 2"));
    QVERIFY(isInputSourceUi(window_->ctx()));
    core_.inputSourceAfterSet = QStringLiteral("Input source 1");
    waitTask(state().setInputSource(QUuid::createUuid(), QStringLiteral("Input source 2")));
    // Read without forcing, while the cache last held source 2. The answer of source 1 shows that
    // setInputSource() stored what the core reported afterwards, not what was asked for.
    QCOMPARE(state().getInputSource(), QStringLiteral("Input source 1"));
  }

  void lastResolutionChoices() {
    StateGlobal& s = state();
    QCOMPARE(s.getLastResolutionGroupValue("123", 0), std::nullopt);
    s.setLastResolutionGroupValue("123", 0, QStringLiteral("1920x1080"));
    s.setLastResolutionGroupValue("123", 1, std::nullopt);
    s.setLastResolutionGroupValue("456", 0, QStringLiteral("origin"));
    QCOMPARE(s.getLastResolutionGroupValue("123", 0), std::optional<QString>("1920x1080"));
    QCOMPARE(s.getLastResolutionGroupValue("123", 1), std::nullopt);
    // A stored nullopt (index 1) and an index that was never stored (index 2) read the same.
    QCOMPARE(s.getLastResolutionGroupValue("123", 2), std::nullopt);
    s.resetLastResolutionGroupValues("123");
    QCOMPARE(s.getLastResolutionGroupValue("123", 0), std::nullopt);
    QCOMPARE(s.getLastResolutionGroupValue("456", 0), std::optional<QString>("origin"));
  }

  void relativeMouseModePerPeer() {
    QSignalSpy changed(&state().relativeMouseModeState(), &ObservableBase::changed);
    state().relativeMouseModeState().update([](auto& m) { m.insert("123", true); });
    // Inserting an equal entry leaves the map equal to the old one, so update() emits nothing and
    // the count stays at 1.
    state().relativeMouseModeState().update([](auto& m) { m.insert("123", true); });
    QCOMPARE(changed.size(), 1);
    QVERIFY(state().relativeMouseModeState().value().value("123"));
  }
};

QTEST_MAIN(TestStateGlobal)
#include "test_state_global.moc"
