// Peer records and peer lists: the strict JSON readers and the fixed key orders, the reload that
// keeps online flags, online reports with one notification; the account payload records; the
// peer tab model's build switches and strictly read options; the lists fed by the stand-in
// core's events in a main window.
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "account/model/account_payloads.h"
#include "bridge/core_library.h"
#include "bridge/pendrell.h"
#include "home/model/peer_tab_model.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using Json = nlohmann::ordered_json;

namespace {

// The JSON type keeps keys in insertion order and dumps without spaces, so comparing this text
// checks key order and values at once.
QString dump(const Json& j) {
  return QString::fromStdString(j.dump());
}

// Lists the keys in stored order, so a comparison also fails on a reordered record. j must be an
// object: key() throws on an array element.
QStringList keys(const Json& j) {
  QStringList out;
  for (auto it = j.begin(); it != j.end(); ++it) out << QString::fromStdString(it.key());
  return out;
}

// Builds the text form in which "peers" arrives: {"1", "2"} gives [{"id":"1"},{"id":"2"}]. No ids
// at all gives [], which is not the same as empty text.
QString peersText(std::initializer_list<const char*> ids) {
  Json list = Json::array();
  for (const char* id : ids) list.push_back(Json{{"id", id}});
  return dump(list);
}

// Writes each record as its id plus "+" for online or "-" for offline, in list order with
// duplicates kept, so one comparison covers order, membership and flags.
QStringList onlineIds(const Peers& peers) {
  QStringList out;
  for (const PeerRef& p : peers.peers()) out << (p->id + (p->online ? "+" : "-"));
  return out;
}

}  // namespace

// Qt Test calls the private slots: the core is loaded once for the class, while init() and
// cleanup() wrap each test, and each data row, in a new window and context. Methods ending in
// _data fill the rows that the method of the same name fetches.
class TestPeerLists : public QObject {
  Q_OBJECT

  StandInCore core_;
  // Declared after core_, so it is destroyed first and a window never outlives the library it was
  // started with.
  std::unique_ptr<ShellWindow> window_;

  // Usable only between init() and cleanup(), while window_ is set.
  WindowContext& ctx() { return window_->ctx(); }
  // The qualified call is needed because this member hides the free function of the same name.
  Pendrell& core() { return orvanta::core(ctx()); }

  // The order matters: the context is created from the engine, the library path is set before
  // init() uses it, and init() is waited for before the global session object that the event test
  // reads is set up.
  void openMainWindow() {
    window_ = std::make_unique<ShellWindow>();
    window_->engine = std::make_unique<Engine>();
    window_->window = std::make_unique<QWidget>();
    window_->engine->setWindow(window_->window.get());
    window_->context = WindowContext::create(*window_->engine);
    ctx().setCurrentDesktopType(DesktopType::main);
    ctx().platformFFI().setCoreLibraryPath(core_.libraryPath());
    waitTask(ctx().platformFFI().init(QStringLiteral("main")));
    ctx().initGlobalFFI();
  }

 private slots:
  // A failure here makes Qt Test skip all the test functions, so none of them runs without a
  // loaded core.
  void initTestCase() { QVERIFY(core_.load()); }
  void init() { openMainWindow(); }
  // Runs after a failed test as well, so the next one still starts without the old window.
  void cleanup() { window_.reset(); }

