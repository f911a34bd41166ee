// The device groups and the address books against a loopback account server and the stand-in
// core: the reply conventions, paging with its exact query strings, the personal, shared and
// legacy books, tag colours, the sync with recent sessions, the caches (keyed by a hash of the
// token, without password hashes), one legacy upload at a time, and logout emptying the lists.
#include <QComboBox>
#include <QCryptographicHash>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

#include "account/model/ab_model.h"
#include "account/model/ab_protocol.h"
#include "account/model/group_model.h"
#include "account/model/legacy_ab.h"
#include "account/model/tag_colors.h"
#include "account/model/user_model.h"
#include "address_book_server.h"
#include "base/clock.h"
#include "bridge/core_library.h"
#include "bridge/pendrell.h"
#include "context/http_service.h"
#include "home/ui/peer_lists_card.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "shell/dialogs/toast.h"
#include "shell_fixtures/core_page_window.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

using Json = AbServerJson;

constexpr char kTokenMark[] = "SECRETTOKENVALUE";
constexpr char kHashMark[] = "PEERHASHVALUE";

HttpResponse reply(int status, const char* body) {
  HttpResponse r;
  r.statusCode = status;
  r.bodyBytes = QByteArray(body);
  return r;
}

std::vector<Json> groupPeers(int count, const std::string& prefix = "2") {
  std::vector<Json> peers;
  for (int i = 0; i < count; ++i)
    peers.push_back(groupPeerPayload(prefix + std::to_string(10000000 + i), "ana", "Office",
                                     "Windows / 11", "pc-" + std::to_string(i)));
  return peers;
}

std::vector<Json> bookPeers(int count) {
  std::vector<Json> peers;
  for (int i = 0; i < count; ++i)
    peers.push_back(bookPeer(std::to_string(30000000 + i), "host-" + std::to_string(i), "Linux"));
  return peers;
}

QStringList ids(const PeerVector& peers) {
  QStringList out;
  for (const PeerRef& p : peers) out << p->id;
  return out;
}

}  // namespace

