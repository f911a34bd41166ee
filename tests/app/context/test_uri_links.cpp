// Program links: the hand-made split (a numeric peer ID stays a peer ID), the link tables, the
// scan of command lines, handleUriLink with its seam, the deep-link plugin's channel, and that a
// link never sets a process-wide administrator flag.
#include <QTest>

#include "context/uri_links.h"
#include "plugin_channels.h"
#include "shell_fixtures/shell_window.h"

using namespace orvanta;
using namespace orvanta::testing;

// Follows program links from text to opened session. A link is split by parseLinkUri, turned into
// arguments by urlLinkToCmdArgs and read by scanLinkArguments; handleUriLink and the plugin
// channel then run the whole chain. LinkBridge answers for the core, FakeUniLinks plays the
// platform side of the channel, and RecordingTarget notes what the window is asked to do. Sessions
// reach the target on a later turn of the event loop, so tests wait for them, and wait a little
// longer where none may come.
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {

// The core's answers for links: the scheme prefix, the environment and send_url_scheme.
class LinkBridge : public FakeBridge {
 public:
  LinkBridge(FakeCore& core, Engine& engine) : FakeBridge(core, engine), core_(core) {}

  QString mainUriPrefixSync() override {
    core_.record(QStringLiteral("main_uri_prefix_sync"));
    return QStringLiteral("orvanta://");
  }
  void mainSetEnv(const QString& key, const QString& value) override {
    core_.record(QStringLiteral("main_set_env"), {key, value});
  }
  QCoro::Task<void> sendUrlScheme(const QString& url) override {
    core_.record(QStringLiteral("send_url_scheme"), {url});
    // The call is recorded before this suspension, so it is on the list while the task is still
    // pending.
    co_await delay(std::chrono::milliseconds(0));
  }

 private:
  // A reference, so that calls land in the same list the tests read. The core has to outlive the
  // bridge, which LinkWindow ensures by its member order.
  FakeCore& core_;
};

// Records what the links ask of the window.
class RecordingTarget : public UriLinkTarget {
 public:
  QList<UriLinkAction> sessions;
  int onTop = 0;
  QCoro::Task<void> openSession(UriLinkAction action) override {
    sessions << action;
    co_return;
  }
  QCoro::Task<void> windowOnTop() override {
    ++onTop;
    co_return;
  }
  // Takes what names a dialog of the window.
  QList<QStringList> others;
  // Records the arguments before judging them, so refused ones count too. value(0) gives an empty
  // string for an empty list, which therefore answers false instead of reading out of range.
  bool openOther(const QStringList& arguments) override {
    others << arguments;
    return arguments.value(0) == QLatin1String("--security-dialog");
  }
};

// The core comes before the window so that it is destroyed after it: the window's bridge holds a
// reference to the core.
struct LinkWindow {
  FakeCore core;
  std::unique_ptr<ShellWindow> window;
  std::shared_ptr<RecordingTarget> target = std::make_shared<RecordingTarget>();
  WindowContext& ctx() { return window->ctx(); }
};

// Builds the window in two steps, since the bridge factory has to be installed before the core
// interface is initialized. The target is set last, on a context that is already running.
std::unique_ptr<LinkWindow> makeLinkWindow() {
  auto w = std::make_unique<LinkWindow>();
  w->window = makeShellWindow(w->core, {.init = false});
  // The factory captures this plain pointer. Returning w moves only the unique_ptr, not the
  // LinkWindow it points to, so the address stays valid for as long as the caller keeps the
  // result.
  LinkWindow* raw = w.get();
  w->window->ffi().setBridgeFactory(
      [raw](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<LinkBridge>(raw->core, engine);
      });
  waitTask(w->window->ffi().init(QStringLiteral("main")));
  setUriLinkTarget(w->ctx(), w->target);
  return w;
}

// Keeps three outcomes apart: a link that does not parse gives a marker list, one that asks for
// nothing gives nullopt, and the rest give their arguments. Without the marker, a parse failure
// would pass for a row that expects nullopt.
std::optional<QStringList> argsOf(const QString& link) {
  const std::optional<LinkUri> uri = parseLinkUri(link);
  if (!uri) return QStringList{QStringLiteral("<does not parse>")};
  return urlLinkToCmdArgs(*uri);
}

// Sets the type and peer only. Tests compare whole actions with the result, so options they do not
// add by hand are expected to have their default values.
UriLinkAction action(UriLinkType type, const QString& peer) {
  UriLinkAction a;
  a.type = type;
  a.peerId = peer;
  return a;
}

// The deep-link plugin's side of the channel: answers the initial link and "listen", and can
// deliver links to the UI.
struct FakeUniLinks {
  // The handler captures this, so the object must stay where it was built while the channel can
  // still call it. Tests create it after the window, so it is destroyed before the engine it is
  // attached to.
  FakeUniLinks(Engine& engine, QVariant initial)
      : channel(engine, QString::fromLatin1(plugins::kUniLinksChannel), ChannelSide::Platform) {
    channel.setMethodCallHandler([this, initial](MethodCall call) -> QCoro::Task<QVariant> {
      // Noted before any branch, so a call that goes on to fail is counted as well.
      calls << call.method;
      if (call.method == QLatin1String("getInitialLink")) {
        // The marker makes the plugin throw instead of answering. An invalid QVariant turns into
        // an empty string here, so the row without a link does not throw.
        if (initial.toString() == QLatin1String("<fail>"))
          throw MethodCallError(QStringLiteral("boom"), QStringLiteral("plugin failed"));
        co_return initial;
      }
      // Everything else, "listen" included, succeeds with an empty answer.
      co_return QVariant();
    });
  }
  // Waits until the UI side has answered, so what its handler does directly can be checked right
  // after this returns. Sessions are scheduled for later and still need waitUntil().
  void deliver(const QString& method, const QVariantMap& arguments) {
    waitTask(channel.invokeMethod(method, arguments));
  }
  MethodChannel channel;
  QStringList calls;
};

}  // namespace