  // The readers' quirks: each row decodes one map and checks one field (or the failure).
  void peerFromJson_data() {
    QTest::addColumn<QString>("json");
    // The part before "=" names the field that peerFromJson() compares; "error" stands for a
    // PeerDecodeError.
    QTest::addColumn<QString>("expected");
    // The relay flag is carried as text. Only the exact lower-case "true" sets it; a JSON true or
    // "TRUE" reads as false without failing.
    QTest::newRow("relay true (bool) reads false") << R"({"forceAlwaysRelay":true})"
                                                   << "relay=0";
    QTest::newRow("relay text true") << R"({"forceAlwaysRelay":"true"})"
                                     << "relay=1";
    QTest::newRow("relay text TRUE") << R"({"forceAlwaysRelay":"TRUE"})"
                                     << "relay=0";
    // A note of the wrong type falls back to empty text, unlike id and alias, where a wrong type
    // fails the whole record.
    QTest::newRow("note number") << R"({"note":5})"
                                 << "note=";
    QTest::newRow("note null") << R"({"note":null})"
                               << "note=";
    QTest::newRow("note text") << R"({"note":"n"})"
                               << "note=n";
    // This field has three states: absent stays distinct from false. Text is not converted and
    // fails.
    QTest::newRow("same_server absent") << R"({})"
                                        << "same=null";
    QTest::newRow("same_server false") << R"({"same_server":false})"
                                       << "same=false";
    QTest::newRow("same_server text fails") << R"({"same_server":"true"})"
                                            << "error";
    // Null counts as a missing id and gives empty text, while a number is an error.
    QTest::newRow("id null") << R"({"id":null})"
                             << "id=";
    QTest::newRow("id number fails") << R"({"id":5})"
                                     << "error";
    QTest::newRow("alias bool fails") << R"({"alias":true})"
                                      << "error";
    QTest::newRow("tags text fails") << R"({"tags":"a"})"
                                     << "error";
    // Only the outer type is checked: tags must be an array, but its elements are kept as they
    // came, even the number 1 beside a text.
    QTest::newRow("tags kept") << R"({"tags":["a",1]})"
                               << "tags=[\"a\",1]";
  }
  void peerFromJson() {
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QString got;
    try {
      const Peer p = Peer::fromJson(Json::parse(json.toStdString()));
      // "relay=0" gives "relay". "error" has no "=", so it comes back whole and matches no field
      // below: if decoding wrongly succeeds, got stays empty and the comparison fails.
      const QString key = expected.section('=', 0, 0);
      if (key == "relay") got = QString("relay=%1").arg(int(p.forceAlwaysRelay));
      if (key == "note") got = "note=" + p.note;
      if (key == "same")
        got = "same=" + (p.sameServer ? QString(*p.sameServer ? "true" : "false") : "null");
      if (key == "id") got = "id=" + p.id;
      if (key == "tags") got = "tags=" + dump(p.tags);
      // The online flag never comes from the JSON; a decoded record starts offline.
      QVERIFY(!p.online);
    } catch (const PeerDecodeError&) {
      // Only the reader's own error type counts as the expected failure. Another exception would
      // escape and fail the test.
      got = "error";
    }
    QCOMPARE(got, expected);
  }

  void peerJsonForms() {
    // The keys are given out of order and several are left out, so the order and the empty values
    // checked below must come from the writers.
    Peer p = Peer::fromJson(Json::parse(
        R"({"same_server":null,"id":"1","hash":"h","password":"pw","tags":["t"],"loginName":"ln",
            "forceAlwaysRelay":"true","device_group_name":"g","hostname":"host"})"));
    // Set so that the key lists below also show that the online flag is not written out.
    p.online = true;
    const Json full = p.toJson();
    QCOMPARE(keys(full), QStringList({"id", "hash", "password", "username", "hostname", "platform",
                                      "alias", "tags", "forceAlwaysRelay", "rdpPort", "rdpUsername",
                                      "loginName", "device_group_name", "note", "same_server"}));
    // Written as text, not as a JSON bool, because the reader accepts only the text "true"; a bool
    // would lose the flag on the next read.
    QCOMPARE(dump(full["forceAlwaysRelay"]), QString("\"true\""));
    // An unknown same_server is written as null rather than dropped, so the key list has the same
    // length either way.
    QVERIFY(full["same_server"].is_null());
    // The argument decides whether hash is added, as the last key. The password is in neither
    // form, though this record has one.
    QCOMPARE(keys(p.toCustomJson(false)),
             QStringList({"id", "username", "hostname", "platform", "alias", "tags"}));
    QCOMPARE(keys(p.toCustomJson(true)),
             QStringList({"id", "username", "hostname", "platform", "alias", "tags", "hash"}));
    // This form spells the key login_name, where toJson() writes loginName. Fields missing from
    // the input appear as empty text.
    QCOMPARE(
        dump(p.toGroupCacheJson()),
        QString(
            R"({"id":"1","username":"","hostname":"host","platform":"","login_name":"ln","device_group_name":"g"})"));
    // A round trip gives the same record; a copy is independent, online flag included.
    QCOMPARE(dump(Peer::fromJson(full).toJson()), dump(full));
    PeerRef copy = Peer::copy(p);
    QVERIFY(copy->online);
    // Changes a container and a text in the copy, then checks the original, which would show any
    // sharing between the two.
    copy->tags.push_back("u");
    copy->alias = "other";
    QCOMPARE(dump(p.tags), QString(R"(["t"])"));
    QCOMPARE(p.alias, QString());
  }

