// The bridge's frame against a scripted core library: value conversion, the three call kinds,
// reply decoding and every failure path.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QTest>

#include "bridge/core_library.h"
#include "bridge/decoders.h"
#include "bridge/event_read.h"
#include "bridge/operation_catalog.h"
#include "bridge/pendrell_impl.h"
#include "built_files.h"
#include "codec.h"
#include "engine.h"
#include "posted_event.h"
#include "scripted_core/scripted_core.h"
#include "task_wait.h"

using namespace orvanta;
using orvanta::testing::errorText;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

namespace {

// The control functions of the scripted library, resolved from the loaded instance.
struct Scripted {
  // One name serves as the member, the type and the exported symbol. The leading :: in the macro
  // reaches the global declaration, which the member of the same name hides inside this struct. A
  // further control function therefore needs both a RESOLVE line here and a field below, spelled
  // exactly as the library exports it.
  explicit Scripted(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(scripted_reset);
    RESOLVE(scripted_set_replies);
    RESOLVE(scripted_set_sync_return);
    RESOLVE(scripted_last_args);
    RESOLVE(scripted_free_count);
    RESOLVE(scripted_release_count);
    RESOLVE(scripted_last_port);
    RESOLVE(scripted_post);
    RESOLVE(scripted_post_sequence);
#undef RESOLVE
  }
  // The library records the arguments of an operation's last call as JSON text, and this parses it
  // again on each use. Text that is not a JSON array gives an empty array, so tests that index the
  // result rely on the operation having been called.
  QJsonArray lastArgs(const char* op) const {
    return QJsonDocument::fromJson(scripted_last_args(op)).array();
  }
  decltype(&::scripted_reset) scripted_reset;
  decltype(&::scripted_set_replies) scripted_set_replies;
  decltype(&::scripted_set_sync_return) scripted_set_sync_return;
  decltype(&::scripted_last_args) scripted_last_args;
  decltype(&::scripted_free_count) scripted_free_count;
  decltype(&::scripted_release_count) scripted_release_count;
  decltype(&::scripted_last_port) scripted_last_port;
  decltype(&::scripted_post) scripted_post;
  decltype(&::scripted_post_sequence) scripted_post_sequence;
};

// Gives lower-case digits without separators, the form in which the scripted library records
// bytes, so both sides compare as plain strings.
QString toHex(const QByteArray& bytes) {
  return QString::fromLatin1(bytes.toHex());
}

// What a stream's listener has heard so far. The callbacks made by collect() write here through a
// reference, so an instance must outlive the listening or be followed by a cancel. An empty error
// means that none was reported.
template <class T>
struct Collected {
  QList<T> items;
  QString error;
  bool done = false;
};

// Listens to the stream and writes each item, the error text and the end into out. The stream is
// taken by value, so a caller may pass a copy and keep its own. Some tests drop the returned
// subscription and still wait for out.done, so listening must not stop when the handle goes.
template <class T>
CoreSubscription collect(CoreStream<T> stream, Collected<T>& out) {
  return stream.listen([&out](const T& item) { out.items.append(item); },
                       [&out](std::exception_ptr e) { out.error = errorText(e); },
                       [&out] { out.done = true; });
}

// Derives the method name expected for an operation name: the letter after an underscore is
// raised, and so is a letter straight after a digit. For "main_has_valid_2fa_sync" the underscore
// before "2" raises nothing visible, then "f" follows a digit, which gives "mainHasValid2FaSync".
QString camelCase(const QString& op) {
  QString out;
  bool upper = false;
  for (qsizetype i = 0; i < op.size(); ++i) {
    const QChar c = op[i];
    if (c == u'_') {
      // A leading underscore is dropped without raising the letter after it, because nothing has
      // been written yet.
      upper = !out.isEmpty();
      continue;
    }
    // Looks at the source text rather than at out, so a digit counts even where the pending upper
    // flag was already spent on it.
    if (c.isLetter() && i > 0 && op[i - 1].isDigit()) upper = true;
    out += upper ? c.toUpper() : c;
    upper = false;
  }
  return out;
}

}  // namespace

// The library is loaded once for the whole run, while each test function and each data row gets a
// fresh engine and bridge. Members are declared in order of dependence, so destruction in reverse
// order takes down the bridge before its engine and the resolved pointers before the library.
class TestCoreBridge : public QObject {
  Q_OBJECT

  std::unique_ptr<CoreLibrary> lib_;
  // Holds raw function pointers into lib_, valid only while that library stays loaded.
  std::unique_ptr<Scripted> scripted_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<PendrellImpl> api_;

 private slots:
  void initTestCase() {
    lib_ = std::make_unique<CoreLibrary>(orvanta::testing::builtFile(ORVANTA_SCRIPTED_LIBRARY));
    scripted_ = std::make_unique<Scripted>(*lib_);
  }

  // The scripted library is shared by the tests, so its replies, recorded calls and counters are
  // cleared first. Tests that compare absolute free counts depend on this.
  void init() {
    scripted_->scripted_reset();
    engine_ = std::make_unique<Engine>();
    api_ = std::make_unique<PendrellImpl>(*engine_, *lib_);
  }

  // The bridge was built on the engine and has to go before it. A test may already have reset both
  // pointers, and resetting an empty one does nothing.
  void cleanup() {
    api_.reset();
    engine_.reset();
    scripted_->scripted_reset();
  }

