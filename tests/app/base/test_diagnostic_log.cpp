// The diagnostic log: the exact record (microseconds included), its folder, appending, failures
// that are swallowed, secrets redacted; and the two hooks that feed it: the application's event
// delivery (a handler that throws) and the tasks nobody awaited. The test runs in a
// GuardedApplication made through the module's export, as the program does (which also reads the
// fonts ahead).
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>

#include "base/delay.h"
#include "base/diagnostic_log.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "context/error_hooks.h"
#include "shell/frame/guarded_application.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// 2024-03-05T14:07:09 UTC, in microseconds.
constexpr qint64 kInstant = 1709647629LL * 1000000;

QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<missing>");
  return QString::fromUtf8(file.readAll());
}

// Throws from its event handler.
class Thrower : public QObject {
 public:
  int handled = 0;
  bool event(QEvent* event) override {
    if (event->type() == QEvent::User) throw std::runtime_error("handler failed");
    if (event->type() == QEvent::User + 1)
      throw CoreCallError(QStringLiteral("E"), QStringLiteral("core failed"),
                          QVariant(QStringLiteral("#0 somewhere\n#1 elsewhere")));
    if (event->type() == QEvent::User + 2) ++handled;
    return QObject::event(event);
  }
};

// Fails on a later turn; thrown, if given, is set as it throws.
QCoro::Task<void> failLater(QString message, bool* thrown = nullptr) {
  co_await delay(std::chrono::milliseconds(1));
  if (thrown != nullptr) *thrown = true;
  throw std::runtime_error(message.toStdString());
}

}  // namespace

