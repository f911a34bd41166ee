// The main road through the real program in one process: the launcher's host window runs the
// app's main on the stand-in core, the main window shows the home screen with this computer's ID;
// an ID typed with blanks on the access card connects, a remote-desktop window opens, the
// simulated peer's frames reach it, a move and a click reach the peer, and closing the tab
// closes the session.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "base/spawn.h"
#include "bridge/core_library.h"
#include "context/desktop_tab_controller.h"
#include "context/error_hooks.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine_host.h"
#include "home/ui/desktop_home_page.h"
#include "home/ui/desktop_tab_page.h"
#include "home/ui/orvanta_home_v2.h"
#include "main.h"
#include "pendrell_test_sessions.h"
#include "remote/ui/remote_input.h"
#include "session_control.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"
#include "sub_window_host.h"
#include "task_wait.h"
#include "ui_host_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using SessionControl = testing::CoreSessionControl;

QList<QPointer<WindowContext>>* g_contexts = nullptr;

// The app's entry as the program runs it, with the stand-in core beside the test.
void roadAppMain(Engine* engine, const QStringList* arguments) {
  WindowContext* ctx = WindowContext::create(*engine);
  ctx->platformFFI().setCoreLibraryPath(StandInCore::builtLibrary());
  if (g_contexts) *g_contexts << QPointer<WindowContext>(ctx);
  spawn(QCoro::Task<void>(orvanta::main(*ctx, *arguments)), QStringLiteral("main"));
}

// The ops of a record.
QStringList opsOf(const QJsonArray& record) {
  QStringList ops;
  for (const QJsonValue& v : record) ops << v.toObject().value("op").toString();
  return ops;
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons) {
  QMouseEvent e(type, pos, w->mapTo(w->window(), pos), w->mapToGlobal(pos), button, buttons,
                Qt::NoModifier, QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(w, &e);
}

}  // namespace

class TestMainRoad : public QObject {
  Q_OBJECT

  // The home screen and the remote window as the display server has them: the home screen on its
  // own dark background with the ID painted in light text, the remote window not blank. The
  // pictures stay beside the test for a person to look at.
  void checkHomePainted(launcher::UiHostWindow& host, OrvantaHomeV2& home) {
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTest::qWait(300);
    const QImage shot = host.screen()->grabWindow(host.winId()).toImage();
    shot.save(QStringLiteral("home_screen.png"));
    const QWidget* content = home.currentPage();
    const QPoint bottomRight =
        content->mapTo(&host, QPoint(content->width() - 24, content->height() - 40));
    const qreal scale = shot.devicePixelRatio();
    QCOMPARE(shot.pixelColor(bottomRight * scale).rgb() & 0xFFFFFF, QRgb(0x020B17));
    const QLabel* id = home.findChild<QLabel*>("HomeIdValue");
    const QRect idArea(id->mapTo(&host, QPoint(0, 0)) * scale, id->size() * scale);
    int light = 0;
    for (int y = idArea.top(); y < idArea.bottom(); ++y)
      for (int x = idArea.left(); x < idArea.right(); ++x) light += qGray(shot.pixel(x, y)) > 200;
    QVERIFY2(light > 50, "the ID is not painted");
  }

  void checkRemotePainted(plugins::SubWindowHost& windows) {
    QWidget* remote = windows.windowOf(windows.subWindowIds().first());
    QVERIFY(QTest::qWaitForWindowExposed(remote));
    QTest::qWait(300);
    const QImage remoteShot = remote->screen()->grabWindow(remote->winId()).toImage();
    remoteShot.save(QStringLiteral("remote_window.png"));
    QSet<QRgb> colours;
    for (int y = 0; y < remoteShot.height(); y += 7)
      for (int x = 0; x < remoteShot.width(); x += 7) colours.insert(remoteShot.pixel(x, y));
    QVERIFY2(colours.size() > 2, "the remote window is blank");
  }

  StandInCore core_;
  QTemporaryDir appData_;
  std::unique_ptr<SessionControl> control_;
  QList<QPointer<WindowContext>> contexts_;

 private slots:
  void initTestCase() {
    QVERIFY(appData_.isValid());
    qputenv("LOCALAPPDATA", appData_.path().toUtf8());
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    g_contexts = &contexts_;
    EngineHost::setAppMain(&roadAppMain);
  }

  void cleanupTestCase() {
    QVERIFY(settle());
    uninstallErrorHooks();
    g_contexts = nullptr;
  }

