// The option stores of the stand-in core across restarts of the library: each test runs the
// library in child processes of this program (one process, one library instance), writes through
// the generated API in one child and reads back in the next. A child killed between two writes
// loses none of the writes it had seen answered; a corrupt store file is set aside and reported.
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <cstdio>
#include <memory>
#include <vector>

#include "core_test_support.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::StandInCore;
using orvanta::testing::waitTask;

namespace {

// Texts that must come back byte for byte.
const QStringList kTexts = {
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("  blanks around  "),
    QStringLiteral("line\nbreak\ttab\r"),
    QStringLiteral("\"quoted\" \\ back\\slash {\"json\": [1]}"),
    QStringLiteral("ção ✓ 日本 😀"),
    QStringLiteral("1280.0"),
};

QString text(int i) {
  return kTexts[i % kTexts.size()];
}

// ---- children: each prints one JSON object on its standard output ----

QJsonObject readEverything(CoreFixture& f) {
  PendrellImpl& api = f.api;
  QJsonObject out;
  QJsonArray global, local, userDefault, peer, peerUi, localUi;
  for (int i = 0; i < kTexts.size(); ++i) {
    const QString key = QStringLiteral("key-%1").arg(i);
    global << waitTask(api.mainGetOption(key));
    local << api.mainGetLocalOption(key);
    userDefault << api.mainGetUserDefaultOption(key);
    peer << api.mainGetPeerOptionSync(QStringLiteral("peer %1").arg(i), key);
    peerUi << api.mainGetPeerUiOptionSync(QStringLiteral("../peer/%1").arg(i), key);
    localUi << api.getLocalUiOption(key);
  }
  out["global"] = global;
  out["local"] = local;
  out["userDefault"] = userDefault;
  out["peer"] = peer;
  out["peerUi"] = peerUi;
  out["localUi"] = localUi;
  out["unset"] = api.mainGetOptionSync(QStringLiteral("never-written"));
  out["alias"] = api.mainGetPeerOptionSync(QStringLiteral("123456789"), QStringLiteral("alias"));
  out["peerRecord"] = api.mainGetPeerSync(QStringLiteral("123456789"));
  out["ab"] = waitTask(api.mainLoadAb());
  out["group"] = waitTask(api.mainLoadGroup());
  out["kb"] = api.getLocalKbLayoutType();
  out["voiceCm"] = waitTask(api.getVoiceCallInputDevice(true));
  out["shareRdp"] = api.mainIsShareRdp();
  out["inputSource"] = api.mainGetInputSource();
  out["jobId"] = api.mainGetCommonSync(QStringLiteral("transfer-job-id"));
  out["myId"] = waitTask(api.mainGetMyId());
  out["uuid"] = waitTask(api.mainGetUuid());
  out["permanentSet"] = waitTask(api.mainGetCommon(QStringLiteral("permanent-password-set")));
  out["pin"] = api.mainGetUnlockPin();
  out["socks"] = QJsonArray::fromStringList(waitTask(api.mainGetSocks()));
  out["reports"] = f.controlJson("pendrell_test_store_reports");
  return out;
}

QJsonObject writeEverything(CoreFixture& f) {
  PendrellImpl& api = f.api;
  QJsonArray seen;  // each value read right after its setter answered
  for (int i = 0; i < kTexts.size(); ++i) {
    const QString key = QStringLiteral("key-%1").arg(i);
    waitTask(api.mainSetOption(key, text(i)));
    seen << (api.mainGetOptionSync(key) == text(i));
    waitTask(api.mainSetLocalOption(key, text(i + 1)));
    seen << (api.mainGetLocalOption(key) == text(i + 1));
    waitTask(api.mainSetUserDefaultOption(key, text(i + 2)));
    waitTask(api.mainSetPeerOption(QStringLiteral("peer %1").arg(i), key, text(i + 3)));
    api.mainSetPeerUiOptionSync(QStringLiteral("../peer/%1").arg(i), key, text(i + 4));
    waitTask(api.setLocalUiOption(key, text(i + 5)));
    seen << (api.getLocalUiOption(key) == text(i + 5));
  }
  waitTask(api.mainSetPeerAlias(QStringLiteral("123456789"), QStringLiteral("Büro")));
  waitTask(api.mainSaveAb(QStringLiteral("{\"access_token\":\"t\",\"ab_entries\":[]}")));
  waitTask(api.mainSaveGroup(QStringLiteral("not even json ✓")));
  waitTask(api.setLocalKbLayoutType(QStringLiteral("ISO")));
  waitTask(api.setVoiceCallInputDevice(true, QStringLiteral("Line In")));
  waitTask(api.mainSetShareRdp(true));
  waitTask(api.mainSetInputSource(QUuid::createUuid(), QStringLiteral("Input source 2")));
  api.mainGetCommonSync(QStringLiteral("transfer-job-id"));
  api.mainGetCommonSync(QStringLiteral("transfer-job-id"));
  QJsonObject out = readEverything(f);
  out["seen"] = seen;
  return out;
}

// Secrets: set them, and let the test look for them in what the child printed to stderr.
QJsonObject writeSecrets(CoreFixture& f) {
  PendrellImpl& api = f.api;
  QJsonObject out;
  out["password"] =
      waitTask(api.mainSetPermanentPasswordWithResult(QStringLiteral("Perm-S3cret!")));
  out["pin"] = api.mainSetUnlockPin(QStringLiteral("PIN-4711"));
  waitTask(api.mainSetSocks(QStringLiteral("proxy.example:1080"), QStringLiteral("alice"),
                            QStringLiteral("Proxy-Pa55")));
  out["permanentSet"] = waitTask(api.mainGetCommon(QStringLiteral("permanent-password-set")));
  return out;
}

// Writes key-0, key-1, ... to the global store one after another, printing each index once its
// write has been answered, until killed.
int writeForever(CoreFixture& f) {
  for (int i = 0;; ++i) {
    waitTask(
        f.api.mainSetOption(QStringLiteral("kill-%1").arg(i), QStringLiteral("value-%1").arg(i)));
    std::printf("%d\n", i);
    std::fflush(stdout);
  }
}

QJsonObject readKilled(CoreFixture& f, int upTo) {
  QJsonObject out;
  QJsonArray missing;
  for (int i = 0; i <= upTo; ++i) {
    if (f.api.mainGetOptionSync(QStringLiteral("kill-%1").arg(i)) !=
        QStringLiteral("value-%1").arg(i)) {
      missing << i;
    }
  }
  out["missing"] = missing;
  out["reports"] = f.controlJson("pendrell_test_store_reports");
  return out;
}

// ---- what sessions keep: written through one session, read through a new one ----

const QString kKeptPeer = QStringLiteral("peer-kept");

QUuid addSession(PendrellImpl& api, const QString& peer) {
  const QUuid id = QUuid::createUuid();
  api.sessionAddSync(id, peer, false, false, false, false, false, QString(), false, QString(),
                     false, std::nullopt);
  return id;
}

// Writes per-peer options, toggles, UI options and a user default through sessions and ends the
// process at once, without closing anything: what was answered must be on disk already.
[[noreturn]] void writeSessionSettings(CoreFixture& f) {
  PendrellImpl& api = f.api;
  const QUuid id = addSession(api, kKeptPeer);
  waitTask(api.sessionPeerOption(id, QStringLiteral("codec-preference"), QStringLiteral("vp9")));
  waitTask(api.sessionPeerOption(id, QStringLiteral("os-username"), QStringLiteral("ção ✓")));
  waitTask(api.sessionSetViewStyle(id, QStringLiteral("adaptive")));
  waitTask(api.sessionSetScrollStyle(id, QStringLiteral("scrolledge")));
  waitTask(api.sessionSetImageQuality(id, QStringLiteral("custom")));
  waitTask(api.sessionSetCustomImageQuality(id, 77));
  waitTask(api.sessionSetTrackpadSpeed(id, 250));
  waitTask(api.sessionSetKeyboardMode(id, QStringLiteral("map")));
  waitTask(api.sessionSetReverseMouseWheel(id, QStringLiteral("Y")));
  waitTask(api.sessionSetDisplaysAsIndividualWindows(id, QStringLiteral("Y")));
  waitTask(api.sessionToggleOption(id, QStringLiteral("show-remote-cursor")));  // on
  waitTask(api.sessionToggleOption(id, QStringLiteral("zoom-cursor")));         // on, then off
  waitTask(api.sessionToggleOption(id, QStringLiteral("zoom-cursor")));
  waitTask(
      api.sessionTogglePrivacyMode(id, QStringLiteral("privacy_mode_impl_virtual_display"), true));
  waitTask(
      api.sessionSetUiOption(id, QStringLiteral("custom_scale_percent"), QStringLiteral("150")));
  waitTask(api.sessionSetUiOption(id, QStringLiteral("canvas"),
                                  QStringLiteral("{\"xCursor\":1.0,\"scale\":0.5}")));
  waitTask(api.mainSetUserDefaultOption(QStringLiteral("image_quality"), QStringLiteral("best")));
  addSession(api, QStringLiteral("peer-other"));
  // Job ids, several times what the core sets aside at once (so its limit is raised ahead on a
  // worker while ids go on being handed out): none is handed out again by the next run, though
  // this run ends at once after its last one.
  QString lastJobId;
  for (int i = 0; i < 10000; ++i)
    lastJobId = api.mainGetCommonSync(QStringLiteral("transfer-job-id"));
  std::fputs(QJsonDocument(QJsonObject{{"lastJobId", lastJobId}}).toJson().constData(), stdout);
  std::fflush(stdout);
  std::_Exit(0);
}

QJsonObject readSessionSettings(CoreFixture& f) {
  PendrellImpl& api = f.api;
  auto opt = [](const std::optional<QString>& v) { return v ? QJsonValue(*v) : QJsonValue(); };
  QJsonObject out;
  const QUuid id = addSession(api, kKeptPeer);
  out["jobId"] = api.mainGetCommonSync(QStringLiteral("transfer-job-id"));
  out["codec"] = opt(waitTask(api.sessionGetOption(id, QStringLiteral("codec-preference"))));
  out["codecMain"] = api.mainGetPeerOptionSync(kKeptPeer, QStringLiteral("codec-preference"));
  out["osUsername"] = waitTask(api.sessionGetPeerOption(id, QStringLiteral("os-username")));
  out["viewStyle"] = opt(waitTask(api.sessionGetViewStyle(id)));
  out["scrollStyle"] = opt(waitTask(api.sessionGetScrollStyle(id)));
  out["imageQuality"] = opt(waitTask(api.sessionGetImageQuality(id)));
  const auto custom = waitTask(api.sessionGetCustomImageQuality(id));
  out["customQuality"] = custom && !custom->isEmpty() ? QJsonValue(custom->first()) : QJsonValue();
  const auto speed = waitTask(api.sessionGetTrackpadSpeed(id));
  out["trackpadSpeed"] = speed ? QJsonValue(*speed) : QJsonValue();
  out["keyboardMode"] = opt(waitTask(api.sessionGetKeyboardMode(id)));
  out["reverseWheel"] = opt(api.sessionGetReverseMouseWheelSync(id));
  out["individualWindows"] = opt(api.sessionGetDisplaysAsIndividualWindows(id));
  out["showRemoteCursor"] =
      api.sessionGetToggleOptionSync(id, QStringLiteral("show-remote-cursor"));
  out["zoomCursor"] = api.sessionGetToggleOptionSync(id, QStringLiteral("zoom-cursor"));
  const auto privacy = waitTask(api.sessionGetToggleOption(id, QStringLiteral("privacy-mode")));
  out["privacyMode"] = privacy ? QJsonValue(*privacy) : QJsonValue();
  out["privacyImpl"] =
      opt(waitTask(api.sessionGetOption(id, QStringLiteral("privacy-mode-impl-key"))));
  out["scale"] = opt(waitTask(api.sessionGetUiOption(id, QStringLiteral("custom_scale_percent"))));
  out["canvas"] = opt(waitTask(api.sessionGetUiOption(id, QStringLiteral("canvas"))));

  // A peer that no session wrote for: the user default, else the core's default; nothing kept.
  const QUuid fresh = addSession(api, QStringLiteral("peer-fresh"));
  out["freshImageQuality"] = opt(waitTask(api.sessionGetImageQuality(fresh)));
  out["freshViewStyle"] = opt(waitTask(api.sessionGetViewStyle(fresh)));
  out["freshShowRemoteCursor"] =
      api.sessionGetToggleOptionSync(fresh, QStringLiteral("show-remote-cursor"));
  out["freshScale"] =
      opt(waitTask(api.sessionGetUiOption(fresh, QStringLiteral("custom_scale_percent"))));
  out["freshCodec"] =
      opt(waitTask(api.sessionGetOption(fresh, QStringLiteral("codec-preference"))));
  out["recent"] = f.controlJson("pendrell_test_sessions_recent_peers");
  out["reports"] = f.controlJson("pendrell_test_store_reports");
  return out;
}

int runChild(const QStringList& args) {
  StandInCore core(StandInCore::ParentsFolder{});
  if (!core.load()) return 1;
  CoreFixture f(core);
  const QString mode = args.value(0);
  QJsonObject out;
  if (mode == QLatin1String("write")) out = writeEverything(f);
  if (mode == QLatin1String("read")) out = readEverything(f);
  if (mode == QLatin1String("secrets")) out = writeSecrets(f);
  if (mode == QLatin1String("write-forever")) return writeForever(f);
  if (mode == QLatin1String("read-killed")) out = readKilled(f, args.value(1).toInt());
  if (mode == QLatin1String("session-write")) writeSessionSettings(f);
  if (mode == QLatin1String("session-read")) out = readSessionSettings(f);
  if (mode == QLatin1String("set-many")) {
    for (int i = 0; i < args.value(2).toInt(); ++i) {
      waitTask(f.api.mainSetOption(args.value(1) + QString::number(i),
                                   QStringLiteral("value-%1").arg(i)));
    }
  }
  if (mode == QLatin1String("missing")) {
    QJsonArray missing;
    for (int i = 0; i < args.value(2).toInt(); ++i) {
      const QString key = args.value(1) + QString::number(i);
      if (f.api.mainGetOptionSync(key) != QStringLiteral("value-%1").arg(i)) missing << key;
    }
    out["missing"] = missing;
    out["reports"] = f.controlJson("pendrell_test_store_reports");
  }
  if (mode == QLatin1String("get-globals")) {
    QJsonArray values;
    for (const QString& key : args.mid(1)) values << f.api.mainGetOptionSync(key);
    out["values"] = values;
  }
  if (mode == QLatin1String("load-wait-set")) {
    // Loads the store, then writes once the test says so (a line on the standard input).
    f.api.mainGetOptionSync(args.value(1));
    std::puts("ready");
    std::fflush(stdout);
    char line[8];
    if (!std::fgets(line, sizeof line, stdin)) return 1;
    waitTask(f.api.mainSetOption(args.value(1), args.value(2)));
    out["other"] = f.api.mainGetOptionSync(args.value(3));
  }
  if (mode == QLatin1String("set-global")) {
    waitTask(f.api.mainSetOption(args.value(1), args.value(2)));
    out["reports"] = f.controlJson("pendrell_test_store_reports");
  }
  std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

class TestCoreStores : public QObject {
  Q_OBJECT

  // The children run the core on its folder; this process never loads it.
  StandInCore core_;

  struct ChildResult {
    QJsonObject out;
    QByteArray stderrText;
  };

  ChildResult child(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(core_.environment());
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--child")} + args);
    if (!p.waitForFinished(60000)) qFatal("child did not finish");
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0) qWarning("child stderr: %s", err.constData());
    return {QJsonDocument::fromJson(p.readAllStandardOutput()).object(), err};
  }

  QStringList storeFiles(const QString& prefix) {
    return QDir(core_.configPath()).entryList({prefix + QLatin1Char('*')}, QDir::Files);
  }

 private slots:
  void init() {
    QDir(core_.configPath()).removeRecursively();
    QVERIFY(QDir().mkpath(core_.configPath()));
  }

  // Every store keeps every text byte for byte across a restart of the library.
  void storesSurviveRestart() {
    const QJsonObject written = child({QStringLiteral("write")}).out;
    for (const auto& v : written["seen"].toArray())
      QVERIFY2(v.toBool(), "a setter answered before its value was visible");
    const QJsonObject read = child({QStringLiteral("read")}).out;

    for (const char* store : {"global", "local", "userDefault", "peer", "peerUi", "localUi"}) {
      const QJsonArray values = read[store].toArray();
      QCOMPARE(values.size(), kTexts.size());
      const int shift =
          QByteArrayList{"global", "local", "userDefault", "peer", "peerUi", "localUi"}.indexOf(
              QByteArray(store));
      for (int i = 0; i < kTexts.size(); ++i) {
        QCOMPARE(values[i].toString(), text(i + shift));
      }
    }
    QCOMPARE(read["unset"].toString(), QString());
    QCOMPARE(read["alias"].toString(), QStringLiteral("Büro"));
    const QJsonObject record =
        QJsonDocument::fromJson(read["peerRecord"].toString().toUtf8()).object();
    QCOMPARE(record["alias"].toString(), QStringLiteral("Büro"));
    QVERIFY(record["port_forwards"].isArray());
    QCOMPARE(read["ab"].toString(), QStringLiteral("{\"access_token\":\"t\",\"ab_entries\":[]}"));
    QCOMPARE(read["group"].toString(), QStringLiteral("not even json ✓"));
    QCOMPARE(read["kb"].toString(), QStringLiteral("ISO"));
    QCOMPARE(read["voiceCm"].toString(), QStringLiteral("Line In"));
    QCOMPARE(read["shareRdp"].toBool(), true);
    QCOMPARE(read["inputSource"].toString(), QStringLiteral("Input source 2"));
    // The writer took ids 1 and 2 (and 3 in its own read); the next process hands out none of
    // them again (it may skip ids that the writer had set aside).
    QCOMPARE(written["jobId"].toString(), QStringLiteral("3"));
    QVERIFY2(read["jobId"].toString().toLongLong() > 3, qPrintable(read["jobId"].toString()));
    // The own ID and UUID are made once and kept.
    QVERIFY(!read["myId"].toString().isEmpty());
    QCOMPARE(read["myId"].toString(), written["myId"].toString());
    QCOMPARE(read["uuid"].toString(), written["uuid"].toString());
    QCOMPARE(read["uuid"].toString().size(), 36);
    QVERIFY(read["reports"].toArray().isEmpty());
    // Peer ids never become paths.
    QVERIFY(!QFileInfo::exists(core_.configPath() + QStringLiteral("/../peer")));
  }

  // Passwords, PIN and proxy password persist, and none of them reaches a log line; the permanent
  // password is kept as a hash, never in a file in the clear; the unlock PIN is read back as it
  // was set (the settings page compares what the user types with it).
  void secretsKeptAndNeverLogged() {
    const ChildResult written = child({QStringLiteral("secrets")});
    QCOMPARE(written.out["password"].toBool(), true);
    QCOMPARE(written.out["pin"].toString(), QString());
    QCOMPARE(written.out["permanentSet"].toString(), QStringLiteral("true"));
    const QString identity = core_.configPath() + QStringLiteral("/identity.json");
    QFile file(identity);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray content = file.readAll();
    file.close();
    QVERIFY(!content.contains("Perm-S3cret!"));
    const ChildResult read = child({QStringLiteral("read")});
    QCOMPARE(read.out["permanentSet"].toString(), QStringLiteral("true"));
    QCOMPARE(read.out["pin"].toString(), QStringLiteral("PIN-4711"));
    QCOMPARE(read.out["socks"].toArray().size(), 3);
    QCOMPARE(read.out["socks"].toArray()[2].toString(), QStringLiteral("Proxy-Pa55"));

    // A torn identity file must be reported without quoting what it holds.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.left(content.indexOf("Proxy-Pa55") + 5));  // torn inside a secret
    file.close();
    const ChildResult again = child({QStringLiteral("read")});
    QCOMPARE(again.out["reports"].toArray().size(), 1);
    for (const QByteArray& log : {written.stderrText, read.stderrText, again.stderrText,
                                  QJsonDocument(again.out["reports"].toArray()).toJson()}) {
      for (const char* secret : {"Perm-S3cret", "PIN-4711", "PIN-4", "Proxy-Pa55"}) {
        QVERIFY2(!log.contains(secret), log.constData());
      }
    }
    QVERIFY(again.stderrText.contains("identity.json"));
  }

  // A store file that is torn or not a store is set aside and reported; the store starts empty
  // and takes writes again.
  void corruptStoreSetAside_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("torn") << QByteArray("[\n [\n  \"key-1\",\n  \"val");
    QTest::newRow("not json") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("wrong shape") << QByteArray("{\"key-1\": \"value\"}");
    QTest::newRow("entry not text") << QByteArray("[[\"key-1\", 5]]");
    QTest::newRow("bad hex") << QByteArray("[[\"key-1\", {\"hex\": \"zz\"}]]");
    // A number beyond a double used to stop every start of the library.
    QTest::newRow("number too large") << QByteArray("[[\"key-1\", \"v\"], 1e999]");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']');
  }
  void corruptStoreSetAside() {
    QFETCH(QByteArray, content);
    QFile file(core_.configPath() + QStringLiteral("/global_options.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    const QJsonObject first =
        child({QStringLiteral("set-global"), QStringLiteral("key-1"), QStringLiteral("fresh")}).out;
    const QJsonArray reports = first["reports"].toArray();
    QCOMPARE(reports.size(), 1);
    QVERIFY(reports[0].toString().contains(QStringLiteral("global_options.json")));
    QCOMPARE(storeFiles(QStringLiteral("global_options.json.corrupt-")).size(), 1);

    const QJsonObject read = child({QStringLiteral("read")}).out;
    QCOMPARE(read["global"].toArray()[1].toString(), QStringLiteral("fresh"));
    QCOMPARE(read["global"].toArray()[0].toString(), QString());
    QVERIFY(read["reports"].toArray().isEmpty());
  }

  // What a session stores for its peer (per-peer options, toggles, UI options) is read back by
  // a session to that peer in the next run of the library, though the writer ended without
  // closing anything; a user default reaches a peer with nothing of its own.
  void sessionSettingsSurviveRestart() {
    const QJsonObject written = child({QStringLiteral("session-write")}).out;
    const QJsonObject read = child({QStringLiteral("session-read")}).out;
    const qint64 lastJobId = written["lastJobId"].toString().toLongLong();
    QVERIFY2(lastJobId >= 10000, qPrintable(written["lastJobId"].toString()));
    QVERIFY2(read["jobId"].toString().toLongLong() > lastJobId,
             qPrintable(read["jobId"].toString()));
    const QList<std::pair<const char*, QJsonValue>> expected = {
        {"codec", QStringLiteral("vp9")},
        {"codecMain", QStringLiteral("vp9")},  // one store with main_get_peer_option_sync
        {"osUsername", QStringLiteral("ção ✓")},
        {"viewStyle", QStringLiteral("adaptive")},
        {"scrollStyle", QStringLiteral("scrolledge")},
        {"imageQuality", QStringLiteral("custom")},
        {"customQuality", 77},
        {"trackpadSpeed", 250},
        {"keyboardMode", QStringLiteral("map")},
        {"reverseWheel", QStringLiteral("Y")},
        {"individualWindows", QStringLiteral("Y")},
        {"showRemoteCursor", true},
        {"zoomCursor", false},
        {"privacyMode", true},
        {"privacyImpl", QStringLiteral("privacy_mode_impl_virtual_display")},
        {"scale", QStringLiteral("150")},
        {"canvas", QStringLiteral("{\"xCursor\":1.0,\"scale\":0.5}")},
        {"freshImageQuality", QStringLiteral("best")},
        {"freshViewStyle", QStringLiteral("adaptive")},
        {"freshShowRemoteCursor", false},
        {"freshScale", QJsonValue()},
        {"freshCodec", QJsonValue()},
    };
    for (const auto& [key, value] : expected) {
      const QString name = QLatin1String(key);
      QVERIFY2(read.contains(name), key);
      const QByteArray message =
          QJsonDocument(QJsonObject{{name, read[name]}}).toJson(QJsonDocument::Compact) +
          " instead of " + QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
      QVERIFY2(read[name] == value, message.constData());
    }
    // Recent peers, newest first, across both runs.
    const QJsonArray recent = read["recent"].toArray();
    QCOMPARE(recent,
             (QJsonArray{QStringLiteral("peer-fresh"), kKeptPeer, QStringLiteral("peer-other")}));
    QVERIFY(read["reports"].toArray().isEmpty());
  }

  // Two processes on one config folder (the main window and the connection manager) lose none of
  // each other's acknowledged writes: not when one wrote after the other had loaded the store,
  // nor when both write at once.
  void processesKeepEachOthersWrites() {
    QProcess first;
    const QProcessEnvironment env = core_.environment();
    first.setProcessEnvironment(env);
    first.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--child"), QStringLiteral("load-wait-set"),
                 QStringLiteral("from-a"), QStringLiteral("a"), QStringLiteral("from-b")});
    QByteArray out;
    while (!out.contains("ready\n")) {
      QVERIFY(first.waitForReadyRead(30000));
      out += first.readAllStandardOutput();
    }
    child({QStringLiteral("set-global"), QStringLiteral("from-b"), QStringLiteral("b")});
    first.write("go\n");
    QVERIFY(first.waitForFinished(60000));
    QCOMPARE(first.exitCode(), 0);
    out += first.readAllStandardOutput();
    const QJsonObject seen = QJsonDocument::fromJson(out.mid(out.indexOf('{'))).object();
    QCOMPARE(seen["other"].toString(), QStringLiteral("b"));  // read back from the disk

    constexpr int kWrites = 150;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (const char* prefix : {"x-", "y-"}) {
      auto& p = writers.emplace_back(std::make_unique<QProcess>());
      p->setProcessEnvironment(env);
      p->start(QCoreApplication::applicationFilePath(),
               {QStringLiteral("--child"), QStringLiteral("set-many"), QLatin1String(prefix),
                QString::number(kWrites)});
    }
    for (auto& p : writers) {
      QVERIFY(p->waitForFinished(120000));
      QCOMPARE(p->exitCode(), 0);
    }
    for (const char* prefix : {"x-", "y-"}) {
      const QJsonObject read =
          child({QStringLiteral("missing"), QLatin1String(prefix), QString::number(kWrites)}).out;
      QVERIFY2(read["missing"].toArray().isEmpty(),
               QJsonDocument(read["missing"].toArray()).toJson().constData());
      QVERIFY(read["reports"].toArray().isEmpty());
    }
    const QJsonObject both =
        child({QStringLiteral("get-globals"), QStringLiteral("from-a"), QStringLiteral("from-b")})
            .out;
    QCOMPARE(both["values"].toArray(), (QJsonArray{QStringLiteral("a"), QStringLiteral("b")}));
  }

  // A writer killed at any moment loses none of the writes whose answers it had seen, and never
  // leaves a torn store behind.
  void killedWriterLosesNoWrite_data() {
    QTest::addColumn<int>("answered");
    QTest::newRow("after 1") << 1;
    QTest::newRow("after 7") << 7;
    QTest::newRow("after 25") << 25;
  }
  void killedWriterLosesNoWrite() {
    QFETCH(int, answered);
    QProcess p;
    p.setProcessEnvironment(core_.environment());
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), QStringLiteral("write-forever")});
    QVERIFY(p.waitForStarted());
    int last = -1;
    QByteArray pending;
    while (last + 1 < answered) {
      QVERIFY(p.waitForReadyRead(30000));
      pending += p.readAllStandardOutput();
      int nl;
      while ((nl = pending.indexOf('\n')) >= 0) {
        last = pending.left(nl).toInt();
        pending.remove(0, nl + 1);
      }
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(10000));
    pending += p.readAllStandardOutput();
    for (const QByteArray& line : pending.split('\n')) {
      if (!line.isEmpty()) last = line.toInt();
    }

    const QJsonObject read = child({QStringLiteral("read-killed"), QString::number(last)}).out;
    QVERIFY2(read["missing"].toArray().isEmpty(),
             QJsonDocument(read["missing"].toArray()).toJson().constData());
    QVERIFY(read["reports"].toArray().isEmpty());
  }
};

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--child") {
    QCoreApplication app(argc, argv);
    return runChild(app.arguments().mid(2));
  }
  QCoreApplication app(argc, argv);
  TestCoreStores test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_core_stores.moc"
