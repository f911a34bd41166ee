// The stand-in core's port forwarding on real sockets, through the real library and the generated
// bridge: a tunnel carries bytes both ways to an echo server on loopback; its listener is bound to
// 127.0.0.1 alone (read from the system's socket table, not from the core) and goes with its
// session; rules are kept in the peer's record, replace each other by local port and come back
// with the peer's next session; ports outside 1 to 65535 are refused; "New RDP" is answered with
// a message box.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "core_test_support.h"
#include "listening_sockets.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

using orvanta::testing::EchoServer;

namespace {

QStringList listeners(int port) {
  return orvanta::testing::listeningAddresses(port);
}

int freePort() {
  return orvanta::testing::freeTcpPort();
}

}  // namespace

class TestPortForwards : public QObject {
  Q_OBJECT
  QTemporaryDir config_;
  std::unique_ptr<CoreFixture> core_;

  QUuid start(const QString& peer, bool rdp = false) {
    const QUuid id = QUuid::createUuid();
    const QString error = core_->api.sessionAddSync(
        id, peer, false, false, true, rdp, false, QString(), false, QString(), false, std::nullopt);
    if (!error.isEmpty()) qWarning() << error;
    return id;
  }
  void close(const QUuid& id) { waitTask(core_->api.sessionClose(id)); }
  // A list of one rule. A braced list whose only element is itself an array copies that element
  // with some compilers instead of nesting it.
  static QJsonArray oneRule(const QJsonArray& rule) {
    QJsonArray rules;
    rules.append(rule);
    return rules;
  }

