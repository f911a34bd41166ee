// The calls between windows: the wire form of each request and answer (the exact texts other
// windows read), the strictness of the decoders, and the handler table's one place for wrongly
// typed arguments, skipped requests and unknown methods, through the window's real channel.
#include <QTest>

#include "context/screen_list.h"
#include "context/window_calls.h"
#include "context/window_frame.h"
#include "plugin_channels.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Runs f and turns the expected exception into its text. Only Error is caught: an exception of
// another type leaves the helper and fails the test, so every use also checks the kind of error.
// When nothing is thrown the answer is "<no error>", which matches none of the texts looked for
// below.
template <class Error, class F>
QString errorOf(F f) {
  try {
    f();
  } catch (const Error& e) {
    return QString::fromUtf8(e.what());
  }
  return QStringLiteral("<no error>");
}

// An exception_ptr can be looked into only by throwing it again, so this throws and sorts by type.
// The pointer must not be null, which is why the caller checks it with QVERIFY first.
QString methodErrorCode(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MethodCallError& e) {
    return e.code();
  } catch (...) {
    // An error of another type becomes a plain text, so the caller's comparison fails with a
    // readable value and the exception does not escape the slot.
    return QStringLiteral("<other error>");
  }
}

}  // namespace

// Two ways in are used here. The static encode and decode functions are called directly to fix the
// texts, while the handler table is reached through deliver(), so envelope, decoding, handler and
// answer all take part. Each slot gets its own core and window from init() and cleanup().
class TestWindowCalls : public QObject {
  Q_OBJECT

  WindowFakeCore core_;
  // Built from core_ and declared after it, so on destruction the window goes first.
  std::unique_ptr<ShellWindow> window_;

  // A call as the host delivers it to this window.
  QCoro::Task<QVariant> deliver(const QString& method, const QVariant& arguments, int from = 4) {
    // The envelope around each call: the sender's id beside the real arguments. The table hands
    // the id to handlers and logger as their second argument, so the default 4 shows up later as
    // "get_remote_list/4".
    const QVariantMap message{{"fromWindowId", from}, {"arguments", arguments}};
    // Sent as the platform side, so the message arrives at the handler the table installed in the
    // window; the table itself is not called here.
    return window_->engine->messenger().send(QString::fromLatin1(plugins::kSubWindowEventChannel),
                                             ChannelSide::Platform, MethodCall{method, message});
  }

 private slots:
  void init() {
    // Assigning a new core drops whatever the previous slot changed. By then cleanup() has already
    // removed the window that was built on the old one.
    core_ = WindowFakeCore();
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.bootWindowId = 3;
    options.init = false;
    window_ = makeWindow(core_, options);
  }
  void cleanup() { window_.reset(); }

