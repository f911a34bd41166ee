// The stand-in core's terminals on real pseudo-terminals, through the real library and the
// generated bridge: what is typed comes back, a resize reaches the shell, a shell's exit code is
// reported, output is cut only between whole characters, terminals kept for a peer come back to
// its next session with their held output, the others end with their session (no process is
// left behind), and the switches for the failures that the UI must survive.
#include <signal.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core_test_support.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::StandInCore;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

namespace {

// The processes whose parent is this one.
int childProcesses() {
  int count = 0;
  const QString self = QString::number(getpid());
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
    bool numeric = false;
    entry.toInt(&numeric);
    if (!numeric) continue;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
    if (!stat.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromLatin1(stat.readAll());
    // pid (comm) state ppid ...; comm may hold blanks and parentheses.
    const QStringList rest =
        text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
    if (rest.size() > 1 && rest[1] == self) ++count;
  }
  return count;
}

struct Terminal {
  QUuid id = QUuid::createUuid();
  QList<QJsonObject> events;
  QHash<int, QByteArray> output;  // decoded bytes by terminal id
  int undecodable = 0;            // data chunks that are not whole UTF-8
  bool done = false;
  CoreSubscription subscription;

  QList<QJsonObject> of(const QString& type, int terminal) const {
    QList<QJsonObject> out;
    for (const QJsonObject& e : events)
      if (e.value(QStringLiteral("type")).toString() == type &&
          e.value(QStringLiteral("terminal_id")).toInt() == terminal)
        out << e;
    return out;
  }
};

}  // namespace

class TestTerminals : public QObject {
  Q_OBJECT
  StandInCore standIn_;
  QTemporaryDir home_;
  std::unique_ptr<CoreFixture> core_;

  void start(Terminal& t, const QString& peer) {
    QCOMPARE(core_->api.sessionAddSync(t.id, peer, false, false, false, false, true, QString(),
                                       false, QString(), false, std::nullopt),
             QString());
    t.subscription =
        core_->api.sessionStart(t.id, peer)
            .listen(
                [&t](const EventToUI& item) {
                  const auto* e = item.as<EventToUI_Event>();
                  if (e == nullptr || e->field0 == QStringLiteral("close")) return;
                  const QJsonObject o = QJsonDocument::fromJson(e->field0.toUtf8()).object();
                  if (o.value(QStringLiteral("name")).toString() !=
                      QStringLiteral("terminal_response"))
                    return;
                  t.events << o;
                  if (o.value(QStringLiteral("type")).toString() != QStringLiteral("data")) return;
                  const QJsonValue data = o.value(QStringLiteral("data"));
                  QByteArray bytes;
                  if (data.isArray()) {
                    for (const QJsonValue& b : data.toArray()) bytes.append(char(b.toInt()));
                  } else {
                    bytes = QByteArray::fromBase64(data.toString().toLatin1());
                  }
                  if (QString::fromUtf8(bytes).toUtf8() != bytes) ++t.undecodable;
                  t.output[o.value(QStringLiteral("terminal_id")).toInt()] += bytes;
                },
                [](std::exception_ptr) {}, [&t] { t.done = true; });
  }
  void open(Terminal& t, int terminal, int rows = 24, int cols = 80) {
    waitTask(core_->api.sessionOpenTerminal(t.id, terminal, quint32(rows), quint32(cols)));
  }
  void input(Terminal& t, int terminal, const QString& text) {
    waitTask(core_->api.sessionSendTerminalInput(t.id, terminal, text));
  }
  bool waitOutput(Terminal& t, int terminal, const QByteArray& text, int ms = 5000) {
    return waitUntil([&] { return t.output.value(terminal).contains(text); }, ms);
  }
  void closeSession(Terminal& t) {
    waitTask(core_->api.sessionClose(t.id));
    QVERIFY(waitUntil([&] { return t.done; }));
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // The shells start in a home of their own, without the user's start-up files.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("ENV", "");
    QVERIFY(standIn_.load());
    core_ = std::make_unique<CoreFixture>(standIn_);
  }
  void init() {
    qunsetenv("PENDRELL_TERMINAL_FAULT");
    qputenv("PENDRELL_TERMINAL_SHELL", "echo");
  }
  void cleanup() {
    QVERIFY(waitUntil([] { return childProcesses() == 0; }, 5000));
  }