  QJsonArray storedRules(const QString& peer) {
    const QJsonObject record =
        QJsonDocument::fromJson(core_->api.mainGetPeerSync(peer).toUtf8()).object();
    return record.value(QStringLiteral("port_forwards")).toArray();
  }
  // Sends data through 127.0.0.1:port and reads back as many bytes.
  QByteArray roundTrip(int port, const QByteArray& data) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!socket.waitForConnected(5000)) return "no connection";
    socket.write(data);
    QByteArray back;
    waitUntil(
        [&] {
          back += socket.readAll();
          return back.size() >= data.size() || socket.state() != QAbstractSocket::ConnectedState;
        },
        10000);
    return back;
  }

 private slots:
  void initTestCase() {
    QVERIFY(config_.isValid());
    qputenv("PENDRELL_CONFIG_DIR", config_.path().toUtf8());
    core_ = std::make_unique<CoreFixture>();
  }

  // The bar: the listener is on 127.0.0.1 and nowhere else; bytes go through both ways, a large
  // burst intact; closing the session ends the listener.
  void tunnelCarriesBytesOnLoopbackOnly() {
    EchoServer echo;
    QVERIFY(echo.isListening());
    const int port = freePort();
    const QUuid id = start(QStringLiteral("pf-echo"));
    waitTask(core_->api.sessionAddPortForward(id, port, QStringLiteral(" localhost "),
                                              echo.serverPort()));
    QCOMPARE(listeners(port), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(roundTrip(port, "hello through the tunnel"), QByteArray("hello through the tunnel"));
    QByteArray burst(512 * 1024, '\0');
    for (int i = 0; i < burst.size(); ++i) burst[i] = char(i * 7 + i / 256);
    QCOMPARE(roundTrip(port, burst), burst);
    // Stored with the host trimmed.
    QCOMPARE(storedRules(QStringLiteral("pf-echo")),
             oneRule(QJsonArray{port, QStringLiteral("localhost"), echo.serverPort()}));

    close(id);
    QCOMPARE(listeners(port), QStringList());
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(!late.waitForConnected(1000));
  }

  // An open connection ends with its session too.
  void closingTheSessionEndsOpenConnections() {
    EchoServer echo;
    const int port = freePort();
    const QUuid id = start(QStringLiteral("pf-open"));
    waitTask(
        core_->api.sessionAddPortForward(id, port, QStringLiteral("127.0.0.1"), echo.serverPort()));
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(socket.waitForConnected(5000));
    close(id);
    QVERIFY(waitUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
  }

  // Rules outlive the session in the peer's record: the next session of the peer listens on them
  // again. A rule for a local port that has one replaces it in place; removing stops it.
  void rulesComeBackAndReplaceByLocalPort() {
    EchoServer echo;
    const int a = freePort();
    int b = freePort();
    while (b == a) b = freePort();
    const QString peer = QStringLiteral("pf-restart");
    QUuid id = start(peer);
    waitTask(core_->api.sessionAddPortForward(id, a, QStringLiteral("localhost"), 1));
    waitTask(core_->api.sessionAddPortForward(id, b, QStringLiteral("localhost"), 2));
    waitTask(
        core_->api.sessionAddPortForward(id, a, QStringLiteral("127.0.0.1"), echo.serverPort()));
    QCOMPARE(storedRules(peer),
             QJsonArray({QJsonArray{a, QStringLiteral("127.0.0.1"), echo.serverPort()},
                         QJsonArray{b, QStringLiteral("localhost"), 2}}));
    close(id);
    QCOMPARE(listeners(a), QStringList());

    id = start(peer);
    QCOMPARE(listeners(a), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(listeners(b), QStringList{QStringLiteral("127.0.0.1")});
    QCOMPARE(roundTrip(a, "again"), QByteArray("again"));
    waitTask(core_->api.sessionRemovePortForward(id, b));
    QCOMPARE(listeners(b), QStringList());
    QCOMPARE(storedRules(peer),
             oneRule(QJsonArray{a, QStringLiteral("127.0.0.1"), echo.serverPort()}));
    close(id);
  }

  // Port 0 would let the system pick any port; it and the numbers past 65535 are refused, and
  // nothing is stored or opened.
  void portsOutsideTheRangeAreRefused_data() {
    QTest::addColumn<int>("local");
    QTest::addColumn<int>("remote");
    QTest::newRow("local 0") << 0 << 80;
    QTest::newRow("local 65536") << 65536 << 80;
    QTest::newRow("local negative") << -1 << 80;
    QTest::newRow("remote 0") << 8080 << 0;
  }
  void portsOutsideTheRangeAreRefused() {
    QFETCH(int, local);
    QFETCH(int, remote);
    const QString peer = QStringLiteral("pf-range");
    const QUuid id = start(peer);
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(core_->api.sessionAddPortForward(
                                                 id, local, QStringLiteral("localhost"), remote)));
    QCOMPARE(storedRules(peer), QJsonArray());
    close(id);
  }

  // A port that another program holds is refused; the record stays as it was.
  void busyPortIsRefused() {
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const QString peer = QStringLiteral("pf-busy");
    const QUuid id = start(peer);
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             waitTask(core_->api.sessionAddPortForward(
                                 id, holder.serverPort(), QStringLiteral("localhost"), 80)));
    QCOMPARE(storedRules(peer), QJsonArray());
    close(id);
  }

  // "New RDP" is recorded and answered with a message box on the session's stream.
  void newRdpAnswersWithAMessageBox() {
    const QUuid id = start(QStringLiteral("pf-rdp"), true);
    QStringList names;
    bool done = false;
    CoreSubscription sub = core_->api.sessionStart(id, QStringLiteral("pf-rdp"))
                               .listen(
                                   [&](const EventToUI& item) {
                                     if (const auto* e = item.as<EventToUI_Event>()) {
                                       names << QJsonDocument::fromJson(e->field0.toUtf8())
                                                    .object()
                                                    .value(QStringLiteral("title"))
                                                    .toString();
                                     }
                                   },
                                   [](std::exception_ptr) {}, [&] { done = true; });
    waitTask(core_->api.sessionNewRdp(id));
    QVERIFY(waitUntil([&] { return names.contains(QStringLiteral("New RDP")); }));
    close(id);
    QVERIFY(waitUntil([&] { return done; }));
  }
};

QTEST_GUILESS_MAIN(TestPortForwards)
#include "test_port_forwards.moc"