class TestAddressBook : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<LoopbackServer> server_;
  std::shared_ptr<AccountApi> accounts_;
  std::shared_ptr<AddressBookApi> api_;
  std::unique_ptr<CorePageWindow> window_;
  ManualClock* clock_ = nullptr;
  QString token_;

  WindowContext& ctx() { return window_->ctx(); }
  Pendrell& core() { return orvanta::core(ctx()); }
  UserModel& user() { return ctx().globalFFI()->model<UserModel>(); }
  AbModel& ab() { return ctx().globalFFI()->model<AbModel>(); }
  GroupModel& groups() { return ctx().globalFFI()->model<GroupModel>(); }
  void setOption(const char* key, const QString& value) {
    waitTask(core().mainSetLocalOption(QString::fromLatin1(key), value));
  }

  void openWindow() {
    window_ = makeCorePageWindow(core_, {.size = QSize(900, 700), .manualClock = true});
    clock_ = window_->clock;
  }

  // Signs "ana" in: the current user's refresh pulls the books and the groups.
  void login(const std::string& name = "ana") {
    token_ = QString::fromStdString(accounts_->issueToken(name));
    setOption("access_token", token_);
    waitTask(user().refreshCurrentUser());
    QCOMPARE(user().userName.value(), QString::fromStdString(name));
    // The current book's pull may still run after the guarded pull has ended.
    QVERIFY(waitUntil([&] { return !ab().current().pulling(); }));
  }
  QStringList targets(const char* path) {
    QStringList out;
    for (const Seen& s : server_->seen())
      if (s.path == path) out << QString::fromStdString(s.target);
    return out;
  }
  int count(const char* path) { return int(targets(path).size()); }
  QString translated(const char* key) {
    return core().translate(QString::fromLatin1(key), QString());
  }

 private slots:
  void initTestCase() { QVERIFY(core_.load()); }
  void init() {
    accounts_ = std::make_shared<AccountApi>();
    accounts_->addAccount("ana", {.password = "pw", .displayName = "Ana"});
    accounts_->addAccount("bia", {.password = "pw", .displayName = "Bia"});
    api_ = std::make_shared<AddressBookApi>();
    server_ = std::make_unique<LoopbackServer>();
    addAccountApiRoutes(*server_, accounts_);
    addAddressBookRoutes(*server_, accounts_, api_);
    server_->start();
    openWindow();
    waitTask(core().mainSetOption("api-server", server_->url("")));
    setOption("access_token", {});
    setOption("user_info", {});
    setOption("sync-ab-with-recent-sessions", {});
    waitTask(core().mainClearAb());
    waitTask(core().mainClearGroup());
  }
  void cleanup() {
    window_.reset();
    QVERIFY(settle());
    server_.reset();
  }

  // Action replies by status and body.
  void actionReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("error");
    QTest::newRow("200 empty") << 200 << ""
                               << "";
    QTest::newRow("500 empty") << 500 << ""
                               << "HTTP 500";
    QTest::newRow("500 text") << 500 << "boom"
                              << "HTTP 500, boom";
    QTest::newRow("200 text") << 200 << "boom"
                              << "boom";
    QTest::newRow("200 error") << 200 << R"({"error":"denied"})"
                               << "denied";
    QTest::newRow("403 error") << 403 << R"({"error":"denied"})"
                               << "denied";
    QTest::newRow("200 object without error") << 200 << R"({"ok":true})"
                                              << "";
    QTest::newRow("200 null") << 200 << "null"
                              << "";
  }
  void actionReplies() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, error);
    QCOMPARE(jsonDecodeActionResp(reply(status, body.toUtf8().constData())), error);
  }

  // Replies that are not the JSON a request wants, and the request address.
  void replyDecoding() {
    auto failure = [](auto decode) -> QString {
      try {
        decode();
      } catch (const AbRequestError& e) {
        return e.text();
      }
      return QStringLiteral("<no failure>");
    };
    QCOMPARE(failure([] { jsonDecodeRespMap(QStringLiteral("oops"), 200); }), QString("oops"));
    QCOMPARE(failure([] { jsonDecodeRespMap(QStringLiteral("oops"), 502); }),
             QString("HTTP 502, oops"));
    QCOMPARE(failure([] { jsonDecodeRespMap(QStringLiteral("[1]"), 200); }), QString("[1]"));
    QCOMPARE(failure([] { jsonDecodeRespList(QStringLiteral(R"({"a":1})"), 200); }),
             QString(R"({"a":1})"));
    const QString longBody(200, QLatin1Char('x'));
    QVERIFY(failure([&] { jsonDecodeRespMap(longBody, 200); }).startsWith("FormatException"));
    QVERIFY(failure([] { jsonDecodeRespMap(QString(), 500); }).startsWith("HTTP 500, Format"));
    QCOMPARE(accountApiUrl("http://h:1/base?x=1#f", "/api/peers",
                           {{"current", "1"}, {"pageSize", "100"}, {"accessible", ""}})
                 .toString(),
             QString("http://h:1/base/api/peers?current=1&pageSize=100&accessible="));
  }

  // The tag colours of the legacy book.
  void tagColours_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<qint64>>("used");
    QTest::addColumn<qint64>("colour");
    const QList<qint64> all(kTagPalette.begin(), kTagPalette.end());
    QTest::newRow("sum picks lime") << "west" << QList<qint64>{} << qint64(0xFFCDDC39);
    QTest::newRow("anagram takes first unused")
        << "stew" << QList<qint64>{0xFFCDDC39} << qint64(0xFFF44336);
    QTest::newRow("anagram, red used too")
        << "stew" << QList<qint64>{0xFFCDDC39, 0xFFF44336} << qint64(0xFF4CAF50);
    QTest::newRow("all used keeps pick") << "west" << all << qint64(0xFFCDDC39);
    QTest::newRow("named blue, used") << "Blue" << all << qint64(0xFF2196F3);
    QTest::newRow("named pink") << "PINK" << QList<qint64>{} << qint64(0xFFF48FB1);
    QTest::newRow("yellow is named") << "yellow" << all << qint64(0xFFFFEB3B);
  }
  void tagColours() {
    QFETCH(QString, name);
    QFETCH(QList<qint64>, used);
    QFETCH(qint64, colour);
    QCOMPARE(str2color2(name, used), colour);
  }

  // The three paged group lists around a page's end, with their exact query strings.
  void groupPaging_data() {
    QTest::addColumn<int>("peers");
    QTest::addColumn<bool>("total");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("listed");
    QTest::newRow("none") << 0 << true << 1 << 0;
    QTest::newRow("100") << 100 << true << 1 << 100;
    QTest::newRow("101") << 101 << true << 2 << 101;
    QTest::newRow("250") << 250 << true << 3 << 250;
    QTest::newRow("no total") << 150 << false << 1 << 0;
  }
  void groupPaging() {
    QFETCH(int, peers);
    QFETCH(bool, total);
    QFETCH(int, requests);
    QFETCH(int, listed);
    api_->peers = groupPeers(peers);
    api_->deviceGroups = {Json{{"name", "Zeta"}}, Json{{"name", "Alpha"}}};
    api_->users = {Json{{"name", "bia"}}, Json{{"name", "ana"}}};
    if (!total) api_->noTotal.insert("/api/peers");
    login();
    // Each page once; the pages after the first may be asked for at once.
    QStringList pages = targets("/api/peers");
    pages.sort();
    QStringList expected;
    for (int page = 1; page <= requests; ++page)
      expected << QString("/api/peers?current=%1&pageSize=100&accessible=&status=1").arg(page);
    QCOMPARE(pages, expected);
    QCOMPARE(targets("/api/peers").value(0), expected.value(0));
    QCOMPARE(targets("/api/users"),
             QStringList{"/api/users?current=1&pageSize=100&accessible=&status=1"});
    QCOMPARE(targets("/api/device-group/accessible"),
             QStringList{"/api/device-group/accessible?current=1&pageSize=100"});
    QCOMPARE(int(groups().peers()->size()), listed);
    // Sorted by name; the signed-in user first.
    QCOMPARE(groups().deviceGroups().value(0).name, QString("Alpha"));
    QCOMPARE(groups().users().value(0).name, QString("ana"));
    QCOMPARE(groups().peersModel().getPeersCount(), listed);
    QCOMPARE(server_->last("/api/peers").header("Authorization"), "Bearer " + token_.toStdString());
  }

  // Duplicates across pages, a changed total, online flags and the selection across a pull.
  void groupPullRules() {
    api_->deviceGroups = {Json{{"name", "Office"}}};
    api_->peers = groupPeers(3);
    login();
    groups().selectedName.setValue("Office");
    const QString first = groups().peers()->at(0)->id;
    groups().peersModel().updateOnlineState(
        QJsonObject{{"onlines", first}, {"offlines", QString()}});
    QVERIFY(groups().peers()->at(0)->online);
    // Two pages: the same user twice (the later data in the first place), a new peer, and a
    // second page that announces another total.
    api_->scripted["/api/users"] = {
        {200, R"({"total":150,"data":[{"name":"cid","display_name":"C1"},{"name":"ana"}]})"},
        {200, R"({"total":999,"data":[{"name":"cid","display_name":"C2"}]})"}};
    api_->peers.push_back(groupPeers(1, "9")[0]);
    api_->deviceGroups = {Json{{"name", "Remote"}}};
    server_->clear();
    waitTask(groups().pull());
    QCOMPARE(count("/api/users"), 2);
    QCOMPARE(groups().users().size(), 2);
    QCOMPARE(groups().users()[0].name, QString("ana"));
    QCOMPARE(groups().users()[1].displayName, QString("C2"));
    QVERIFY(groups().peers()->at(0)->online);
    QVERIFY(!groups().peers()->back()->online);
    QCOMPARE(groups().selectedName.value(), QString());
    // Without force after a completed pull: nothing.
    server_->clear();
    waitTask(groups().pull(false));
    QCOMPARE(count("/api/peers"), 0);
  }

  // A total that the pages do not bear out ends at the first empty page, not after 1000 pages.
  void totalBeyondItems() {
    login();
    std::vector<ApiAnswer> answers{{200, R"({"total":100000,"data":[{"id":"5"}]})"}};
    for (int i = 0; i < 20; ++i) answers.push_back({200, R"({"total":100000,"data":[]})"});
    api_->scripted["/api/peers"] = answers;
    server_->clear();
    waitTask(groups().pull());
    QCOMPARE(ids(*groups().peers()), QStringList{"5"});
    QVERIFY(count("/api/peers") <= 9);
  }

  // Refusals of the group requests.
  void groupErrors_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("shownError");  // after the tip and ": "
    QTest::addColumn<bool>("emptied");
    QTest::newRow("admin required") << "/api/users" << 200 << R"({"error":"Admin required!"})"
                                    << "upgrade_pendrell_server_pro_to_{1.1.10}_tip" << false;
    QTest::newRow("old server") << "/api/users" << 200
                                << R"({"error":"ambiguous column name: status"})"
                                << "upgrade_pendrell_server_pro_to_{1.1.10}_tip" << false;
    QTest::newRow("disabled") << "/api/peers" << 200 << R"({"error":"Group is disabled"})"
                              << "Group is disabled" << true;
    QTest::newRow("html page") << "/api/peers" << 502 << "<html>bad gateway</html>"
                               << "HTTP 502, <html>bad gateway</html>" << false;
    QTest::newRow("status") << "/api/peers" << 500 << "{}"
                            << "HTTP 500" << false;
  }
  void groupErrors() {
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(QString, shownError);
    QFETCH(bool, emptied);
    api_->peers = groupPeers(2);
    login();
    QCOMPARE(int(groups().peers()->size()), 2);
    api_->scripted[path.toStdString()] = {{status, body.toStdString()}};
    waitTask(groups().pull());
    const QString tip = translated("pull_group_failed_tip");
    const QString expected =
        shownError.endsWith("_tip") ? translated(shownError.toLatin1().constData()) : shownError;
    QCOMPARE(groups().loadError.value(), tip + ": " + expected);
    QCOMPARE(int(groups().peers()->size()), emptied ? 0 : 2);
    QVERIFY(user().isLogin());
  }

  // A refused token on a group request logs the user out with the linked models, and the lists
  // of both models are emptied on screen.
  void unauthorizedLogsOut() {
    api_->peers = groupPeers(2);
    api_->addPersonalBook("ana", bookPeers(3));
    login();
    QCOMPARE(groups().peersModel().getPeersCount(), 2);
    QCOMPARE(ab().peersModel().getPeersCount(), 3);
    api_->scripted["/api/peers"] = {{401, R"({"error":"Invalid token"})"}};
    waitTask(groups().pull());
    QVERIFY(waitUntil([&] { return !user().isLogin(); }));
    QVERIFY(waitUntil([&] {
      return groups().peersModel().getPeersCount() == 0 && ab().peersModel().getPeersCount() == 0;
    }));
    QVERIFY(ab().addressBooks().isEmpty());
    QCOMPARE(core().mainGetLocalOption("access_token"), QString());
    QCOMPARE(waitTask(core().mainLoadAb()), QString());
    QCOMPARE(waitTask(core().mainLoadGroup()), QString());
  }

  // The kinds of servers: legacy, without shared books, with shared books over several pages.
  void bookLists() {
    // A legacy server.
    api_->legacy = true;
    api_->legacyBlobs["ana"] =
        Json{{"tags", Json::array()}, {"peers", Json::array()}, {"tag_colors", "{}"}}.dump();
    login();
    QCOMPARE(ab().bookNames(), QStringList{"Legacy address book"});
    QCOMPARE(ab().currentName.value(), QString("Legacy address book"));
    QVERIFY(ab().legacyMode.value());
    QVERIFY(ab().current().initialized());
  }
  void bookListsWithoutShared() {
    api_->sharedSupported = false;
    login();
    QCOMPARE(ab().bookNames(), QStringList{"My address book"});
    QCOMPARE(ab().abListPullError.value(), QString());
    QVERIFY(!ab().legacyMode.value());
    QCOMPARE(ab().currentName.value(), QString("My address book"));
  }
  void personalWithoutGuidIsLegacy() {
    api_->scripted["/api/ab/personal"] = {{200, "{}"}};
    login();
    QVERIFY(ab().legacyMode.value());
    QCOMPARE(ab().bookNames(), QStringList{"Legacy address book"});
  }
  void sharedProfilesPaged() {
    for (int i = 0; i < 250; ++i) api_->addSharedBook("Shared " + std::to_string(i), 2, {});
    api_->addSharedBook("Shared 7", 3, {});  // the same name again: replaces in its place
    login();
    QCOMPARE(count("/api/ab/shared/profiles"), 3);
    QVERIFY(targets("/api/ab/shared/profiles")
                .contains(QString("/api/ab/shared/profiles?current=2&pageSize=100")));
    for (const Seen& s : server_->seen()) {
      if (s.method != "POST" || s.path.rfind("/api/ab", 0) != 0) continue;
      QCOMPARE(s.header("Content-Length"), std::string("0"));
      QCOMPARE(s.headers.count("Content-Length"), size_t(1));
      QCOMPARE(s.header("Content-Type"), std::string("application/json"));
    }
    const QStringList names = ab().bookNames();
    QCOMPARE(names.size(), 251);
    QCOMPARE(names.value(0), QString("My address book"));
    QCOMPARE(names.value(8), QString("Shared 7"));
    auto* seven = qobject_cast<Ab*>(ab().book("Shared 7"));
    QVERIFY(seven);
    QCOMPARE(seven->profile().rule, 3);
    // A reply without "total": one page, nothing taken from it; the personal book stays.
    api_->noTotal.insert("/api/ab/shared/profiles");
    server_->clear();
    waitTask(ab().pullAb(ForcePullAb::listAndCurrent));
    QCOMPARE(count("/api/ab/shared/profiles"), 1);
    QCOMPARE(ab().bookNames(), QStringList{"My address book"});
  }

  // A book kept across list pulls keeps its object and peers; only its profile changes.
  void bookReusedByName() {
    const std::string guid = api_->addSharedBook("Team", 2, bookPeers(2));
    login();
    BaseAb* team = ab().book("Team");
    QVERIFY(team);
    waitTask(ab().setCurrentName("Team"));
    QCOMPARE(int(team->peers()->size()), 2);
    {
      std::lock_guard lock(api_->mutex);
      api_->books[guid].rule = 3;
    }
    waitTask(ab().pullAb(ForcePullAb::listAndCurrent));
    QCOMPARE(ab().book("Team"), team);
    QCOMPARE(qobject_cast<Ab*>(team)->profile().rule, 3);
    QVERIFY(!qobject_cast<Ab*>(team)->personal());
  }

  // A book's peers around a page's end, duplicates, and the tags with their colours.
  void bookPaging_data() {
    QTest::addColumn<int>("peers");
    QTest::addColumn<int>("requests");
    QTest::newRow("0") << 0 << 1;
    QTest::newRow("100") << 100 << 1;
    QTest::newRow("101") << 101 << 2;
  }
  void bookPaging() {
    QFETCH(int, peers);
    QFETCH(int, requests);
    const std::string guid = api_->addPersonalBook("ana", bookPeers(peers),
                                                   {Json{{"name", "work"}, {"color", 0xFF2196F3}}});
    login();
    QCOMPARE(count("/api/ab/peers"), requests);
    QCOMPARE(
        targets("/api/ab/peers").value(0),
        QString("/api/ab/peers?current=1&pageSize=100&ab=%1").arg(QString::fromStdString(guid)));
    QCOMPARE(targets(("/api/ab/tags/" + guid).c_str()).size(), 1);
    QCOMPARE(int(ab().current().peers()->size()), peers);
    QCOMPARE(ab().peersModel().getPeersCount(), peers);
    QCOMPARE(ab().current().tags.value(), QStringList{"work"});
    QCOMPARE(ab().current().tagColors.value()["work"].get<qint64>(), qint64(0xFF2196F3));
  }
  void bookPageFailures() {
    const std::string guid = api_->addPersonalBook("ana", bookPeers(150));
    login();
    BaseAb& book = ab().current();
    QVERIFY(book.initialized());
    // The same id twice in one reply; then the second page fails.
    api_->scripted["/api/ab/peers"] = {
        {200,
         R"({"total":150,"data":[{"id":"1","hostname":"a"},{"id":"2"},{"id":"1","hostname":"b"}]})"},
        {500, R"({"error":"database is locked"})"}};
    waitTask(ab().pullAb(ForcePullAb::current));
    QCOMPARE(ids(*book.peers()), (QStringList{"1", "2"}));
    QCOMPARE(book.peers()->at(0)->hostname, QString("b"));
    QVERIFY(!book.initialized());
    QCOMPARE(book.pullError.value(),
             translated("pull_ab_failed_tip") + ": " + QString("database is locked"));
    // A tags reply that is an object: the short body is the error.
    api_->scripted["/api/ab/tags/" + guid] = {{200, R"({"x":1})"}};
    waitTask(ab().pullAb(ForcePullAb::current));
    QVERIFY(!book.initialized());
    QCOMPARE(book.pullError.value(), translated("pull_ab_failed_tip") + ": " + R"({"x":1})");
  }

  // The legacy book's download, judged by its body.
  void legacyDownload_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("gzip");
    QTest::addColumn<QString>("body");  // "" : the stored blob
    QTest::addColumn<bool>("initialized");
    QTest::addColumn<int>("peers");
    QTest::addColumn<bool>("error");
    QTest::newRow("stored") << 200 << false << "" << true << 2 << false;
    QTest::newRow("gzip") << 200 << true << "" << true << 2 << false;
    QTest::newRow("500 with data") << 500 << false << "" << true << 2 << false;
    QTest::newRow("NULL empties") << 200 << false << "NULL" << false << 0 << false;
    QTest::newRow("empty body") << 200 << false << "<empty>" << false << 1 << false;
    QTest::newRow("error") << 200 << false << R"({"error":"no book"})" << false << 1 << true;
    QTest::newRow("data not text") << 200 << false << R"({"data":5})" << false << 1 << true;
    QTest::newRow("data null") << 200 << false << R"({"data":"null"})" << true << 1 << false;
  }
  void legacyDownload() {
    QFETCH(int, status);
    QFETCH(bool, gzip);
    QFETCH(QString, body);
    QFETCH(bool, initialized);
    QFETCH(int, peers);
    QFETCH(bool, error);
    api_->legacy = true;
    Json blob{{"tags", Json::array({"west", "stew", "Blue"})},
              {"peers", Json::array({bookPeer("1", "a", "Linux"), bookPeer("2", "b", "Linux")})},
              {"tag_colors", R"({"Blue":4280391411})"}};
    api_->legacyBlobs["ana"] = blob.dump();
    login();
    auto* legacy = qobject_cast<LegacyAb*>(ab().book("Legacy address book"));
    QVERIFY(legacy && legacy->initialized());
    // Colours for the tags without one: the pick, then the first unused for the anagram.
    QCOMPARE(legacy->tagColors.value()["west"].get<qint64>(), qint64(0xFFCDDC39));
    QCOMPARE(legacy->tagColors.value()["stew"].get<qint64>(), qint64(0xFFF44336));
    // Online flags survive a download.
    legacy->peers()->at(0)->online = true;
    // What the next download gets: one peer stays known before it.
    legacy->setPeers(std::make_shared<PeerVector>(PeerVector{legacy->peers()->at(0)}));
    api_->legacyStatus = status;
    api_->legacyGzip = gzip;
    if (body == "<empty>") {
      api_->scripted["/api/ab"] = {{200, ""}};
    } else if (!body.isEmpty()) {
      api_->scripted["/api/ab"] = {{status, body.toStdString()}};
    }
    waitTask(ab().pullAb(ForcePullAb::current));
    QCOMPARE(legacy->initialized(), initialized);
    QCOMPARE(int(legacy->peers()->size()), peers);
    QCOMPARE(!legacy->pullError.value().isEmpty(), error);
    if (peers > 0) QVERIFY(legacy->peers()->at(0)->online);
  }

  // Uploads of the legacy book run one at a time; changes made meanwhile go in one later upload.
  void legacyUploadsCoalesced() {
    api_->legacy = true;
    api_->legacyBlobs["ana"] =
        Json{{"tags", Json::array()}, {"peers", Json::array({bookPeer("1", "a", "Linux")})}}.dump();
    login();
    auto* legacy = qobject_cast<LegacyAb*>(ab().book("Legacy address book"));
    QVERIFY(legacy);
    api_->uploadDelay = 300ms;
    QList<bool> answers;
    auto push = [&](QString alias) -> QCoro::Task<void> {
      legacy->peers()->at(0)->alias = alias;
      answers << co_await legacy->pushAb(false, false);
    };
    auto first = push("one");
    QVERIFY(waitUntil([&] { return api_->uploadsRunning == 1; }));
    auto second = push("two");
    auto third = push("three");
    waitTask(std::move(first));
    waitTask(std::move(second));
    waitTask(std::move(third));
    QCOMPARE(answers, (QList<bool>{true, true, true}));
    std::lock_guard lock(api_->mutex);
    QCOMPARE(api_->maxUploadsRunning, 1);
    QCOMPARE(int(api_->uploads.size()), 2);
    QVERIFY(QString::fromStdString(api_->uploads[0]).contains(R"("alias":"one")"));
    QVERIFY(QString::fromStdString(api_->uploads[1]).contains(R"("alias":"three")"));
    // The server holds the newest book.
    QVERIFY(QString::fromStdString(*api_->legacyBlobs["ana"]).contains(R"("alias":"three")"));
  }

  // The legacy book's merge with recent sessions: new peers added, empty values never overwrite,
  // nothing uploaded when nothing changed.
  void legacySync() {
    api_->legacy = true;
    Json known = bookPeer("1", "old-host", "Linux", {}, "Kept");
    api_->legacyBlobs["ana"] =
        Json{{"tags", Json::array()}, {"peers", Json::array({known})}}.dump();
    login();
    auto* legacy = qobject_cast<LegacyAb*>(ab().book("Legacy address book"));
    auto recent = [](const char* id, const char* host, const char* alias) {
      auto p = std::make_shared<Peer>();
      p->id = id;
      p->hostname = host;
      p->alias = alias;
      return p;
    };
    waitTask(legacy->syncFromRecent({recent("1", "", "")}));
    QCOMPARE(int(api_->uploads.size()), 0);
    waitTask(legacy->syncFromRecent({recent("1", "new-host", ""), recent("9", "nine", "")}));
    QCOMPARE(int(api_->uploads.size()), 1);
    QCOMPARE(legacy->peers()->at(0)->hostname, QString("new-host"));
    QCOMPARE(legacy->peers()->at(0)->alias, QString("Kept"));
    QCOMPARE(ids(*legacy->peers()), (QStringList{"1", "9"}));
    // The hash change with the stored hash sends nothing.
    QVERIFY(waitTask(legacy->changePersonalHashPassword("1", legacy->peers()->at(0)->hash)));
    QCOMPARE(int(api_->uploads.size()), 1);
  }

  // The sync of a personal book sends only the changed fields, nothing for unchanged peers, and
  // only the hash of a peer on the same server; a refused update is undone and tried again.
  void recentSync() {
    Json same = bookPeer("2", "srv-host", "Linux");
    same["same_server"] = true;
    const std::string guid = api_->addPersonalBook(
        "ana", {bookPeer("1", "old-host", "Linux"), same, bookPeer("3", "three", "Linux")});
    login();
    auto* book = qobject_cast<Ab*>(ab().book("My address book"));
    QVERIFY(book && book->initialized());
    auto recent = [](const char* id, const char* host, const char* hash) {
      auto p = std::make_shared<Peer>();
      p->id = id;
      p->hostname = host;
      p->platform = "Linux";
      p->hash = hash;
      return p;
    };
    server_->clear();
    waitTask(book->syncFromRecent(
        {recent("1", "new-host", ""), recent("2", "other", "h2"), recent("3", "three", "")}));
    QStringList bodies;
    for (const Seen& s : server_->seen())
      if (s.method == "PUT") bodies << QString::fromStdString(s.body);
    QCOMPARE(bodies,
             (QStringList{R"({"hostname":"new-host","id":"1"})", R"({"hash":"h2","id":"2"})"}));
    QCOMPARE(server_->last(("/api/ab/peer/update/" + guid).c_str()).header("Content-Length"),
             std::string(std::to_string(std::string(R"({"hash":"h2","id":"2"})").size())));
    QVERIFY(api_->bookPeers(guid)[0]["hostname"] == "new-host");
    // A refused update: the book shows the old value again and the peer is synced next time.
    api_->updateError = "denied";
    waitTask(book->syncFromRecent({recent("3", "renamed", "")}));
    QCOMPARE(book->peers()->at(2)->hostname, QString("three"));
    QVERIFY(ab().syncRetryIds().contains("3"));
    api_->updateError.clear();
    waitTask(book->syncFromRecent({recent("3", "renamed", "")}));
    QCOMPARE(book->peers()->at(2)->hostname, QString("renamed"));
    QVERIFY(api_->bookPeers(guid)[2]["hostname"] == "renamed");
  }

  // The timer's sync asks the core for the recent peers only with the option on, first all of
  // them, and a peer whose update failed is asked for again.
  void timerSync() {
    api_->addPersonalBook("ana", {bookPeer("100000021", "old", "Linux")});
    login();
    CORE_CONTROL(core_, pendrell_test_record_recent_peer)
    ("100000021", R"({"username":"u","hostname":"fresh","platform":"Linux"})");
    auto tick = [&] { clock_->advance(3000ms); };
    server_->clear();
    tick();
    QTest::qWait(100);
    QCOMPARE(count("/api/ab/peer/update/personal-ana"), 0);
    setOption("sync-ab-with-recent-sessions", "Y");
    tick();
    QVERIFY(waitUntil([&] { return count("/api/ab/peer/update/personal-ana") == 1; }));
    QCOMPARE(ab().current().peers()->at(0)->hostname, QString("fresh"));
  }

  // Hash changes: the personal book's peer gets it; a peer the book does not hold sends nothing.
  void personalHash() {
    const std::string guid = api_->addPersonalBook("ana", {bookPeer("1", "a", "Linux")});
    login();
    server_->clear();
    QVERIFY(waitTask(ab().changePersonalHashPassword("7", "x")));
    QCOMPARE(count(("/api/ab/peer/update/" + guid).c_str()), 0);
    QVERIFY(waitTask(ab().changePersonalHashPassword("1", kHashMark)));
    QCOMPARE(server_->last(("/api/ab/peer/update/" + guid).c_str()).body,
             std::string(R"({"id":"1","hash":")") + kHashMark + "\"}");
    // A refusal shows a red toast and answers false.
    api_->updateError = "not allowed";
    QVERIFY(!waitTask(ab().changePersonalHashPassword("1", "y")));
    QVERIFY(waitUntil([&] {
      for (auto* t : window_->root()->findChildren<Toast*>())
        if (t->text() == "not allowed") return true;
      return false;
    }));
  }

  // The computers card: the address book with its tags (a tag filters), another book chosen,
  // the groups filtered by user and by device group, online states, and the lists emptied at
  // logout.
  void card() {
    api_->addPersonalBook("ana",
                          {bookPeer("1", "one", "Linux", {"work"}), bookPeer("2", "two", "Linux")},
                          {Json{{"name", "work"}, {"color", 0xFF2196F3}}});
    api_->addSharedBook("Team", 2, {bookPeer("3", "three", "Linux")});
    api_->deviceGroups = {Json{{"name", "Lab"}}};
    api_->peers = {groupPeerPayload("11", "ana", "Lab", "Linux / x", "lab-pc"),
                   groupPeerPayload("12", "bia", "", "Windows / 11", "bia-pc")};
    api_->users = {Json{{"name", "bia"}}, Json{{"name", "ana"}}};
    CORE_CONTROL(core_, pendrell_test_set_online_peers)("1,12");
    PeerListsCard card(ctx(), window_->root());
    card.show();
    card.selectTab(3);
    QCOMPARE(card.shownRows().size(), 0);
    login();
    QVERIFY(waitUntil([&] {
      return card.shownRows() == QStringList{"one (1) online", "two (2)"};
    }));
    // The chips follow on the next turn of the loop.
    QPushButton* tag = nullptr;
    QVERIFY(waitUntil([&] {
      for (auto* chip : card.findChildren<QPushButton*>("AbTag"))
        if (chip->isVisible() && chip->text() == "work") tag = chip;
      return tag != nullptr;
    }));
    QTest::mouseClick(tag, Qt::LeftButton);
    QCOMPARE(card.shownRows(), QStringList{"one (1) online"});
    QComboBox* chooser = nullptr;
    QVERIFY(waitUntil([&] {
      for (auto* c : card.findChildren<QComboBox*>("AbBookChooser"))
        if (c->isVisible()) chooser = c;
      return chooser != nullptr;
    }));
    QCOMPARE(chooser->count(), 2);
    chooser->textActivated("Team");
    QVERIFY(waitUntil([&] { return card.shownRows() == QStringList{"three (3)"}; }));
    card.selectTab(4);
    QVERIFY(waitUntil([&] {
      return card.shownRows() == QStringList{"lab-pc (11)", "bia-pc (12) online"};
    }));
    // An online report changes the rows' flags in place: no row is built again.
    const QList<QWidget*> rowsBefore = card.findChildren<QWidget*>("PeerRow");
    groups().peersModel().updateOnlineState(QJsonObject{{"onlines", "11"}, {"offlines", "12"}});
    QCOMPARE(card.shownRows(), (QStringList{"lab-pc (11) online", "bia-pc (12)"}));
    QCOMPARE(card.findChildren<QWidget*>("PeerRow"), rowsBefore);
    groups().peersModel().updateOnlineState(QJsonObject{{"onlines", "12"}, {"offlines", "11"}});
    QCOMPARE(card.shownRows(), (QStringList{"lab-pc (11)", "bia-pc (12) online"}));
    auto filter = [&](const QString& name) {
      for (auto* chip : card.findChildren<QPushButton*>("GroupFilter"))
        if (chip->property("filterName").toString() == name && chip->isVisible()) return chip;
      return static_cast<QPushButton*>(nullptr);
    };
    // The chips are rebuilt on the next turn after each change: the one shown now is clicked.
    auto click = [&](const QString& name) {
      QPushButton* chip = nullptr;
      if (waitUntil([&] { return (chip = filter(name)) != nullptr; }))
        QTest::mouseClick(chip, Qt::LeftButton);
    };
    click("bia");
    QVERIFY(waitUntil([&] { return card.shownRows() == QStringList{"bia-pc (12) online"}; }));
    click("Lab");
    QVERIFY(waitUntil([&] { return card.shownRows() == QStringList{"lab-pc (11)"}; }));
    // Logout: both lists empty at once.
    waitTask(user().reset(true));
    QVERIFY(waitUntil([&] { return card.shownRows().isEmpty(); }));
    card.selectTab(3);
    QCOMPARE(card.shownRows(), QStringList{});
    CORE_CONTROL(core_, pendrell_test_set_online_peers)("");
  }

  // The caches: keyed by a hash of the token, without password hashes or the token, restored
  // for the same account only; no log line carries the token or a hash.
  void caches() {
    LogCapture log;
    Json hashed = bookPeer("1", "a", "Linux");
    hashed["hash"] = kHashMark;
    api_->addPersonalBook("ana", {hashed});
    api_->peers = groupPeers(2);
    login();
    QCOMPARE(ab().current().peers()->at(0)->hash, QString(kHashMark));
    QVERIFY(waitUntil([&] { return !waitTask(core().mainLoadAb()).isEmpty(); }));
    QVERIFY(waitUntil([&] { return !waitTask(core().mainLoadGroup()).isEmpty(); }));
    const QString abCache = waitTask(core().mainLoadAb());
    const QString groupCache = waitTask(core().mainLoadGroup());
    const QString key = QString::fromLatin1(
        QCryptographicHash::hash(token_.toUtf8(), QCryptographicHash::Sha256).toHex());
    for (const QString& cache : {abCache, groupCache}) {
      QVERIFY2(!cache.contains(kTokenMark), qPrintable(cache));
      QVERIFY2(!cache.contains(kHashMark), qPrintable(cache));
      QVERIFY(cache.contains(key));
    }
    for (const QString& line : log.lines) {
      QVERIFY2(!line.contains(kTokenMark), qPrintable(line));
      QVERIFY2(!line.contains(kHashMark), qPrintable(line));
    }
    // A fresh window of the same account restores both; of another account, neither.
    for (const bool sameAccount : {true, false}) {
      window_.reset();
      QVERIFY(settle());
      openWindow();
      if (!sameAccount)
        setOption("access_token", QString::fromStdString(accounts_->issueToken("bia")));
      waitTask(ab().loadCache());
      waitTask(groups().loadCache());
      QCOMPARE(ab().bookNames(), sameAccount ? QStringList{"My address book"} : QStringList{});
      QCOMPARE(int(groups().peers()->size()), sameAccount ? 2 : 0);
      if (sameAccount) {
        QVERIFY(!ab().book("My address book")->initialized());
        QCOMPARE(int(ab().book("My address book")->peers()->size()), 1);
        QCOMPARE(groups().peers()->at(0)->loginName, QString("ana"));
      }
      // A second load does nothing.
      waitTask(ab().loadCache());
    }
  }
};

QTEST_MAIN(TestAddressBook)
#include "test_address_book.moc"