class TestUriLinks : public QObject {
  Q_OBJECT

 private slots:
  void splitKeepsPeerIdsAndFindsTheParts() {
    // General URL parsers may read an all-digit host as an IPv4 address, which would turn this ID
    // into 7.91.205.21. The split has to hand the digits back unchanged.
    const std::optional<LinkUri> numeric = parseLinkUri(QStringLiteral("orvanta://123456789"));
    QVERIFY(numeric);
    QCOMPARE(numeric->scheme, QStringLiteral("orvanta"));
    QCOMPARE(*numeric->authority, QStringLiteral("123456789"));
    QCOMPARE(numeric->path, QString());

    const std::optional<LinkUri> full = parseLinkUri(
        QStringLiteral("orvanta://User@HOST%2Dx:8080/a%41%2f?Password=p+w%21&relay#frag"));
    QVERIFY(full);
    // Only the host is put in lower case, after its escape is decoded: HOST%2Dx becomes host-x,
    // while User keeps its capital.
    QCOMPARE(*full->authority, QStringLiteral("User@host-x:8080"));
    // %41 stands for a plain letter and is decoded to A. %2f stands for a slash, which would
    // change the structure of the path, so it stays escaped and only its hex digit is put in
    // capitals.
    QCOMPARE(full->path, QStringLiteral("/aA%2F"));
    // The query is kept as written. Decoding happens when a parameter is read, so an escaped "&"
    // or "=" cannot be mistaken for a separator.
    QCOMPARE(*full->query, QStringLiteral("Password=p+w%21&relay"));
    QCOMPARE(*full->fragment, QStringLiteral("frag"));
    // Looked up in lower case although the link says "Password"; the "+" is read as a blank and
    // %21 as "!".
    QCOMPARE(full->queryParameter(QStringLiteral("password")), QStringLiteral("p w!"));
    bool present = false;
    // A name without "=" has an empty value, just as a missing one would, so the present flag is
    // the only way to tell them apart.
    QCOMPARE(full->queryParameter(QStringLiteral("relay"), &present), QString());
    QVERIFY(present);

    // In order: an escape with no hex digits, one cut short, a letter in the port, an unclosed
    // IPv6 bracket, a control character, a scheme that starts with a digit, and a scheme with a
    // blank in it.
    for (const char* bad : {"orvanta://x/%zz", "orvanta://x/%4", "orvanta://host:80a/x",
                            "orvanta://[::1/x", "orvanta://x/\x01", "1x://a", "or vanta://a"})
      QVERIFY2(!parseLinkUri(QString::fromLatin1(bad)), bad);
  }