  // The echo terminal: what is typed comes back, a resize reaches the program as the new size,
  // Ctrl+D ends it with code 0 and its session hears "closed".
  void echoRoundTripAndResize() {
    Terminal t;
    start(t, QStringLiteral("term-echo"));
    open(t, 1);
    QVERIFY(waitUntil([&] { return !t.of(QStringLiteral("opened"), 1).isEmpty(); }));
    const QJsonObject opened = t.of(QStringLiteral("opened"), 1).first();
    QCOMPARE(opened.value(QStringLiteral("success")).toBool(), true);
    QCOMPARE(opened.value(QStringLiteral("persistent_sessions")).toArray(), QJsonArray({1}));
    input(t, 1, QStringLiteral("héllo\r"));
    QVERIFY(waitOutput(t, 1, QStringLiteral("héllo\r\n").toUtf8()));
    waitTask(core_->api.sessionResizeTerminal(t.id, 1, 30, 100));
    QVERIFY2(waitOutput(t, 1, "[size 30x100]"), t.output.value(1).toHex(' ').constData());
    input(t, 1, QStringLiteral("\x04"));
    QVERIFY(waitUntil([&] { return !t.of(QStringLiteral("closed"), 1).isEmpty(); }));
    QCOMPARE(t.of(QStringLiteral("closed"), 1).first().value(QStringLiteral("exit_code")).toInt(),
             0);
    closeSession(t);
  }

  // A real shell: the terminal's size as stty reads it, before and after a resize, and the exit
  // code of "exit 3".
  void shellSizeAndExitCode() {
    qputenv("PENDRELL_TERMINAL_SHELL", "/bin/sh");
    Terminal t;
    start(t, QStringLiteral("term-sh"));
    open(t, 1, 24, 80);
    input(t, 1, QStringLiteral("stty size\n"));
    QVERIFY(waitOutput(t, 1, "24 80"));
    waitTask(core_->api.sessionResizeTerminal(t.id, 1, 40, 132));
    input(t, 1, QStringLiteral("stty size\n"));
    QVERIFY(waitOutput(t, 1, "40 132"));
    input(t, 1, QStringLiteral("echo $TERM\n"));
    QVERIFY(waitOutput(t, 1, "xterm-256color"));
    input(t, 1, QStringLiteral("exit 3\n"));
    QVERIFY(waitUntil([&] { return !t.of(QStringLiteral("closed"), 1).isEmpty(); }));
    QCOMPARE(t.of(QStringLiteral("closed"), 1).first().value(QStringLiteral("exit_code")).toInt(),
             3);
    closeSession(t);
  }

