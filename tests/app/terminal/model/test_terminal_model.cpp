// The terminal model on a fake core: the output held back before the view is ready and its limit
// of 8192 UTF-16 units, the strict readers of "terminal_response", the data forms, the queued
// input, the suppression of the emulator's answers while old output is replayed, the restore
// request, opening and closing, and the per-window sharing of one session per peer.
#include <QSignalSpy>
#include <QTest>

#include "session/ffi.h"
#include "terminal/model/session_terminals.h"
#include "terminal/model/terminal_connection_manager.h"
#include "terminal/model/terminal_emulator.h"
#include "terminal/model/terminal_fixture.h"
#include "terminal/model/terminal_model.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

EventMap dataEvent(int terminal, const QString& text) {
  return EventMap{{"name", "terminal_response"},
                  {"type", "data"},
                  {"terminal_id", terminal},
                  {"data", text.toUtf8().toBase64().toStdString()}};
}

EventMap openedEvent(int terminal, EventMap extra = EventMap::object()) {
  EventMap e{{"name", "terminal_response"},
             {"type", "opened"},
             {"terminal_id", terminal},
             {"success", true}};
  e.update(extra);
  return e;
}

QList<int> sizes(const QStringList& chunks) {
  QList<int> out;
  for (const QString& c : chunks) out << int(c.size());
  return out;
}

}  // namespace

class TestTerminalModel : public QObject {
  Q_OBJECT
  std::unique_ptr<TerminalCore> core_;
  std::unique_ptr<TerminalWindow> window_;
  std::shared_ptr<FFI> ffi_;

  // A started terminal session of peer, as the connection manager makes it.
  std::shared_ptr<FFI> session(const QString& peer = QStringLiteral("123456789")) {
    return TerminalConnectionManager::of(window_->ctx())
        .getConnection(peer, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }

 private slots:
  void init() {
    core_ = std::make_unique<TerminalCore>();
    window_ = makeTerminalWindow(*core_);
    ffi_ = session();
  }
  void cleanup() {
    ffi_.reset();
    window_.reset();
    core_.reset();
  }

  // Before the view is ready: whole chunks are dropped, oldest first, once the held output
  // passes 8192 units; a chunk of 8192 or more keeps only its last 8192 units; surrogate pairs
  // count two.
  void holdBackLimit_data() {
    QTest::addColumn<QList<int>>("chunks");
    QTest::addColumn<QList<int>>("held");
    QTest::newRow("two of 5000") << QList<int>{5000, 5000} << QList<int>{5000};
    QTest::newRow("one of 10000") << QList<int>{10000} << QList<int>{8192};
    QTest::newRow("exactly 8192 replaces") << QList<int>{100, 8192} << QList<int>{8192};
    QTest::newRow("just under") << QList<int>{100, 8191} << QList<int>{8191};
    QTest::newRow("sum of 8192 stays")
        << QList<int>{4000, 4000, 192} << QList<int>{4000, 4000, 192};
    QTest::newRow("one unit over") << QList<int>{4000, 4000, 193} << QList<int>{4000, 193};
    QTest::newRow("after a large one") << QList<int>{9000, 1} << QList<int>{1};
    QTest::newRow("small ones kept") << QList<int>{1, 2, 3} << QList<int>{1, 2, 3};
  }
  void holdBackLimit() {
    QFETCH(QList<int>, chunks);
    QFETCH(QList<int>, held);
    TerminalModel model(*ffi_, 1);
    QString last;
    for (int i = 0; i < chunks.size(); ++i) {
      last = QString(chunks[i], QChar(u'a' + i));
      model.handleTerminalResponse(dataEvent(1, last));
    }
    QCOMPARE(sizes(model.pendingOutput()), held);
    int total = 0;
    for (int n : held) total += n;
    QCOMPARE(model.pendingOutputLength(), total);
    QCOMPARE(model.pendingOutputSuppress().size(), held.size());
    QVERIFY(model.pendingOutputLength() <= TerminalModel::kMaxPendingOutput);
    // The newest output is always kept, a large chunk as its tail.
    QCOMPARE(model.pendingOutput().last(), last.right(TerminalModel::kMaxPendingOutput));
  }
  void holdBackCountsUtf16Units() {
    TerminalModel model(*ffi_, 1);
    QString emoji;
    for (int i = 0; i < 4097; ++i) emoji += QStringLiteral("😀");  // 8194 units
    model.handleTerminalResponse(dataEvent(1, emoji));
    QCOMPARE(model.pendingOutputLength(), 8192);
    QCOMPARE(model.pendingOutput().first(), emoji.right(8192));
  }

  // The readers of "terminal_id", "exit_code" and "success".
  void eventReaders_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("terminalId");
    QTest::addColumn<bool>("success");
    QTest::newRow("integers") << "{\"terminal_id\": 2, \"success\": true}" << 2 << true;
    QTest::newRow("texts") << "{\"terminal_id\": \"2\", \"success\": \"True\"}" << 2 << true;
    QTest::newRow("negative text")
        << "{\"terminal_id\": \"-4\", \"success\": \"false\"}" << -4 << false;
    QTest::newRow("unreadable text")
        << "{\"terminal_id\": \"two\", \"success\": \"yes\"}" << 0 << false;
    QTest::newRow("missing") << "{}" << 0 << false;
    QTest::newRow("number success") << "{\"terminal_id\": 3, \"success\": 1}" << 3 << false;
    QTest::newRow("real id") << "{\"terminal_id\": 2.5, \"success\": null}" << 0 << false;
    QTest::newRow("list id") << "{\"terminal_id\": [2]}" << 0 << false;
    QTest::newRow("sign") << "{\"terminal_id\": \"+2\"}" << 2 << false;
    QTest::newRow("beyond int") << "{\"terminal_id\": 4294967298}" << 0 << false;
  }
  void eventReaders() {
    QFETCH(QString, json);
    QFETCH(int, terminalId);
    QFETCH(bool, success);
    const EventMap e = EventMap::parse(json.toStdString());
    QCOMPARE(TerminalModel::getTerminalIdFromEvt(e), terminalId);
    QCOMPARE(TerminalModel::getSuccessFromEvt(e), success);
    EventMap code = EventMap::object();
    if (e.contains("terminal_id")) code["exit_code"] = e["terminal_id"];
    QCOMPARE(TerminalModel::getExitCodeFromEvt(code), terminalId);
  }

