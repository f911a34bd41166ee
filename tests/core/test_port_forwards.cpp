// The stand-in core's port forwarding on real sockets, through the real library and the generated
// bridge: a tunnel carries bytes both ways to an echo server on loopback; its listener is bound to
// 127.0.0.1 alone (read from the system's socket table, not from the core) and goes with its
// session; rules are kept in the peer's record, replace each other by local port and come back
// with the peer's next session; ports outside 1 to 65535 are refused, also in a stored record;
// "New RDP" is answered with a message box. With the process out of descriptors the listener
// neither spins nor loses the queued connections, and ended relays give their descriptors back
// without waiting for another connection.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "core_test_support.h"
#include "listening_sockets.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::CoreFixture;
using orvanta::testing::StandInCore;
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

// A free port below the system's ephemeral range, so that no connection of the tests takes it
// before the core listens on it.
int freeFixedPort() {
  static int next = 20000 + int(::getpid() % 5000);
  for (;; ++next) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, quint16(next))) return next++;
  }
}

// The ids of this process's threads of that name.
QSet<QString> threadsNamed(const QByteArray& name) {
  QSet<QString> ids;
  const QStringList tasks =
      QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& task : tasks) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name) ids << task;
  }
  return ids;
}

// How often the thread whose status file is open on fd went to sleep by itself. Read through a
// descriptor opened beforehand, since none can be opened while the limit is down.
qint64 voluntarySwitches(int fd) {
  char buffer[4096];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return -1;
  const QByteArray status(buffer, n);
  const QByteArray key = "\nvoluntary_ctxt_switches:";
  const qsizetype at = status.indexOf(key);
  if (at < 0) return -1;
  const qsizetype end = status.indexOf('\n', at + key.size());
  return status.mid(at + key.size(), end - at - key.size()).trimmed().toLongLong();
}

// The descriptors open in this process, and the highest of them.
QList<int> openDescriptors() {
  QList<int> fds;
  for (const QString& name : QDir(QStringLiteral("/proc/self/fd"))
                                 .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
    fds << name.toInt();
  }
  return fds;
}

// Stored rules, written before the core reads its store: local port, remote port, the port an
// int narrowed from the local one would name, and whether the rule is listened on.
struct StoredRule {
  qint64 local;
  qint64 remote;
  int narrowed;
  bool listens;
};

// A server of one connection on loopback: it reads what comes until the client's end, then
// writes its answer and closes at once (the answer and its end come together); or, speaking
// first, writes its answer as soon as it accepts, then reads until the client's end and closes.
class AnswerAfterEnd {
 public:
  explicit AnswerAfterEnd(QByteArray answer, bool speaksFirst = false)
      : answer_(std::move(answer)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 4) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, speaksFirst] {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      const auto answer = [&] {
        for (qsizetype sent = 0; sent < answer_.size();) {
          const ssize_t w =
              ::send(c, answer_.constData() + sent, size_t(answer_.size() - sent), MSG_NOSIGNAL);
          if (w <= 0) break;
          sent += w;
        }
      };
      if (speaksFirst) answer();
      char buffer[4096];
      for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;) request_.append(buffer, n);
      if (!speaksFirst) answer();
      ::close(c);
    });
  }
  ~AnswerAfterEnd() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }
  // What the client sent; read once the answer was taken.
  QByteArray request() const { return request_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  QByteArray answer_;
  QByteArray request_;
  std::thread thread_;
};

}  // namespace

