// The real program in a staged copy of the shipped layout (the program, the core beside it, the
// UI module in data/), with the stand-in core and a fixture app module that reports what it gets,
// or with the real app module.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "built_files.h"
#include "linux_platform.h"

namespace {

enum class Core { Real, Missing, WithoutFree, WithoutMainArgs };
enum class App { Fixture, Missing, WithoutEntry, Real, FixtureWithApplication };

class Stage {
 public:
  Stage(Core core = Core::Real, App app = App::Fixture) {
    QVERIFY2(dir_.isValid(), "no temporary folder");
    root_ = dir_.path();
    QDir(root_).mkpath(QStringLiteral("data"));
    QDir(root_).mkpath(QStringLiteral("config"));
    QVERIFY(QFile::copy(orvanta::testing::builtFile(ORVANTA_PROGRAM), program()));
    QFile(program()).setPermissions(QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    const QString coreTarget =
        core == Core::Real              ? orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY)
        : core == Core::WithoutFree     ? orvanta::testing::builtFile(ORVANTA_FIXTURE_CORE_NO_FREE)
        : core == Core::WithoutMainArgs ? orvanta::testing::builtFile(ORVANTA_FIXTURE_APP)
                                        : QString();
    if (!coreTarget.isEmpty()) QFile::link(coreTarget, root_ + "/libpendrell.so");
    // The real core's data beside it, as shipped: its settings name the program's link scheme,
    // without which no link is the program's own.
    if (core == Core::Real)
      QFile::link(QFileInfo(coreTarget).absolutePath() + "/pendrell", root_ + "/pendrell");
    const QString appTarget =
        app == App::Fixture        ? orvanta::testing::builtFile(ORVANTA_FIXTURE_APP)
        : app == App::WithoutEntry ? orvanta::testing::builtFile(ORVANTA_CORE_LIBRARY)
        : app == App::Real         ? orvanta::testing::builtFile(ORVANTA_APP_MODULE)
        : app == App::FixtureWithApplication
            ? orvanta::testing::builtFile(ORVANTA_FIXTURE_APP_WITH_APPLICATION)
            : QString();
    if (!appTarget.isEmpty()) QFile::link(appTarget, root_ + "/data/libapp.so");
    if (app == App::Real)
      QFile::link(
          QFileInfo(orvanta::testing::builtFile(ORVANTA_APP_MODULE)).absolutePath() + "/assets",
          root_ + "/data/assets");
    QDir(root_).mkpath(QStringLiteral("runtime"));
    QFile(root_ + "/runtime")
        .setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QString program() const { return root_ + "/Orvanta"; }
  QString root() const { return root_; }
  // The debug output and the standard output in one channel (the real app logs to the first).
  void setMergedOutput(bool merged) { merged_ = merged; }
  void setShellArguments(const QString& script) { shellArguments_ = script; }
  QString socketPath() const {
    return root_ + "/runtime/Orvanta/" + QLatin1String(orvanta::launcher::kInstanceSocketName);
  }

  // A launch of the program; withDisplay false also takes away every way to a window system.
  std::unique_ptr<QProcess> start(const QStringList& args, bool withDisplay = true,
                                  const QStringList& extraEnv = {}) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    if (withDisplay) env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", root_ + "/runtime");
    env.insert("PENDRELL_CONFIG_DIR", root_ + "/config");
    env.insert("ORVANTA_SECURE_STORE_BACKEND", "memory");
    for (const QString& pair : extraEnv) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
    process->setProcessEnvironment(env);
    process->setProgram(program());
    process->setArguments(args);
    if (!shellArguments_.isEmpty()) {
      // Arguments that are not UTF-8 can only be given as bytes, through the shell.
      process->setProgram(QStringLiteral("/bin/sh"));
      process->setArguments(
          {QStringLiteral("-c"), QStringLiteral("exec \"$0\" ") + shellArguments_, program()});
    }
    process->setProcessChannelMode(merged_ ? QProcess::MergedChannels : QProcess::SeparateChannels);
    process->start();
    return process;
  }

 private:
  QTemporaryDir dir_;
  QString root_;
  QString shellArguments_;
  bool merged_ = false;
};

// Reads the process's output until a line starting with prefix arrives; answers that line. The
// bound is generous: the sanitizer build of the real UI module can take well over ten seconds to
// load and show its first window on a loaded machine, and every line awaited here does come.
QString waitForLine(QProcess& process, const QString& prefix, QByteArray* seen,
                    int timeoutMs = 60000) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < timeoutMs) {
    for (const QByteArray& line : seen->split('\n'))
      if (line.startsWith(prefix.toUtf8())) return QString::fromUtf8(line);
    if (process.state() == QProcess::NotRunning && !process.bytesAvailable()) break;
    process.waitForReadyRead(50);
    seen->append(process.readAllStandardOutput());
  }
  for (const QByteArray& line : seen->split('\n'))
    if (line.startsWith(prefix.toUtf8())) return QString::fromUtf8(line);
  return QString();
}