  // "data" is Base64 of UTF-8 (malformed UTF-8 becomes U+FFFD) or a list of byte values; text
  // that is not Base64 is dropped rather than shown as it is, and so is any other type.
  void dataForms_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("output");  // null: dropped
    QTest::newRow("base64") << "\"aMOpbGxv\"" << QStringLiteral("héllo");
    QTest::newRow("empty") << "\"\"" << QString("");
    QTest::newRow("bad utf8") << "\"/2E=\"" << QStringLiteral("\uFFFDa");
    QTest::newRow("plain text") << "\"ls -la\"" << QString();
    QTest::newRow("unpadded") << "\"aGk\"" << QString();
    QTest::newRow("plain text that is base64")
        << "\"dir1\"" << QString::fromUtf8(QByteArray::fromBase64("dir1"));
    QTest::newRow("two pads") << "\"aMOpbA==\"" << QStringLiteral("hél");
    QTest::newRow("one pad") << "\"aMOpbGw=\"" << QStringLiteral("héll");
    QTest::newRow("long") << QString::fromLatin1("\"" + QByteArray(3000, 'x').toBase64() + "\"")
                          << QString(3000, u'x');
    // Less plain forms: as Qt's strict decoding judges them.
    const auto qtStrict = [](const char* text) {
      const auto r = QByteArray::fromBase64Encoding(
          text, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
      return r ? QString::fromUtf8(*r) : QString();
    };
    QTest::newRow("bits after the end") << "\"aMOpbB==\"" << qtStrict("aMOpbB==");
    QTest::newRow("pad inside") << "\"aM=pbGw=\"" << qtStrict("aM=pbGw=");
    QTest::newRow("three pads") << "\"aMOpb===\"" << qtStrict("aMOpb===");
    QTest::newRow("url alphabet") << "\"aMOp-_xx\"" << qtStrict("aMOp-_xx");
    QTest::newRow("bytes") << "[104, 195, 169]" << QStringLiteral("hé");
    QTest::newRow("bytes with text") << "[104, \"x\"]" << QString();
    QTest::newRow("number") << "42" << QString();
    QTest::newRow("object") << "{\"a\": 1}" << QString();
  }
  void dataForms() {
    QFETCH(QString, json);
    QFETCH(QString, output);
    const std::optional<QString> got =
        TerminalModel::decodeData(EventMap::parse(json.toStdString()));
    QCOMPARE(got.has_value(), !output.isNull());
    if (got) QCOMPARE(*got, output);
    // Through the model: dropped data writes nothing and spends a pending suppression.
    TerminalModel model(*ffi_, 1);
    LogCapture log;
    EventMap e{{"type", "data"}, {"terminal_id", 1}};
    e["data"] = EventMap::parse(json.toStdString());
    model.handleTerminalResponse(e);
    QCOMPARE(model.pendingOutput().isEmpty(), output.isNull());
  }

