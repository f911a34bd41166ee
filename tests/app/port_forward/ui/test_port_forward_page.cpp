// The port-forward window on the stand-in core: port fields that keep only whole port numbers,
// "Add" with empty, blank and padded hosts and the refused port 0, the banner, the rules read back
// from the peer's record (by a later tab too; a record that cannot be read keeps them), a real
// tunnel typed into the page carrying bytes to a loopback echo server, listening on 127.0.0.1
// only, and closing its tab closing its listener; "new_port_forward" for a peer with a tab.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "context/desktop_tab_controller.h"
#include "context/platform_ffi.h"
#include "context/window_calls.h"
#include "listening_sockets.h"
#include "port_forward/ui/port_forward_page.h"
#include "port_forward/ui/port_forward_tab_page.h"
#include "session/ffi.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

using Rule = PortForwardPage::PortForward;

class TestPortForwardPage : public QObject {
  Q_OBJECT
  StandInCore core_;
  std::unique_ptr<ShellWindow> window_;
  int peerCounter_ = 0;

  QString newPeer() { return QString::number(700000000 + ++peerCounter_); }
  PortForwardPage* open(const QString& peer, bool rdp = false) {
    auto* page = new PortForwardPage(
        window_->ctx(), PortForwardPage::Options{.id = peer, .isRDP = rdp}, window_->window.get());
    window_->window->layout()->addWidget(page);
    page->show();
    return page;
  }
  void close(PortForwardPage* page) {
    delete page;
    QTest::qWait(50);
  }
  void type(QLineEdit* field, const QString& text) {
    field->setFocus();
    QTest::keyClicks(field, text);
  }
  void add(PortForwardPage* page, const QString& local, const QString& host,
           const QString& remote) {
    page->localPortField()->setText(local);
    page->remoteHostField()->setText(host);
    page->remotePortField()->setText(remote);
    waitTask(page->addRule());
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    window_ = makeCoreRemoteWindow(core_, QSize(900, 600));
    window_->ctx().setCurrentDesktopType(DesktopType::portForward);
    if (window_->window->layout() == nullptr) new QVBoxLayout(window_->window.get());
    window_->window->show();
  }
  void cleanupTestCase() {
    window_.reset();
    settle();
  }