  void decodeFailuresGiveEmptyLists() {
    LogCapture log;
    // Empty text is a valid empty list and logs nothing, which is why it is not among the failures
    // counted below.
    QVERIFY(decodePeers("").empty());
    QCOMPARE(decodePeers(peersText({"1", "2"})).size(), size_t(2));
    // One element of the wrong type fails the whole list; the line never shows a value.
    QVERIFY(decodePeers(R"([{"id":"1"},{"id":"2","password":7}])").empty());
    QVERIFY(decodePeers(R"([{"id":"1"},"2"])").empty());
    QVERIFY(decodePeers(R"({"id":"1"})").empty());
    // The text breaks off after a complete record, so this is a parse failure, not a type failure.
    // JSON parse errors can quote their input, hence the search for the password in the log.
    QVERIFY(decodePeers(R"([{"id":"1","password":"hunter2"},)").empty());
    // One line for each of the four failing inputs: number as password, text as element, object
    // instead of array, broken text.
    QCOMPARE(log.count("peers(): "), 4);
    QVERIFY(!log.lines.join('\n').contains("hunter2"));
  }

  void reloadKeepsOnlineFlags() {
    Peers peers(ctx(), "test list", "load_test_peers");
    QSignalSpy spy(&peers, &Peers::changed);
    // Both members are texts: "peers" holds JSON and "ids" a comma-separated list. The ids are
    // stored as given and need not match the records, here three records for two ids.
    peers.updatePeers(QJsonObject{{"peers", peersText({"1", "2", "2"})}, {"ids", "1,2"}});
    QCOMPARE(peers.ids(), QStringList({"1", "2"}));
    peers.peers()[0]->online = true;
    peers.peers()[1]->online = false;
    peers.peers()[2]->online = true;  // the later record of an id wins
    // An empty report flips nothing, so the count stays at the 1 from the load above.
    peers.updateOnlineState(QJsonObject{{"onlines", ""}, {"offlines", ""}});
    QCOMPARE(spy.count(), 1);
    peers.updatePeers(QJsonObject{{"peers", peersText({"3", "2", "1"})}});
    // The new order is taken over and flags are matched by id: 3 is new and offline, 1 keeps its
    // flag, and 2 gets the true of its second record, not the false of its first.
    QCOMPARE(onlineIds(peers), QStringList({"3-", "2+", "1+"}));
    // This reload had no "ids", so the earlier 1 and 2 are dropped instead of kept.
    QVERIFY(peers.ids().isEmpty());
    QCOMPARE(peers.lastEvent(), UpdateEvent::load);
    QCOMPARE(spy.count(), 2);
    // Empty text empties; missing "peers" changes nothing and does not notify.
    QVERIFY_THROWS_EXCEPTION(PeerDecodeError, peers.updatePeers(QJsonObject{{"ids", "1"}}));
    // The missing "peers" is found before anything is replaced, so the three records stay.
    QCOMPARE(peers.getPeersCount(), 3);
    QCOMPARE(spy.count(), 2);
    // "ids" of the wrong type: the records are replaced but stay offline, no notification.
    QVERIFY_THROWS_EXCEPTION(
        PeerDecodeError, peers.updatePeers(QJsonObject{{"peers", peersText({"1"})}, {"ids", 3}}));
    // Record 1 was online before this call. It ends as "1-" because the error on "ids" comes after
    // the records are replaced but before the old flags are carried over.
    QCOMPARE(onlineIds(peers), QStringList({"1-"}));
    QCOMPARE(spy.count(), 2);
    peers.updatePeers(QJsonObject{{"peers", ""}});
    QCOMPARE(peers.getPeersCount(), 0);
    QCOMPARE(spy.count(), 3);
  }