  void convertsArgumentsToWireForm() {
    const QUuid session =
        QUuid::fromString(QStringLiteral("{00112233-4455-6677-8899-aabbccddeeff}"));
    api_->sessionAddSync(session, QString(), true, false, true, false, true,
                         QStringLiteral("h\u00e9llo\u2192"), false, QStringLiteral("pw"), true,
                         std::nullopt);
    // Texts and byte lists are recorded as objects with "null", "len" and "hex", and flags as
    // plain booleans, which lets the test tell a null pointer from an empty list.
    QJsonArray args = scripted_->lastArgs("session_add_sync");
    QCOMPARE(args.size(), 12);
    // A session id is its 16 bytes in the order of its text form.
    QCOMPARE(args[0].toObject()["len"].toInt(), 16);
    QCOMPARE(args[0].toObject()["hex"].toString(),
             QStringLiteral("00112233445566778899aabbccddeeff"));
    // An empty text is a list of length 0, never the null pointer.
    QCOMPARE(args[1].toObject()["null"].toBool(), false);
    QCOMPARE(args[1].toObject()["len"].toInt(), 0);
    // The values alternate, so two neighbouring flags passed in the wrong order would show up.
    // They occupy arguments 2 to 6.
    const QList<bool> flags = {true, false, true, false, true};
    for (int i = 0; i < 5; ++i) QCOMPARE(args[2 + i].toBool(), flags[i]);
    // Non-ASCII text travels as UTF-8: the byte count sizes the list.
    QCOMPARE(args[7].toObject()["len"].toInt(), 9);
    // The 9 bytes are 1 for "h", 2 for the accented letter, 3 for "llo" and 3 for the arrow,
    // although the text has only 6 characters.
    QCOMPARE(args[7].toObject()["hex"].toString(),
             toHex(QStringLiteral("h\u00e9llo\u2192").toUtf8()));
    QCOMPARE(args[8].toBool(), false);
    QCOMPARE(args[10].toBool(), true);
    // An absent optional text is the null pointer; a present empty one is not.
    QCOMPARE(args[11].toObject()["null"].toBool(), true);
    // The last argument is an optional that holds a null QString. The optional is what decides:
    // since it has a value, the text counts as present and empty, unlike the std::nullopt of the
    // first call.
    api_->sessionAddSync(session, QStringLiteral("1"), false, false, false, false, false, {}, false,
                         {}, false, QString());
    args = scripted_->lastArgs("session_add_sync");
    QCOMPARE(args[11].toObject()["null"].toBool(), false);
    QCOMPARE(args[11].toObject()["len"].toInt(), 0);
  }

  void convertsListsAndBytes() {
    // The reply [0, null] means success with no value. It must be scripted before the call, since
    // waitTask needs a reply to finish.
    scripted_->scripted_set_replies("query_onlines", "[[0, null]]");
    waitTask(api_->queryOnlines({}));
    QCOMPARE(scripted_->lastArgs("query_onlines")[0].toObject()["count"].toInt(), 0);
    scripted_->scripted_set_replies("query_onlines", "[[0, null]]");
    waitTask(api_->queryOnlines({QStringLiteral("12 34"), QStringLiteral("\u00fc")}));
    const QJsonObject list = scripted_->lastArgs("query_onlines")[0].toObject();
    QCOMPARE(list["count"].toInt(), 2);
    QCOMPARE(list["items"].toArray()[0].toObject()["hex"].toString(), toHex("12 34"));
    // The item is one character but two UTF-8 bytes, so the length must be 2.
    QCOMPARE(list["items"].toArray()[1].toObject()["len"].toInt(), 2);

    scripted_->scripted_set_replies("plugin_event", "[[0, null]]");
    // The explicit size of 3 is needed because the data starts with a zero byte; taken as a C
    // string it would be empty.
    waitTask(api_->pluginEvent(QStringLiteral("p"), QString(), QByteArray("\0\1\xff", 3)));
    QCOMPARE(scripted_->lastArgs("plugin_event")[2].toObject()["hex"].toString(),
             QStringLiteral("0001ff"));

    // Stream operations call the core when the listener is attached, so the arguments are recorded
    // as soon as collect() returns, without waiting for an event.
    Collected<EventToUI> events;
    auto sub = collect(
        api_->sessionStartWithDisplays(QUuid::createUuid(), QStringLiteral("1"), {0, -1, 7}),
        events);
    const QJsonArray ints =
        scripted_->lastArgs("session_start_with_displays")[2].toObject()["ints"].toArray();
    QCOMPARE(ints, (QJsonArray{0, -1, 7}));
    // No end was scripted for this stream and events is a local variable, so the listening is
    // cancelled before the test returns.
    sub.cancel();
  }