  void linkTable_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<std::optional<QStringList>>("args");
    // Not the same as list({}). nullopt means that the link is not acted on; an empty list means a
    // link with no request in it, which brings the main window to the front.
    const auto none = std::optional<QStringList>();
    auto list = [](std::initializer_list<const char*> items) {
      QStringList out;
      for (const char* i : items) out << QString::fromUtf8(i);
      return std::optional<QStringList>(out);
    };
    QTest::newRow("connect/peer") << "orvanta://connect/123456789"
                                  << list({"--connect", "123456789"});
    QTest::newRow("connect/") << "orvanta://connect/" << none;
    QTest::newRow("connect") << "orvanta://connect" << none;
    QTest::newRow("play") << "orvanta://play/42x" << list({"--play", "42x"});
    QTest::newRow("file-transfer")
        << "orvanta://file-transfer/77" << list({"--file-transfer", "77"});
    QTest::newRow("view-camera") << "orvanta://view-camera/7" << list({"--view-camera", "7"});
    QTest::newRow("port-forward") << "orvanta://port-forward/7" << list({"--port-forward", "7"});
    QTest::newRow("rdp") << "orvanta://rdp/7" << list({"--rdp", "7"});
    QTest::newRow("terminal") << "orvanta://terminal/7" << list({"--terminal", "7"});
    QTest::newRow("terminal-admin")
        << "orvanta://terminal-admin/7" << list({"--terminal-admin", "7"});
    // Works because the split has already put the authority in lower case before it is compared
    // with the known words.
    QTest::newRow("upper-case authority") << "orvanta://CONNECT/7" << list({"--connect", "7"});
    QTest::newRow("bare numeric peer") << "orvanta://123456789" << list({"--connect", "123456789"});
    QTest::newRow("bare peer, slash") << "orvanta://123456789/" << list({"--connect", "123456789"});
    // The "/r" ending, with or without "@server", belongs to the peer ID and is passed on within
    // it. Other paths after a bare peer, such as /x or /rx below, make the link ask for nothing.
    QTest::newRow("bare peer /r") << "orvanta://123456789/r" << list({"--connect", "123456789/r"});
    QTest::newRow("bare peer /r@server")
        << "orvanta://123456789/r@srv.example" << list({"--connect", "123456789/r@srv.example"});
    QTest::newRow("bare peer, other path") << "orvanta://123456789/x" << none;
    QTest::newRow("bare peer /rx") << "orvanta://123456789/rx" << none;
    // A bare authority counts as a peer ID from three characters on: "ab" is turned down and "abc"
    // is accepted.
    QTest::newRow("two-character authority") << "orvanta://ab" << none;
    QTest::newRow("three-character authority") << "orvanta://abc" << list({"--connect", "abc"});
    QTest::newRow("connection/new/")
        << "orvanta://connection/new/555" << list({"--connect", "555"});
    QTest::newRow("connection/new/ empty") << "orvanta://connection/new/" << none;
    QTest::newRow("connection, other path") << "orvanta://connection/old/555" << none;
    // These two words are long enough to pass as bare peers, so they have to be excluded by name.
    QTest::newRow("config") << "orvanta://config/x" << none;
    QTest::newRow("password") << "orvanta://password/123" << none;
    QTest::newRow("empty, three slashes") << "orvanta:///" << list({});
    QTest::newRow("empty, no path") << "orvanta://" << list({});
    QTest::newRow("no authority") << "orvanta:" << list({});
    // An escaped plus survives while a bare one becomes a blank: a+b%2Bc gives "a b+c".
    QTest::newRow("mixed-case password, + blank")
        << "orvanta://connect/9?Password=a+b%2Bc"
        << list({"--connect", "9", "--password", "a b+c"});
    // The presence of the name is what counts. Its value is not read, so even relay=0 asks for the
    // relay.
    QTest::newRow("relay 0") << "orvanta://connect/9?relay=0"
                             << list({"--connect", "9", "--relay"});
    // The key has no argument of its own. It is decoded from K%3D1 to K=1 and joined to the peer
    // ID, which gives 9?key=K=1.
    QTest::newRow("key") << "orvanta://connect/9?key=K%3D1" << list({"--connect", "9?key=K=1"});
    QTest::newRow("key without peer") << "orvanta://connect/?key=K" << none;
    // The arguments come out in a fixed order, password, then switch_uuid, then relay, whatever
    // order the link uses.
    QTest::newRow("all options, in order")
        << "orvanta://connect/9?relay&switch_uuid=s-1&password=p"
        << list({"--connect", "9", "--password", "p", "--switch_uuid", "s-1", "--relay"});
    QTest::newRow("last of equal names wins") << "orvanta://connect/9?password=a&PASSWORD=b"
                                              << list({"--connect", "9", "--password", "b"});
  }
  void linkTable() {
    QFETCH(QString, link);
    QFETCH(std::optional<QStringList>, args);
    QCOMPARE(argsOf(link), args);
  }

  void scanTable_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("acted");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("password");  // "<none>" when absent
    QTest::addColumn<bool>("relay");
    QTest::addColumn<bool>("admin");
    const int rd = int(UriLinkType::remote);
    QTest::newRow("connect") << QStringList{"--connect", "1"} << true << rd << "1"
                             << "<none>" << false << false;
    // A later kind replaces both the type and the peer, so nothing of the first pair is left.
    QTest::newRow("last kind wins") << QStringList{"--connect", "1", "--file-transfer", "2"} << true
                                    << int(UriLinkType::fileTransfer) << "2"
                                    << "<none>" << false << false;
    // The password takes the next word whatever it looks like. "--connect" becomes its value, "1"
    // is left over, and no kind remains. In rows that do not act, the columns after "acted" are
    // fillers that are not compared.
    QTest::newRow("password takes --connect")
        << QStringList{"--password", "--connect", "1"} << false << 0 << ""
        << "" << false << false;
    // Words used as values are not looked at again: the peer is "--relay" and the password "--x",
    // so the relay option stays off.
    QTest::newRow("value is never a flag")
        << QStringList{"--connect", "--relay", "--password", "--x"} << true << rd << "--relay"
        << "--x" << false << false;
    QTest::newRow("kind last") << QStringList{"--connect"} << false << 0 << ""
                               << "" << false << false;
    // A flag without its value cancels the whole command line, even though "--connect 1" before it
    // was complete.
    QTest::newRow("earlier kind, later kind last")
        << QStringList{"--connect", "1", "--terminal"} << false << 0 << ""
        << "" << false << false;
    QTest::newRow("password last")
        << QStringList{"--connect", "1", "--password"} << false << 0 << ""
        << "" << false << false;
    QTest::newRow("no kind") << QStringList{"--relay", "x"} << false << 0 << ""
                             << "" << false << false;
    QTest::newRow("empty peer") << QStringList{"--connect", ""} << false << 0 << ""
                                << "" << false << false;
    // Unknown words are skipped, and options count whether they stand before or after the kind.
    QTest::newRow("everything") << QStringList{"junk",       "--relay", "--rdp",         "9",
                                               "--password", "pw",      "--switch_uuid", "s"}
                                << true << int(UriLinkType::rdp) << "9"
                                << "pw" << true << false;
    // There is no separate type for this: the result is an ordinary terminal action with the admin
    // mark set.
    QTest::newRow("terminal-admin")
        << QStringList{"--terminal-admin", "5"} << true << int(UriLinkType::terminal) << "5"
        << "<none>" << false << true;
    // The mark belongs to the kind that set it, so a later plain terminal clears it again.
    QTest::newRow("admin replaced by a later kind")
        << QStringList{"--terminal-admin", "5", "--terminal", "6"} << true
        << int(UriLinkType::terminal) << "6"
        << "<none>" << false << false;
    QTest::newRow("play, camera, port-forward")
        << QStringList{"--play", "1", "--view-camera", "2", "--port-forward", "3"} << true
        << int(UriLinkType::portForward) << "3"
        << "<none>" << false << false;
  }
  void scanTable() {
    QFETCH(QStringList, args);
    QFETCH(bool, acted);
    QFETCH(int, type);
    QFETCH(QString, peer);
    QFETCH(QString, password);
    QFETCH(bool, relay);
    QFETCH(bool, admin);
    const std::optional<UriLinkAction> a = scanLinkArguments(args);
    QCOMPARE(a.has_value(), acted);
    // The remaining columns have a meaning only when there is an action, and reading an empty
    // optional would be undefined.
    if (!a) return;
    QCOMPARE(int(a->type), type);
    QCOMPARE(a->peerId, peer);
    // The marker keeps an absent password apart from an empty one, which a plain
    // value_or(QString()) would merge.
    QCOMPARE(a->password.value_or(QStringLiteral("<none>")), password);
    QCOMPARE(a->forceRelay, relay);
    QCOMPARE(a->terminalAdmin, admin);
  }

  void handleUriLinkSchedulesTheActionForTheNextTurn() {
    auto w = makeLinkWindow();
    QVERIFY(handleUriLink(w->ctx(), {.uriString = QStringLiteral("orvanta://connect/123456789")}));
    // Not yet: the caller's own steps come first.
    QVERIFY(w->target->sessions.isEmpty());
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 1; }));
    // Compares the whole action, so an option that the link did not ask for would show up here.
    QCOMPARE(w->target->sessions[0], action(UriLinkType::remote, "123456789"));

    // A command line.
    QVERIFY(handleUriLink(w->ctx(),
                          {.cmdArgs = QStringList{"--rdp", "55", "--relay", "--password", "pw"}}));
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 2; }));
    UriLinkAction rdp = action(UriLinkType::rdp, "55");
    rdp.forceRelay = true;
    rdp.password = QStringLiteral("pw");
    QCOMPARE(w->target->sessions[1], rdp);

    // A command line whose first member is a link: the link counts.
    QVERIFY(handleUriLink(w->ctx(),
                          {.cmdArgs = QStringList{"orvanta://file-transfer/66?switch_uuid=u"}}));
    // One argument holds the complete request, so the type, the peer and the option all come from
    // the link's own text.
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 3; }));
    UriLinkAction ft = action(UriLinkType::fileTransfer, "66");
    ft.switchUuid = QStringLiteral("u");
    QCOMPARE(w->target->sessions[2], ft);
  }

  void handleUriLinkAnswers_data() {
    QTest::addColumn<QStringList>("cmdArgs");
    QTest::addColumn<QString>("uriString");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("onTop");
    QTest::addColumn<int>("sessions");
    QTest::newRow("nothing") << QStringList() << QString() << false << 0 << 0;
    QTest::newRow("empty link: main window to the front")
        << QStringList() << QStringLiteral("orvanta:///") << true << 1 << 0;
    QTest::newRow("unknown authority")
        << QStringList() << QStringLiteral("orvanta://ab") << false << 0 << 0;
    QTest::newRow("no peer") << QStringList() << QStringLiteral("orvanta://connect/") << false << 0
                             << 0;
    QTest::newRow("not a URI") << QStringList() << QStringLiteral("orvanta://x/%zz") << false << 0
                               << 0;
    // The first member parses as a link of the program, so it alone decides. It asks for nothing,
    // and the "--connect 1" after it is not looked at.
    QTest::newRow("a link in a command line that asks nothing")
        << QStringList{"orvanta://config", "--connect", "1"} << QString() << false << 0 << 0;
    // Here the first member does not parse, so the list is scanned as ordinary arguments: the
    // broken link is skipped as an unknown word and "--connect 1" opens a session.
    QTest::newRow("link prefix that does not parse: scanned as it is")
        << QStringList{"orvanta://x/%zz", "--connect", "1"} << QString() << true << 0 << 1;
    QTest::newRow("password swallows the kind")
        << QStringList{"--password", "--connect", "1"} << QString() << false << 0 << 0;
    QTest::newRow("cmdArgs win over the link")
        << QStringList{"--connect", "1"} << QStringLiteral("orvanta:///") << true << 0 << 1;
    QTest::newRow("empty cmdArgs: the link")
        << QStringList() << QStringLiteral("orvanta://9999") << true << 0 << 1;
    QTest::newRow("own scheme in capitals")
        << QStringList() << QStringLiteral("ORVANTA://connect/1") << true << 0 << 1;
    // Only the program's own scheme opens anything.
    QTest::newRow("web address") << QStringList() << QStringLiteral("https://123456789/") << false
                                 << 0 << 0;
    QTest::newRow("file link") << QStringList() << QStringLiteral("file://connect/123456789")
                               << false << 0 << 0;
    QTest::newRow("script link") << QStringList()
                                 << QStringLiteral("javascript://connect/123456789") << false << 0
                                 << 0;
    QTest::newRow("no scheme") << QStringList() << QStringLiteral("//connect/123456789") << false
                               << 0 << 0;
    QTest::newRow("another scheme's empty link")
        << QStringList() << QStringLiteral("https:///") << false << 0 << 0;
    // A link of another scheme is not taken as a link here. It is scanned as a plain word, and as
    // no kind is found, nothing happens.
    QTest::newRow("a web address on the command line: scanned as it is")
        << QStringList{"https://123456789/"} << QString() << false << 0 << 0;
  }
  void handleUriLinkAnswers() {
    QFETCH(QStringList, cmdArgs);
    QFETCH(QString, uriString);
    QFETCH(bool, handled);
    QFETCH(int, onTop);
    QFETCH(int, sessions);
    auto w = makeLinkWindow();
    UriLinkInput input;
    // An empty column stands for an absent input, so the field is left unset instead of being
    // given an empty value.
    if (!cmdArgs.isEmpty()) input.cmdArgs = cmdArgs;
    if (!uriString.isEmpty()) input.uriString = uriString;
    QCOMPARE(handleUriLink(w->ctx(), input), handled);
    // The action runs on a later turn; then nothing more comes.
    QVERIFY(waitUntil(
        [&] { return w->target->onTop == onTop && w->target->sessions.size() == sessions; }));
    // Where a row expects zero, the wait above is met at once. This pause gives a wrongly
    // scheduled action time to arrive before the counts are checked again.
    QTest::qWait(20);
    QCOMPARE(w->target->onTop, onTop);
    QCOMPARE(w->target->sessions.size(), sessions);
  }

  // What can be a peer ID, the same for a link, a command line and a second launch's hand-over:
  // anything else is refused with a log line before a session is opened (and stored among the
  // recent peers, drawn on every later start).
  void peerIdTable_data() {
    QTest::addColumn<QString>("peerId");
    QTest::addColumn<bool>("accepted");
    auto row = [](const char* name, const QString& id, bool accepted) {
      QTest::newRow(name) << id << accepted;
    };
    row("nine digits", "123456789", true);
    row("ten digits", "1234567890", true);
    // Grouping blanks are not removed for the user: an ID written as "123 456 789" is turned down,
    // not turned into 123456789.
    row("grouped with blanks", "123 456 789", false);
    row("leading blank", " 123456789", false);
    row("custom ID", "Ab_c-12", true);
    row("through the relay", "123456789/r", true);
    row("with a server", "123456789@rs.example.com", true);
    row("with a server and port", "123456789@rs.example.com:21116", true);
    row("relay and server", "123456789/r@rs.example.com", true);
    row("IPv6 server", "123456789@[fe80::1]:21116", true);
    row("IPv4 address and port", "192.168.1.10:21118", true);
    row("highest port", "192.168.1.10:65535", true);
    // Ports run from 1 to 65535, whether they follow an address or a server; the rows around this
    // one cover both ends.
    row("port beyond 65535", "123456789:99999", false);
    row("port 0", "192.168.1.10:0", false);
    row("server port beyond 65535", "123456789@rs.example.com:99999", false);
    row("IPv6 address", "[fe80::1]:21118", true);
    row("with a key", "123456789?key=OeVuKk5nlHiXp+APNn0Y3pC1Iwpwn44JGqrQCsWqmBw=", true);
    row("server and key", "123456789@rs.example.com?key=ab-_=", true);
    // The shortest combination: a single digit, the relay ending, a server name without a dot, and
    // a key with nothing in it.
    row("empty key", "9/r@srv?key=", true);
    row("image markup", "<img src=\"/dev/zero\">x", false);
    row("fifo image", "<img src=\"/tmp/peer.fifo\">", false);
    row("bold markup", "<b>123456789</b>", false);
    row("link markup", "<a href=\"https://example.com\">9</a>", false);
    row("quote", "123\"456", false);
    row("ampersand", "12&34", false);
    row("non-ASCII letter", "Jos\u00e9", false);
    row("blanks only", "   ", false);
    row("other path", "123456789/x", false);
    row("empty server", "123456789@", false);
    row("server only", "@rs.example.com", false);
    row("markup in the key", "123456789?key=<b>k</b>", false);
    // In many regular expressions "$" also matches just before a final line break. This row and
    // the next one require the check to cover the text to its very end.
    row("line break after the ID", "123456789\n", false);
    row("line break after the key", "123456789?key=ab\n", false);
    // A pair of rows on either side of the limit: one character over is refused, exactly
    // kMaxLinkPeerIdLength is accepted.
    row("too long", QString(kMaxLinkPeerIdLength + 1, QLatin1Char('1')), false);
    row("longest", QString(kMaxLinkPeerIdLength, QLatin1Char('1')), true);
  }
  void peerIdTable() {
    QFETCH(QString, peerId);
    QFETCH(bool, accepted);
    QCOMPARE(isLinkPeerId(peerId), accepted);

    auto w = makeLinkWindow();
    FakeUniLinks plugin(*w->window->engine, QVariant());
    // Has to be in place before deliver() is called below, since it is what receives the plugin's
    // arguments. It must also stay alive until the test ends.
    UniLinksSubscription subscription = listenUniLinks(w->ctx());
    LogCapture log;
    // A link, a command line, and a second launch's arguments.
    const bool byLink =
        handleUriLink(w->ctx(), {.uriString = QStringLiteral("orvanta://connect/") + peerId});
    const bool byArgs =
        handleUriLink(w->ctx(), {.cmdArgs = QStringList{QStringLiteral("--connect"), peerId}});
    plugin.deliver(QStringLiteral("onArguments"),
                   {{"arguments", QStringList{QStringLiteral("--file-transfer"), peerId}}});
    // The ID was put into the link without escaping, so the link's own parsing has to give the
    // same verdict as the command line.
    QCOMPARE(byLink, accepted);
    QCOMPARE(byArgs, accepted);
    if (accepted) {
      QVERIFY(waitUntil([&] { return w->target->sessions.size() == 3; }));
      // The link reads "+" in its key as a blank.
      QString viaLink = peerId;
      // Only the part from "?key=" on is changed. A key containing "Xp+AP" is expected back from
      // the link as "Xp AP", while the other two routes keep the plus.
      if (const qsizetype key = viaLink.indexOf(QLatin1String("?key=")); key >= 0)
        viaLink.replace(key, viaLink.size() - key, viaLink.mid(key).replace('+', ' '));
      QCOMPARE(w->target->sessions[0].peerId, viaLink);
      QCOMPARE(w->target->sessions[1].peerId, peerId);
      QCOMPARE(w->target->sessions[2], action(UriLinkType::fileTransfer, peerId));
      QVERIFY(!log.has(QStringLiteral("refused")));
    } else {
      // A link holding a line break is no link at all: it is dropped before its peer ID is read.
      const int refusals = peerId.contains(QLatin1Char('\n')) ? 2 : 3;
      // Counting the log lines shows that each route was refused by the peer ID check, not lost
      // for some other reason.
      QVERIFY(waitUntil([&] {
        return log.count(QStringLiteral("refused a link whose peer ID cannot be one: ")) ==
               refusals;
      }));
      QTest::qWait(20);
      QVERIFY(w->target->sessions.isEmpty());
    }
  }

  void terminalAdminStaysWithItsSession() {
    auto w = makeLinkWindow();
    QVERIFY(handleUriLink(w->ctx(), {.uriString = QStringLiteral("orvanta://terminal-admin/77")}));
    QVERIFY(handleUriLink(w->ctx(), {.cmdArgs = QStringList{"--terminal", "78"}}));
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 2; }));
    // The sessions arrive in the order the links were handled, so index 0 is the admin link and
    // index 1 the plain terminal.
    QVERIFY(w->target->sessions[0].terminalAdmin);
    QVERIFY(!w->target->sessions[1].terminalAdmin);
    // Reading a link changes nothing process-wide.
    QVERIFY(w->core.callsOf(QStringLiteral("main_set_env")).isEmpty());

    // The flag is set for the one session addition and cleared right after, also on failure.
    QStringList addedWith;
    // The callback copies the call list while the scope is open, so the last entry of the copy is
    // the call that set the flag. The live list checked afterwards ends with the call that cleared
    // it.
    withTerminalAdminScope(w->ctx(), true, [&] { addedWith = w->core.calls; });
    QCOMPARE(addedWith.last(), QStringLiteral("main_set_env(IS_TERMINAL_ADMIN, Y)"));
    QCOMPARE(w->core.calls.last(), QStringLiteral("main_set_env(IS_TERMINAL_ADMIN, )"));
    // Without admin rights the scope still writes an empty value before the callback runs, so the
    // session cannot pick up a value set earlier.
    withTerminalAdminScope(w->ctx(), false, [&] { addedWith = w->core.calls; });
    QCOMPARE(addedWith.last(), QStringLiteral("main_set_env(IS_TERMINAL_ADMIN, )"));
    // The exception must reach the caller and the flag must still be cleared; otherwise the next
    // session added would count as an admin terminal.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, withTerminalAdminScope(w->ctx(), true, [] {
                               throw std::runtime_error("session_add_sync failed");
                             }));
    QCOMPARE(w->core.calls.last(), QStringLiteral("main_set_env(IS_TERMINAL_ADMIN, )"));
  }

  void withoutATargetLinksAreOnlyLogged() {
    auto w = makeLinkWindow();
    setUriLinkTarget(w->ctx(), nullptr);
    LogCapture log;
    // The answer is still true: it depends on the link alone, and the missing target only shows on
    // the later turn.
    QVERIFY(handleUriLink(w->ctx(), {.uriString = QStringLiteral("orvanta://connect/1")}));
    QVERIFY(waitUntil([&] { return log.has(QStringLiteral("no window takes program links")); }));
  }

  void initialLinkFromThePlugin_data() {
    QTest::addColumn<QVariant>("initial");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("sessions");
    QTest::newRow("a link") << QVariant(QStringLiteral("orvanta://connect/31?password=pw-secret"))
                            << true << 1;
    QTest::newRow("none") << QVariant() << false << 0;
    QTest::newRow("empty") << QVariant(QString()) << false << 0;
    QTest::newRow("asks nothing") << QVariant(QStringLiteral("orvanta://config")) << false << 0;
    // Refused, and its password never reaches the log.
    QTest::newRow("password link")
        << QVariant(QStringLiteral("orvanta://password/pw-secret")) << false << 0;
    QTest::newRow("plugin fails") << QVariant(QStringLiteral("<fail>")) << false << 0;
    QTest::newRow("another scheme")
        << QVariant(QStringLiteral("https://123456789/?password=pw-secret")) << false << 0;
  }
  void initialLinkFromThePlugin() {
    QFETCH(QVariant, initial);
    QFETCH(bool, handled);
    QFETCH(int, sessions);
    auto w = makeLinkWindow();
    // Has to exist before initUniLinks() asks for the initial link, since it supplies the handler
    // that answers on the channel.
    FakeUniLinks plugin(*w->window->engine, initial);
    LogCapture log;
    QCOMPARE(waitTask(initUniLinks(w->ctx())), handled);
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == sessions; }));
    QTest::qWait(20);
    QCOMPARE(w->target->sessions.size(), sessions);
    QCOMPARE(plugin.calls, QStringList{QStringLiteral("getInitialLink")});
    // When the plugin throws there is no link to report, so the log line is not expected.
    if (initial.toString() != QLatin1String("<fail>"))
      QVERIFY(log.has(QStringLiteral("initialLink: ")));
    // Runs for every row, so refused links are held to the same rule as opened ones: their
    // password must not appear in a log line.
    for (const QString& line : log.lines)
      QVERIFY2(!line.contains(QLatin1String("pw-secret")), qPrintable(line));
  }

  void laterLinksInThisWindow() {
    auto w = makeLinkWindow();
    FakeUniLinks plugin(*w->window->engine, QVariant());
    LogCapture log;
    UniLinksSubscription subscription = listenUniLinks(w->ctx());
    // The subscription is returned before "listen" has reached the plugin, so the test waits for
    // the call instead of checking it at once.
    QVERIFY(waitUntil([&] { return plugin.calls.contains(QStringLiteral("listen")); }));

    plugin.deliver(QStringLiteral("onLink"),
                   {{"link", QStringLiteral("orvanta://connect/41?password=pw-secret")}});
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 1; }));
    QCOMPARE(w->target->sessions[0].peerId, QStringLiteral("41"));
    QCOMPARE(w->target->sessions[0].password, std::optional(QStringLiteral("pw-secret")));
    // A second launch's other arguments: a command line.
    plugin.deliver(
        QStringLiteral("onArguments"),
        {{"arguments", QStringList{"--file-transfer", "42", "--password", "pw2-secret"}}});
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 2; }));
    QCOMPARE(w->target->sessions[1].type, UriLinkType::fileTransfer);
    // Arguments that name a session are not offered to the window as well.
    QVERIFY(w->target->others.isEmpty());
    // Arguments that name no session go to the window, which opens its dialog; what it does not
    // know is logged.
    plugin.deliver(QStringLiteral("onArguments"),
                   {{"arguments", QStringList{"--security-dialog", "2fa"}}});
    // No wait is needed: the window is asked while the plugin's call is being handled, and
    // deliver() returns only after that.
    QCOMPARE(w->target->others, (QList<QStringList>{{"--security-dialog", "2fa"}}));
    plugin.deliver(QStringLiteral("onArguments"), {{"arguments", QStringList{"--no-such"}}});
    // The unknown arguments were offered too, which makes two entries. The target answered false,
    // and that is what leads to the log line.
    QCOMPARE(w->target->others.size(), 2);
    QVERIFY(log.has(QStringLiteral("nothing to do for the arguments: ")));
    QCOMPARE(w->target->sessions.size(), 2);
    plugin.deliver(QStringLiteral("onLink"), {{"link", QStringLiteral("https://123456789/")}});
    plugin.deliver(QStringLiteral("onLink"),
                   {{"link", QStringLiteral("file://connect/123456789")}});
    QVERIFY(log.has(QStringLiteral("refused a link of another scheme: https")));
    plugin.deliver(QStringLiteral("onLink"),
                   {{"link", QStringLiteral("orvanta://password/pw3-secret")}});
    plugin.deliver(QStringLiteral("onArguments"),
                   {{"arguments", QStringList{"orvanta://PASSWORD/pw4-secret"}}});
    plugin.deliver(QStringLiteral("onLink"), {{"link", QVariant()}});
    // A null link is reported in the log and goes no further.
    QVERIFY(log.has(QStringLiteral("uni listen error: uri is empty.")));
    // The four passwords used in this test all contain "secret", so one search covers links and
    // command lines, opened or refused, and the authority written in capitals.
    for (const QString& line : log.lines)
      QVERIFY2(!line.contains(QLatin1String("secret")), qPrintable(line));

    subscription.cancel();
    // The plugin can still deliver after the cancel and the call completes, but no subscription
    // passes the link on.
    plugin.deliver(QStringLiteral("onLink"), {{"link", QStringLiteral("orvanta://connect/43")}});
    QTest::qWait(20);
    QCOMPARE(w->target->sessions.size(), 2);
    // A new subscription listens again, without a second "listen".
    UniLinksSubscription again = listenUniLinks(w->ctx());
    plugin.deliver(QStringLiteral("onLink"), {{"link", QStringLiteral("orvanta://connect/44")}});
    QVERIFY(waitUntil([&] { return w->target->sessions.size() == 3; }));
    // The plugin was told to listen by the first subscription and is not told again, so cancelling
    // ends only the UI's side.
    QCOMPARE(plugin.calls.count(QStringLiteral("listen")), 1);
  }

  void laterLinksToTheCore() {
    auto w = makeLinkWindow();
    FakeUniLinks plugin(*w->window->engine, QVariant());
    // With handleByUi false, a link of the program's own scheme is handed to the core as text
    // through sendUrlScheme() and not read here.
    UniLinksSubscription subscription = listenUniLinks(w->ctx(), /*handleByUi=*/false);
    // A link of another scheme goes nowhere.
    plugin.deliver(QStringLiteral("onLink"),
                   {{"link", QStringLiteral("javascript://connect/123456789")}});
    plugin.deliver(QStringLiteral("onLink"), {{"link", QStringLiteral("orvanta://connect/51")}});
    QVERIFY(
        waitUntil([&] { return !w->core.callsOf(QStringLiteral("send_url_scheme")).isEmpty(); }));
    // The whole list is compared, so the link of the other scheme, delivered first, would show up
    // as an extra entry.
    QCOMPARE(w->core.callsOf(QStringLiteral("send_url_scheme")),
             QStringList{QStringLiteral("send_url_scheme(orvanta://connect/51)")});
    QVERIFY(w->target->sessions.isEmpty());
  }

  void aPluginThatDoesNotListenIsReported() {
    auto w = makeLinkWindow();
    LogCapture log;
    // No FakeUniLinks is created in this test, so nothing on the platform side answers "listen"
    // and the call fails.
    UniLinksSubscription subscription = listenUniLinks(w->ctx());
    QVERIFY(waitUntil([&] { return log.has(QStringLiteral("uni links error: ")); }));
    // The failure is only logged. The subscription stays active until it is cancelled or
    // destroyed.
    QVERIFY(subscription.active());
  }
};

QTEST_MAIN(TestUriLinks)
#include "test_uri_links.moc"