class TestPortForwards : public QObject {
  Q_OBJECT
  StandInCore standIn_;
  std::unique_ptr<CoreFixture> core_;
  std::vector<StoredRule> storedTable_;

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
    // A record whose ports an int would narrow into the range: 2^32 + p reads as p.
    const qint64 wrap = qint64(1) << 32;
    const int p1 = freeFixedPort(), p2 = freeFixedPort(), p3 = freeFixedPort(),
              p4 = freeFixedPort();
    storedTable_ = {{wrap + p1, 80, p1, false},
                    {p2, wrap + 80, p2, false},
                    {p3 - wrap, 80, p3, false},
                    {0, 80, 0, false},
                    {p4, 80, p4, true}};
    QJsonArray rules;
    for (const StoredRule& r : storedTable_)
      rules.append(QJsonArray{r.local, QStringLiteral("localhost"), r.remote});
    const QJsonObject record{{QStringLiteral("id"), QStringLiteral("pf-stored")},
                             {QStringLiteral("port_forwards"), rules}};
    const QJsonArray entry{QStringLiteral("pf-stored"), QStringLiteral("record"),
                           QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))};
    QVERIFY(
        standIn_.writeFile(QStringLiteral("peers.json"), QJsonDocument(oneRule(entry)).toJson()));
    QVERIFY(standIn_.load());
    core_ = std::make_unique<CoreFixture>(standIn_);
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

  // A request sent at once and ended with a half close, then an answer that comes with its
  // end: small, and larger than the sockets hold (the relay waits for the client to take more).
  // And a target that speaks first (a greeting before any request): the client gets it without
  // sending anything. Every byte and both ends go through.
  void answersComingWithTheirEndGoThroughWhole_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("speaksFirst");
    QTest::newRow("small answer") << 100 << false;
    QTest::newRow("answer larger than the sockets hold") << 6 * 1024 * 1024 << false;
    QTest::newRow("greeting before the request") << 40 << true;
  }
  void answersComingWithTheirEndGoThroughWhole() {
    QFETCH(int, size);
    QFETCH(bool, speaksFirst);
    QByteArray answer(size, '\0');
    for (int i = 0; i < size; ++i) answer[i] = char(i * 13 + i / 251);
    AnswerAfterEnd server(answer, speaksFirst);
    QVERIFY(server.port() > 0);
    const int port = freePort();
    const QUuid id = start(QStringLiteral("pf-ends"));
    waitTask(
        core_->api.sessionAddPortForward(id, port, QStringLiteral("127.0.0.1"), server.port()));
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(c, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QByteArray back;
    char buffer[65536];
    if (speaksFirst) {
      // The greeting comes with nothing sent (the test's watchdog ends a relay that holds it).
      while (back.size() < answer.size()) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        back.append(buffer, n);
      }
    }
    const QByteArray request = "GET / HTTP/1.0\r\n\r\n";
    QCOMPARE(::send(c, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
             ssize_t(request.size()));
    ::shutdown(c, SHUT_WR);
    for (ssize_t n; (n = ::recv(c, buffer, sizeof buffer, 0)) > 0;) back.append(buffer, n);
    ::close(c);
    QCOMPARE(back.size(), answer.size());
    QVERIFY(back == answer);
    QCOMPARE(server.request(), request);
    close(id);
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

  // A stored rule's ports are read whole and checked: one out of range is skipped (with a log
  // line), the others are listened on.
  void storedPortsOutsideTheRangeAreSkipped() {
    const QUuid id = start(QStringLiteral("pf-stored"));
    for (const StoredRule& r : storedTable_) {
      const QString row = QStringLiteral("%1 -> %2").arg(r.local).arg(r.remote);
      QVERIFY2(r.narrowed == 0 ||
                   listeners(r.narrowed) ==
                       (r.listens ? QStringList{QStringLiteral("127.0.0.1")} : QStringList()),
               qPrintable(row));
    }
    close(id);
  }

  // With the process out of descriptors, the listener cannot take the queued connections: it
  // rests (its thread goes to sleep again and again, where a loop on the failing accept never
  // would) and takes them once descriptors are back. The relays that end give their descriptors
  // back by themselves, with no later connection to trigger it.
  void runningOutOfDescriptorsNeitherSpinsNorLosesConnections() {
    EchoServer echo;
    QVERIFY(echo.isListening());
    const int port = freePort();
    const QSet<QString> before = threadsNamed("pendrell-tunnel");
    const QUuid id = start(QStringLiteral("pf-emfile"));
    waitTask(
        core_->api.sessionAddPortForward(id, port, QStringLiteral("127.0.0.1"), echo.serverPort()));
    // The listener's thread names itself once it runs.
    QSet<QString> acceptor;
    QVERIFY(waitUntil([&] {
      acceptor = threadsNamed("pendrell-tunnel") - before;
      return acceptor.size() == 1;
    }));
    const int status = ::open(
        QStringLiteral("/proc/self/task/%1/status").arg(*acceptor.begin()).toUtf8().constData(),
        O_RDONLY | O_CLOEXEC);
    QVERIFY(status >= 0);
    const qsizetype baseline = openDescriptors().size();

    constexpr int kClients = 8;
    std::vector<int> clients;
    for (int i = 0; i < kClients; ++i) {
      clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      QVERIFY(clients.back() >= 0);
    }
    // The limit goes down to the highest descriptor in use and the free numbers below it are
    // taken: no new descriptor can be had in the process.
    const QList<int> open = openDescriptors();
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = rlim_t(*std::max_element(open.begin(), open.end()) + 1);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = ::dup(status)) >= 0;) fillers.push_back(fd);
    const int dupError = errno;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int connectErrors = 0;
    for (int fd : clients) {
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
          errno != EINPROGRESS) {
        ++connectErrors;
      }
    }
    const qint64 asleep = voluntarySwitches(status);
    const bool rests = waitUntil([&] { return voluntarySwitches(status) >= asleep + 5; }, 20000);

    for (int fd : fillers) ::close(fd);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    QCOMPARE(dupError, EMFILE);
    QCOMPARE(connectErrors, 0);
    QVERIFY2(rests, "the listener loops on the failing accept");

    // The queued connections are served once descriptors are back.
    {
      std::vector<std::unique_ptr<QTcpSocket>> sockets;
      for (int fd : clients) {
        auto socket = std::make_unique<QTcpSocket>();
        QVERIFY(socket->setSocketDescriptor(fd));
        socket->write("through");
        sockets.push_back(std::move(socket));
      }
      for (auto& socket : sockets) {
        QByteArray back;
        QVERIFY(waitUntil([&] {
          back += socket->readAll();
          return back.size() >= 7;
        }));
        QCOMPARE(back, QByteArray("through"));
      }
    }
    // The clients are gone: every relay ends and is reaped without a further connection.
    QVERIFY2(waitUntil([&] { return openDescriptors().size() == baseline; }),
             qPrintable(QStringLiteral("%1 descriptors open, %2 before the clients")
                            .arg(openDescriptors().size())
                            .arg(baseline)));
    ::close(status);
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