  void listWithSourceIgnoresPayload() {
    // The list and this test share one vector through the source function, which holds its own
    // reference to it.
    auto shared = std::make_shared<PeerVector>();
    shared->push_back(std::make_shared<Peer>(Peer::fromJson(Json{{"id", "a"}})));
    Peers peers(ctx(), "sourced", "load_sourced", [shared] { return shared; });
    // The source's record is there although updatePeers() has not been called.
    QCOMPARE(peers.getPeersCount(), 1);
    peers.peers()[0]->online = true;
    // The model's flag shows in the list: it is the same record.
    QVERIFY(shared->at(0)->online);
    shared->push_back(std::make_shared<Peer>(Peer::fromJson(Json{{"id", "b"}})));
    // Here the call only makes the list read its source again: x, y and z are ignored, b appears
    // offline and a keeps its flag.
    peers.updatePeers(QJsonObject{{"peers", peersText({"x", "y", "z"})}});
    QCOMPARE(onlineIds(peers), QStringList({"a+", "b-"}));
    // A source that returns a null pointer counts as an empty list.
    Peers none(ctx(), "null source", "load_null", [] { return SharedPeers(); });
    QCOMPARE(none.getPeersCount(), 0);
  }

  // Online reports: each row a report against records 1, 1, 2, 3 (1 and 3 online at first).
  void onlineReports_data() {
    QTest::addColumn<QString>("onlines");
    QTest::addColumn<QString>("offlines");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<int>("notified");
    QTest::newRow("no change") << "1,3"
                               << "2" << QStringList({"1+", "1+", "2-", "3+"}) << 0;
    // The first 2 flips the record and the second finds it already online, so there is one
    // notification.
    QTest::newRow("twice in onlines") << "2,2"
                                      << "" << QStringList({"1+", "1+", "2+", "3+"}) << 1;
    // "onlines" is applied before "offlines": record 2 goes online and back offline. It ends as it
    // began, yet one notification is sent, because flips count and not the net result.
    QTest::newRow("both lists end offline") << "2"
                                            << "2" << QStringList({"1+", "1+", "2-", "3+"}) << 1;
    // Two records share id 1, and a single mention in the report switches both.
    QTest::newRow("same id twice flips both") << ""
                                              << "1" << QStringList({"1-", "1-", "2-", "3+"}) << 1;
    // Ids without a record are passed over: nothing is added and nothing is announced.
    QTest::newRow("unknown ids") << "9"
                                 << "8" << QStringList({"1+", "1+", "2-", "3+"}) << 0;
  }
  void onlineReports() {
    QFETCH(QString, onlines);
    QFETCH(QString, offlines);
    QFETCH(QStringList, after);
    QFETCH(int, notified);
    Peers peers(ctx(), "report list", "load_report");
    peers.updatePeers(QJsonObject{{"peers", peersText({"1", "1", "2", "3"})}});
    // Positions 0 and 1 are the two records with id 1, and position 3 is id 3. Only id 2, at
    // position 2, starts offline.
    peers.peers()[0]->online = peers.peers()[1]->online = peers.peers()[3]->online = true;
    // Attached after the load, so that only the notification of the report is counted.
    QSignalSpy spy(&peers, &Peers::changed);
    peers.updateOnlineState(QJsonObject{{"onlines", onlines}, {"offlines", offlines}});
    QCOMPARE(onlineIds(peers), after);
    QCOMPARE(spy.count(), notified);
    // A report that flips nothing leaves the last event at load, as well as sending no
    // notification.
    QCOMPARE(peers.lastEvent(), notified ? UpdateEvent::online : UpdateEvent::load);
  }

  void onlineReportMissingMembers() {
    Peers peers(ctx(), "partial", "load_partial");
    peers.updatePeers(QJsonObject{{"peers", peersText({"1", "2"})}});
    QSignalSpy spy(&peers, &Peers::changed);
    // Without "offlines" the changes from "onlines" stay, unannounced; without "onlines" nothing.
    QVERIFY_THROWS_EXCEPTION(PeerDecodeError,
                             peers.updateOnlineState(QJsonObject{{"onlines", "1"}}));
    // "onlines" was applied before the missing "offlines" was noticed, and it is not rolled back.
    QCOMPARE(onlineIds(peers), QStringList({"1+", "2-"}));
    QVERIFY_THROWS_EXCEPTION(PeerDecodeError,
                             peers.updateOnlineState(QJsonObject{{"offlines", "1"}}));
    // "onlines" is read first, so its absence stops the call before "offlines" could take record 1
    // offline.
    QCOMPARE(onlineIds(peers), QStringList({"1+", "2-"}));
    QCOMPARE(spy.count(), 0);
  }