  void homeToRemoteAndBack() {
    auto host = std::make_unique<launcher::UiHostWindow>(launcher::Project{{}});
    QVERIFY(host->create(QStringLiteral("Orvanta"), launcher::Geometry{50, 50, 1200, 760}, true));

    // The home screen with this computer's ID from the core.
    DesktopTabPage* page = nullptr;
    QVERIFY(waitUntil([&] { return (page = host->findChild<DesktopTabPage*>()) != nullptr; }));
    QVERIFY(waitUntil([&] { return host->isVisible(); }));
    OrvantaHomeV2& home = page->homePage().home();
    QLabel* id = home.findChild<QLabel*>("HomeIdValue");
    QVERIFY(id != nullptr);
    QVERIFY(waitUntil([&] { return id->text() != QLatin1String("000 000 000"); }));
    QVERIFY(id->text().remove(' ').toLongLong() > 0);
    QLabel* password = home.findChild<QLabel*>("HomePasswordValue");
    QVERIFY(waitUntil([&] { return password->text() != QLatin1String("------"); }));

    // Under a real display server (the test's Xvfb run): the home screen as the server shows it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) checkHomePainted(*host, home);

    // The peer keeps its own user off the mouse, so that only the test's input reaches it.
    control_->pendrell_test_sessions_configure_peer("123456789",
                                                    R"({"cursor_gesture_period_ms":0})");
    QTest::keyClicks(home.idField(), QStringLiteral(" 123 456 789 "));
    QTest::mouseClick(home.connectButton(), Qt::LeftButton);

    // A remote-desktop window opens with a session to the typed ID.
    plugins::SubWindowHost& windows = *plugins::SubWindowHost::of(*host->engine());
    QVERIFY(waitUntil([&] { return windows.subWindowIds().size() == 1; }));
    const qint64 windowId = windows.subWindowIds().first();
    QVERIFY(waitUntil([&] { return windows.windowOf(windowId)->isVisible(); }));
    QString session;
    QVERIFY(waitUntil([&] {
      for (const QJsonValue& s : control_->sessions())
        if (s.toObject().value("peer_id").toString() == QLatin1String("123456789"))
          session = s.toObject().value("session_id").toString();
      return !session.isEmpty();
    }));

    // The peer's frames reach the window: the UI reads them from the core.
    QVERIFY(waitUntil([&] {
      const QJsonArray displays = control_->counters(session).value("displays").toArray();
      return !displays.isEmpty() && displays.first().toObject().value("reads").toInt() >= 2;
    }));

    // Under a real display server (the test's Xvfb run): the screens as the server shows them.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) checkRemotePainted(windows);

    // A move and a click over the remote view reach the peer.
    QWidget* remoteWindow = windows.windowOf(windowId);
    RawPointerMouseRegion* view = nullptr;
    QVERIFY(waitUntil(
        [&] { return (view = remoteWindow->findChild<RawPointerMouseRegion*>()) != nullptr; }));
    const QPointF at(view->width() / 2.0, view->height() / 2.0);
    sendMouse(view, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    sendMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(waitUntil([&] {
      int down = 0;
      int up = 0;
      for (const QJsonValue& v : control_->record(session)) {
        const QJsonObject e = v.toObject();
        if (e.value("op").toString() != QLatin1String("session_send_mouse")) continue;
        const QString msg = e.value("msg").toString();
        down += msg.contains("\"type\":\"down\"");
        up += msg.contains("\"type\":\"up\"");
      }
      return down == 1 && up == 1;
    }));

    // Closing the tab closes the session.
    WindowContext* remote = WindowContext::of(windows.engineOf(windowId));
    QVERIFY(remote != nullptr);
    const QPointer<DesktopTabController> tabs = remote->mainTabs();
    QVERIFY(tabs != nullptr);
    QStringList keys;
    for (const TabInfo& t : tabs->tabs()) keys << t.key;
    QCOMPARE(keys, QStringList{"123456789"});
    tabs->closeBy(QStringLiteral("123456789"));
    QVERIFY(waitUntil([&] { return tabs && tabs->length() == 0; }));
    QVERIFY(waitUntil([&] { return opsOf(control_->record(session)).contains("session_close"); }));

    host.reset();
    QVERIFY(settle());
  }
};

QTEST_MAIN(TestMainRoad)
#include "test_main_road.moc"
