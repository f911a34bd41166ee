// The chat model: conversation keys and their re-keying when a peer connects again, sending
// (trimming, blank input, where it goes), the Enter handler with the left and the right Shift,
// receiving in server mode on the stand-in core and in client mode, the side page's toggle, the
// voice-call status and the audio input chooser's device list.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include "base/delay.h"
#include "connection_manager/model/chat_message_cap.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/server_model.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell/widgets/audio_input.h"
#include "shell/widgets/chat_window.h"
#include "shell_fixtures/cm_fixture.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

class FakeShift : public ShiftKeyState {
 public:
  explicit FakeShift(bool* left) : left_(left) {}
  void observe(const QKeyEvent&) override {}
  bool isLeftShiftDown() const override { return *left_; }

 private:
  bool* left_;
};

QStringList texts(const MessageBody* body) {
  QStringList out;
  if (body != nullptr)
    for (const ChatMessage& m : body->chatMessages) out << m.text;
  return out;
}

}  // namespace

class TestChatModel : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  QList<QSize> resizes_;

  QJsonArray transcript() const { return core_.list("pendrell_test_cm_chat_transcript"); }

  FFI& global() const { return *window_->ctx().globalFFI(); }
  ChatModel& chat() const { return global().model<ChatModel>(); }
  ServerModel& server() const { return global().model<ServerModel>(); }

  // A connection-manager window on the stand-in core whose global session object takes the
  // connection events; the side page's window resizes are recorded.
  void openCmWindow() {
    window_ = std::make_unique<ShellWindow>();
    openCmShellWindow(core_, *window_, std::make_unique<ManualClock>());
    server().setWindowActions({[] {}, [] {}, [] {}, [] {}, [] {}});
    global().ffiModel().updateEventListener(global().sessionId(), QString());
    chat().inCmWindow = true;
    resizes_.clear();
    chat().resizeCmWindow = [this](QSize size) -> QCoro::Task<void> {
      resizes_ << size;
      co_return;
    };
  }

  void addClient(int id, const char* peer, const char* name) {
    const QByteArray json =
        QStringLiteral(R"({"id":%1,"peer_id":"%2","name":"%3","authorized":true})")
            .arg(id)
            .arg(QLatin1String(peer), QLatin1String(name))
            .toUtf8();
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(json.constData()));
    QVERIFY(waitUntil([&] {
      for (const ClientRef& c : server().clients())
        if (c->id == id) return true;
      return false;
    }));
  }

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }
  void init() {
    CORE_CONTROL(core_, pendrell_test_cm_reset)();
    CORE_CONTROL(core_, pendrell_test_clear_ui_actions)();
  }
  void cleanup() { window_.reset(); }

  void keys() {
    const MessageKey a(QStringLiteral("111"), 5);
    const MessageKey b(QStringLiteral("111"), 9);
    const MessageKey out(QStringLiteral("111"), ChatModel::clientModeID);
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    QVERIFY(!(a == out));
    QVERIFY(out.isOut() && !a.isOut());
    QVERIFY(!(a == MessageKey(QStringLiteral("222"), 5)));
    // The initial key (-2) is a server-mode key of no peer.
    QVERIFY(MessageKey(QString(), -2) == MessageKey(QString(), 7));
  }

  // A long message keeps its start up to the cap and ends with the mark; a character of two
  // halves at the cap goes whole.
  void longMessagesAreCapped_data() {
    const qsizetype cap = kMaxChatMessageChars;
    const QString mark = QString::fromUtf16(kChatTruncatedMark);
    const QString pair = QStringLiteral("\U0001F600");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::newRow("short") << QStringLiteral("hi") << QStringLiteral("hi");
    QTest::newRow("at the cap") << QString(cap, 'a') << QString(cap, 'a');
    QTest::newRow("one over") << QString(cap + 1, 'a') << QString(cap, 'a') + mark;
    QTest::newRow("pair across the cap")
        << QString(cap - 1, 'a') + pair + QStringLiteral("b") << QString(cap - 1, 'a') + mark;
    QTest::newRow("pair before the cap") << QString(cap - 2, 'a') + pair + QStringLiteral("b")
                                         << QString(cap - 2, 'a') + pair + mark;
  }
  void longMessagesAreCapped() {
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QCOMPARE(cappedChatMessage(text), kept);
  }

  // A peer that chats, leaves and connects again keeps its conversation, whose key takes the new
  // connection id when the new tab is added, so that replies reach the new connection.
  void serverModeConversationAndReKeying() {
    openCmWindow();
    addClient(1, "111", "Ana");
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "hello");
    QVERIFY(waitUntil([&] { return chat().messages().size() == 1; }));
    QCOMPARE(chat().currentKey().connId(), 1);
    QCOMPARE(texts(chat().conversation(chat().currentKey())), QStringList{"hello"});
    QCOMPARE(chat().currentUser()->firstName, QStringLiteral("Ana"));
    // The side page opened for the chat, at its wider size.
    QVERIFY(chat().isShowCMSidePage());
    QCOMPARE(resizes_, QList<QSize>{ChatModel::kCmWindowSizeWithSidePage});

    // What reached the core from this side (its answers come from its own threads, in any
    // order with the clients' messages).
    const auto sentByCm = [&] {
      QStringList sent;
      for (const QJsonValue& entry : transcript()) {
        if (entry[QStringLiteral("from")].toString() == QLatin1String("cm"))
          sent << QStringLiteral("%1:%2")
                      .arg(entry[QStringLiteral("id")].toInt())
                      .arg(entry[QStringLiteral("text")].toString());
      }
      return sent;
    };
    chat().send(ChatMessage{chat().ownUser(), QDateTime(), QStringLiteral("  hi Ana \n")});
    QCOMPARE(texts(chat().conversation(chat().currentKey())), (QStringList{"hi Ana", "hello"}));
    // The reply reaches the connection before it closes (the send is the core's, on its thread).
    QVERIFY(waitUntil([&] { return sentByCm().contains(QStringLiteral("1:hi Ana")); }));

    CORE_CONTROL(core_, pendrell_test_cm_remove_client)(1, true);
    QVERIFY(waitUntil([&] { return server().clients().isEmpty(); }));
    addClient(2, "111", "Ana");
    QCOMPARE(chat().messages().size(), 1);
    QCOMPARE(chat().messages()[0].first.connId(), 2);
    QCOMPARE(chat().currentKey().connId(), 2);
    chat().send(ChatMessage{chat().ownUser(), QDateTime(), QStringLiteral("welcome back")});
    // Another peer's conversation is its own.
    addClient(3, "333", "Caio");
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(3, "me too");
    QVERIFY(waitUntil([&] { return chat().messages().size() == 2; }));
    QCOMPARE(chat().currentKey().peerId(), QStringLiteral("111"));

    QVERIFY(waitUntil([&] { return transcript().size() == 4; }));
    QCOMPARE(sentByCm(), (QStringList{"1:hi Ana", "2:welcome back"}));
  }

  void receiveDropsWhatItCannotPlace() {
    openCmWindow();
    LogCapture log;
    waitTask(chat().receive(42, QStringLiteral("from nobody")));
    QVERIFY(log.has(QStringLiteral("Failed to receive msg, peerId is null")));
    waitTask(chat().receive(42, QString()));
    QCOMPARE(log.count(QStringLiteral("Failed to receive msg")), 1);
    QVERIFY(chat().messages().isEmpty());
    QVERIFY(resizes_.isEmpty());
    QVERIFY(!chat().isShowCMSidePage());
  }

  // A message from a client whose tab is not selected, while the input has no focus, selects
  // that client's tab; opening the side page for the selected client clears its unread count.
  void messageSelectsSendersTab() {
    openCmWindow();
    addClient(1, "111", "Ana");
    addClient(2, "222", "Bia");
    server().jumpTo(1);
    QCOMPARE(server().tabController().selectedKey(), QStringLiteral("1"));
    chat().changeCurrentKey(MessageKey(QStringLiteral("111"), 1));
    waitTask(chat().toggleCMSidePage());
    QVERIFY(chat().isShowCMSidePage());
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(2, "hello?");
    QVERIFY(waitUntil([&] { return server().tabController().selectedKey() == "2"; }));
    QCOMPARE(server().clients()[1]->unreadChatMessageCount.value(), 0);
    // The conversation shown stays the one chosen.
    QCOMPARE(chat().currentKey().peerId(), QStringLiteral("111"));
    server().clients()[1]->unreadChatMessageCount.setValue(3);
    waitTask(chat().toggleCMSidePage());
    QVERIFY(!chat().isShowCMSidePage());
    waitTask(chat().toggleCMSidePage());
    QCOMPARE(server().clients()[1]->unreadChatMessageCount.value(), 0);
  }

  // A message that opens the side page opens it on the sender's chat: the sender's tab is
  // chosen before the window widens, so that the page of the tab shown before (another client's
  // transfer log or chat) never fills the new half.
  void messageOpensTheSidePageOnTheSendersTab() {
    openCmWindow();
    QStringList selectedAtResize;
    chat().resizeCmWindow = [this, &selectedAtResize](QSize size) -> QCoro::Task<void> {
      resizes_ << size;
      selectedAtResize << server().tabController().selectedKey().value_or(QString());
      co_return;
    };
    addClient(1, "111", "Ana");
    addClient(2, "222", "Bia");
    server().jumpTo(2);
    QVERIFY(!chat().isShowCMSidePage());
    CORE_CONTROL(core_, pendrell_test_cm_client_chat)(1, "hello?");
    QVERIFY(waitUntil([&] { return chat().isShowCMSidePage(); }));
    QCOMPARE(selectedAtResize, QStringList{QStringLiteral("1")});
    chat().resizeCmWindow = nullptr;
  }

  void enterHandler_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("leftShift");
    QTest::addColumn<QString>("sent");     // "" when nothing is sent
    QTest::addColumn<QString>("remains");  // the field's text after the key
    QTest::newRow("enter sends") << "hi" << int(Qt::NoModifier) << false << "hi"
                                 << "";
    QTest::newRow("right shift with enter sends") << "hi" << int(Qt::ShiftModifier) << false << "hi"
                                                  << "";
    QTest::newRow("left shift with enter is a line break")
        << "hi" << int(Qt::ShiftModifier) << true << ""
        << "hi\n";
    QTest::newRow("enter on an empty input does nothing")
        << "" << int(Qt::NoModifier) << false << ""
        << "";
    QTest::newRow("blanks are cleared and not sent") << "   " << int(Qt::NoModifier) << false << ""
                                                     << "";
  }
  void enterHandler() {
    QFETCH(QString, input);
    QFETCH(int, modifiers);
    QFETCH(bool, leftShift);
    QFETCH(QString, sent);
    QFETCH(QString, remains);
    openCmWindow();
    addClient(1, "111", "Ana");
    chat().changeCurrentKey(MessageKey(QStringLiteral("111"), 1));
    bool left = leftShift;
    chat().setShiftKeyState(std::make_unique<FakeShift>(&left));
    QPlainTextEdit edit;
    attachChatInput(chat(), &edit);
    edit.setPlainText(input);
    edit.moveCursor(QTextCursor::End);
    QTest::keyClick(&edit, Qt::Key_Return, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(edit.toPlainText(), remains);
    const MessageBody* body = chat().conversation(chat().currentKey());
    QCOMPARE(texts(body), sent.isEmpty() ? QStringList() : QStringList{sent});
    if (!sent.isEmpty()) QCOMPARE(body->chatMessages[0].author.id, chat().ownUser().id);
    attachChatInput(chat(), nullptr);
  }

  void sidePageToggleRunsOneAtATime() {
    openCmWindow();
    // The first toggle waits for the window.
    bool release = false;
    chat().resizeCmWindow = [&release](QSize) -> QCoro::Task<void> {
      while (!release) co_await delay(5ms);
    };
    QCoro::Task<bool> first = chat().toggleCMSidePage();
    QVERIFY(chat().sidePageToggling());
    QCOMPARE(waitTask(chat().toggleCMSidePage()), false);
    release = true;
    QCOMPARE(waitTask(std::move(first)), true);
    QVERIFY(chat().isShowCMSidePage());
    QVERIFY(!chat().sidePageToggling());
    // A failing window call ends the toggle too: the next one runs.
    chat().resizeCmWindow = [](QSize) -> QCoro::Task<void> {
      throw std::runtime_error("no window");
      co_return;
    };
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitTask(chat().toggleCMSidePage()));
    QVERIFY(!chat().sidePageToggling());
  }

  void voiceCallStatus() {
    openCmWindow();
    ChatModel& m = chat();
    m.onVoiceCallIncoming();
    QCOMPARE(m.callStatus().value(), VoiceCallStatus::incoming);
    m.onVoiceCallStarted();
    QCOMPARE(m.callStatus().value(), VoiceCallStatus::connected);
    m.onVoiceCallClosed();
    QCOMPARE(m.callStatus().value(), VoiceCallStatus::notStarted);
    m.onVoiceCallWaiting();
    QCOMPARE(m.callStatus().value(), VoiceCallStatus::waitingForResponse);
    // Outside the connection manager an incoming call leaves the status.
    m.inCmWindow = false;
    m.onVoiceCallIncoming();
    QCOMPARE(m.callStatus().value(), VoiceCallStatus::waitingForResponse);
    // Through the window's events.
    m.inCmWindow = true;
    using PostGlobal = void (*)(const char*, const char*);
    auto post = core_.control<std::remove_pointer_t<PostGlobal>>("pendrell_test_post_global_event");
    post("cm", R"({"name":"on_voice_call_started"})");
    QVERIFY(waitUntil([&] { return m.callStatus().value() == VoiceCallStatus::connected; }));
  }

  // Client mode: the peer's message opens the floating chat, which without an overlay only
  // blocks the middle layer; the conversation is the session's, apart from server mode's.
  void clientMode() {
    openCmWindow();
    FFI tab(window_->ctx());
    ChatModel& m = tab.model<ChatModel>();
    waitTask(m.receive(ChatModel::clientModeID, QStringLiteral("from the peer")));
    QCOMPARE(m.currentKey().connId(), ChatModel::clientModeID);
    QCOMPARE(texts(m.conversation(m.currentKey())), QStringList{"from the peer"});
    QVERIFY(m.overlayState().middleBlocked.value());
    QVERIFY(m.isChatOverlayHide());

    // With an overlay the chat window shows; a cleared block dims it, a press in it activates.
    QWidget overlay;
    overlay.resize(800, 600);
    ChatOverlayState state;
    state.overlay = &overlay;
    m.setOverlayState(&state);
    installChatWindow(m);
    m.showChatWindowOverlay();
    QVERIFY(!m.isChatOverlayHide());
    auto* window = qobject_cast<QWidget*>(m.chatWindowEntry());
    QVERIFY(window != nullptr);
    QCOMPARE(window->geometry(), QRect(20, 80, 250, 350));
    state.setMiddleBlocked(false);
    QVERIFY(!m.windowActive().value());
    QTest::mousePress(window, Qt::LeftButton);
    QVERIFY(m.windowActive().value());
    QVERIFY(state.middleBlocked.value());
    m.close();
    QVERIFY(m.isChatOverlayHide());
    QVERIFY(!state.middleBlocked.value());

    // A message to a session that never started goes nowhere, and never to a client.
    m.send(ChatMessage{m.ownUser(), QDateTime(), QStringLiteral("reply")});
    QTest::qWait(50);
    QCOMPARE(transcript().size(), 0);
    m.resetClientMode();
    QVERIFY(texts(m.conversation(m.currentKey())).isEmpty());
  }

  void audioInputDevices() {
    openCmWindow();
    WindowContext& ctx = window_->ctx();
    Pendrell& core = orvanta::core(ctx);
    waitTask(core.mainSetOption(QStringLiteral("audio-input"), QString()));
    const QVariantMap info = waitTask(AudioInput::getDevicesInfo(ctx, false, false));
    const QStringList devices = info.value(QStringLiteral("devices")).toStringList();
    // The settings' inputs, behind the loopback's "System Sound", which is also the default.
    QCOMPARE(devices.size(), 3);
    QCOMPARE(info.value(QStringLiteral("current")).toString(), devices[0]);

    // Choosing the default stores the empty text; the voice-call choice stays apart.
    waitTask(AudioInput::setDevice(ctx, devices[1], true, true));
    waitTask(AudioInput::setDevice(ctx, devices[0], false, false));
    QCOMPARE(waitTask(core.mainGetOption(QStringLiteral("audio-input"))), QString());
    QCOMPARE(waitTask(core.getVoiceCallInputDevice(true)), devices[1]);
    QCOMPARE(waitTask(core.getVoiceCallInputDevice(false)), QString());
    const QVariantMap call = waitTask(AudioInput::getDevicesInfo(ctx, true, true));
    QCOMPARE(call.value(QStringLiteral("current")).toString(), devices[1]);

    // The chooser hands the list to its builder.
    QStringList built;
    AudioInput chooser(
        ctx,
        [&built](const QStringList& list, const QString& current, AudioInput::SetDevice) {
          built = list;
          built << current;
          return new QWidget;
        },
        true, true);
    QVERIFY(waitUntil([&] { return chooser.control() != nullptr; }));
    QCOMPARE(built.last(), devices[1]);
    waitTask(AudioInput::setDevice(ctx, QString(), true, true));
  }
};

QTEST_MAIN(TestChatModel)
#include "test_chat_model.moc"