  // The stand-in's events reach the global session object's lists, and only them.
  void listsFollowTheCoresEvents() {
    FFI& global = *ctx().globalFFI();
    // A second session object in the same context. Its list must still be empty once the global
    // one has filled.
    FFI later(ctx());
    CORE_CONTROL(core_, pendrell_test_record_recent_peer)
    ("555", R"({"hostname":"desk-555","platform":"Linux"})");
    CORE_CONTROL(core_, pendrell_test_set_online_peers)("555,100000001");
    // Waiting for the task covers only the call. The records arrive as events, so the test then
    // polls until all three lists have some.
    waitTask(core().mainLoadRecentPeers());
    QVERIFY(waitUntil([&] {
      return global.recentPeersModel().getPeersCount() > 0 &&
             global.favoritePeersModel().getPeersCount() > 0 &&
             global.lanPeersModel().getPeersCount() > 0;
    }));
    QCOMPARE(global.recentPeersModel().peers()[0]->hostname, QString("desk-555"));
    QCOMPARE(global.favoritePeersModel().peers()[0]->id, QString("123456789"));
    QCOMPARE(global.lanPeersModel().peers()[0]->hostname, QString("sala-reuniao"));
    // Compared with a filled optional, so that a present false cannot pass as merely having a
    // value.
    QVERIFY(global.lanPeersModel().peers()[0]->sameServer == std::optional<bool>(true));
    QCOMPARE(later.recentPeersModel().getPeersCount(), 0);
    // One answer of the online query reaches every list.
    QSignalSpy lan(&global.lanPeersModel(), &Peers::changed);
    // Of the three ids asked for, the control call above made 555 and 100000001 online, so
    // 100000006 must come back offline.
    waitTask(core().queryOnlines({"555", "100000001", "100000006"}));
    QVERIFY(waitUntil([&] { return lan.count() == 1; }));
    QVERIFY(global.recentPeersModel().peers()[0]->online);
    QCOMPARE(onlineIds(global.lanPeersModel()), QStringList({"100000001+", "100000006-"}));
    QCOMPARE(global.lanPeersModel().lastEvent(), UpdateEvent::online);
  }