class TestDiagnosticLog : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("TZ", "UTC");
    tzset();
  }

  void cleanup() { uninstallErrorHooks(); }

  // The application object reads the system's fonts on a thread of its own from its start: text
  // laid out on this thread meanwhile waits for that read and gets the system's font, and the
  // object's end (at the end of main) waits for the thread.
  void textLaidOutWhileTheFontsAreReadGetsAFont() {
    QFont font;
    font.setPixelSize(17);
    const QFontInfo info(font);
    QVERIFY(!info.family().isEmpty());
    QCOMPARE(info.pixelSize(), 17);
    QVERIFY(QFontMetrics(font).horizontalAdvance(QStringLiteral("Orvanta")) > 0);
    QVERIFY(QFontDatabase::families().contains(info.family()));
  }

  void exactRecord_data() {
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("expected");
    QTest::newRow("microseconds")
        << kInstant + 123456 << QStringLiteral("#0 main")
        << QStringLiteral("[2024-03-05T14:07:09.123456] Framework\nboom\n#0 main\n\n");
    QTest::newRow("whole milliseconds")
        << kInstant + 123000 << QString()
        << QStringLiteral("[2024-03-05T14:07:09.123] Framework\nboom\n\n\n");
    QTest::newRow("zero") << kInstant << QString()
                          << QStringLiteral("[2024-03-05T14:07:09.000] Framework\nboom\n\n\n");
    QTest::newRow("one microsecond")
        << kInstant + 1 << QString()
        << QStringLiteral("[2024-03-05T14:07:09.000001] Framework\nboom\n\n\n");
  }
  void exactRecord() {
    QFETCH(qint64, micros);
    QFETCH(QString, stack);
    QFETCH(QString, expected);
    QCOMPARE(DiagnosticLog::record(micros, QString::fromLatin1(kOriginFramework),
                                   QStringLiteral("boom"), stack),
             expected);
  }

  void folder() {
    const QByteArray xdg = qgetenv("XDG_DATA_HOME");
    const QByteArray home = qgetenv("HOME");
    qputenv("XDG_DATA_HOME", "/data/home");
    QCOMPARE(DiagnosticLog::defaultFolder(), QStringLiteral("/data/home/Orvanta"));
    qunsetenv("XDG_DATA_HOME");
    qputenv("HOME", "/home/someone");
    QCOMPARE(DiagnosticLog::defaultFolder(), QStringLiteral("/home/someone/.local/share/Orvanta"));
    qunsetenv("HOME");
    QCOMPARE(DiagnosticLog::defaultFolder(), QDir(QDir::tempPath()).filePath("Orvanta"));
    qputenv("XDG_DATA_HOME", xdg);
    qputenv("HOME", home);
    const DiagnosticLog log(QStringLiteral("/x/Orvanta"));
    QCOMPARE(log.filePath(), QStringLiteral("/x/Orvanta/diagnostico.log"));
  }

  void appendsCreatesTheFolderAndRedacts() {
    const QString folder = dir_.filePath(QStringLiteral("a/b/Orvanta"));
    qint64 now = kInstant + 500;
    const DiagnosticLog log(folder, [&] { return now; });
    log.registrarErro(QString::fromLatin1(kOriginRuntime), QStringLiteral("first"), QString());
    now += 1000000;
    log.registrarErro(QString::fromLatin1(kOriginFramework),
                      QStringLiteral("login failed for orvanta://connect/1?password=pw-secret"),
                      QStringLiteral("{\"access_token\":\"tok-secret\"}"));
    QCOMPARE(readAll(log.filePath()),
             QStringLiteral("[2024-03-05T14:07:09.000500] Runtime\nfirst\n\n\n"
                            "[2024-03-05T14:07:10.000500] Framework\n"
                            "login failed for orvanta://connect/1?password=<redacted>\n"
                            "{\"access_token\":\"<redacted>\"}\n\n"));
  }

  // The log is the user's alone, in a folder that is the user's alone: a new one is made so, and
  // a folder and log left open to others by an earlier version are closed at the next record.
  void logAndFolderArePrivate() {
    constexpr int kOthers = 0x0077;  // group and other bits
    const DiagnosticLog fresh(dir_.filePath(QStringLiteral("new/Orvanta")));
    fresh.registrarErro(QString::fromLatin1(kOriginRuntime), QStringLiteral("one"), QString());
    QCOMPARE(int(QFileInfo(fresh.folder()).permissions() & kOthers), 0);
    QCOMPARE(int(QFileInfo(fresh.filePath()).permissions() & kOthers), 0);

    const QString folder = dir_.filePath(QStringLiteral("open/Orvanta"));
    QVERIFY(QDir().mkpath(folder));
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(
        QFile::setPermissions(folder, open | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
    const DiagnosticLog old(folder);
    QFile file(old.filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(QFile::setPermissions(old.filePath(), open));
    old.registrarErro(QString::fromLatin1(kOriginRuntime), QStringLiteral("two"), QString());
    QCOMPARE(int(QFileInfo(folder).permissions() & kOthers), 0);
    QCOMPARE(int(QFileInfo(old.filePath()).permissions() & kOthers), 0);
    QVERIFY(readAll(old.filePath()).contains(QStringLiteral("two")));
  }

  void aFailureToLogIsSwallowed() {
    // A file where the folder should be.
    const QString blocked = dir_.filePath(QStringLiteral("blocked"));
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const DiagnosticLog log(blocked + QStringLiteral("/Orvanta"));
    log.registrarErro(QString::fromLatin1(kOriginRuntime), QStringLiteral("lost"), QString());
    QVERIFY(!QFile::exists(log.filePath()));
  }

  void uncaughtTaskFailuresReachTheLog() {
    const DiagnosticLog log(dir_.filePath(QStringLiteral("tasks")));
    installErrorHooks(log);
    spawn(failLater(QStringLiteral("task failed with key=k-secret")), QStringLiteral("refresh"));
    QVERIFY(waitUntil([&] { return QFile::exists(log.filePath()); }));
    const QString text = readAll(log.filePath());
    QVERIFY2(
        text.contains(QStringLiteral("] Runtime\nrefresh: task failed with key=<redacted>\n\n\n")),
        qPrintable(text));
    QVERIFY(text.startsWith(QLatin1Char('[')));
  }

  void eventHandlerFailuresReachTheLog() {
    QVERIFY(qobject_cast<GuardedApplication*>(QCoreApplication::instance()));
    const DiagnosticLog log(dir_.filePath(QStringLiteral("events")));
    installErrorHooks(log);
    Thrower thrower;
    QEvent plain(QEvent::User);
    QVERIFY(!QCoreApplication::sendEvent(&thrower, &plain));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 1)));
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(QEvent::User + 2)));
    QVERIFY(waitUntil([&] { return thrower.handled == 1; }));
    const QString text = readAll(log.filePath());
    QVERIFY2(text.contains(QStringLiteral("] Framework\nhandler failed\n\n\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("] Framework\nCoreCallError(E, core failed, ")) &&
                 text.contains(QStringLiteral("\n#0 somewhere\n#1 elsewhere\n\n")),
             qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("] Framework\n")), 2);
  }

  void withoutHooksNothingIsWritten() {
    const DiagnosticLog log(dir_.filePath(QStringLiteral("none")));
    installErrorHooks(log);
    uninstallErrorHooks();
    Thrower thrower;
    QEvent plain(QEvent::User);
    QCoreApplication::sendEvent(&thrower, &plain);
    // The failure is reported in the same turn as it is thrown.
    bool thrown = false;
    spawn(failLater(QStringLiteral("x"), &thrown));
    QVERIFY(waitUntil([&] { return thrown; }));
    QVERIFY(!QFile::exists(log.filePath()));
  }

  void redactionTable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("argument") << "--connect 1 --password pw --relay"
                              << "--connect 1 --password <redacted> --relay";
    QTest::newRow("argument with =") << "--password=pw"
                                     << "--password=<redacted>";
    QTest::newRow("query") << "orvanta://connect/1?Password=a+b&relay&key=K1&switch_uuid=s"
                           << "orvanta://connect/1?Password=<redacted>&relay&key=<redacted>&"
                              "switch_uuid=s";
    QTest::newRow("peer with key") << "123456789?key=abc"
                                   << "123456789?key=<redacted>";
    QTest::newRow("user info") << "https://bob:hunter2@example.com/x"
                               << "https://bob:<redacted>@example.com/x";
    QTest::newRow("json") << "{\"password\": \"a\\\"b\", \"name\": \"n\", \"pin\": 1234}"
                          << "{\"password\": \"<redacted>\", \"name\": \"n\", \"pin\": "
                             "\"<redacted>\"}";
    QTest::newRow("escaped json") << "\"{\\\"access_token\\\":\\\"t\\\"}\""
                                  << "\"{\\\"access_token\\\":\\\"<redacted>\\\"}\"";
    QTest::newRow("bearer") << "Authorization: Bearer abc.def"
                            << "Authorization: Bearer <redacted>";
    QTest::newRow("nothing secret") << "hotkey=F1 status_code=200 monkey"
                                    << "hotkey=F1 status_code=200 monkey";
  }
  void redactionTable() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(redactSecrets(text), shown);
  }

  // Links are redacted as their parser reads them: by the decoded name, the whole value.
  void linkRedaction_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("shown");
    QTest::newRow("escaped name") << "orvanta://connect/1?p%61ssword=S3cret"
                                  << "orvanta://connect/1?p%61ssword=<redacted>";
    QTest::newRow("escaped plus name") << "orvanta://connect/1?%70assword+=S3cret"
                                       << "orvanta://connect/1?%70assword+=<redacted>";
    QTest::newRow("upper case") << "orvanta://connect/1?PASSWORD=S3cret&relay"
                                << "orvanta://connect/1?PASSWORD=<redacted>&relay";
    QTest::newRow("quote in value") << "orvanta://connect/1?password=a\"S3cret'x&relay"
                                    << "orvanta://connect/1?password=<redacted>&relay";
    QTest::newRow("blank in value") << "orvanta://connect/1?password=a S3cret+more"
                                    << "orvanta://connect/1?password=<redacted>";
    QTest::newRow("escaped blank in value") << "orvanta://connect/1?password=a%20S3cret"
                                            << "orvanta://connect/1?password=<redacted>";
    QTest::newRow("repeated") << "orvanta://connect/1?password=S3cret&password=S3cret2&key=K"
                              << "orvanta://connect/1?password=<redacted>&password=<redacted>"
                                 "&key=<redacted>";
    QTest::newRow("key of a peer") << "123456789?key=S3cret value"
                                   << "123456789?key=<redacted>";
    QTest::newRow("fragment") << "orvanta://connect/1#password=S3cret"
                              << "orvanta://connect/1#password=<redacted>";
    QTest::newRow("user info with blank") << "orvanta://bob:S3cret x@1/"
                                          << "orvanta://bob:<redacted>@1/";
    QTest::newRow("password link") << "orvanta://password/NEWPASSWORD"
                                   << "orvanta://password/<redacted>";
    QTest::newRow("password link, upper case, longer path") << "ORVANTA://PASSWORD/S3cret/more?x=1"
                                                            << "ORVANTA://PASSWORD/<redacted>?x=1";
    QTest::newRow("password link, escaped authority, port") << "orvanta://p%61ssword:1/S3cret"
                                                            << "orvanta://p%61ssword:1/<redacted>";
    QTest::newRow("password link without a password") << "orvanta://password/"
                                                      << "orvanta://password/";
    QTest::newRow("connect link keeps its path") << "orvanta://connect/123456789/r"
                                                 << "orvanta://connect/123456789/r";
    QTest::newRow("nothing secret") << "orvanta://connect/1?switch_uuid=u&relay"
                                    << "orvanta://connect/1?switch_uuid=u&relay";
  }
  void linkRedaction() {
    QFETCH(QString, link);
    QFETCH(QString, shown);
    QCOMPARE(redactLink(link), shown);
    QCOMPARE(redactedArgumentsText({link}), QLatin1Char('[') + shown + QLatin1Char(']'));
  }

  void redactedArgumentList() {
    QCOMPARE(
        redactedArgumentsText({"--connect", "1", "--password", "pw", "orvanta://x?password=p"}),
        QStringLiteral("[--connect, 1, --password, <redacted>, orvanta://x?password=<redacted>]"));
    QCOMPARE(redactedArgumentsText({"--connect", "1", "--password=a S3cret", "--password", "a b"}),
             QStringLiteral("[--connect, 1, --password=<redacted>, --password, <redacted>]"));
  }
};

int main(int argc, char** argv) {
  // Made the way the launcher makes it.
  std::unique_ptr<QApplication> app(orvanta_create_application(&argc, argv, nullptr));
  TestDiagnosticLog test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_diagnostic_log.moc"
