// The controlled side's server model on the stand-in core: the client record's strict decoding,
// the status poll's counting on the window's fake clock (agreeing and disagreeing ticks, the
// tick that closes the window), the connection events, accept, reject and disconnect through the
// core's real ABI, and the password model's "-" rules.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/client.h"
#include "connection_manager/model/server_model.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "shell_fixtures/cm_fixture.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

EventMap addEvent(const EventMap& client) {
  return EventMap{{"name", "add_connection"}, {"client", client.dump()}};
}

struct Actions {
  int show = 0, hide = 0, close = 0, minimize = 0, toFront = 0;
};

}  // namespace

class TestServerModel : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;
  Actions actions_;

  QJsonArray actionsOf(const QString& op) const { return core_.actionsOf(op); }

  FFI& global() const { return *window_->ctx().globalFFI(); }
  ServerModel& model() const { return global().model<ServerModel>(); }
  Pendrell& core() const { return orvanta::core(window_->ctx()); }

  // A connection-manager window on the stand-in core with the fake clock, its global session
  // object made and its first poll (the one after the options' sync) done; the window actions
  // are counted.
  void openWindow(bool listen) {
    window_ = std::make_unique<ShellWindow>();
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    openCmShellWindow(core_, *window_, std::move(clock));
    actions_ = {};
    Actions* a = &actions_;
    model().setWindowActions({[a] { ++a->show; }, [a] { ++a->hide; }, [a] { ++a->close; },
                              [a] { ++a->minimize; }, [a] { ++a->toFront; }});
    if (listen) global().ffiModel().updateEventListener(global().sessionId(), QString());
    // The first poll and the password read it starts.
    const QString generating = model().passwordText();
    QVERIFY(waitUntil(
        [&] { return model().emptyPollCount() == 1 && model().passwordText() != generating; }));
  }

  // One tick of the poll; waits until done holds.
  template <class Pred>
  bool tick(Pred done) {
    clock_->advance(500ms);
    return waitUntil(done);
  }

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }
  void init() {
    CORE_CONTROL(core_, pendrell_test_cm_reset)();
    CORE_CONTROL(core_, pendrell_test_clear_ui_actions)();
  }
  void cleanup() { window_.reset(); }

  void clientDecoding_data() {
    QTest::addColumn<QString>("change");  // a key to drop ("-key") or a key=JSON value
    QTest::addColumn<bool>("decodes");
    QTest::newRow("complete") << "" << true;
    QTest::newRow("without is_terminal") << "-is_terminal" << true;
    QTest::newRow("without avatar") << "-avatar" << true;
    QTest::newRow("without privacy_mode") << "-privacy_mode" << true;
    for (const char* key :
         {"id", "authorized", "is_file_transfer", "is_view_camera", "port_forward", "name",
          "peer_id", "keyboard", "clipboard", "audio", "file", "restart", "recording",
          "block_input", "disconnected", "from_switch", "in_voice_call", "incoming_voice_call"}) {
      QTest::newRow(qPrintable(QStringLiteral("without ") + key))
          << QStringLiteral("-") + key << false;
    }
    QTest::newRow("id as text") << R"(id="7")" << false;
    QTest::newRow("id as real number") << "id=7.5" << false;
    QTest::newRow("id beyond 32 bits") << "id=4294967296" << false;
    QTest::newRow("bool as text") << R"(authorized="true")" << false;
    QTest::newRow("bool as number") << "keyboard=1" << false;
    QTest::newRow("optional bool as text") << R"(is_terminal="false")" << false;
    QTest::newRow("optional text as null") << "avatar=null" << false;
    QTest::newRow("text as number") << "name=5" << false;
    QTest::newRow("text as null") << "peer_id=null" << false;
  }
  void clientDecoding() {
    QFETCH(QString, change);
    QFETCH(bool, decodes);
    EventMap json = cmClientJson(7, "111");
    if (change.startsWith(u'-')) {
      json.erase(toStd(change.mid(1)));
    } else if (!change.isEmpty()) {
      const qsizetype eq = change.indexOf(u'=');
      json[toStd(change.left(eq))] = EventMap::parse(toStd(change.mid(eq + 1)));
    }
    ClientRef client;
    try {
      client = Client::fromJson(json);
    } catch (const EventValueError&) {
    }
    QCOMPARE(bool(client), decodes);
    if (!client) return;
    // Absent optional keys read as false and the empty text; the record writes all 21 keys back.
    QCOMPARE(client->isTerminal, false);
    QCOMPARE(client->avatar, QString());
    QCOMPARE(client->privacyMode, false);
    const EventMap back = client->toJson();
    QCOMPARE(back.size(), size_t(21));
    QCOMPARE(back.begin().key(), std::string("id"));
    QCOMPARE((--back.end()).key(), std::string("incoming_voice_call"));
    if (change.isEmpty()) QCOMPARE(fromStd(back.dump()), fromStd(json.dump()));
  }

  void clientType_data() {
    QTest::addColumn<QString>("fields");
    QTest::addColumn<int>("type");
    QTest::newRow("remote") << "{}" << int(ClientType::remote);
    QTest::newRow("file wins over all") << R"({"is_file_transfer":true,"is_view_camera":true,
        "is_terminal":true,"port_forward":"3389"})"
                                        << int(ClientType::file);
    QTest::newRow("camera over terminal")
        << R"({"is_view_camera":true,"is_terminal":true})" << int(ClientType::camera);
    QTest::newRow("terminal over port forward")
        << R"({"is_terminal":true,"port_forward":"22"})" << int(ClientType::terminal);
    QTest::newRow("port forward") << R"({"port_forward":"22"})" << int(ClientType::portForward);
  }
  void clientType() {
    QFETCH(QString, fields);
    QFETCH(int, type);
    QCOMPARE(int(Client::fromJson(cmClientJson(1, "1", EventMap::parse(toStd(fields))))->type()),
             type);
  }

  // Empty agreeing ticks count up and the 13th in a row closes the window; disagreeing ticks
  // (the core holds a client the list lacks, then lacks one the list holds) neither advance nor
  // reset the count; a tick that finds clients resets it.
  void pollCounting() {
    openWindow(/*listen=*/false);
    LogCapture log;
    for (int i = 2; i <= 5; ++i) QVERIFY(tick([&] { return model().emptyPollCount() == i; }));
    QCOMPARE(actions_.hide, 5);

    // Unheard by the window: the core's list and the model's disagree.
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(R"({"id":3,"peer_id":"333"})"));
    QVERIFY(tick([&] { return model().clients().size() == 1; }));
    QCOMPARE(log.count(QStringLiteral("clients not match!")), 1);
    QCOMPARE(model().emptyPollCount(), 5);
    CORE_CONTROL(core_, pendrell_test_cm_remove_client)(3, true);
    QVERIFY(tick([&] { return model().clients().isEmpty(); }));
    QCOMPARE(log.count(QStringLiteral("clients not match!")), 2);
    QCOMPARE(model().emptyPollCount(), 5);

    for (int i = 6; i <= 12; ++i) QVERIFY(tick([&] { return model().emptyPollCount() == i; }));
    QCOMPARE(actions_.close, 0);
    QVERIFY(tick([&] { return model().emptyPollCount() == 13; }));
    QCOMPARE(actions_.close, 1);

    // A tick with clients starts the count again and shows the window.
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(R"({"id":4,"peer_id":"444"})"));
    QVERIFY(tick([&] { return model().clients().size() == 1; }));
    const int shown = actions_.show;
    QVERIFY(tick([&] { return model().emptyPollCount() == 0 && actions_.show > shown; }));
  }

  // The window stays hidden with "hide_cm": a tick with clients does not show it.
  void pollKeepsHiddenWindowHidden() {
    openWindow(/*listen=*/true);
    model().setKeepCmHidden(true);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(R"({"id":5,"peer_id":"555"})"));
    QVERIFY(waitUntil([&] { return model().clients().size() == 1; }));
    QVERIFY(tick([&] { return model().emptyPollCount() == 0; }));
    clock_->advance(500ms);
    QTest::qWait(100);
    QCOMPARE(actions_.show, 0);
    QCOMPARE(actions_.toFront, 0);
  }

  // Accept, reject and disconnect, each through the core: the client's request arrives as
  // "add_connection", the answers go out as cm_login_res and cm_close_connection, and the core's
  // "on_client_remove" takes the client and its tab away.
  void acceptRejectDisconnect() {
    openWindow(/*listen=*/true);
    QVERIFY(CORE_CONTROL(core_,
                         pendrell_test_cm_add_client)(R"({"id":7,"name":"Ana","peer_id":"111"})"));
    QVERIFY(CORE_CONTROL(core_,
                         pendrell_test_cm_add_client)(R"({"id":8,"name":"Bia","peer_id":"222"})"));
    QVERIFY(waitUntil([&] { return model().clients().size() == 2; }));
    QCOMPARE(model().tabController().length(), 2);
    QCOMPARE(model().tabController().tabs()[0].key, QStringLiteral("7"));
    QCOMPARE(model().tabController().tabs()[1].label, QStringLiteral("Bia"));
    QVERIFY(!model().clients()[0]->authorized);

    QSignalSpy changed(&model(), &ServerModel::changed);
    waitTask(model().sendLoginResponse(model().clients()[0], true));
    QVERIFY(model().clients()[0]->authorized);
    QCOMPARE(changed.count(), 1);
    // Rejecting: tab and entry go at once, without a notification.
    const ClientRef bia = model().clients()[1];
    waitTask(model().sendLoginResponse(bia, false));
    QCOMPARE(model().clients().size(), 1);
    QCOMPARE(model().tabController().length(), 1);
    QCOMPARE(changed.count(), 1);
    QVERIFY(waitUntil([&] { return actionsOf(QStringLiteral("cm_login_res")).size() == 2; }));
    // The core takes each answer on a thread of its own: in either order.
    QStringList answers;
    for (const QJsonValue& a : actionsOf(QStringLiteral("cm_login_res"))) {
      answers << QStringLiteral("%1:%2")
                     .arg(a[QStringLiteral("connId")].toInt())
                     .arg(a[QStringLiteral("res")].toBool());
    }
    answers.sort();
    QCOMPARE(answers, (QStringList{"7:1", "8:0"}));
    // The core agrees: the next tick finds the same count and re-reads nothing.
    QVERIFY(waitUntil([&] { return core_.list("pendrell_test_cm_clients").size() == 1; }));
    LogCapture log;
    const int hidden = actions_.hide;
    QVERIFY(tick([&] { return model().emptyPollCount() == 0; }));
    QVERIFY(!log.has(QStringLiteral("clients not match!")));

    // A dropped connection stays listed, disconnected, with its tab.
    CORE_CONTROL(core_, pendrell_test_cm_remove_client)(7, false);
    QVERIFY(waitUntil([&] { return model().clients()[0]->disconnected; }));
    QCOMPARE(model().tabController().length(), 1);
    // Disconnect: the core removes it and says so.
    waitTask(core().cmCloseConnection(7));
    QVERIFY(waitUntil([&] { return model().clients().isEmpty(); }));
    QCOMPARE(model().tabController().length(), 0);
    QCOMPARE(actions_.hide, hidden + 1);
  }

  void closeAllClosesEveryConnection() {
    openWindow(/*listen=*/false);
    for (int id : {11, 12, 13}) {
      QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(
          qPrintable(QStringLiteral(R"({"id":%1,"peer_id":"p%1","authorized":true})").arg(id))));
    }
    waitTask(model().updateClientState());
    QCOMPARE(model().clients().size(), 3);
    QCOMPARE(model().tabController().length(), 3);
    waitTask(model().closeAll());
    QVERIFY(model().clients().isEmpty());
    QCOMPARE(model().tabController().length(), 0);
    QCOMPARE(actionsOf(QStringLiteral("cm_close_connection")).size(), 3);
    QCOMPARE(core_.list("pendrell_test_cm_clients").size(), 0);
  }

  // The events on the list, handled directly.
  void connectionEvents() {
    openWindow(/*listen=*/false);
    ServerModel& m = model();
    QSignalSpy changed(&m, &ServerModel::changed);

    // A request, then the same id authorized: marked authorized, the tab stays, and the
    // auto-minimise runs 3 s later.
    m.addConnection(addEvent(cmClientJson(1, "111")));
    QCOMPARE(m.clients().size(), 1);
    const ClientRef first = m.clients()[0];
    m.addConnection(
        addEvent(cmClientJson(1, "111", {{"authorized", true}, {"privacy_mode", true}})));
    QCOMPARE(m.clients().size(), 1);
    QCOMPARE(m.clients()[0], first);
    QVERIFY(first->authorized);
    QVERIFY(first->privacyMode);
    QCOMPARE(m.tabController().length(), 1);
    QVERIFY(m.cmHiddenTimer().isActive());
    clock_->advance(3000ms);
    QCOMPARE(actions_.minimize, 1);
    QVERIFY(!m.cmHiddenTimer().isActive());

    // An id that is already authorized only takes the privacy flag: no tab, no timer.
    m.addConnection(addEvent(cmClientJson(1, "111", {{"authorized", true}})));
    QVERIFY(!first->privacyMode);
    QCOMPARE(m.tabController().length(), 1);
    QVERIFY(!m.cmHiddenTimer().isActive());

    // Disconnected, then the same peer connects again: the old entry and its tab go.
    m.onClientRemove(EventMap{{"name", "on_client_remove"}, {"id", "1"}, {"close", "false"}});
    QVERIFY(first->disconnected);
    QCOMPARE(m.tabController().length(), 1);
    m.addConnection(addEvent(cmClientJson(2, "111", {{"authorized", true}})));
    QCOMPARE(m.clients().size(), 1);
    QCOMPARE(m.clients()[0]->id, 2);
    QCOMPARE(m.tabController().length(), 1);
    QCOMPARE(m.tabController().tabs()[0].key, QStringLiteral("2"));

    // An unknown id changes nothing but still hides an empty window and notifies.
    const int before = int(changed.count());
    m.onClientRemove(EventMap{{"name", "on_client_remove"}, {"id", "99"}, {"close", "true"}});
    QCOMPARE(m.clients().size(), 1);
    QCOMPARE(changed.count(), before + 1);
    m.onClientRemove(EventMap{{"name", "on_client_remove"}, {"id", "2"}, {"close", "true"}});
    QVERIFY(m.clients().isEmpty());
    QCOMPARE(m.tabController().length(), 0);

    // Bad events are logged and change nothing.
    LogCapture log;
    m.addConnection(EventMap{{"name", "add_connection"}, {"client", "{\"id\":1}"}});
    m.addConnection(EventMap{{"name", "add_connection"}, {"client", "not json"}});
    m.onClientRemove(EventMap{{"name", "on_client_remove"}, {"id", "x"}});
    m.updateVoiceCallState(EventMap{{"name", "update_voice_call_state"}, {"client", 5}});
    QCOMPARE(log.count(QStringLiteral("Failed to call loginRequest,error:")), 2);
    QCOMPARE(log.count(QStringLiteral("onClientRemove failed,error:")), 1);
    QCOMPARE(log.count(QStringLiteral("updateVoiceCallState failed: ")), 1);
    QVERIFY(m.clients().isEmpty());
  }

  // Two authorized clients within 3 s: one timer is pending, and the window's cancel stops it.
  void replacedMinimiseTimerIsCancelled() {
    openWindow(/*listen=*/false);
    ServerModel& m = model();
    m.addConnection(addEvent(cmClientJson(1, "111", {{"authorized", true}})));
    clock_->advance(1000ms);
    m.addConnection(addEvent(cmClientJson(2, "222", {{"authorized", true}})));
    m.cmHiddenTimer().cancel();
    clock_->advance(5000ms);
    QCOMPARE(actions_.minimize, 0);
  }

  void voiceCallAndElevation() {
    openWindow(/*listen=*/true);
    QVERIFY(CORE_CONTROL(
        core_, pendrell_test_cm_add_client)(R"({"id":21,"peer_id":"777","authorized":true})"));
    QVERIFY(waitUntil([&] { return model().clients().size() == 1; }));
    QVERIFY(CORE_CONTROL(
        core_, pendrell_test_cm_update_voice_call)(R"({"id":21,"incoming_voice_call":true})"));
    QVERIFY(waitUntil([&] { return model().clients()[0]->incomingVoiceCall; }));
    QVERIFY(waitUntil([&] { return actions_.toFront >= 2; }));
    waitTask(core().cmHandleIncomingVoiceCall(21, true));
    QVERIFY(waitUntil([&] { return model().clients()[0]->inVoiceCall; }));
    QVERIFY(!model().clients()[0]->incomingVoiceCall);

    QSignalSpy changed(&model(), &ServerModel::changed);
    CORE_CONTROL(core_, pendrell_test_cm_show_elevation)(true);
    QVERIFY(waitUntil([&] { return model().showElevation(); }));
    model().setShowElevation(true);
    QCOMPARE(changed.count(), 1);
  }

  // A re-read that finds other clients at the same count still tells the listeners.
  void reReadOfSameCountNotifies() {
    openWindow(/*listen=*/false);
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(R"({"id":31,"peer_id":"a"})"));
    waitTask(model().updateClientState());
    CORE_CONTROL(core_, pendrell_test_cm_reset)();
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_add_client)(R"({"id":32,"peer_id":"b"})"));
    QSignalSpy changed(&model(), &ServerModel::changed);
    waitTask(model().updateClientState());
    QCOMPARE(model().clients()[0]->id, 32);
    QCOMPARE(changed.count(), 1);
    // The same list again: nothing to tell.
    waitTask(model().updateClientState());
    QCOMPARE(changed.count(), 1);
  }

  // Fifty scripted clients connect, chat and leave: no client, tab or timer of theirs is left,
  // and the window closes 13 empty ticks after the last one left.
  void fiftyScriptedClients() {
    openWindow(/*listen=*/true);
    EventMap steps = EventMap::array();
    for (int i = 0; i < 50; ++i) {
      const int id = 100 + i;
      const std::string peer = "p" + std::to_string(i);
      steps.push_back({{"at_ms", i * 10},
                       {"do", "add"},
                       {"client", {{"id", id}, {"peer_id", peer}, {"authorized", i % 2 == 0}}}});
      steps.push_back({{"at_ms", i * 10 + 3}, {"do", "chat"}, {"id", id}, {"text", "hi"}});
      steps.push_back({{"at_ms", i * 10 + 6}, {"do", "remove"}, {"id", id}});
    }
    QVERIFY(CORE_CONTROL(core_, pendrell_test_cm_play_script)(steps.dump().c_str()));
    QVERIFY(waitUntil([&] {
      return !CORE_CONTROL(core_, pendrell_test_cm_script_playing)() &&
             model().clients().isEmpty() && global().model<ChatModel>().messages().size() == 50;
    }));
    QCOMPARE(model().tabController().length(), 0);
    QCOMPARE(core_.list("pendrell_test_cm_clients").size(), 0);
    // The auto-minimise fires once, then only the poll is left.
    clock_->advance(3000ms);
    QCOMPARE(actions_.minimize, 1);
    QVERIFY(!model().cmHiddenTimer().isActive());
    QCOMPARE(clock_->pendingTimers(), 1);
    int ticks = 0;
    while (actions_.close == 0 && ticks < 20) {
      const int count = model().emptyPollCount();
      QVERIFY(tick([&] { return model().emptyPollCount() != count; }));
      ++ticks;
    }
    QCOMPARE(actions_.close, 1);
    QVERIFY(model().emptyPollCount() >= 13);
  }

  // The stand-in's permission switch: refused with an error while the failure switch is on,
  // and nothing changes; taken otherwise.
  void permissionChangesCanFail() {
    openWindow(/*listen=*/false);
    QVERIFY(CORE_CONTROL(
        core_, pendrell_test_cm_add_client)(R"({"id":41,"peer_id":"q","keyboard":true})"));
    auto keyboard = [&] {
      return core_.list("pendrell_test_cm_clients")[0][QStringLiteral("keyboard")].toBool();
    };
    CORE_CONTROL(core_, pendrell_test_cm_fail_permissions)(true);
    QVERIFY_THROWS_EXCEPTION(
        std::exception, waitTask(core().cmSwitchPermission(41, QStringLiteral("keyboard"), false)));
    QVERIFY(keyboard());
    CORE_CONTROL(core_, pendrell_test_cm_fail_permissions)(false);
    waitTask(core().cmSwitchPermission(41, QStringLiteral("keyboard"), false));
    QVERIFY(!keyboard());
  }

  void passwordRules_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("approve");
    QTest::addColumn<QString>("stopService");
    QTest::addColumn<bool>("dash");
    QTest::newRow("both passwords") << "use-both-passwords"
                                    << "password"
                                    << "" << false;
    QTest::newRow("unknown method shows the password") << "other"
                                                       << ""
                                                       << "" << false;
    QTest::newRow("permanent password") << "use-permanent-password"
                                        << ""
                                        << "" << true;
    QTest::newRow("click approval") << "use-temporary-password"
                                    << "click"
                                    << "" << true;
    QTest::newRow("service stopped") << "use-temporary-password"
                                     << ""
                                     << "Y" << true;
  }
  void passwordRules() {
    QFETCH(QString, method);
    QFETCH(QString, approve);
    QFETCH(QString, stopService);
    QFETCH(bool, dash);
    openWindow(/*listen=*/false);
    waitTask(core().mainSetOption(QStringLiteral("verification-method"), method));
    waitTask(core().mainSetOption(QStringLiteral("approve-mode"), approve));
    waitTask(core().mainSetOption(QStringLiteral("stop-service"), stopService));
    waitTask(model().updatePasswordModel());
    const QString password = waitTask(core().mainGetTemporaryPassword());
    QCOMPARE(model().passwordText(), dash ? QStringLiteral("-") : password);
    QCOMPARE(model().approveMode(), approve);
    QCOMPARE(model().verificationMethod(),
             method == QLatin1String("other") ? QStringLiteral("use-both-passwords") : method);
    waitTask(core().mainSetOption(QStringLiteral("stop-service"), QString()));
    waitTask(core().mainSetOption(QStringLiteral("approve-mode"), QString()));
  }

  // The first read of the length only stores it; later changes make a password of the new
  // length, also the first change away from an unset length.
  void passwordLength() {
    const QString key = QStringLiteral("temporary-password-length");
    auto password = [&] { return waitTask(core().mainGetTemporaryPassword()); };
    // A stored length: the first read keeps the password.
    openWindow(/*listen=*/false);
    waitTask(core().mainSetOption(key, QStringLiteral("8")));
    window_.reset();
    openWindow(/*listen=*/false);
    const QString first = password();
    QVERIFY(waitUntil([&] { return model().passwordText() == first; }));
    QCOMPARE(model().temporaryPasswordLength(), QStringLiteral("8"));
    waitTask(model().updatePasswordModel());
    QCOMPARE(password(), first);
    waitTask(core().mainSetOption(key, QStringLiteral("10")));
    waitTask(model().updatePasswordModel());
    QVERIFY(waitUntil([&] { return password() != first; }));
    QCOMPARE(model().temporaryPasswordLength(), QStringLiteral("10"));

    // An unset length read first, then set: a new password too.
    waitTask(core().mainSetOption(key, QString()));
    window_.reset();
    openWindow(/*listen=*/false);
    const QString second = password();
    QVERIFY(waitUntil([&] { return model().passwordText() == second; }));
    QCOMPARE(model().temporaryPasswordLength(), QStringLiteral("6"));
    waitTask(core().mainSetOption(key, QStringLiteral("8")));
    waitTask(model().updatePasswordModel());
    QVERIFY(waitUntil([&] { return password() != second; }));
    waitTask(core().mainSetOption(key, QString()));
  }
};

QTEST_MAIN(TestServerModel)
#include "test_server_model.moc"