struct Finished {
  int code = -1;
  QString out;
};
// The same bound as above: a launch that ends does so as soon as it can, and under the
// sanitizers on a loaded machine even a module that closes at once may take over ten seconds.
Finished finish(QProcess& process, int timeoutMs = 60000) {
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {-2, QString::fromUtf8(process.readAllStandardOutput())};
  }
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -3,
          QString::fromUtf8(process.readAllStandardOutput())};
}

}  // namespace

class TestLauncherProcess : public QObject {
  Q_OBJECT

 private slots:
  void consumedInvocationExitsWithoutDisplay() {
    Stage stage;
    auto p = stage.start({"--service"}, false, {"PENDRELL_CONSUME_INVOCATION=1"});
    const Finished f = finish(*p);
    QCOMPARE(f.code, 0);
    QCOMPARE(f.out, QString());
  }

  void startFailures_data() {
    QTest::addColumn<int>("core");
    QTest::addColumn<int>("app");
    QTest::addColumn<QString>("line");
    QTest::newRow("no core") << int(Core::Missing) << int(App::Fixture)
                             << "Failed to load libpendrell.so.";
    QTest::newRow("no main args") << int(Core::WithoutMainArgs) << int(App::Fixture)
                                  << "Failed to get pendrell_core_main.";
    QTest::newRow("no free") << int(Core::WithoutFree) << int(App::Fixture)
                             << "Failed to get free_c_args.";
    QTest::newRow("no UI module") << int(Core::Real) << int(App::Missing)
                                  << "Failed to load the UI module ";
    QTest::newRow("no app entry") << int(Core::Real) << int(App::WithoutEntry)
                                  << "Failed to get orvanta_app_main from the UI module ";
  }
  void startFailures() {
    QFETCH(int, core);
    QFETCH(int, app);
    QFETCH(QString, line);
    Stage stage{Core(core), App(app)};
    // None of these reaches the window system.
    auto p = stage.start({}, false);
    const Finished f = finish(*p);
    QCOMPARE(f.code, 1);
    QVERIFY2(f.out.startsWith(line) && f.out.endsWith(".\n"), qPrintable(f.out));
  }

  void mainWindowGetsItsArgumentsAndClosesWithZero() {
    Stage stage;
    stage.setShellArguments(QStringLiteral("--connect '123 ' \"$(printf '\\377')\""));
    auto p = stage.start({}, true,
                         {"PENDRELL_CORE_UI_ARGS=--core-a\n--core-b",
                          "ORVANTA_FIXTURE_CLOSE_AFTER_MS=100", "SET_FOREGROUND_WINDOW=1"});
    const Finished f = finish(*p);
    QCOMPARE(f.code, 0);
    // Launcher arguments (invalid UTF-8 as an empty text, blanks kept), then the core's.
    QVERIFY2(f.out.contains("args:[[\"--connect\",\"123 \",\"\",\"--core-a\",\"--core-b\"]]\n"),
             qPrintable(f.out));
    QVERIFY(f.out.contains("title:Orvanta\n"));
    QVERIFY(f.out.contains("foreground-env:\n"));  // cleared before the UI runs
    QVERIFY(f.out.contains("initial-link:[null]\n"));
    QVERIFY(f.out.contains("shown\n"));
  }

  void moduleMakesTheApplicationWhenItCan_data() {
    QTest::addColumn<int>("app");
    QTest::addColumn<QString>("line");
    QTest::newRow("module without one") << int(App::Fixture) << "application:";
    QTest::newRow("module with one") << int(App::FixtureWithApplication) << "application:module";
  }
  void moduleMakesTheApplicationWhenItCan() {
    QFETCH(int, app);
    QFETCH(QString, line);
    Stage stage{Core::Real, App(app)};
    auto p = stage.start({}, true, {"ORVANTA_FIXTURE_CLOSE_AFTER_MS=50"});
    const Finished f = finish(*p);
    QCOMPARE(f.code, 0);
    QVERIFY2(f.out.startsWith(line + QLatin1Char('\n')), qPrintable(f.out));
  }