  // Each key leaves the field holding a whole port number or nothing.
  void portFieldTyping_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("65535") << "65535" << QStringList{"6", "65", "655", "6553", "65535"};
    QTest::newRow("65536 is out of range") << "65536" << QStringList{"6", "65", "655", "6553", ""};
    QTest::newRow("leading zero") << "08" << QStringList{"0", ""};
    QTest::newRow("letters") << "8a" << QStringList{"8", ""};
    QTest::newRow("six digits") << "123456" << QStringList{"1", "12", "123", "1234", "12345", ""};
  }
  void portFieldTyping() {
    QFETCH(QString, keys);
    QFETCH(QStringList, after);
    PortForwardPage* page = open(newPeer());
    for (QLineEdit* field : {page->localPortField(), page->remotePortField()}) {
      for (qsizetype i = 0; i < keys.size(); ++i) {
        field->setFocus();
        QTest::keyClick(field, keys[i].toLatin1());
        QCOMPARE(field->text(), after[i]);
      }
      field->clear();
    }
    close(page);
  }

  // "Add": a rule with the trimmed host (or "localhost"), the fields emptied; for blank hosts,
  // missing ports or port 0 nothing is sent, the fields keep what was typed and a line says what
  // to mend.
  void addRule_data() {
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("remote");
    QTest::addColumn<QString>("storedHost");  // empty: nothing added
    QTest::addColumn<QString>("message");     // a part of the line shown instead
    QTest::newRow("empty host is localhost") << "P"
                                             << ""
                                             << "80"
                                             << "localhost"
                                             << "";
    QTest::newRow("padded host is trimmed") << "P"
                                            << "  db.lan "
                                            << "5432"
                                            << "db.lan"
                                            << "";
    QTest::newRow("a single blank") << "P"
                                    << " "
                                    << "80"
                                    << ""
                                    << "remote host";
    QTest::newRow("no remote port") << "P"
                                    << ""
                                    << ""
                                    << ""
                                    << "remote port from 1";
    QTest::newRow("remote port 0") << "P"
                                   << ""
                                   << "0"
                                   << ""
                                   << "remote port from 1";
    QTest::newRow("no local port") << ""
                                   << ""
                                   << "80"
                                   << ""
                                   << "local port from 1";
    QTest::newRow("local port 0") << "0"
                                  << ""
                                  << "80"
                                  << ""
                                  << "local port from 1";
  }
  void addRule() {
    QFETCH(QString, local);
    QFETCH(QString, host);
    QFETCH(QString, remote);
    QFETCH(QString, storedHost);
    QFETCH(QString, message);
    const int port = freeTcpPort();
    if (local == QLatin1String("P")) local = QString::number(port);
    PortForwardPage* page = open(newPeer());
    QVERIFY(page->rules().isEmpty());
    QVERIFY(!page->banner()->isVisibleTo(page));
    add(page, local, host, remote);
    if (storedHost.isEmpty()) {
      QVERIFY(page->rules().isEmpty());
      QCOMPARE(page->localPortField()->text(), local);
      QCOMPARE(page->remoteHostField()->text(), host);
      QVERIFY(!page->banner()->isVisibleTo(page));
      QVERIFY(page->ruleError()->isVisibleTo(page));
      QVERIFY2(page->ruleError()->text().contains(message), qPrintable(page->ruleError()->text()));
    } else {
      QCOMPARE(page->rules(), (QList<Rule>{Rule{port, storedHost, remote.toInt()}}));
      QCOMPARE(page->localPortField()->text(), QString());
      QCOMPARE(page->remoteHostField()->text(), QString());
      QCOMPARE(page->remotePortField()->text(), QString());
      QVERIFY(page->banner()->isVisibleTo(page));
      QVERIFY(page->findChild<QWidget*>(QStringLiteral("Rule:") + QString::number(port)));
      QVERIFY(!page->ruleError()->isVisibleTo(page));
    }
    close(page);
  }

  // Enter in a field adds the rule; a second rule on a working rule's local port is refused with
  // a line naming the rule, and the working tunnel keeps its target. Typing clears the line.
  void enterAddsAndTakenPortIsRefused() {
    EchoServer echo;
    QVERIFY(echo.isListening());
    PortForwardPage* page = open(newPeer());
    const int port = freeTcpPort();
    type(page->localPortField(), QString::number(port));
    type(page->remotePortField(), QString::number(echo.serverPort()));
    QTest::keyClick(page->remotePortField(), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return page->rules().size() == 1; }));
    QCOMPARE(page->localPortField()->text(), QString());

    type(page->localPortField(), QString::number(port));
    type(page->remoteHostField(), QStringLiteral("other.lan"));
    type(page->remotePortField(), QStringLiteral("22"));
    QTest::keyClick(page->remoteHostField(), Qt::Key_Enter);
    QVERIFY(waitUntil([&] { return page->ruleError()->isVisibleTo(page); }));
    QVERIFY2(page->ruleError()->text().contains(QString::number(port)) &&
                 page->ruleError()->text().contains(QStringLiteral("already forwarded")),
             qPrintable(page->ruleError()->text()));
    QCOMPARE(page->rules(),
             (QList<Rule>{Rule{port, QStringLiteral("localhost"), int(echo.serverPort())}}));
    QCOMPARE(page->remoteHostField()->text(), QStringLiteral("other.lan"));

    // The first tunnel still reaches the echo server.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("still here");
    QByteArray back;
    QVERIFY(waitUntil([&] {
      back += socket.readAll();
      return back == "still here";
    }));
    socket.close();

    QTest::keyClick(page->remotePortField(), Qt::Key_Backspace);
    QVERIFY(!page->ruleError()->isVisibleTo(page));
    close(page);
  }

  // The bar: a rule typed into the page forwards a real port on 127.0.0.1 only to the echo
  // server; removing it stops that listener; closing the tab stops the rest.
  void tunnelThroughThePage() {
    EchoServer echo;
    QVERIFY(echo.isListening());
    const QString peer = newPeer();
    QVariantMap params{{QStringLiteral("id"), peer}, {QStringLiteral("isRDP"), false}};
    QPointer<SubWindowTabPage> tabs = makePortForwardTabPage(window_->ctx(), params);
    window_->window->layout()->addWidget(tabs);
    tabs->show();
    tabs->start();
    auto* page = qobject_cast<PortForwardPage*>(tabs->tabController().page(peer));
    QVERIFY(page);

    const int a = freeTcpPort();
    type(page->localPortField(), QString::number(a));
    type(page->remotePortField(), QString::number(echo.serverPort()));
    QTest::mouseClick(page->findChild<QPushButton*>(QStringLiteral("AddRule")), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return page->rules().size() == 1; }));
    QCOMPARE(listeningAddresses(a), QStringList{QStringLiteral("127.0.0.1")});

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(a));
    QVERIFY(socket.waitForConnected(5000));
    socket.write("ping through the page");
    QByteArray back;
    QVERIFY(waitUntil([&] {
      back += socket.readAll();
      return back == "ping through the page";
    }));
    socket.close();

    int b = freeTcpPort();
    while (b == a) b = freeTcpPort();
    add(page, QString::number(b), QString(), QStringLiteral("9"));
    QCOMPARE(listeningAddresses(b), QStringList{QStringLiteral("127.0.0.1")});
    QTest::mouseClick(
        page->findChild<QToolButton*>(QStringLiteral("RemoveRule:") + QString::number(b)),
        Qt::LeftButton);
    QVERIFY(waitUntil([&] { return page->rules().size() == 1; }));
    QCOMPARE(listeningAddresses(b), QStringList());

    // A second "new_port_forward" for the peer neither adds nor replaces its tab.
    for (const char* method : {"new_port_forward", "onDestroy", "rebuild"})
      QVERIFY(tabs->calls().handles(QString::fromLatin1(method)));
    waitTask(
        tabs->calls().dispatch(MethodCall{QStringLiteral("new_port_forward"),
                                          QString(R"({"id":")" + peer + R"(","isRDP":false})")},
                               0));
    QCOMPARE(tabs->tabController().length(), 1);
    QCOMPARE(tabs->tabController().page(peer), static_cast<QObject*>(page));

    // Closing the tab ends the session and its listener.
    tabs->tabController().closeBy(peer);
    QVERIFY(waitUntil([&] { return listeningAddresses(a).isEmpty(); }, 5000));
    delete tabs;
    settle();
  }

  // The rules live in the peer's record: a later tab of the peer shows them and listens again.
  void rulesComeBackInALaterTab() {
    const QString peer = newPeer();
    const int port = freeTcpPort();
    PortForwardPage* first = open(peer);
    add(first, QString::number(port), QStringLiteral("localhost"), QStringLiteral("22"));
    QCOMPARE(first->rules().size(), 1);
    close(first);
    QVERIFY(waitUntil([&] { return listeningAddresses(port).isEmpty(); }, 5000));

    PortForwardPage* again = open(peer);
    QCOMPARE(again->rules(), (QList<Rule>{Rule{port, QStringLiteral("localhost"), 22}}));
    QVERIFY(again->banner()->isVisibleTo(again));
    QVERIFY(waitUntil([&] { return !listeningAddresses(port).isEmpty(); }, 5000));
    waitTask(again->removeRule(port));
    QVERIFY(again->rules().isEmpty());
    QVERIFY(!again->banner()->isVisibleTo(again));
    close(again);
  }

  void rdpMode() {
    PortForwardPage* page = open(newPeer(), true);
    QVERIFY(page->banner()->isVisibleTo(page));
    QVERIFY(page->localPortField() == nullptr);
    QVERIFY(page->findChild<QPushButton*>(QStringLiteral("NewRdp")));
    waitTask(page->newRdp());
    close(page);
  }

  // A record that cannot be read gives nothing, so that the page keeps its rules.
  void decodeRules_data() {
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("count");
    QTest::newRow("rules") << R"({"port_forwards":[[8080,"localhost",80],[22,"h",22]]})" << true
                           << 2;
    QTest::newRow("empty list") << R"({"port_forwards":[]})" << true << 0;
    QTest::newRow("no list") << R"({"id":"1"})" << false << 0;
    QTest::newRow("not a list") << R"({"port_forwards":{}})" << false << 0;
    QTest::newRow("port as text") << R"({"port_forwards":[["8080","localhost",80]]})" << false << 0;
    QTest::newRow("short entry") << R"({"port_forwards":[[8080,"localhost"]]})" << false << 0;
    QTest::newRow("not JSON") << "{" << false << 0;
  }
  void decodeRules() {
    QFETCH(QString, record);
    QFETCH(bool, readable);
    QFETCH(int, count);
    const auto rules = PortForwardModel::decodeRules(record);
    QCOMPARE(rules.has_value(), readable);
    if (rules) QCOMPARE(rules->size(), count);
  }
};

QTEST_MAIN(TestPortForwardPage)
#include "test_port_forward_page.moc"