  // Each script is the JSON form of a synchronous result, a pair of value and success flag. The
  // frees column counts how many results the bridge must hand back to the library: one whenever a
  // result came, even an undecodable one.
  void synchronousResults_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");  // the value, or the error's text
    QTest::addColumn<int>("frees");
    QTest::newRow("success") << "[\"value\", true]"
                             << "value" << 1;
    QTest::newRow("empty text") << "[\"\", true]"
                                << "" << 1;
    QTest::newRow("core error") << "[\"bad key\", false]"
                                << "CoreCallError(EXECUTE_SYNC, bad key, null)" << 1;
    QTest::newRow("number for text") << "[5, true]"
                                     << "EXECUTE_SYNC_ABORT" << 1;
    QTest::newRow("failure without text") << "[5, false]"
                                          << "EXECUTE_SYNC_ABORT" << 1;
    QTest::newRow("not a pair") << "\"value\""
                                << "EXECUTE_SYNC_ABORT" << 1;
    QTest::newRow("success not a bool") << "[\"value\", 1]"
                                        << "EXECUTE_SYNC_ABORT" << 1;
    // With a null result there is nothing to give back, so the free count must stay 0 while the
    // caller still gets an abort error.
    QTest::newRow("null result") << "\"<null>\""
                                 << "EXECUTE_SYNC_ABORT" << 0;
  }

  // Funnels both outcomes into one string, so a row can expect either a value or an error. Aborts
  // are compared by code alone, while errors raised by the core are compared in full.
  void synchronousResults() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(int, frees);
    // The UTF-8 buffer is a temporary that ends with this statement, so the library cannot keep
    // the pointer for the later call.
    scripted_->scripted_set_sync_return("main_get_option_sync", script.toUtf8().constData());
    QString got;
    try {
      got = api_->mainGetOptionSync(QStringLiteral("k"));
    } catch (const CoreCallError& e) {
      got = e.code() == QStringLiteral("EXECUTE_SYNC_ABORT") ? e.code() : e.toString();
      // The two codes are told apart by details too: an error reported by the core carries none,
      // whereas an abort inside the bridge does.
      if (e.code() == QStringLiteral("EXECUTE_SYNC")) QVERIFY(!e.details().has_value());
      if (e.code() == QStringLiteral("EXECUTE_SYNC_ABORT")) QVERIFY(e.details().has_value());
    }
    QCOMPARE(got, expected);
    // Checked after the failures as well, because a result that throws during decoding must still
    // be freed exactly once.
    QCOMPARE(scripted_->scripted_free_count(), frees);
  }

  // Covers results without a value and boolean ones. For the first kind, returning without an
  // exception is the whole check.
  void synchronousUnitAndBool() {
    scripted_->scripted_set_sync_return("main_set_peer_ui_option_sync", "[null, true]");
    api_->mainSetPeerUiOptionSync(QStringLiteral("1"), QStringLiteral("k"), QStringLiteral("v"));
    scripted_->scripted_set_sync_return("main_set_peer_ui_option_sync", "[\"no\", false]");
    QVERIFY_THROWS_EXCEPTION(CoreCallError, api_->mainSetPeerUiOptionSync({}, {}, {}));
    scripted_->scripted_set_sync_return("main_is_installed", "[true, true]");
    QCOMPARE(api_->mainIsInstalled(), true);
    // A number is refused where a boolean is expected, even 1: there is no conversion by
    // truthiness.
    scripted_->scripted_set_sync_return("main_is_installed", "[{\"i32\": 1}, true]");
    QVERIFY_THROWS_EXCEPTION(CoreCallError, api_->mainIsInstalled());
    // Two calls of each operation have been made since init() cleared the counter, and the two
    // that threw count like the two that succeeded.
    QCOMPARE(scripted_->scripted_free_count(), 4);
    // An int32 object reads as an integer like an int64 one.
    scripted_->scripted_set_sync_return("session_get_rgba_size", "[{\"i32\": 7}, true]");
    QCOMPARE(api_->sessionGetRgbaSize(QUuid::createUuid(), 0), quint64{7});
  }

  // A reply is a list whose first element is the action: 0 for success with a value, 1 for an
  // error with code, message and optional details, 2 for the end of a stream. Other numbers are
  // reported with the whole reply as raw text.
  void asynchronousReplies_data() {
    QTest::addColumn<QString>("replies");
    QTest::addColumn<QString>("expected");
    QTest::newRow("value") << "[[0, \"a\"]]"
                           << "a";
    QTest::newRow("only the first counts") << "[[0, \"a\"], [0, \"b\"]]"
                                           << "a";
    QTest::newRow("error reply") << "[[1, \"code\", \"message\", {\"i32\": 3}]]"
                                 << "CoreCallError(code, message, 3)";
    QTest::newRow("error without details") << "[[1, \"code\", \"message\"]]"
                                           << "CoreCallError(code, message, null)";
    QTest::newRow("unsupported action") << "[[7]]"
                                        << "Unsupported message, action=7 raw=[7]";
    // The raw text prints strings without quotes and nested lists in brackets, so "x" appears as
    // x.
    QTest::newRow("unsupported action with data")
        << "[[9, \"x\", [1, 2]]]"
        << "Unsupported message, action=9 raw=[9, x, [1, 2]]";
    QTest::newRow("stream end on a future") << "[[2]]"
                                            << "stream ended on an asynchronous call";
    // The reply is well formed, but its integer does not fit the operation's text result, so the
    // failure comes from decoding the value.
    QTest::newRow("wrong kind") << "[[0, 5]]"
                                << "type 'int' is not a subtype of type 'String'";
    QTest::newRow("not a list") << "[\"x\"]"
                                << "type 'String' is not a subtype of type 'List'";
  }

  // The task either returns the value or rethrows the bridge's error, and what() carries the same
  // text the row expects.
  void asynchronousReplies() {
    QFETCH(QString, replies);
    QFETCH(QString, expected);
    scripted_->scripted_set_replies("main_get_option", replies.toUtf8().constData());
    QString got;
    try {
      got = waitTask(api_->mainGetOption(QStringLiteral("k")));
    } catch (const std::exception& e) {
      got = QString::fromUtf8(e.what());
    }
    QCOMPARE(got, expected);
    // A future takes one reply, whatever its kind. After it the port must be closed, so that a
    // late post is refused instead of reaching a finished call.
    const int64_t port = scripted_->scripted_last_port("main_get_option");
    QVERIFY(!engine_->ports().isOpen(port));
    QVERIFY(!scripted_->scripted_post(port, "[0, \"late\"]"));
  }

  // A call still waiting when its engine goes ends with an error instead of keeping its task
  // suspended for ever; a stream still open is dropped without calling its listener.
  void engineGoingEndsWaitingCalls() {
    QString error;
    bool finished = false;
    // The lambda's captures live in the waiter object and not in the coroutine frame, so waiter
    // must stay a named variable for as long as the coroutine can resume.
    auto waiter = [&]() -> QCoro::Task<void> {
      try {
        co_await api_->mainGetOption(QStringLiteral("k"));
      } catch (const CoreBridgeError& e) {
        error = e.text();
      }
      finished = true;
    };
    // A QCoro task starts running at once, so by the end of this line the call has been made and
    // is suspended at its co_await. The port read further down depends on that.
    QCoro::Task<void> waiting = waiter();
    Collected<EventToUI> out;
    CoreSubscription sub =
        collect(api_->sessionStart(QUuid::createUuid(), QStringLiteral("1")), out);
    const int64_t port = scripted_->scripted_last_port("main_get_option");
    // No reply is scripted, so the wait gives the event loop time to show that the call really
    // stays suspended.
    QTest::qWait(20);
    QVERIFY(!finished);
    // The event loop does not run between these resets and the next check, so the waiter must be
    // resumed with its error during the teardown itself.
    api_.reset();
    engine_.reset();
    QVERIFY(finished);
    QCOMPARE(error, QStringLiteral("the engine closed before the core replied"));
    // The subscription handle outlives the engine here and must still answer, reporting that it is
    // no longer active.
    QVERIFY(!sub.isActive());
    QVERIFY(!out.done);
    QVERIFY(out.error.isEmpty());
    QVERIFY(!scripted_->scripted_post(port, "[0, \"late\"]"));
  }

  void textListResults() {
    scripted_->scripted_set_replies("main_get_sound_inputs", "[[0, [\"a\", \"b\"]]]");
    QCOMPARE(waitTask(api_->mainGetSoundInputs()), (QStringList{"a", "b"}));
    // One element of the wrong type fails the whole list; the valid "a" before it is not returned
    // on its own.
    scripted_->scripted_set_replies("main_get_sound_inputs", "[[0, [\"a\", 1]]]");
    QVERIFY_THROWS_EXCEPTION(CoreTypeError, waitTask(api_->mainGetSoundInputs()));
  }

  // Each item is itself a list that starts with a variant tag: 0 for an event with its text, 1 for
  // a frame notice with a number, 2 for a texture with a number and a flag. The outer 0 is the
  // success action, and the final [2] ends the stream.
  void streamsDeliverItemsThenEnd() {
    scripted_->scripted_set_replies(
        "session_start",
        "[[0, [0, \"{\\\"name\\\":\\\"peer_info\\\"}\"]], [0, [1, 0]], [0, [2, 1, true]], [2]]");
    const QUuid session = QUuid::createUuid();
    // The stream only describes the call until it is listened to. A last port of -1 shows that the
    // library has not seen the operation yet.
    auto stream = api_->sessionStart(session, QStringLiteral("1"));
    // Nothing is called before the stream has its listener.
    QCOMPARE(scripted_->scripted_last_port("session_start"), -1);
    Collected<EventToUI> out;
    auto sub = collect(std::move(stream), out);
    QVERIFY(waitUntil([&] { return out.done; }));
    QCOMPARE(out.items,
             (QList<EventToUI>{EventToUI_Event{QStringLiteral("{\"name\":\"peer_info\"}")},
                               EventToUI_Rgba{0}, EventToUI_Texture{1, true}}));
    QVERIFY(out.error.isEmpty());
    // Reaching the end must release everything without a cancel: the subscription turns inactive
    // and the engine has no open port left.
    QVERIFY(!sub.isActive());
    QCOMPARE(engine_->ports().openCount(), size_t{0});
  }

  // A session's events come to the UI thread already read (off that thread):
  // the object with its keys in order and its number kinds, or the error that reading the text
  // on the UI side gives; the text itself is unchanged and other items are as before.
  void sessionEventsArriveRead() {
    // The five items are a valid object, broken JSON, a valid array, a frame notice and a bare
    // word, in that order; the later indexes rely on it.
    scripted_->scripted_set_replies(
        "session_start",
        "[[0, [0, \"{\\\"name\\\":\\\"b\\\",\\\"a\\\":1.0,\\\"n\\\":2}\"]], "
        "[0, [0, \"{bad\"]], [0, [0, \"[1]\"]], [0, [1, 0]], [0, [0, \"close\"]], [2]]");
    Collected<EventToUI> out;
    auto sub = collect(api_->sessionStart(QUuid::createUuid(), QStringLiteral("1")), out);
    QVERIFY(waitUntil([&] { return out.done; }));
    QVERIFY(out.error.isEmpty());
    QCOMPARE(out.items.size(), 5);
    QCOMPARE(out.items[3], EventToUI(EventToUI_Rgba{0}));
    // The empty string only keeps the positions aligned with out.items. Index 3 is the frame
    // notice, which the loop skips.
    const QStringList texts{"{\"name\":\"b\",\"a\":1.0,\"n\":2}", "{bad", "[1]", "", "close"};
    for (int i : {0, 1, 2, 4}) {
      const auto* event = out.items[i].as<EventToUI_Event>();
      QVERIFY(event != nullptr);
      QCOMPARE(event->field0, texts[i]);
      QVERIFY(event->read);
      // Reads the same text directly here, so the attached result is compared with a real reading
      // and not with a copied expectation.
      const EventRead uiSide = readEventObject(texts[i].toStdString());
      QCOMPARE(event->read->object, uiSide.object);
      QCOMPARE(event->read->error, uiSide.error);
    }
    const EventRead& object = *out.items[0].as<EventToUI_Event>()->read;
    // The dump equals the input only if "name" stays ahead of "a" and 1.0 keeps its fraction,
    // which an alphabetical map or a conversion to integer would break.
    QCOMPARE(QString::fromStdString(object.object->dump()), texts[0]);
    QVERIFY(object.object->at("a").is_number_float());
    QVERIFY(object.object->at("n").is_number_integer());
    QVERIFY(QByteArray::fromStdString(out.items[1].as<EventToUI_Event>()->read->error)
                .startsWith("[json.exception.parse_error.101]"));
    QCOMPARE(out.items[2].as<EventToUI_Event>()->read->error,
             std::string("the event is not a JSON object"));
  }

  // Events are read by the quick reader when they are flat objects of texts, true, false and
  // null, and by the general parser otherwise: either way the object, its keys' order and any
  // error are the general parser's.
  void eventTextsReadAsTheGeneralParserReadsThem_data() {
    // A false in the quick column does not mean invalid input. Nested objects, fractions and
    // exponents are valid JSON that the quick reader declines and the general parser then reads.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("quick");
    const QByteArray listing =
        "{\"name\":\"file_dir\",\"value\":\"{\\\"id\\\":0,"
        "\\\"path\\\":\\\"/home/d\\u00e9mo\\\"}\"}";
    QTest::newRow("texts") << QByteArray("{\"name\":\"msgbox\",\"type\":\"error\",\"text\":\"a\"}")
                           << true;
    QTest::newRow("empty") << QByteArray("{}") << true;
    QTest::newRow("spaces") << QByteArray(" \t\r\n{ \"a\" :\n\"b\" , \"c\":true }\n ") << true;
    QTest::newRow("words") << QByteArray("{\"t\":true,\"f\":false,\"n\":null}") << true;
    QTest::newRow("escapes") << QByteArray("{\"e\":\"q\\\" b\\\\ s\\/ \\b\\f\\n\\r\\t end\"}")
                             << true;
    QTest::newRow("escaped listing") << listing << false;  // \u escape: the general parser
    QTest::newRow("listing without \\u")
        << QByteArray("{\"name\":\"file_dir\",\"value\":\"{\\\"path\\\":\\\"/home/demo\\\"}\"}")
        << true;
    QTest::newRow("unicode") << QByteArray("{\"n\":\"d\xc3\xa9mo \xe2\x82\xac \xf0\x9f\x98\x80\"}")
                             << true;
    // Both readers must agree on which value a repeated key keeps and on its place among the keys.
    QTest::newRow("key twice") << QByteArray("{\"a\":\"1\",\"b\":\"2\",\"a\":\"3\"}") << true;
    // Plain integers are taken by the quick reader too, beside texts, true, false and null.
    QTest::newRow("number") << QByteArray("{\"id\":5,\"name\":\"x\"}") << true;
    QTest::newRow("terminal output")
        << QByteArray(
               "{\"name\":\"terminal_response\",\"type\":\"data\",\"terminal_id\":1,"
               "\"data\":\"aGVsbG8NCg==\"}")
        << true;
    // Up to 18 digits always fit a signed 64-bit integer. A 19-digit number may or may not, since
    // the largest is 9223372036854775807, so the row with 19 digits is left to the general parser.
    QTest::newRow("integers") << QByteArray("{\"z\":0,\"n\":-12,\"b\":123456789012345678 }")
                              << true;
    QTest::newRow("number last") << QByteArray("{\"a\":\"b\",\"n\":7}") << true;
    QTest::newRow("leading zero") << QByteArray("{\"n\":012}") << false;
    // Valid JSON, unlike the leading zero above it, yet still declined, so the general parser
    // decides what kind of number it becomes.
    QTest::newRow("minus zero") << QByteArray("{\"n\":-0}") << false;
    QTest::newRow("fraction") << QByteArray("{\"n\":1.5}") << false;
    QTest::newRow("exponent") << QByteArray("{\"n\":1e3}") << false;
    QTest::newRow("19 digits") << QByteArray("{\"n\":1234567890123456789}") << false;
    QTest::newRow("past 64 bits") << QByteArray("{\"n\":-99999999999999999999}") << false;
    QTest::newRow("lone minus") << QByteArray("{\"n\":-}") << false;
    QTest::newRow("number then word") << QByteArray("{\"n\":12x}") << false;
    QTest::newRow("nested") << QByteArray("{\"a\":{\"b\":\"c\"}}") << false;
    QTest::newRow("array") << QByteArray("{\"a\":[\"b\"]}") << false;
    QTest::newRow("not an object") << QByteArray("[\"a\"]") << false;
    // The general parser skips a UTF-8 byte-order mark, so this text still yields an object
    // although the quick reader declines it.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf{\"a\":\"b\"}") << false;
    QTest::newRow("unterminated text") << QByteArray("{\"a\":\"b") << false;
    QTest::newRow("unterminated object") << QByteArray("{\"a\":\"b\"") << false;
    QTest::newRow("trailing comma") << QByteArray("{\"a\":\"b\",}") << false;
    QTest::newRow("no colon") << QByteArray("{\"a\" \"b\"}") << false;
    QTest::newRow("no key") << QByteArray("{:\"b\"}") << false;
    QTest::newRow("bare word") << QByteArray("{\"a\":truth}") << false;
    QTest::newRow("after the object") << QByteArray("{\"a\":\"b\"} x") << false;
    QTest::newRow("control character") << QByteArray("{\"a\":\"b\x01\"}") << false;
    QTest::newRow("bad escape") << QByteArray("{\"a\":\"\\x\"}") << false;
    QTest::newRow("escape at the end") << QByteArray("{\"a\":\"\\") << false;
    // These bytes are a two-byte spelling of "/", which UTF-8 forbids. The rows after it cover
    // U+D800, a value just past the last code point, a three-byte sequence cut after two bytes,
    // and a continuation byte without a lead.
    QTest::newRow("overlong") << QByteArray("{\"a\":\"\xc0\xaf\"}") << false;
    QTest::newRow("surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}") << false;
    QTest::newRow("cut sequence") << QByteArray("{\"a\":\"\xe2\x82\"}") << false;
    QTest::newRow("stray continuation") << QByteArray("{\"a\":\"\x80\"}") << false;
    QTest::newRow("empty text") << QByteArray() << false;
  }
  void eventTextsReadAsTheGeneralParserReadsThem() {
    QFETCH(QByteArray, text);
    QFETCH(bool, quick);
    const std::string_view utf8(text.constData(), size_t(text.size()));
    // The quick reader is called directly first. It reports refusal as an empty optional without
    // an error text, and the text then has to be read by the general parser.
    QCOMPARE(readFlatObject(utf8).has_value(), quick);
    std::optional<nlohmann::ordered_json> expected;
    std::string error;
    try {
      // The expectation is built from the general parser alone. Text that parses but is not an
      // object, such as ["a"], gets the fixed message instead of a parser error.
      nlohmann::ordered_json value = nlohmann::ordered_json::parse(utf8);
      if (value.is_object())
        expected = std::move(value);
      else
        error = "the event is not a JSON object";
    } catch (const nlohmann::json::exception& e) {
      error = e.what();
    }
    const EventRead read = readEventObject(utf8);
    QCOMPARE(read.object, expected);
    QCOMPARE(read.error, error);
    // The same keys in the same order, and values of the same kinds (a number from 0 up is
    // unsigned, a negative one signed).
    if (expected) {
      QCOMPARE(QByteArray::fromStdString(read.object->dump()),
               QByteArray::fromStdString(expected->dump()));
      // JSON numbers compare by value, so a signed 5 equals an unsigned 5 and the comparison above
      // would not notice a different kind. The kinds are therefore checked key by key.
      for (auto it = expected->begin(); it != expected->end(); ++it)
        QCOMPARE(int(read.object->at(it.key()).type()), int(it->type()));
    }
  }

  // A listing of megabytes, as the core sends it, is read whole by the quick reader.
  void longListingEventIsReadWhole() {
    // Every name holds a quote, a two-byte character and a backslash. The array is dumped to text
    // and then stored as a string, so its escapes are escaped a second time and occur throughout
    // the long value. The whole comes to a little over a million bytes.
    nlohmann::ordered_json listing = nlohmann::ordered_json::array();
    for (int i = 0; i < 20000; ++i)
      listing.push_back(
          {{"name", "file \"" + std::to_string(i) + "\" \xc3\xa9\\x"}, {"size", "12"}});
    const std::string text = nlohmann::ordered_json{
        {"name", "file_dir"},
        {"is_local", "false"},
        {"value",
         listing.dump()}}.dump();
    // Calls the quick reader itself, because readEventObject could hide a refusal by falling back
    // to the general parser.
    const std::optional<nlohmann::ordered_json> quick = readFlatObject(text);
    QVERIFY(quick);
    QVERIFY(*quick == nlohmann::ordered_json::parse(text));
  }

  // The reader of posted session items, item by item: malformed UTF-8 reads as the text (U+FFFD)
  // reads on the UI side; 32-bit numbers count; anything that is not an event's text is left as
  // it is, so that its decoding fails as before.
  void postedEventReader() {
    // Builds a posted number and fills the union member that matches its kind, since reading the
    // other one would give a wrong value.
    auto integer = [](int32_t kind, int64_t value) {
      PostedObject o{};
      o.kind = kind;
      if (kind == kPostedInt32)
        o.value.as_int32 = int32_t(value);
      else
        o.value.as_int64 = value;
      return o;
    };
    // The byte ff never occurs in UTF-8, and c3 is a lead byte whose continuation is replaced by
    // the closing quote. Each becomes one U+FFFD, hence the two replacement characters expected
    // below.
    QByteArray malformed("{\"t\":\"a\xff\xc3\"}");
    PostedEventItem posted(malformed.data());
    // These references alter the parts of one message in place, so each later case changes only
    // what it is about and posts the same message again.
    PostedObject& text = posted.text;
    PostedObject& tag = posted.tag;
    PostedObject& action = posted.action;
    PostedObject& message = posted.message;
    tag = integer(kPostedInt32, 0);
    action = integer(kPostedInt32, kReplySuccess);

    // Follows the path of a real item: copy the posted message, read its event text, unwrap the
    // reply value, then decode it to an EventToUI.
    const EventToUI read = wire2api::wire2api_event_to_ui(
        coreReplyValue(wire2api::readPostedEvent(copyPosted(&message))));
    const auto* event = read.as<EventToUI_Event>();
    QVERIFY(event && event->read && event->read->object);
    QCOMPARE(event->field0, QString::fromUtf8(malformed));
    QCOMPARE(event->read->object->at("t").get<std::string>(),
             std::string("a\xef\xbf\xbd\xef\xbf\xbd"));

    // Not an event's text: a frame notice's tag, a number where the text goes, an error reply.
    tag = integer(kPostedInt64, 1);
    // An item the reader does not recognise must come back equal to a plain copy of the message.
    QCOMPARE(wire2api::readPostedEvent(copyPosted(&message)), copyPosted(&message));
    // The tag is an event's again, so the number in place of the text is the only thing that stops
    // the reading.
    tag = integer(kPostedInt64, 0);
    text = integer(kPostedInt64, 7);
    QCOMPARE(wire2api::readPostedEvent(copyPosted(&message)), copyPosted(&message));
    // The reader leaves the item alone without throwing; it is the decoder after it that reports
    // the wrong type.
    QVERIFY_THROWS_EXCEPTION(CoreTypeError, wire2api::wire2api_event_to_ui(coreReplyValue(
                                                wire2api::readPostedEvent(copyPosted(&message)))));
    // The text is restored, which leaves the error action as the sole reason not to read the
    // message as an event.
    text.kind = kPostedString;
    text.value.as_string = malformed.data();
    action = integer(kPostedInt64, kReplyError);
    QCOMPARE(wire2api::readPostedEvent(copyPosted(&message)), copyPosted(&message));
    // The array now ends after its action. The reader has to check the length before it looks for
    // a payload element.
    message.value.as_array.length = 1;
    QCOMPARE(wire2api::readPostedEvent(copyPosted(&message)), copyPosted(&message));
  }

  // The items column counts what arrives before the failure. The first two rows post one more good
  // item after it, which must not be delivered.
  void streamErrorsEndTheStream_data() {
    QTest::addColumn<QString>("replies");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("error");
    QTest::newRow("error reply") << "[[0, [1, 0]], [1, \"c\", \"m\", null], [0, [1, 1]]]" << 1
                                 << "CoreCallError(c, m, null)";
    QTest::newRow("unknown tag") << "[[0, [1, 0]], [0, [3]], [0, [1, 1]]]" << 1 << "unreachable";
    QTest::newRow("bad item") << "[[0, [1, \"x\"]]]" << 0
                              << "type 'String' is not a subtype of type 'int'";
    QTest::newRow("unsupported") << "[[5]]" << 0 << "Unsupported message, action=5 raw=[5]";
  }

  void streamErrorsEndTheStream() {
    QFETCH(QString, replies);
    QFETCH(int, items);
    QFETCH(QString, error);
    scripted_->scripted_set_replies("session_start", replies.toUtf8().constData());
    Collected<EventToUI> out;
    collect(api_->sessionStart(QUuid::createUuid(), QStringLiteral("1")), out);
    // An error is followed by the end callback too, so waiting for done covers both.
    QVERIFY(waitUntil([&] { return out.done; }));
    // Leaves time for an item posted after the error to arrive wrongly; without the wait the count
    // could pass too early.
    QTest::qWait(20);
    QCOMPARE(out.items.size(), items);
    QCOMPARE(out.error, error);
    QCOMPARE(engine_->ports().openCount(), size_t{0});
  }

  // Cancelling must take effect at once, on the port and on the listener alike.
  void streamHasOneListenerAndCancels() {
    auto stream = api_->sessionStart(QUuid::createUuid(), QStringLiteral("1"));
    Collected<EventToUI> out;
    // collect() receives a copy of the stream, yet listening on the original afterwards must
    // throw, so the limit of one listener is shared between copies.
    auto sub = collect(stream, out);
    QVERIFY_THROWS_EXCEPTION(std::logic_error, stream.listen([](const EventToUI&) {}));
    const int64_t port = scripted_->scripted_last_port("session_start");
    // A post returns true while its port is open, in contrast to the refused post after the
    // cancel.
    QVERIFY(scripted_->scripted_post(port, "[0, [1, 5]]"));
    QVERIFY(waitUntil([&] { return out.items.size() == 1; }));
    sub.cancel();
    QVERIFY(!scripted_->scripted_post(port, "[0, [1, 6]]"));
    QTest::qWait(20);
    QCOMPARE(out.items.size(), 1);
    QVERIFY(!out.done);  // a cancelled listener hears nothing more
  }

  void streamItemsKeepOrderAcrossCoreThreads() {
    constexpr int kCount = 500;
    // The list gets its full size before the first collect(), because the callbacks keep
    // references to its elements and growing it could move them.
    QList<Collected<EventToUI>> outs(3);
    QList<CoreSubscription> subs;
    int64_t ports[3];
    for (int i = 0; i < 3; ++i) {
      subs << collect(api_->sessionStart(QUuid::createUuid(), QString::number(i)), outs[i]);
      // Read straight after each call, since the next sessionStart replaces the last recorded
      // port.
      ports[i] = scripted_->scripted_last_port("session_start");
    }
    scripted_->scripted_post_sequence(ports, 3, kCount, 4);
    QVERIFY(waitUntil([&] {
      return std::all_of(outs.begin(), outs.end(),
                         [](auto& o) { return o.items.size() == kCount; });
    }));
    for (const auto& out : outs) {
      // Item i must carry the number i within each stream. Nothing is required about the order
      // between different streams.
      for (int i = 0; i < kCount; ++i) QCOMPARE(out.items[i], EventToUI(EventToUI_Rgba{i}));
    }
    for (auto& s : subs) s.cancel();
  }

  void missingSymbols() {
    const int boundBefore = api_->platform().wire().boundSlotCount();
    // Asynchronous: the API call itself raises the loader's error.
    try {
      // The error is thrown by the call and not stored in the task, so nothing has to be awaited.
      auto task = api_->mainGetLangs();
      QFAIL("expected the call to raise");
    } catch (const CoreLoaderError& e) {
      QVERIFY2(e.text().contains(QStringLiteral("wire_main_get_langs")), e.what());
    }
    // Synchronous: "EXECUTE_SYNC_ABORT" with the loader's text.
    try {
      api_->mainGetAppNameSync();
      QFAIL("expected the call to raise");
    } catch (const CoreCallError& e) {
      QCOMPARE(e.code(), QStringLiteral("EXECUTE_SYNC_ABORT"));
      QVERIFY(e.message().contains(QStringLiteral("wire_main_get_app_name_sync")));
    }
    // Streaming: the stream's error.
    Collected<QString> out;
    // Here the failure reaches the listener's error callback and is followed by the end. Of the
    // three calls this is the only one that passes an argument, and its text needs an allocator
    // from the library, which accounts for the single slot gained below.
    collect(api_->startGlobalEventStream(QStringLiteral("main")), out);
    QVERIFY(waitUntil([&] { return out.done; }));
    QVERIFY(out.error.contains(QStringLiteral("wire_start_global_event_stream")));
    // Failed lookups leave their slots empty; the allocators used meanwhile are bound.
    QCOMPARE(api_->platform().wire().boundSlotCount(), boundBefore + 1);
    // A stream whose start failed must not leave its port open, and neither may the other two
    // calls.
    QCOMPARE(engine_->ports().openCount(), size_t{0});
  }

  // Constructing the bridge binds a single symbol; the others are looked up at first use and kept.
  // The second mainIsInstalled() finds both of its symbols in place, so the count stays at 3.
  void bindsSymbolsLazily() {
    PendrellWire& wire = api_->platform().wire();
    QCOMPARE(wire.boundSlotCount(), 1);  // only store_post_cobject
    scripted_->scripted_set_sync_return("main_is_installed", "[true, true]");
    api_->mainIsInstalled();
    QCOMPARE(wire.boundSlotCount(), 3);  // + the operation and free_WireSyncReturn
    api_->mainIsInstalled();
    QCOMPARE(wire.boundSlotCount(), 3);
  }

  // The first bridge is the one made by init(). The limit belongs to the engine and not to the
  // library, so a second engine can use the same loaded library.
  void oneBridgePerEngine() {
    try {
      PendrellImpl second(*engine_, *lib_);
      QFAIL("a second bridge in one engine must fail");
    } catch (const std::logic_error& e) {
      QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("PendrellPlatform")));
    }
    // Declared before its bridge, so that it is destroyed after it.
    Engine other;
    PendrellImpl inOther(other, *lib_);  // another engine builds its own
    scripted_->scripted_set_replies("main_get_option", "[[0, \"x\"]]");
    QCOMPARE(waitTask(inOther.mainGetOption(QStringLiteral("k"))), QStringLiteral("x"));
  }

  void libraryWithoutPostEntryFailsConstruction() {
    CoreLibrary noEntry(orvanta::testing::builtFile(ORVANTA_SCRIPTED_NOENTRY_LIBRARY));
    Engine engine;
    // The posting entry is looked up in the constructor, unlike the operations, so a library
    // lacking it is refused at once and not at the first call.
    QVERIFY_THROWS_EXCEPTION(CoreLoaderError, PendrellImpl(engine, noEntry));
  }

  // An invalid QVariant stands for the absent list and gives an empty optional, while a value of
  // the wrong type throws.
  void optionalInt32ListDecoding() {
    using orvanta::wire2api::wire2api_opt_int_32_list;
    QVERIFY(!wire2api_opt_int_32_list(QVariant()).has_value());
    // The size is given because the data contains zero bytes. Read as little-endian 32-bit
    // integers, 01 00 00 00 is 1 and ff ff ff ff is -1.
    const QByteArray bytes("\x01\x00\x00\x00\xff\xff\xff\xff", 8);
    const auto ints = wire2api_opt_int_32_list(QVariant::fromValue(TypedData{kTypedInt32, bytes}));
    QCOMPARE(*ints, (QList<qint32>{1, -1}));
    // The same 8 bytes marked as unsigned bytes are refused: the declared element kind decides,
    // not whether the length would fit.
    const QVariant bytesOnly = QVariant::fromValue(TypedData{kTypedUint8, bytes});
    QVERIFY_THROWS_EXCEPTION(CoreTypeError, wire2api_opt_int_32_list(bytesOnly));
    QVERIFY_THROWS_EXCEPTION(CoreTypeError, wire2api_opt_int_32_list(QVariant(QString("x"))));
  }

  void eventToUiForms() {
    const EventToUI event = EventToUI_Event{QStringLiteral("close")};
    const EventToUI rgba = EventToUI_Rgba{2};
    const EventToUI texture = EventToUI_Texture{1, false};
    QCOMPARE(event.toString(), QStringLiteral("EventToUI.event(field0: close)"));
    QCOMPARE(rgba.toString(), QStringLiteral("EventToUI.rgba(field0: 2)"));
    QCOMPARE(texture.toString(), QStringLiteral("EventToUI.texture(field0: 1, field1: false)"));
    QCOMPARE(rgba, EventToUI(EventToUI_Rgba{2}));
    QVERIFY(rgba != EventToUI(EventToUI_Rgba{3}));
    // Same field, other variant: not equal, and hashed apart.
    QVERIFY(rgba != EventToUI(EventToUI_Texture{2, false}));
    QVERIFY(qHash(EventToUI(EventToUI_Rgba{2})) == qHash(rgba));
    QVERIFY(qHash(EventToUI(EventToUI_Texture{2, false})) != qHash(rgba));
    // Four values go in, but the second Rgba{2} equals rgba, so three remain. This needs equality
    // and hashing to agree.
    QSet<EventToUI> set{event, rgba, texture, EventToUI_Rgba{2}};
    QCOMPARE(set.size(), 3);
  }

  // Checks the whole table for consistency: method names follow from operation names, the kinds
  // add up, and each argument has a type.
  void operationTable() {
    int async = 0, sync = 0, stream = 0;
    QStringList asyncWithSyncName;
    for (const CoreOperationEntry& e : kCoreOperations) {
      const QString name = QString::fromLatin1(e.info->name);
      QCOMPARE(QString::fromLatin1(e.method), camelCase(name));
      const QString kind = QString::fromLatin1(e.kind);
      async += kind == QStringLiteral("ASYNC");
      sync += kind == QStringLiteral("SYNC");
      stream += kind == QStringLiteral("STREAM");
      // The suffix does not prove the kind. These operations end in "_sync" yet are not
      // synchronous, so code must go by the table's kind and not by the name.
      if (kind != QStringLiteral("SYNC") && name.endsWith(QStringLiteral("_sync")))
        asyncWithSyncName << name;
      for (int i = 0; i < e.info->argCount; ++i) QVERIFY(e.argTypes[i] != nullptr);
    }
    // These totals, 277 operations together, have to be changed along with the table whenever an
    // operation is added, removed or given another kind.
    QCOMPARE(async, 185);
    QCOMPARE(sync, 89);
    QCOMPARE(stream, 3);
    asyncWithSyncName.sort();
    QCOMPARE(asyncWithSyncName, (QStringList{"session_read_local_dir_sync",
                                             "session_read_local_empty_dirs_recursive_sync",
                                             "session_read_remote_empty_dirs_recursive_sync"}));
    // Checks the helper itself on names with digits, since the loop above trusts it.
    QCOMPARE(camelCase(QStringLiteral("main_generate2fa")), QStringLiteral("mainGenerate2Fa"));
    QCOMPARE(camelCase(QStringLiteral("main_has_valid_2fa_sync")),
             QStringLiteral("mainHasValid2FaSync"));
    QCOMPARE(core_ops::session_add_sync.argCount, 12);
    QCOMPARE(QString::fromLatin1(core_ops::session_add_sync.argNames[11]),
             QStringLiteral("connToken"));
  }

  void coreCallErrorText() {
    QCOMPARE(CoreCallError("c", "m").toString(), QStringLiteral("CoreCallError(c, m, null)"));
    QCOMPARE(CoreCallError("c", "m", QVariant(QVariantList{1, "x"})).toString(),
             QStringLiteral("CoreCallError(c, m, [1, x])"));
    // what() must give the same text as toString(), encoded as UTF-8; tests that catch
    // std::exception compare against it.
    QCOMPARE(QString::fromUtf8(CoreCallError("c", "m").what()),
             QStringLiteral("CoreCallError(c, m, null)"));
  }
};

// Runs the tests with an event loop but without a GUI. The generated moc code is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCoreBridge)
#include "test_core_bridge.moc"