  void secondLaunchHandsOverAndExitsOne() {
    Stage stage;
    QByteArray seen;
    auto first = stage.start({"orvanta://connect/42"});
    QVERIFY(!waitForLine(*first, "shown", &seen).isEmpty());
    QCOMPARE(waitForLine(*first, "initial-link:", &seen),
             QString("initial-link:[\"orvanta://connect/42\"]"));

    // Later launches need no display: they only talk to the running one.
    auto second = stage.start({"--connect", "777", "--password", "p w"}, false);
    QCOMPARE(finish(*second).code, 1);
    QCOMPARE(
        waitForLine(*first, "onArguments:", &seen),
        QString("onArguments:[{\"arguments\":[\"--connect\",\"777\",\"--password\",\"p w\"]}]"));
    auto link = stage.start({"orvanta://file-transfer/9"}, false);
    QCOMPARE(finish(*link).code, 1);
    QCOMPARE(waitForLine(*first, "onLink:", &seen),
             QString("onLink:[{\"link\":\"orvanta://file-transfer/9\"}]"));
    auto bare = stage.start({}, false);
    QCOMPARE(finish(*bare).code, 1);

    // A bypass argument starts a full process beside the running one.
    QByteArray cmSeen;
    auto cm = stage.start({"--cm"});
    QCOMPARE(waitForLine(*cm, "title:", &cmSeen), QString("title:Orvanta - Connection Manager"));
    cm->kill();
    cm->waitForFinished();

    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QVERIFY(first->waitForFinished(5000));
  }

  // A later launch's arguments beyond what a hand-over carries: the later launch exits 1 and
  // says so, and the running one says so in its log; it goes on running.
  void oversizedHandOverIsReportedOnBothSides() {
    Stage stage;
    stage.setMergedOutput(true);
    QByteArray seen;
    auto first = stage.start({});
    QVERIFY(!waitForLine(*first, "shown", &seen).isEmpty());
    QStringList many;
    for (int i = 0; i < 5000; ++i) many << QStringLiteral("--relay");
    auto second = stage.start(many, false);
    const Finished done = finish(*second);
    QCOMPARE(done.code, 1);
    QVERIFY2(done.out.contains(QLatin1String("5000 arguments, more than the 4096")),
             qPrintable(done.out));
    QVERIFY(!waitForLine(*first, "A later launch's arguments were not taken", &seen).isEmpty());
    QCOMPARE(first->state(), QProcess::Running);
    first->terminate();
    QVERIFY(first->waitForFinished(5000));
  }

  void staleSocketAfterKill() {
    Stage stage;
    QByteArray seen;
    auto first = stage.start({});
    QVERIFY(!waitForLine(*first, "shown", &seen).isEmpty());
    first->kill();  // SIGKILL: no clean-up runs
    first->waitForFinished();
    QVERIFY(QFile::exists(stage.socketPath()));

    QByteArray again;
    auto second = stage.start({});
    QVERIFY2(!waitForLine(*second, "shown", &again).isEmpty(), again.constData());
    QCOMPARE(second->state(), QProcess::Running);
    auto third = stage.start({"--connect", "1"}, false);
    QCOMPARE(finish(*third).code, 1);  // the new instance is found
    QVERIFY(!waitForLine(*second, "onArguments:", &again).isEmpty());
    second->terminate();
    second->waitForFinished();
  }

  void twoLaunchesAtOnce() {
    for (int round = 0; round < 3; ++round) {
      Stage stage;
      auto a = stage.start({});
      auto b = stage.start({});
      QByteArray seenA, seenB;
      QElapsedTimer timer;
      timer.start();
      // Exactly one hands over (exit 1); the other shows its window and keeps running.
      while (timer.elapsed() < 10000 &&
             !(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning))
        QTest::qWait(20);
      QProcess& gone = a->state() == QProcess::NotRunning ? *a : *b;
      QProcess& kept = &gone == a.get() ? *b : *a;
      QCOMPARE(gone.exitCode(), 1);
      QVERIFY(!waitForLine(kept, "shown", &gone == a.get() ? &seenB : &seenA).isEmpty());
      QCOMPARE(kept.state(), QProcess::Running);
      kept.terminate();
      kept.waitForFinished();
    }
  }