  // Payload records.
  void userPayload_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("admin");
    // The values -1 and 0 are kept. An unknown number, a text or no status at all gives 1 instead
    // of an error.
    QTest::newRow("status -1") << R"({"status":-1})" << -1 << false;
    QTest::newRow("status 0") << R"({"status":0})" << 0 << false;
    QTest::newRow("status 2") << R"({"status":2})" << 1 << false;
    QTest::newRow("status text") << R"({"status":"0"})" << 1 << false;
    QTest::newRow("no status") << R"({})" << 1 << false;
    // Only a JSON true makes an admin; the text "true" does not.
    QTest::newRow("admin text") << R"({"is_admin":"true"})" << 1 << false;
    QTest::newRow("admin") << R"({"is_admin":true})" << 1 << true;
  }
  void userPayload() {
    QFETCH(QString, json);
    QFETCH(int, status);
    QFETCH(bool, admin);
    const UserPayload u = UserPayload::fromJson(Json::parse(json.toStdString()));
    // Status is checked through toJson(), so the number that would be written out is what gets
    // compared.
    QCOMPARE(u.toJson()["status"].get<int>(), status);
    QCOMPARE(u.isAdmin, admin);
  }

  void payloadRecords() {
    const UserPayload u = UserPayload::fromJson(
        Json::parse(R"({"email":"e","avatar":"a","display_name":"D","name":"n","note":null})"));
    // The output order is fixed whatever the input order. The e-mail was given but is not written,
    // the null note is left out, and the missing status appears as 1.
    QCOMPARE(dump(u.toJson()),
             QString(R"({"name":"n","display_name":"D","avatar":"a","status":1})"));
    QCOMPARE(dump(u.toGroupCacheJson()), QString(R"({"name":"n","display_name":"D"})"));
    // Wrong types in verifier and name are errors, unlike in status and is_admin, which fall back
    // to a default.
    QVERIFY_THROWS_EXCEPTION(PayloadDecodeError,
                             UserPayload::fromJson(Json::parse(R"({"verifier":1})")));
    QVERIFY_THROWS_EXCEPTION(PayloadDecodeError,
                             UserPayload::fromJson(Json::parse(R"({"name":2})")));

    // The os-to-platform table.
    const std::pair<Json, QString> oses[] = {
        {"Windows / 10", "Windows"}, {"macOS / 14", "Mac OS"},
        {"Ubuntu Linux", "Linux"},   {"linux / 6.1", "Linux"},
        {"Android", "Android"},      {"FreeBSD / 14", "<none>"},
        {nullptr, "<none>"},         {42, "<none>"}};
    for (const auto& [os, expected] : oses)
      QCOMPARE(PeerPayload::platform(os).value_or("<none>"), expected);

    const Peer p =
        PeerPayload::fromJson(Json::parse(R"({"id":"7","user_name":"u","info":{"os":"Windows / 11",
                         "device_name":"pc","username":null},"device_group_name":"g","status":1})"))
            .toPeer();
    // The values come from two levels: platform, hostname and username from "info", loginName from
    // the outer user_name. The null username becomes empty text.
    QCOMPARE(p.platform, QString("Windows"));
    QCOMPARE(p.hostname, QString("pc"));
    QCOMPARE(p.loginName, QString("u"));
    QCOMPARE(p.username, QString());
    // The payload's status 1 does not make the peer online.
    QVERIFY(!p.online);
    // An "info" that is not an object is treated as missing, so the record still decodes, with an
    // empty platform.
    const Peer noInfo = PeerPayload::fromJson(Json::parse(R"({"id":"8","info":"x"})")).toPeer();
    QCOMPARE(noInfo.platform, QString());
    // Status is strict here: a text fails, while the user record reads the same mistake as 1.
    QVERIFY_THROWS_EXCEPTION(PayloadDecodeError,
                             PeerPayload::fromJson(Json::parse(R"({"status":"1"})")));

    // Login request: the code login has no password and, for an e-mail code, no tfaCode.
    LoginRequest request;
    request.username = "n";
    request.type = "email_code";
    request.verificationCode = "123456";
    request.secret = "s";
    LogCapture log;
    const Json body = request.toJson(R"({"os":"linux"})");
    // The id was never set but is still written, as null, whereas the unset password has no key at
    // all.
    QCOMPARE(keys(body), QStringList({"username", "id", "uuid", "autoLogin", "type",
                                      "verificationCode", "secret", "deviceInfo"}));
    QVERIFY(body["id"].is_null());
    QCOMPARE(dump(body["deviceInfo"]), QString(R"({"os":"linux"})"));
    // Device info that parses but is not an object is replaced by {} and logged. The count of 1
    // also shows that the good text before it logged nothing.
    QCOMPARE(dump(request.toJson("[1]")["deviceInfo"]), QString("{}"));
    QCOMPARE(log.count("Failed to decode get device info: "), 1);

    const LoginResponse r = LoginResponse::fromJson(Json::parse(R"({"type":"email_check"})"));
    // Members missing from the response stay unset; the next two checks show that a wrong type is
    // an error instead.
    QVERIFY(!r.user && !r.accessToken && !r.tfaType);
    QVERIFY_THROWS_EXCEPTION(PayloadDecodeError,
                             LoginResponse::fromJson(Json::parse(R"({"user":"n"})")));
    QVERIFY_THROWS_EXCEPTION(PayloadDecodeError,
                             LoginResponse::fromJson(Json::parse(R"({"access_token":1})")));
  }

  // The peer tab model's options, each row read by a fresh model.
  void peerTabOptions_data() {
    QTest::addColumn<QString>("visible");
    QTest::addColumn<QString>("order");
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("abDisabled");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("logLines");
    using L = QList<int>;
    // The defaults: five tabs, 0 to 4 in order, all shown, with 0 as the current one.
    QTest::newRow("nothing stored") << ""
                                    << ""
                                    << "" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    // The list is used only with exactly five flags; four hide nothing, and no line is logged.
    QTest::newRow("four visible flags ignored") << "[false,false,false,false]"
                                                << ""
                                                << "" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    // Only a JSON false hides a tab: the 1 leaves tab 0 visible, while the false at position 1
    // removes tab 1.
    QTest::newRow("a 1 stays visible") << "[1,false,true,true,true]"
                                       << ""
                                       << "" << false << L{0, 2, 3, 4} << 0 << 0;
    // The stored index is a tab number, not a position: "1" stays 1 here, although position 1 of
    // the reversed order holds tab 3.
    QTest::newRow("reversed order") << ""
                                    << "[4,3,2,1,0]"
                                    << "1" << false << L{4, 3, 2, 1, 0} << 1 << 0;
    // An order must name each of 0 to 4 once. A repeat or a 5 silently brings back the default
    // order, while a wrong type or broken JSON also logs a line.
    QTest::newRow("repeated index ignored") << ""
                                            << "[0,0,1,2,3]"
                                            << "" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    QTest::newRow("index 5 ignored") << ""
                                     << "[0,1,2,3,5]"
                                     << "" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    QTest::newRow("text in order logged") << ""
                                          << "[\"0\",1,2,3,4]"
                                          << "" << false << L{0, 1, 2, 3, 4} << 0 << 1;
    QTest::newRow("bad JSON logged") << "[tru"
                                     << ""
                                     << "" << false << L{0, 1, 2, 3, 4} << 0 << 1;
    QTest::newRow("index 7") << ""
                             << ""
                             << "7" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    QTest::newRow("index not a number") << ""
                                        << ""
                                        << "x" << false << L{0, 1, 2, 3, 4} << 0 << 0;
    // The switch takes tab 3 out, and 3 was the stored current tab. The choice moves to the first
    // tab still shown, which is 4 in this order, not 0.
    QTest::newRow("current tab disabled") << ""
                                          << "[4,3,2,1,0]"
                                          << "3" << true << L{4, 2, 1, 0} << 4 << 0;
    // With no tab left to move to, the stored 2 stays current.
    QTest::newRow("all hidden keeps index") << "[false,false,false,false,false]"
                                            << ""
                                            << "2" << false << L{} << 2 << 0;
  }
  void peerTabOptions() {
    QFETCH(QString, visible);
    QFETCH(QString, order);
    QFETCH(QString, index);
    QFETCH(bool, abDisabled);
    QFETCH(QList<int>, shown);
    QFETCH(int, current);
    QFETCH(int, logLines);
    // The options and the switch are in place before the session object is built, because its
    // model reads them when it is created.
    waitTask(core().setLocalUiOption("peer-tab-visible", visible));
    waitTask(core().setLocalUiOption("peer-tab-order", order));
    waitTask(core().setLocalUiOption("peer-tab-index", index));
    CORE_CONTROL(core_, pendrell_test_set_setting)
    ("switches", "is_disable_ab", abDisabled ? "true" : "false");
    // Created before the model, so that lines logged while it reads its options are caught.
    LogCapture log;
    FFI ffi(ctx());
    PeerTabModel& m = ffi.model<PeerTabModel>();
    QCOMPARE(m.visibleEnabledOrderedIndexs(), shown);
    QCOMPARE(m.currentTab(), current);
    QCOMPARE(log.count("failed to get peer tab"), logLines);
    // The core is shared by all tests of the class, so the switch is not left as this row set it.
    CORE_CONTROL(core_, pendrell_test_set_setting)("switches", "is_disable_ab", nullptr);
  }

  void shiftKey() {
    FFI ffi(ctx());
    PeerTabModel& m = ffi.model<PeerTabModel>();
    QSignalSpy spy(&m, &PeerTabModel::changed);
    m.setShiftDown(true);
    // The repeated press changes nothing: one release is enough to clear the state.
    m.setShiftDown(true);
    QVERIFY(m.isShiftDown());
    m.setShiftDown(false);
    QVERIFY(!m.isShiftDown());
    // Without multi-selection nobody hears of it.
    QCOMPARE(spy.count(), 0);
  }
};

QTEST_MAIN(TestPeerLists)
#include "test_peer_lists.moc"