  // A program started in the background ignores SIGINT and SIGQUIT; its shells do not: Ctrl+C
  // ends the command running in the terminal.
  void ctrlCReachesTheShellWhenTheParentIgnoresIt() {
    qputenv("PENDRELL_TERMINAL_SHELL", "/bin/sh");
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction oldInt {
    }, oldQuit{};
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);
    Terminal t;
    start(t, QStringLiteral("term-sigint"));
    open(t, 1);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    // The sum is printed only when the line runs, not when it is echoed as typed; it comes from
    // the command itself, which by then is the terminal's foreground job.
    input(t, 1, QStringLiteral("sh -c 'echo started-$((1+1)); exec sleep 600'\n"));
    QVERIFY(waitOutput(t, 1, "started-2"));
    input(t, 1, QStringLiteral("\x03"));
    input(t, 1, QStringLiteral("echo after-$((6*7))\n"));
    QVERIFY2(waitOutput(t, 1, "after-42", 20000), t.output.value(1).constData());
    closeSession(t);
  }

  // Output is cut only between whole characters: every chunk of a long run of two- and
  // four-byte characters decodes on its own. (More than one event carries at most.)
  void chunksHoldWholeCharacters() {
    Terminal t;
    start(t, QStringLiteral("term-utf8"));
    open(t, 1);
    QString text;
    for (int i = 0; i < 50000; ++i) text += QStringLiteral("é😀");
    input(t, 1, text);
    QVERIFY(waitUntil([&] { return t.output.value(1).size() >= text.toUtf8().size(); }, 10000));
    QCOMPARE(t.output.value(1), text.toUtf8());
    QCOMPARE(t.undecodable, 0);
    QVERIFY(t.of(QStringLiteral("data"), 1).size() > 1);
    closeSession(t);
  }

  // A flood from a program that writes as fast as it can (megabytes, faster than events are
  // made of it): all of it arrives, in order, each event whole characters, and the end of the
  // program only after the last of it.
  void floodArrivesWholeAndInOrderBeforeTheEnd() {
    QByteArray content;
    for (int i = 0; content.size() < 4 * 1024 * 1024; ++i)
      content += QStringLiteral("%1:é😀€").arg(i).toUtf8();
    QFile flood(home_.filePath(QStringLiteral("flood.txt")));
    QVERIFY(flood.open(QIODevice::WriteOnly));
    flood.write(content);
    flood.close();
    const QString script = home_.filePath(QStringLiteral("flood.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\ncat \"$HOME/flood.txt\"\nexit 5\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("PENDRELL_TERMINAL_SHELL", script.toUtf8());
    Terminal t;
    start(t, QStringLiteral("term-flood"));
    open(t, 1);
    QVERIFY(waitUntil([&] { return !t.of(QStringLiteral("closed"), 1).isEmpty(); }, 60000));
    QCOMPARE(t.of(QStringLiteral("closed"), 1).first().value(QStringLiteral("exit_code")).toInt(),
             5);
    QCOMPARE(t.output.value(1).size(), content.size());
    QVERIFY(t.output.value(1) == content);
    QCOMPARE(t.undecodable, 0);
    QCOMPARE(t.events.last().value(QStringLiteral("type")).toString(), QStringLiteral("closed"));
    closeSession(t);
  }

  // Without "terminal-persistent", closing the session ends every shell it opened.
  void closedSessionLeavesNoProcess() {
    Terminal t;
    start(t, QStringLiteral("term-orphans"));
    open(t, 1);
    open(t, 2);
    QVERIFY(waitUntil([&] { return t.of(QStringLiteral("opened"), 2).size() == 1; }));
    QCOMPARE(childProcesses(), 2);
    closeSession(t);
    QVERIFY(waitUntil([] { return childProcesses() == 0; }, 5000));
  }

  // With "terminal-persistent" on, the peer keeps the terminals of a closed session; the next
  // session gets them back with the output made meanwhile, and hears of the other kept ids.
  void keptTerminalsReturnWithTheirOutput() {
    qputenv("PENDRELL_TERMINAL_SHELL", "/bin/sh");
    const QString peer = QStringLiteral("term-kept");
    Terminal first;
    start(first, peer);
    waitTask(core_->api.sessionToggleOption(first.id, QStringLiteral("terminal-persistent")));
    QVERIFY(core_->api.sessionGetToggleOptionSync(first.id, QStringLiteral("terminal-persistent")));
    open(first, 1);
    open(first, 2);
    input(first, 1, QStringLiteral("sleep 0.6; echo made-while-away\n"));
    QVERIFY(waitOutput(first, 1, "sleep 0.6"));
    closeSession(first);
    QCOMPARE(childProcesses(), 2);
    QTest::qWait(1200);

    Terminal second;
    start(second, peer);
    open(second, 1);
    QVERIFY(waitUntil([&] { return !second.of(QStringLiteral("opened"), 1).isEmpty(); }));
    const QJsonObject opened = second.of(QStringLiteral("opened"), 1).first();
    QCOMPARE(opened.value(QStringLiteral("replay_terminal_output")).toBool(), true);
    QCOMPARE(opened.value(QStringLiteral("message")).toString(),
             QStringLiteral("Reconnected to existing terminal with pending output"));
    QCOMPARE(opened.value(QStringLiteral("persistent_sessions")).toArray(), QJsonArray({1, 2}));
    QVERIFY(waitOutput(second, 1, "made-while-away"));
    // Still the same shell: it takes input again.
    input(second, 1, QStringLiteral("echo again\n"));
    QVERIFY(waitOutput(second, 1, "again"));

    // Persistence off again: the close ends both shells, the one never reopened too.
    waitTask(core_->api.sessionToggleOption(second.id, QStringLiteral("terminal-persistent")));
    closeSession(second);
    QVERIFY(waitUntil([] { return childProcesses() == 0; }, 5000));
  }

  // A program that stops reading its input (raw mode, asking for the cursor position over and
  // over) never makes the caller wait: megabytes of input return at once, the program's output
  // keeps coming, and what waits is written in order once the program reads again. Past the
  // bound the newest input is dropped, never the order of what is kept.
  void inputToAProgramThatDoesNotReadNeverBlocks() {
    const QString script = home_.filePath(QStringLiteral("stalled.sh"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        "#!/bin/sh\n"
        "stty raw -echo\n"
        "while [ ! -e go ]; do printf '\\033[6n'; sleep 0.02; done\n"
        "printf 'reading\\n'\n"
        "exec cat\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QFile::remove(home_.filePath(QStringLiteral("go")));
    qputenv("PENDRELL_TERMINAL_SHELL", script.toUtf8());
    Terminal t;
    start(t, QStringLiteral("term-stalled"));
    open(t, 1);
    QVERIFY(waitOutput(t, 1, "\x1b[6n"));
    // Numbered lines, 200 KB: far more than the terminal's buffer holds.
    QString text;
    for (int i = 0; text.size() < 200 * 1024; ++i) text += QStringLiteral("line-%1.").arg(i);
    for (qsizetype at = 0; at < text.size(); at += 4096) input(t, 1, text.mid(at, 4096));
    // Then 2 MB more, past the bound: kept up to it, the rest dropped.
    const QString flood(2 * 1024 * 1024, QLatin1Char('z'));
    input(t, 1, flood);
    // Still asking: the program's output is read while its input waits.
    const qsizetype asked = t.output.value(1).count("\x1b[6n");
    QVERIFY(waitUntil([&] { return t.output.value(1).count("\x1b[6n") > asked; }));
    QFile go(home_.filePath(QStringLiteral("go")));
    QVERIFY(go.open(QIODevice::WriteOnly));
    go.close();
    QVERIFY(waitOutput(t, 1, text.toUtf8(), 20000));
    const QByteArray out = t.output.value(1);
    const qsizetype echoed = out.indexOf(text.toUtf8());
    // The kept part of the flood follows the lines; nothing of it beyond the bound.
    QVERIFY(waitUntil(
        [&] {
          return t.output.value(1).size() - echoed - text.size() >= 1024 * 1024 - text.size();
        },
        20000));
    input(t, 1, QStringLiteral("end-mark"));
    QVERIFY(waitOutput(t, 1, "end-mark", 20000));
    const QByteArray all = t.output.value(1);
    const qsizetype zs = all.count('z');
    QVERIFY2(zs < flood.size() && zs >= 1024 * 1024 - text.size(), QByteArray::number(zs));
    closeSession(t);
  }

  // The switches: a refused open, output as byte lists, malformed UTF-8, and an open that is
  // never answered.
  void faultSwitches() {
    Terminal t;
    start(t, QStringLiteral("term-faults"));
    qputenv("PENDRELL_TERMINAL_FAULT", "open_fail");
    open(t, 1);
    QVERIFY(waitUntil([&] { return !t.of(QStringLiteral("opened"), 1).isEmpty(); }));
    QCOMPARE(t.of(QStringLiteral("opened"), 1).first().value(QStringLiteral("success")).toBool(),
             false);
    QCOMPARE(childProcesses(), 0);

    qputenv("PENDRELL_TERMINAL_FAULT", "byte_list");
    open(t, 2);
    input(t, 2, QStringLiteral("ab\r"));
    QVERIFY(waitOutput(t, 2, "ab\r\n"));
    QVERIFY(t.of(QStringLiteral("data"), 2).first().value(QStringLiteral("data")).isArray());

    qputenv("PENDRELL_TERMINAL_FAULT", "invalid_utf8");
    open(t, 3);
    QVERIFY(waitOutput(t, 3, "\xff\xfe"));

    qputenv("PENDRELL_TERMINAL_FAULT", "no_answer");
    bool answered = false;
    auto call = [](PendrellImpl& api, QUuid id, bool& flag) -> QCoro::Task<void> {
      co_await api.sessionOpenTerminal(id, 4, 24, 80);
      flag = true;
    }(core_->api, t.id, answered);
    QTest::qWait(300);
    QVERIFY(!answered);
    QVERIFY(t.of(QStringLiteral("opened"), 4).isEmpty());
    closeSession(t);
  }
};

QTEST_GUILESS_MAIN(TestTerminals)
#include "test_terminals.moc"