  // The real app module: a peer ID on the command line or a program link opens a remote-desktop
  // window and the main window stays hidden (its host window never paints); without arguments
  // the main window shows. Passwords never reach the output.
  void realAppStartsTheMainWindowOrASession_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("session");
    QTest::newRow("no arguments") << QStringList() << false;
    QTest::newRow("--connect") << QStringList{"--connect", "123456789", "--password", "pw-secret-1"}
                               << true;
    QTest::newRow("link") << QStringList{"orvanta://connect/123456789?password=pw-secret-2"}
                          << true;
  }
  void realAppStartsTheMainWindowOrASession() {
    QFETCH(QStringList, args);
    QFETCH(bool, session);
    Stage stage(Core::Real, App::Real);
    stage.setMergedOutput(true);
    const QString logFolder = stage.root() + "/data-home";
    auto p = stage.start(args, true,
                         {"ORVANTA_REPORT_FIRST_PAINT=1", "QT_FORCE_STDERR_LOGGING=1",
                          "XDG_DATA_HOME=" + logFolder});
    QByteArray seen;
    const QString expectedActive = session ? QStringLiteral("{1}") : QStringLiteral("{0}");
    QCOMPARE(waitForLine(*p, "[MultiWindowHandler] active window changed: ", &seen),
             "[MultiWindowHandler] active window changed: " + expectedActive);
    if (session) {
      QVERIFY(
          !waitForLine(*p, "launch args: [multi_window, 1, {\"type\":1,\"id\":\"123456789\"", &seen)
               .isEmpty());
      QVERIFY(!waitForLine(*p, "initializing FFI remote", &seen).isEmpty());
      // Time for a paint that must not come.
      QTest::qWait(500);
      seen += p->readAll();
      QVERIFY2(!seen.contains("first-paint"), seen.constData());
      QVERIFY(!seen.contains("active window changed: {0"));
    } else {
      QVERIFY(!waitForLine(*p, "first-paint", &seen).isEmpty());
      QVERIFY(seen.contains("handled by uni links: false"));
    }
    QCOMPARE(p->state(), QProcess::Running);
    p->terminate();
    p->waitForFinished();
    seen += p->readAll();
    QVERIFY2(!seen.contains("pw-secret"), seen.constData());
    // Nothing failed on the way.
    QVERIFY2(!QFile::exists(logFolder + "/Orvanta/diagnostico.log"), seen.constData());
  }

  // Whatever form a secret takes in a link or on a command line that the program accepts, it
  // reaches neither the output (the debug output and the core's) nor the diagnostic log: at the
  // start of the program and when a later launch hands the same input to the running one.
  void noSecretReachesTheLogs_data() {
    QTest::addColumn<QStringList>("args");
    const QString link = QStringLiteral("orvanta://connect/123456789?");
    QTest::newRow("--password") << QStringList{"--connect", "123456789", "--password", "S3cr3t-a"};
    QTest::newRow("--password with blanks")
        << QStringList{"--connect", "123456789", "--password", "a S3cr3t-b c"};
    QTest::newRow("--password with quotes")
        << QStringList{"--connect", "123456789", "--password", "q\"S3cr3t-c'"};
    QTest::newRow("--password twice") << QStringList{"--connect", "123456789",  "--password",
                                                     "S3cr3t-d1", "--password", "S3cr3t-d2"};
    QTest::newRow("peer with key") << QStringList{"--connect", "123456789?key=S3cr3t-e x"};
    QTest::newRow("link") << QStringList{link + "password=S3cr3t-f"};
    QTest::newRow("escaped name") << QStringList{link + "p%61ssword=S3cr3t-g"};
    QTest::newRow("upper-case name") << QStringList{link + "PASSWORD=S3cr3t-h"};
    QTest::newRow("blank in value") << QStringList{link + "password=a+S3cr3t-i%20x"};
    QTest::newRow("quote in value") << QStringList{link + "password=a%22S3cr3t-j'x\"y"};
    QTest::newRow("repeated") << QStringList{link + "password=S3cr3t-k1&password=S3cr3t-k2"};
    QTest::newRow("key") << QStringList{link + "key=S3cr3t-l&relay"};
    QTest::newRow("new connection")
        << QStringList{"orvanta://connection/new/123456789?password=S3cr3t-m"};
  }
  void noSecretReachesTheLogs() {
    QFETCH(QStringList, args);
    Stage stage(Core::Real, App::Real);
    stage.setMergedOutput(true);
    const QString logFolder = stage.root() + "/data-home";
    const QStringList env = {"QT_FORCE_STDERR_LOGGING=1", "XDG_DATA_HOME=" + logFolder};
    auto p = stage.start(args, true, env);
    QByteArray seen;
    QVERIFY(!waitForLine(*p, "launch args: ", &seen).isEmpty());
    QVERIFY(!waitForLine(*p, "[MultiWindowHandler] active window changed: ", &seen).isEmpty());
    // The same input handed to the running program.
    auto later = stage.start(args, false, env);
    QCOMPARE(finish(*later).code, 1);
    QVERIFY2(!waitForLine(*p, "uni links", &seen).isEmpty(), seen.constData());
    p->terminate();
    p->waitForFinished();
    seen += p->readAll() + later->readAll();
    QFile log(logFolder + "/Orvanta/diagnostico.log");
    if (log.open(QIODevice::ReadOnly)) seen += log.readAll();
    QVERIFY2(!seen.contains("S3cr3t"), seen.constData());
  }

  void instanceFolderIsPrivate() {
    Stage stage;
    QByteArray seen;
    auto first = stage.start({});
    QVERIFY(!waitForLine(*first, "shown", &seen).isEmpty());
    const QFileInfo folder(QFileInfo(stage.socketPath()).path());
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    first->terminate();
    first->waitForFinished();
  }
};

QTEST_GUILESS_MAIN(TestLauncherProcess)
#include "test_launcher_process.moc"