  // Typed input waits for a successful "opened" and then leaves in order; a failed one writes
  // its message and leaves the queue; an event of another terminal is not this model's.
  void queuedInputAndOpen() {
    TerminalModel model(*ffi_, 2);
    ffi_->model<SessionTerminals>().registerTerminalModel(2, &model);
    model.terminal().keyInput(Qt::Key_L, Qt::NoModifier, QStringLiteral("l"));
    model.terminal().keyInput(Qt::Key_S, Qt::NoModifier, QStringLiteral("s"));
    model.terminal().keyInput(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCOMPARE(model.pendingInput(), (QStringList{"l", "s", "\r"}));
    QVERIFY(core_->terminalCalls().isEmpty());

    LogCapture log;
    model.handleTerminalResponse(openedEvent(3));
    QVERIFY(log.has(QStringLiteral("[TerminalModel] Ignoring event for terminal 3 (not mine)")));
    QVERIFY(!model.isOpened());

    model.handleTerminalResponse(EventMap{
        {"type", "opened"}, {"terminal_id", "2"}, {"success", false}, {"message", "no shell"}});
    QVERIFY(!model.isOpened());
    QCOMPARE(model.pendingInput().size(), 3);
    QCOMPARE(model.pendingOutput().join(QString()),
             QStringLiteral("Failed to open terminal: no shell\r\n"));

    model.handleTerminalResponse(openedEvent(2));
    QVERIFY(model.isOpened());
    QVERIFY(model.pendingInput().isEmpty());
    QVERIFY(waitUntil([&] { return core_->terminalCalls().size() == 3; }));
    QCOMPARE(core_->terminalCalls(),
             (QStringList{"session_send_terminal_input(2, l)", "session_send_terminal_input(2, s)",
                          "session_send_terminal_input(2, \r)"}));
    // Open: typed text goes at once.
    model.terminal().keyInput(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QVERIFY(waitUntil([&] { return core_->terminalCalls().size() == 4; }));
    ffi_->model<SessionTerminals>().unregisterTerminalModel(2);
  }

  // The view becomes ready on the turn after the first valid resize; held output is written
  // then, in order. A resize with a zero is refused and sends nothing; a resize while not open
  // is not sent, the open carries the size.
  void viewReadinessAndResize() {
    TerminalModel model(*ffi_, 1);
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("first ")));
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("second")));
    QSignalSpy resized(&model.terminal(), &TerminalEmulator::changed);
    LogCapture log;
    model.terminal().resize(100, 30, 0, 16);
    QVERIFY(log.has(
        QStringLiteral("[TerminalModel] Invalid terminal dimensions: 100x30 (pixel: 0x16)")));
    QTest::qWait(10);
    QVERIFY(!model.viewReady());
    model.terminal().resize(100, 30, 8, 16);
    QVERIFY(!model.viewReady());
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    QVERIFY(model.pendingOutput().isEmpty());
    QCOMPARE(model.terminal().lineText(model.terminal().historyLines()),
             QStringLiteral("first second"));
    QVERIFY(core_->callsOf(QStringLiteral("session_resize_terminal")).isEmpty());
    waitTask(model.openTerminal());
    QCOMPARE(core_->callsOf(QStringLiteral("session_open_terminal")),
             QStringList{"session_open_terminal(1, 30, 100)"});
    // Opening an open terminal does nothing; forced, it asks again.
    model.handleTerminalResponse(openedEvent(1));
    waitTask(model.openTerminal());
    QCOMPARE(core_->callsOf(QStringLiteral("session_open_terminal")).size(), 1);
    waitTask(model.openTerminal(true));
    QCOMPARE(core_->callsOf(QStringLiteral("session_open_terminal")).size(), 2);
    model.terminal().resize(90, 20, 8, 16);
    QVERIFY(waitUntil([&] {
      return core_->callsOf(QStringLiteral("session_resize_terminal")) ==
             QStringList{"session_resize_terminal(1, 20, 90)"};
    }));
  }

  // After "opened" with "replay_terminal_output" (or the reconnect message), the emulator's
  // answers to queries in the next "data" do not reach the peer; in the chunk after, they do.
  void replayDoesNotAnswerQueries_data() {
    QTest::addColumn<QString>("extra");
    QTest::newRow("flag") << "{\"replay_terminal_output\": true}";
    QTest::newRow("message")
        << "{\"message\": \"Reconnected to existing terminal with pending output\"}";
  }
  void replayDoesNotAnswerQueries() {
    QFETCH(QString, extra);
    TerminalModel model(*ffi_, 1);
    model.terminal().resize(80, 24, 8, 16);
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    model.handleTerminalResponse(openedEvent(1, EventMap::parse(extra.toStdString())));
    // A cursor position query and a device attributes query in old output.
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("old\x1b[6n\x1b[c")));
    QTest::qWait(20);
    QCOMPARE(core_->callsOf(QStringLiteral("session_send_terminal_input")), QStringList());
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("\x1b[6n")));
    QVERIFY(waitUntil([&] {
      return core_->callsOf(QStringLiteral("session_send_terminal_input")) ==
             QStringList{"session_send_terminal_input(1, \x1b[1;4R)"};
    }));
  }

  // "persistent_sessions" [1, 2, "3", 4] with models 1 and 4 registered asks the window itself to
  // restore [2], with the peer first.
  void restoreRequest() {
    TerminalModel one(*ffi_, 1);
    TerminalModel four(*ffi_, 4);
    ffi_->model<SessionTerminals>().registerTerminalModel(1, &one);
    ffi_->model<SessionTerminals>().registerTerminalModel(4, &four);
    one.handleTerminalResponse(
        openedEvent(1, EventMap::parse("{\"persistent_sessions\": [1, 2, \"3\", 4, 2.0]}")));
    QVERIFY(waitUntil([&] { return !window_->host->interWindow.isEmpty(); }));
    QCOMPARE(window_->host->interWindow,
             QStringList{"1 restore_terminal_sessions "
                         "{\"peer_id\":\"123456789\",\"persistent_sessions\":[2]}"});
    // Nothing to restore: no call.
    window_->host->clear();
    four.handleTerminalResponse(
        openedEvent(4, EventMap::parse("{\"persistent_sessions\": [1, 4]}")));
    QTest::qWait(20);
    QVERIFY(window_->host->interWindow.isEmpty());
    ffi_->model<SessionTerminals>().unregisterTerminalModel(1);
    ffi_->model<SessionTerminals>().unregisterTerminalModel(4);
  }

  // "closed" writes the exit code, clears the open state and tells the page; "error" writes its
  // message and leaves the state; closeTerminal asks only when open; dispose acts once.
  void closedErrorCloseAndDispose() {
    TerminalModel model(*ffi_, 1);
    int closedCalls = 0;
    model.onTerminalClosed = [&] { ++closedCalls; };
    waitTask(model.closeTerminal());
    QVERIFY(core_->callsOf(QStringLiteral("session_close_terminal")).isEmpty());
    model.handleTerminalResponse(openedEvent(1));
    model.handleTerminalResponse(EventMap{{"type", "error"}, {"terminal_id", 1}});
    QVERIFY(model.isOpened());
    model.handleTerminalResponse(
        EventMap{{"type", "closed"}, {"terminal_id", 1}, {"exit_code", "7"}});
    QVERIFY(!model.isOpened());
    QCOMPARE(closedCalls, 1);
    QCOMPARE(model.pendingOutput().join(QString()),
             QStringLiteral(
                 "\r\nTerminal error: Unknown error\r\n\r\nTerminal closed with exit code: 7\r\n"));
    model.handleTerminalResponse(openedEvent(1));
    waitTask(model.closeTerminal());
    QCOMPARE(core_->callsOf(QStringLiteral("session_close_terminal")),
             QStringList{"session_close_terminal(1)"});
    QVERIFY(!model.isOpened());
    model.dispose();
    model.dispose();
    QVERIFY(model.isDisposed());
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("late")));
    QVERIFY(model.pendingOutput().isEmpty());
  }

  // An open that is never answered writes the time-out into the terminal after 5 s.
  void openTimeout() {
    core_->openHangs = true;
    TerminalModel model(*ffi_, 1);
    LogCapture log;
    waitTask(model.openTerminal(), 8000);
    QVERIFY(
        log.has(QStringLiteral("[TerminalModel] Error calling sessionOpenTerminal: "
                               "sessionOpenTerminal timed out after 5 seconds")));
    QCOMPARE(model.pendingOutput().join(QString()),
             QStringLiteral("Failed to open terminal: Connection timeout\r\n"));
    QVERIFY(!model.isOpened());
  }

  // One session per peer: two holders count two, the first release only counts down, the last
  // closes the session and takes it out of the store; a closed session is replaced.
  void connectionSharing() {
    TerminalConnectionManager& manager = TerminalConnectionManager::of(window_->ctx());
    const QString peer = QStringLiteral("123456789");
    QCOMPARE(manager.getTerminalCount(peer), 1);
    std::shared_ptr<FFI> again = session();
    QCOMPARE(again.get(), ffi_.get());
    QCOMPARE(manager.getTerminalCount(peer), 2);
    QVERIFY(window_->ctx().locator().get<FFI>(QStringLiteral("terminal_") + peer) != nullptr);
    manager.releaseConnection(peer);
    QCOMPARE(manager.getTerminalCount(peer), 1);
    QVERIFY(manager.hasConnection(peer));
    manager.releaseConnection(peer);
    QCOMPARE(manager.getTerminalCount(peer), 0);
    QVERIFY(!manager.hasConnection(peer));
    QVERIFY(manager.getExistingConnection(peer) == nullptr);
    QVERIFY(window_->ctx().locator().get<FFI>(QStringLiteral("terminal_") + peer) == nullptr);
    QVERIFY(waitUntil([&] { return core_->callsOf(QStringLiteral("session_close")).size() == 1; }));
    manager.releaseConnection(peer);  // nothing held: nothing happens
    QCOMPARE(core_->callsOf(QStringLiteral("session_close")).size(), 1);
    // A closed session is replaced at the next request.
    std::shared_ptr<FFI> fresh = session();
    waitTask(fresh->close(false));
    std::shared_ptr<FFI> replaced = session();
    QVERIFY(replaced != fresh);
    QCOMPARE(manager.getTerminalCount(peer), 1);
    QCOMPARE(core_->callsOf(QStringLiteral("session_add_sync")).last(),
             QStringLiteral("session_add_sync(123456789, terminal)"));
  }

  // Plain lines take faster paths past the emulator library's scrolling (one scroll per
  // screenful, long runs straight to the history, rows that leave the screen from a copy of it);
  // the screen, the history, the cursor and every cell come out as the library makes them when it
  // takes the same bytes itself, whatever the modes in force and however the output is cut.
  void plainLinesMatchTheLibrary_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("width");  // 0: the line's number only; -1: empty lines
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<int>("piece");  // bytes per write; 0: all at once
    const QByteArray none;
    QTest::newRow("seq") << none << 500 << 0 << none << 0;
    QTest::newRow("prompt above") << QByteArray("$ seq\r\n") << 300 << 0 << QByteArray("$ ") << 0;
    QTest::newRow("wrapping lines") << QByteArray("x\r\n") << 200 << 57 << QByteArray("tail") << 0;
    QTest::newRow("exact width") << none << 200 << 40 << none << 0;
    QTest::newRow("exact width, cut") << none << 200 << 40 << QByteArray(40, 'w') << 37;
    QTest::newRow("longer than the screen") << none << 30 << 40 * 15 << none << 0;
    QTest::newRow("empty lines") << none << 200 << -1 << none << 0;
    QTest::newRow("beyond the history") << none << 12000 << 3 << none << 0;
    QTest::newRow("coloured pen") << QByteArray("\x1b[31m") << 200 << 0 << QByteArray("\x1b[0m")
                                  << 0;
    QTest::newRow("coloured row above")
        << QByteArray("\x1b[32mgreen\x1b[0m\r\n") << 400 << 0 << none << 211;
    QTest::newRow("reverse pen, trailing spaces")
        << QByteArray("\x1b[7m") << 300 << 9 << none << 500;
    QTest::newRow("text below the cursor")
        << QByteArray("\x1b[5;1Hkeep\x1b[2;1H") << 200 << 0 << none << 0;
    QTest::newRow("text below the cursor, cut")
        << QByteArray("\x1b[5;1Hkeep\x1b[2;1H") << 200 << 0 << none << 13;
    QTest::newRow("cut mid-line") << QByteArray("4096 seq\r\n12") << 300 << 0 << QByteArray("77")
                                  << 0;
    QTest::newRow("lone newline") << none << 0 << 0 << none << 0;
    // The previous write ended with the carriage return of a line; this one starts with its
    // line feed.
    QTest::newRow("cut between CR and LF") << QByteArray("$ ls\r") << 300 << 0 << none << 0;
    // A line feed alone at the start of a write, the cursor inside a line: it keeps the column.
    QTest::newRow("line feed alone after a prompt") << QByteArray("$ ") << 300 << 39 << none << 0;
    QTest::newRow("line feed alone after a prompt, short lines")
        << QByteArray("$ ") << 30 << 0 << none << 0;
    QTest::newRow("small pieces") << QByteArray("$ seq\r\n") << 400 << 0 << none << 7;
    QTest::newRow("pieces") << none << 3000 << 11 << QByteArray("end") << 333;
    QTest::newRow("large pieces") << none << 12000 << 0 << none << 4096;
    // Modes under which plain text lands elsewhere or otherwise: the library's own result.
    QTest::newRow("scroll region") << QByteArray("\x1b[3;8r\x1b[8;1H") << 200 << 0 << none << 0;
    QTest::newRow("scroll region, pieces")
        << QByteArray("\x1b[3;8r\x1b[8;1H") << 200 << 0 << none << 50;
    QTest::newRow("scroll region reset")
        << QByteArray("\x1b[3;8r\x1b[r\x1b[12;1H") << 200 << 0 << none << 50;
    QTest::newRow("scroll region of the whole screen")
        << QByteArray("\x1b[1;12r\x1b[12;1H") << 200 << 0 << none << 50;
    QTest::newRow("soft reset") << QByteArray("\x1b[3;8r\x1b[?7l\x1b[!p\x1b[12;1H") << 200 << 50
                                << none << 0;
    QTest::newRow("full reset") << QByteArray(
                                       "\x1b[3;8r\x1b(0\x1b"
                                       "c")
                                << 200 << 0 << none << 0;
    QTest::newRow("autowrap off") << QByteArray("\x1b[?7l") << 200 << 57 << none << 0;
    QTest::newRow("autowrap off, pieces") << QByteArray("\x1b[?7l") << 200 << 57 << none << 64;
    QTest::newRow("side margins") << QByteArray("\x1b[?69h\x1b[5;30s") << 200 << 45 << none << 0;
    QTest::newRow("line drawing set") << QByteArray("\x1b(0") << 200 << 20 << none << 0;
    QTest::newRow("line drawing set by shift")
        << QByteArray("\x1b)0\x0e") << 200 << 20 << QByteArray("\x0f") << 100;
    QTest::newRow("line drawing set left") << QByteArray("\x1b(0x\x1b(B") << 200 << 20 << none << 0;
    QTest::newRow("inside a title")
        << QByteArray("\x1b]2;title ") << 200 << 0 << QByteArray("\x07") << 0;
    QTest::newRow("inside a device control string")
        << QByteArray("\x1bP1$r") << 200 << 0 << QByteArray("\x1b\\") << 0;
    QTest::newRow("device control string ended by BEL")
        << QByteArray("\x1bP1$r\x07") << 200 << 0 << none << 0;
    QTest::newRow("double-width row below")
        << QByteArray("\x1b[9;1H\x1b#6\x1b[1;1H") << 200 << 30 << none << 0;
    QTest::newRow("double-width row below, pieces")
        << QByteArray("\x1b[9;1H\x1b#6\x1b[1;1H") << 200 << 30 << none << 41;
    QTest::newRow("cut character") << QByteArray("\xe2\x82") << 200 << 0 << none << 0;
    QTest::newRow("alternate screen") << QByteArray("\x1b[?1049h") << 200 << 0 << none << 0;
  }
  void plainLinesMatchTheLibrary() {
    QFETCH(QByteArray, before);
    QFETCH(int, lines);
    QFETCH(int, width);
    QFETCH(QByteArray, last);
    QFETCH(int, piece);
    QByteArray run;
    for (int i = 1; i <= lines; ++i) {
      QByteArray line = width < 0 ? QByteArray() : QByteArray::number(i);
      while (width > 0 && line.size() < width) line += char('a' + line.size() % 26);
      if (width == 9) line = line.left(4) + "     ";  // trailing spaces
      run += line + "\r\n";
    }
    if (lines == 0) run = QByteArray("a\nb\r\n").repeated(100);  // LF alone
    run += last;
    if (before.endsWith('\r') || before.endsWith("$ ")) run.prepend('\n');
    TerminalEmulator fast(10000);
    TerminalEmulator library(10000);
    library.setPlainLinePaths(false);
    for (TerminalEmulator* t : {&fast, &library}) {
      t->resize(40, 12, 8, 16);
      t->writeUtf8(before);
    }
    if (piece == 0) {
      fast.writeUtf8(run);
    } else {
      for (qsizetype at = 0; at < run.size(); at += piece) fast.writeUtf8(run.mid(at, piece));
    }
    library.writeUtf8(run);
    const auto cellText = [](const TerminalEmulator& t, int line) {
      QString out;
      for (int col = 0; col < t.columns(); ++col) {
        const TerminalEmulator::Cell c = t.cell(line, col);
        out += QStringLiteral("%1/%2/%3/%4%5%6%7 ")
                   .arg(uint(c.ch))
                   .arg(c.fg, 0, 16)
                   .arg(c.defaultBg ? QStringLiteral("-") : QString::number(c.bg, 16))
                   .arg(int(c.width))
                   .arg(c.reverse ? "r" : "")
                   .arg(c.bold ? "b" : "")
                   .arg(c.underline ? "u" : "");
      }
      return out;
    };
    // What cellText shows of a cell, compared without making the text: the text is made only
    // for a line where they differ, to show it.
    const auto sameCell = [](const TerminalEmulator::Cell& a, const TerminalEmulator::Cell& b) {
      return a.ch == b.ch && a.fg == b.fg && a.defaultBg == b.defaultBg &&
             (a.defaultBg || a.bg == b.bg) && a.width == b.width && a.reverse == b.reverse &&
             a.bold == b.bold && a.underline == b.underline;
    };
    const auto same = [&] {
      QCOMPARE(fast.historyLines(), library.historyLines());
      QCOMPARE(fast.cursor(), library.cursor());
      for (int line = 0; line < fast.totalLines(); ++line) {
        QCOMPARE(fast.lineText(line), library.lineText(line));
        // Every cell of the last lines of the history and of the screen.
        if (line < fast.historyLines() - 600) continue;
        for (int col = 0; col < fast.columns(); ++col) {
          if (!sameCell(fast.cell(line, col), library.cell(line, col))) {
            QCOMPARE(cellText(fast, line), cellText(library, line));
            QFAIL(qPrintable(QStringLiteral("line %1, column %2 differs").arg(line).arg(col)));
          }
        }
      }
    };
    same();
    if (QTest::currentTestFailed()) return;
    // More plain lines after the run, and a line feed: what the faster paths left behind holds.
    for (TerminalEmulator* t : {&fast, &library}) t->writeUtf8("\r\nafter\r\n" + run.left(700));
    same();
    if (QTest::currentTestFailed()) return;
    // A taller screen takes lines back from the history, stored either way.
    for (TerminalEmulator* t : {&fast, &library}) t->resize(40, 30, 8, 16);
    same();
  }

  // Output that arrives faster than the emulator takes it in is fed in slices across turns of
  // the event loop; the slices end between characters (the library garbles a character split
  // over two writes) and keep the order of the events.
  void floodOfWideOutputIsFedWhole() {
    TerminalModel model(*ffi_, 1);
    model.terminal().resize(60, 10, 8, 16);
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    // Lines of three- and four-byte characters: most cuts fall inside one.
    QStringList lines;
    for (int i = 0; i < 8000; ++i)
      lines << QString::number(i) + QStringLiteral(" ") +
                   QString(QStringLiteral("\u20ac\u00e9\U0001F600")).repeated(3 + i % 7);
    // Two events, each far more than one slice.
    for (qsizetype i = 0; i < lines.size(); i += 4000)
      model.handleTerminalResponse(
          dataEvent(1, lines.mid(i, 4000).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    QVERIFY(waitUntil([&] { return model.queuedFeedBytes() == 0; }));
    const TerminalEmulator& t = model.terminal();
    const int first = t.historyLines() + t.cursor().y() - int(lines.size());
    QVERIFY(first >= 0);
    for (int i = 0; i < int(lines.size()); ++i) QCOMPARE(t.lineText(first + i), lines[i]);
  }

  // Output that costs the emulator far more than its size (the screen filled with 'E' over and
  // over) never holds the window for long: a turn takes in only a small slice of it, the rest
  // waits for the next turns, and past the queue's limit the oldest waiting output is dropped
  // with a log line instead of being fed at once. Later output still comes after it, and a quiet
  // line comes back once the terminal caught up.
  void costlyOutputIsFedInSmallSlicesAndCapped() {
    TerminalModel model(*ffi_, 1);
    // A small screen: the test waits for all of it to go through.
    model.terminal().resize(20, 3, 8, 16);
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    LogCapture log;
    const QByteArray fill = QByteArray("\x1b#8").repeated(1024 * 1024);  // 3 MiB
    for (int i = 0; i < 4; ++i)
      model.handleTerminalResponse(EventMap{{"name", "terminal_response"},
                                            {"type", "data"},
                                            {"terminal_id", 1},
                                            {"data", fill.toBase64().toStdString()}});
    // One turn took in a small slice of 12 MiB; the queue is capped.
    QVERIFY(model.queuedFeedBytes() <= TerminalModel::kMaxFeedBytes);
    QVERIFY(model.queuedFeedBytes() > TerminalModel::kMaxFeedBytes - 1024 * 1024);
    QVERIFY(
        log.has(QStringLiteral("[TerminalModel] Output comes faster than the terminal takes it "
                               "in: ")));
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("\x1b[2J\x1b[Hafter the flood\r\n")));
    QVERIFY(waitUntil([&] { return model.queuedFeedBytes() == 0; }, 300000));
    QVERIFY(log.has(QStringLiteral("[TerminalModel] The terminal caught up; ")));
    const TerminalEmulator& t = model.terminal();
    QCOMPARE(t.lineText(t.historyLines()), QStringLiteral("after the flood"));
    QCOMPARE(t.lineText(t.historyLines() + 1), QString());
  }

  // Plain lines past the limit: the newest output is kept, in order, after the dropped part.
  void floodPastTheLimitKeepsTheNewest() {
    TerminalModel model(*ffi_, 1);
    model.terminal().resize(80, 24, 8, 16);
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    QByteArray flood;
    QByteArray line;
    for (int i = 0; flood.size() <= TerminalModel::kMaxFeedBytes + 512 * 1024; ++i) {
      line = "line " + QByteArray::number(i) + " of a flood that outruns the emulator";
      flood += line + "\r\n";
    }
    for (qsizetype at = 0; at < flood.size(); at += 256 * 1024)
      model.handleTerminalResponse(
          EventMap{{"name", "terminal_response"},
                   {"type", "data"},
                   {"terminal_id", 1},
                   {"data", flood.mid(at, 256 * 1024).toBase64().toStdString()}});
    QVERIFY(model.queuedFeedBytes() <= TerminalModel::kMaxFeedBytes);
    model.handleTerminalResponse(dataEvent(1, QStringLiteral("after the flood\r\n")));
    QVERIFY(model.queuedFeedBytes() <= TerminalModel::kMaxFeedBytes);
    QVERIFY(waitUntil([&] { return model.queuedFeedBytes() == 0; }, 300000));
    const TerminalEmulator& t = model.terminal();
    const int last = t.historyLines() + t.cursor().y() - 1;
    QCOMPARE(t.lineText(last), QStringLiteral("after the flood"));
    QCOMPARE(t.lineText(last - 1), QString::fromLatin1(line));
  }

  // A slice never ends just before a mark that joins the character before it: at the right
  // margin the library would draw the mark on the next row.
  void slicesKeepMarksWithTheirCharacter() {
    TerminalModel model(*ffi_, 1);
    model.terminal().resize(10, 5, 8, 16);
    QVERIFY(waitUntil([&] { return model.viewReady(); }));
    // Rows of nine letters and a decomposed letter at the margin, far more than one slice.
    QByteArray row = QByteArray(9, 'a') + "e\xcc\x81\xcc\xa3";
    QByteArray text;
    for (int i = 0; i < 20000; ++i) text += row;
    text += "\r\nend";
    model.handleTerminalResponse(EventMap{{"name", "terminal_response"},
                                          {"type", "data"},
                                          {"terminal_id", 1},
                                          {"data", text.toBase64().toStdString()}});
    QVERIFY(waitUntil([&] { return model.queuedFeedBytes() == 0; }, 300000));
    const TerminalEmulator& t = model.terminal();
    QCOMPARE(t.lineText(t.historyLines() + t.cursor().y()), QStringLiteral("end"));
    for (int line = 0; line < t.totalLines() - 1; ++line) {
      const QString text = t.lineText(line);
      if (text.isEmpty()) continue;
      QCOMPARE(text, QString::fromUtf8(row));
    }
  }

  // The session routes "terminal_response" to the model of its terminal id, and the peer's
  // arrival opens every registered terminal.
  void routingThroughTheSession() {
    TerminalModel one(*ffi_, 1);
    TerminalModel two(*ffi_, 2);
    ffi_->model<SessionTerminals>().registerTerminalModel(1, &one);
    ffi_->model<SessionTerminals>().registerTerminalModel(2, &two);
    QVERIFY(postSessionEvent(*core_, ffi_->sessionId(),
                             QStringLiteral("{\"name\":\"terminal_response\",\"type\":\"data\","
                                            "\"terminal_id\":\"2\",\"data\":\"aGk=\"}")));
    QVERIFY(waitUntil([&] { return !two.pendingOutput().isEmpty(); }));
    QCOMPARE(two.pendingOutput(), QStringList{"hi"});
    QVERIFY(one.pendingOutput().isEmpty());
    ffi_->model<SessionTerminals>().onTerminalSessionReady();
    QVERIFY(waitUntil(
        [&] { return core_->callsOf(QStringLiteral("session_open_terminal")).size() == 2; }));
    ffi_->model<SessionTerminals>().unregisterTerminalModel(1);
    ffi_->model<SessionTerminals>().unregisterTerminalModel(2);
  }

  // The session's events are read as JSON before they reach the window's thread. Text that is
  // no JSON object gives the same line as ever (the parser's message, then the text) and is
  // skipped; the events around it arrive in order.
  void eventsThatAreNoObjectAreLoggedAndSkipped() {
    TerminalModel model(*ffi_, 1);
    ffi_->model<SessionTerminals>().registerTerminalModel(1, &model);
    QString parseError;
    try {
      [[maybe_unused]] const EventMap never = EventMap::parse("{bad");
    } catch (const nlohmann::json::exception& e) {
      parseError = QString::fromUtf8(e.what());
    }
    QVERIFY(!parseError.isEmpty());
    auto data = [](const char* text) {
      return QString::fromStdString(dataEvent(1, QString::fromLatin1(text)).dump());
    };
    LogCapture log;
    for (const QString& event :
         {data("one,"), QStringLiteral("{bad"), QStringLiteral("[1]"), data("two")})
      QVERIFY(postSessionEvent(*core_, ffi_->sessionId(), event));
    QVERIFY(waitUntil([&] { return model.pendingOutput().size() == 2; }));
    QCOMPARE(model.pendingOutput(), (QStringList{"one,", "two"}));
    QVERIFY(
        log.has(QStringLiteral("json.decode fail1(): ") + parseError + QStringLiteral(", {bad")));
    QVERIFY(log.has(QStringLiteral("json.decode fail1(): the event is not a JSON object, [1]")));
    ffi_->model<SessionTerminals>().unregisterTerminalModel(1);
  }
};

QTEST_MAIN(TestTerminalModel)
#include "test_terminal_model.moc"
