// The keep-awake manager over a fake lock, and the screen-saver inhibition over a private D-Bus
// session bus with a fake org.freedesktop.ScreenSaver.
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include "base/platform/wake_lock.h"
#include "context/wakelock_manager.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Writes each switch into a list that the test owns, so a test can check the order of switches and
// that none is repeated. The pointer is not owned: the list must live longer than the lock.
class FakeLock : public WakeLock {
 public:
  explicit FakeLock(QStringList* log) : log_(log) {}
  void enable() override { *log_ << QStringLiteral("on"); }
  void disable() override { *log_ << QStringLiteral("off"); }

 private:
  QStringList* log_;
};

}  // namespace

// The screen saver as a desktop serves it: hands out cookies and takes them back.
class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
 public:
  QStringList calls;
  // Raised before it is returned, so the first cookie is 42, then 43 and 44. The expected
  // UnInhibit strings below depend on this sequence.
  quint32 nextCookie = 41;

 public slots:
  quint32 Inhibit(const QString& application, const QString& reason) {
    calls << QStringLiteral("Inhibit(%1, %2)").arg(application, reason);
    return ++nextCookie;
  }
  void UnInhibit(quint32 cookie) { calls << QStringLiteral("UnInhibit(%1)").arg(cookie); }
};

class TestWakelock : public QObject {
  Q_OBJECT

  QProcess bus_;
  QString address_;

 private slots:
  void lockIsOnWhileAnyKeyHoldsIt() {
    FakeCore core;
    QStringList log;  // outlives the window, whose end switches the lock off
    auto w = makeShellWindow(core);
    WakelockManager& manager = w->ctx().wakelockManager();
    manager.setWakeLock(std::make_unique<FakeLock>(&log));
    manager.enable("remote-1");
    manager.enable("remote-2");
    // The second key finds the lock already on, so the log still has a single entry.
    QCOMPARE(log, QStringList{"on"});
    manager.disable("remote-1");
    QVERIFY(manager.isLockOn());
    // An unknown key must change nothing, as remote-2 still holds the lock.
    manager.disable("never-added");
    QVERIFY(manager.isLockOn());
    manager.disable("remote-2");
    QCOMPARE(log, (QStringList{"on", "off"}));
    QVERIFY(!manager.isLockOn());
  }

  void optionOffAddsNoKey() {
    FakeCore core;
    QStringList log;
    auto w = makeShellWindow(core);
    WakelockManager& manager = w->ctx().wakelockManager();
    manager.setWakeLock(std::make_unique<FakeLock>(&log));
    manager.enable("page-a");
    // Set after page-a has its key: the option stops new keys from being added but leaves the
    // existing hold alone.
    core.localOptions.insert("keep-awake-during-outgoing-sessions", "N");
    manager.enable("page-b");
    QVERIFY(!manager.holds("page-b"));
    // Disabling the key that was never added does not release the lock that page-a holds.
    manager.disable("page-b");
    QVERIFY(manager.isLockOn());
    QCOMPARE(log, QStringList{"on"});
  }

  void windowEndReleasesTheLock() {
    FakeCore core;
    QStringList log;
    auto w = makeShellWindow(core);
    w->ctx().wakelockManager().setWakeLock(std::make_unique<FakeLock>(&log));
    w->ctx().wakelockManager().enable("page");
    // Destroys the window while log is still in scope, so the final switch can be read afterwards.
    w.reset();
    QCOMPARE(log, (QStringList{"on", "off"}));
  }

  // Three rounds share one saver, so cookies and calls run on: each round adds one Inhibit and one
  // UnInhibit, giving totals of 2, 4 and 6.
  void screenSaverInhibitionOverDBus() {
    // With --nofork the daemon stays the direct child of bus_, so terminate() in cleanupTestCase
    // reaches it.
    bus_.start(QStringLiteral("dbus-daemon"),
               {QStringLiteral("--session"), QStringLiteral("--print-address"),
                QStringLiteral("--nofork")});
    if (!bus_.waitForStarted(3000)) QSKIP("dbus-daemon cannot be started here");
    QVERIFY(bus_.waitForReadyRead(5000));
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());

    // Two separately named connections make the calls travel through the daemon, as they would
    // between two programs.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(address_, QStringLiteral("service"));
    QVERIFY(serviceBus.isConnected());
    FakeScreenSaver saver;
    // The object is exported before the service name is claimed, so whoever sees the name also
    // finds the object.
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    QDBusConnection clientBus = QDBusConnection::connectToBus(address_, QStringLiteral("client"));
    {
      // The inner scope ends the lock while both connections and the saver are still alive to
      // carry and record its last release.
      ScreenSaverWakeLock lock(clientBus);
      QSignalSpy answered(&lock, &ScreenSaverWakeLock::inhibitAnswered);
      lock.enable();
      lock.enable();  // already asked: no second inhibition
      QVERIFY(answered.wait(3000));
      QCOMPARE(lock.cookie(), std::optional<quint32>(42));
      lock.disable();
      // The saver receives the call through the event loop, so the count has to be waited for.
      QVERIFY(waitUntil([&] { return saver.calls.size() == 2; }, 3000));
      QCOMPARE(saver.calls,
               (QStringList{"Inhibit(Orvanta, Remote session in progress)", "UnInhibit(42)"}));
      // Switched off before the answer came: released as soon as it comes.
      lock.enable();
      lock.disable();
      QVERIFY(answered.wait(3000));
      QVERIFY(waitUntil([&] { return saver.calls.size() == 4; }, 3000));
      QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit(43)"));
      QVERIFY(!lock.cookie());
      // Going away with an inhibition releases it.
      lock.enable();
      QVERIFY(answered.wait(3000));
    }
    QVERIFY(waitUntil([&] { return saver.calls.size() == 6; }, 3000));
    QCOMPARE(saver.calls.last(), QStringLiteral("UnInhibit(44)"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  }

  void withoutABusNothingHappens() {
    LogCapture log;
    // The log capture is declared before the lock, so it catches the message whichever call writes
    // it.
    ScreenSaverWakeLock lock(QDBusConnection::connectToBus(
        QStringLiteral("unix:path=/nonexistent/orvanta-bus"), QStringLiteral("nowhere")));
    lock.enable();
    lock.disable();
    QVERIFY(log.has("wakelock: no session bus"));
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
  }

  // Qt Test runs this after the last test, even if a failed check returned early and left the
  // daemon running. The state check covers a daemon that never started.
  void cleanupTestCase() {
    if (bus_.state() != QProcess::NotRunning) {
      bus_.terminate();
      bus_.waitForFinished(3000);
    }
  }
};

QTEST_MAIN(TestWakelock)
#include "test_wakelock.moc"