  void requestsKeepTheirWireForm() {
    // Key order, integers and ".0" survive as the other window's readers expect them.
    calls::MonitorSession session;
    session.windowId = 2;
    session.peerId = "123";
    session.display = -1;
    session.displayCount = 2;
    session.windowType = 1;
    // Built from two corners, because the wire carries the edges l, t, r and b and not a width and
    // height. The whole double 1920 must be written as 1920.0, while the integer fields above stay
    // without a fraction.
    session.screenRect = QRectF(QPointF(0, 0), QPointF(1920, 1080.5));
    const QVariant wire = calls::OpenMonitorSession::encodeRequest(session);
    QCOMPARE(wire, QVariant("{\"window_id\":2,\"peer_id\":\"123\",\"display\":-1,"
                            "\"display_count\":2,\"window_type\":1,\"screen_rect\":{\"l\":0.0,"
                            "\"t\":0.0,\"r\":1920.0,\"b\":1080.5}}"));
    const calls::MonitorSession back = calls::OpenMonitorSession::decodeRequest(wire);
    QCOMPARE(back.peerId, session.peerId);
    QCOMPARE(back.display, -1);
    QCOMPARE(back.displayCount, 2);
    QCOMPARE(back.screenRect, session.screenRect);

    QCOMPARE(calls::ActiveDisplaySession::encodeRequest({"123", 0}),
             QVariant("{\"id\":\"123\",\"display\":0}"));
    // No display: a tab of any display.
    QCOMPARE(calls::ActiveDisplaySession::decodeRequest(QString("{\"id\":\"9\"}")).display, -1);
    QCOMPARE(calls::GetCachedSessionData::encodeRequest({"77", true}),
             QVariant("{\"id\":\"77\",\"close\":true}"));
    // The flag travels as the text "true", not as a bool value. The refusal rows below rely on
    // this: a real bool is turned down.
    QCOMPARE(calls::SetFullscreen::encodeRequest(true), QVariant("true"));
    QCOMPARE(calls::SetFullscreen::decodeRequest(QString("false")), false);
    QCOMPARE(calls::OtherRemoteWindowCoords::encodeRequest(5), QVariant("5"));
    // Unlike its neighbours this request is a map and not a text, so it is compared with a
    // QVariantMap.
    QCOMPARE(calls::Show::encodeRequest(5), QVariant(QVariantMap{{"id", 5}}));

    const calls::MovedTab tab{2, "123", "abc", WindowType::ViewCamera};
    // Four fields joined by commas: window id, a second id, session id and the name of the window
    // type. Their order is the format, since nothing in the text names them.
    QCOMPARE(calls::MoveTabToNewWindow::encodeRequest(tab), QVariant("2,123,abc,ViewCamera"));
    // The blank before the 2 is deliberate input: the window id must still be read as 2.
    const calls::MovedTab moved =
        calls::MoveTabToNewWindow::decodeRequest(QString(" 2,123,abc,ViewCamera"));
    QCOMPARE(moved.windowId, 2);
    QCOMPARE(moved.sessionId, QString("abc"));
    QCOMPARE(moved.type, WindowType::ViewCamera);

    // A connection request: absent options travel as null and come back absent.
    ConnectOptions options;
    options.isTerminal = true;
    options.password = "pw";
    const QVariant connect = calls::Connect::encodeRequest({"987", true, options});
    QVERIFY(connect.toMap().value("connToken").isNull());
    // value() on a missing key also gives a null variant, so it takes contains() to show that an
    // absent option keeps its key on the wire.
    QVERIFY(connect.toMap().contains("isSharedPassword"));
    const calls::ConnectRequest request = calls::Connect::decodeRequest(connect);
    QCOMPARE(request.id, QString("987"));
    QVERIFY(request.forceRelay && request.options.isTerminal && !request.options.isRDP);
    QCOMPARE(request.options.password, std::optional<QString>("pw"));
    QCOMPARE(request.options.isSharedPassword, std::nullopt);
    QCOMPARE(request.options.connToken, std::nullopt);

    // The new-session message reaches the page with integers as integers.
    const calls::Json message = calls::NewSession<WindowType::RemoteDesktop>::decodeRequest(
        QString("{\"type\":1,\"id\":\"5\",\"s\":0.5}"));
    const QVariantMap params = calls::variantMapOf(message);
    // The type id is compared because QVariant treats equal numbers of different types as equal: a
    // double 1.0 would pass a plain comparison with 1. Here 1 must become a LongLong, while 0.5
    // stays a double.
    QCOMPARE(params.value("type").metaType().id(), int(QMetaType::LongLong));
    QCOMPARE(params.value("s"), QVariant(0.5));
  }

  // The rows fail at different depths: text that is no JSON, JSON of the wrong shape, a value that
  // is no text at all, and an object whose fields are missing or of the wrong type.
  void wronglyTypedRequestsAreRefused_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::newRow("new session, not JSON") << "new_remote_desktop" << QVariant("{\"type\":");
    QTest::newRow("new session, a list") << "new_remote_desktop" << QVariant("[1]");
    QTest::newRow("new session, a map")
        << "new_remote_desktop" << QVariant(QVariantMap{{"id", "1"}});
    QTest::newRow("active session, a number") << "active_session" << QVariant(5);
    QTest::newRow("display, id a number")
        << "active_display_session" << QVariant("{\"id\":5,\"display\":0}");
    // A missing display is accepted and read as -1, but one that is present must be a number: the
    // quoted "0" is not converted.
    QTest::newRow("display, display a text")
        << "active_display_session" << QVariant("{\"id\":\"5\",\"display\":\"0\"}");
    QTest::newRow("full screen, a bool") << "set_fullscreen" << QVariant(true);
    QTest::newRow("cached data, no close")
        << "get_cached_session_data" << QVariant("{\"id\":\"5\"}");
  }
  void wronglyTypedRequestsAreRefused() {
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    bool ran = false;
    WindowCallTable table;
    // Generic in its first parameter, so one lambda serves calls with different request types. It
    // returns nothing; the calls that owe an answer need lambdas of their own, where "return ran =
    // true" both marks the run and supplies the bool.
    const auto mark = [&ran](auto, int) { ran = true; };
    table
        .on<calls::NewSessionCall>(
            QString::fromLatin1(calls::NewSession<WindowType::RemoteDesktop>::kName), mark)
        .on<calls::ActiveSession>([&ran](QString, int) { return ran = true; })
        .on<calls::ActiveDisplaySession>([&ran](calls::DisplaySession, int) { return ran = true; })
        .on<calls::SetFullscreen>(mark)
        .on<calls::GetCachedSessionData>([&ran](calls::CachedSessionQuery, int) {
          ran = true;
          return QString();
        });
    table.install(window_->ctx());
    LogCapture log;
    std::exception_ptr error;
    try {
      // waitTask throws the task's error again, so the refusal arrives here as an exception. It is
      // kept as it is, and its type and code are judged after the block.
      waitTask(deliver(method, arguments));
    } catch (...) {
      error = std::current_exception();
    }
    QVERIFY(error);
    QCOMPARE(methodErrorCode(error), QString::fromLatin1(calls::kBadArgumentsError));
    // Arguments are decoded before the handler is entered, so a refused call must leave no trace
    // in it.
    QVERIFY(!ran);
    QCOMPARE(log.count("Bad arguments of call " + method + ": "), 1);
  }

  void theTableAnswersInOnePlace() {
    LogCapture log;
    QStringList seen;
    WindowCallTable table;
    // Records the method and the sender as one text, so that the end of the test can tell which
    // calls reached the table.
    table.setLogger([&seen](const MethodCall& call, int from) {
      seen << call.method + "/" + QString::number(from);
    });
    // Handlers may answer with a plain value, as here, or with a task, as the next one does. The
    // table waits for either and then encodes it in the call's own form: "1,2" here, a JSON list
    // there.
    table.on<calls::GetRemoteList>([](calls::NoArgs, int) -> std::optional<QStringList> {
      return QStringList{"1", "2"};
    });
    table.on<calls::OtherRemoteWindowCoords>([](int windowId, int) -> QCoro::Task<QStringList> {
      co_return {QString::number(windowId)};
    });
    // The three moves sent below each fail to decode, so this body must stay unreached; if it ran,
    // QFAIL would fail the test.
    table.on<calls::MoveTabToNewWindow>(
        [](calls::MovedTab, int) { QFAIL("a move that names no window must not run"); });
    table.on<calls::Rebuild>([](calls::NoArgs, int) { throw std::runtime_error("own failure"); });
    QObject owner;
    // Ties the table to owner: calls are answered while that object lives, so it must outlast the
    // deliveries that follow.
    table.install(window_->ctx(), &owner);

    QCOMPARE(waitTask(deliver("get_remote_list", {})), QVariant("1,2"));
    QCOMPARE(waitTask(deliver("remote_window_coords", "6")), QVariant("[\"6\"]"));
    // A well-typed request that names nothing is skipped: logged, answered null.
    QVERIFY(waitTask(deliver("remote_window_coords", "abc")).isNull());
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "x,1,2,RemoteDesktop")).isNull());
    QVERIFY(
        log.has("Failed to parse window id 'x,1,2,RemoteDesktop': FormatException: Invalid "
                "radix-10 number: \"x\""));
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "1,1,2,Nope")).isNull());
    QVERIFY(
        log.has("Failed to parse window type '1,1,2,Nope': Invalid argument (name): No enum "
                "value with that name: \"Nope\""));
    // Both parts are read: one call tells both failures.
    QVERIFY(waitTask(deliver("move_tab_to_new_window", "x,1,2")).isNull());
    QVERIFY(log.has("Failed to parse window id 'x,1,2': "));
    // "x,1,2" has three fields, so reading the fourth fails by its index, whereas "Nope" above was
    // found and failed by its name.
    QVERIFY(log.has("Failed to parse window type 'x,1,2': RangeError (index): "));
    // A method the window does not answer reads as "no".
    QVERIFY(waitTask(deliver("no_such_call", {})).isNull());
    // A handler's own failure reaches the caller as it is.
    QCOMPARE(errorOf<std::runtime_error>([&] { waitTask(deliver("rebuild", {})); }),
             QString("own failure"));
    QCOMPARE(seen.first(), QString("get_remote_list/4"));
    // The logger also hears of calls that have no handler, so an unknown method leaves a line here
    // although its answer is null.
    QVERIFY(seen.contains("no_such_call/4"));

    // Once its owner is gone the window answers null and runs nothing.
    const qsizetype logged = seen.size();
    {
      QObject gone;
      // This install must take the place of the first, whose owner is still alive: otherwise
      // get_remote_list would be answered "1,2" again below.
      table.install(window_->ctx(), &gone);
    }
    QVERIFY(waitTask(deliver("get_remote_list", {})).isNull());
    // The count shows that even the logger stayed silent, unlike for an unknown method.
    QCOMPARE(seen.size(), logged);
  }

  void answersAreReadStrictly() {
    // The visible frame is 40 lower than the full one (1040 against 1080), so swapping the two
    // rectangles would show in the text.
    const QList<ScreenInfo> screens{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040), 1.5}};
    const QVariant wire = calls::GetScreenList::encodeAnswer(screens);
    QCOMPARE(wire, QVariant("[{\"frame\":{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1080.0},"
                            "\"visibleFrame\":{\"l\":0.0,\"t\":0.0,\"r\":1920.0,\"b\":1040.0},"
                            "\"scaleFactor\":1.5}]"));
    const QList<ScreenInfo> back = calls::GetScreenList::decodeAnswer(wire);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].visibleFrame, screens[0].visibleFrame);
    QCOMPARE(back[0].scaleFactor, 1.5);
    // The quoted "0" is refused, not converted, and the error must name the field it was found in.
    const QString badNumber = errorOf<calls::CallAnswerError>([] {
      calls::GetScreenList::decodeAnswer(
          QString("[{\"frame\":{\"l\":\"0\",\"t\":0,\"r\":1,\"b\":1}}]"));
    });
    QVERIFY2(badNumber.contains("\"l\" is not a number"), qPrintable(badNumber));
    QVERIFY(errorOf<calls::CallAnswerError>([] {
              calls::GetScreenList::decodeAnswer(QString("{"));
            }).startsWith("FormatException: "));
    // The answer is no text at all, so it is refused before any JSON is read.
    QVERIFY(errorOf<calls::CallAnswerError>([] {
              calls::GetScreenList::decodeAnswer(7);
            }).contains("not a text"));
    // A number beyond a double is a bad answer too, not an error of another kind.
    QVERIFY(errorOf<calls::CallAnswerError>([] {
              calls::OtherRemoteWindowCoords::decodeAnswer(QString("[1e999]"));
            }).startsWith("FormatException: "));

    QCOMPARE(calls::OtherRemoteWindowCoords::decodeAnswer(QString("[\"a\",\"b\"]")),
             (QStringList{"a", "b"}));
    // The list itself is valid JSON; its element is what fails, because a number is not turned
    // into text.
    QVERIFY(errorOf<calls::CallAnswerError>([] {
              calls::OtherRemoteWindowCoords::decodeAnswer(QString("[1]"));
            }).contains("not a text"));
    // Answers that may be absent.
    QCOMPARE(calls::GetRemoteList::decodeAnswer({}), std::nullopt);
    QCOMPARE(calls::GetRemoteList::decodeAnswer(QString("1,2")), (QStringList{"1", "2"}));
    QCOMPARE(calls::RemoteWindowCoords::decodeAnswer({}), std::nullopt);
    // Here null reads as an empty string and not as nullopt. The encoder does the reverse in the
    // next check, so "no data" survives the trip both ways.
    QCOMPARE(calls::GetCachedSessionData::decodeAnswer({}), QString());
    QVERIFY(calls::GetCachedSessionData::encodeAnswer(QString()).isNull());
    // Only a true shows a session.
    QCOMPARE(calls::ActiveSession::decodeAnswer(true), true);
    // This decoder does not throw on a wrong type: whatever is not a real bool true, even the text
    // "true", reads as false.
    QCOMPARE(calls::ActiveSession::decodeAnswer(QString("true")), false);
    QCOMPARE(calls::ActiveSession::decodeAnswer({}), false);
  }
};

QTEST_MAIN(TestWindowCalls)
#include "test_window_calls.moc"
