// The typed plugin calls: every method's request and answer survive their codec, the requests
// carry the keys the plugins read, and the plugins answer unknown methods and unusable
// arguments with the errors they always gave.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "channel_call.h"
#include "codec.h"
#include "engine.h"
#include "native_plugins.h"
#include "plugin_calls.h"
#include "secure_storage_plugin.h"
#include "task_wait.h"

using namespace orvanta;
using namespace orvanta::plugins;

namespace {

// An empty type that carries T as a function argument. Functions cannot be overloaded on their
// return type alone, so sample takes a Tag to pick the right overload, and templates such as One
// or OnWindow can be deduced from it.
template <class T>
struct Tag {};

// A value of each request and answer type with every part set.
NoArgs sample(Tag<NoArgs>) {
  return {};
}
// The value depends only on T, and the expected texts further down rely on it: a qint64 key gives
// "createTexture {key: 7}", a text "setTitle {title: v}". Changing a value here means changing
// those rows.
template <const char* Key, class T>
codec::One<Key, T> sample(Tag<codec::One<Key, T>>) {
  if constexpr (std::is_same_v<T, bool>) {
    return {true};
  } else if constexpr (std::is_same_v<T, double>) {
    return {0.5};
  } else if constexpr (std::is_same_v<T, qint64>) {
    return {7};
  } else {
    return {QStringLiteral("v")};
  }
}
// Filled by position. The four color parts differ, so two swapped channels would show in the
// expected text {a: 4, b: 3, g: 2, r: 1}.
window_manager::ReadyToShow sample(Tag<window_manager::ReadyToShow>) {
  return {800, 600, true, false, QColor(1, 2, 3, 4), true, QStringLiteral("hidden")};
}
// The half in 640.5 would be lost if the size passed through an integer on its way.
window_manager::Size sample(Tag<window_manager::Size>) {
  return {640.5, 480};
}
window_manager::Bounds sample(Tag<window_manager::Bounds>) {
  return {-10, 20, 300, 200};
}
// The argument is one text that happens to hold JSON. It goes on the wire as that text and not as
// a map.
sub_windows::ArgumentText sample(Tag<sub_windows::ArgumentText>) {
  return {QStringLiteral("{\"type\":1}")};
}
// Empty because the window id is held by OnWindow, which wraps this body.
sub_windows::IdInMap sample(Tag<sub_windows::IdInMap>) {
  return {};
}
// A negative left, as on a screen to the left of the primary one, and a fractional width must both
// survive the codec.
sub_windows::Frame sample(Tag<sub_windows::Frame>) {
  return {-1920, 0, 1280.5, 720};
}
sub_windows::TitleText sample(Tag<sub_windows::TitleText>) {
  return {QStringLiteral("Title")};
}
// The outer braces fill KeyedFlag, the inner ones the aggregate inside it that holds the flag.
template <const char* Key>
sub_windows::KeyedFlag<Key> sample(Tag<sub_windows::KeyedFlag<Key>>) {
  return {{true}};
}
// Alpha comes first here, unlike in QColor's constructor: {255, 1, 2, 3} is sent as a 255, r 1, g
// 2, b 3.
sub_windows::Color sample(Tag<sub_windows::Color>) {
  return {255, 1, 2, 3};
}
sub_windows::Edges sample(Tag<sub_windows::Edges>) {
  return {QStringLiteral("topLeft"), true, false, false, true};
}
// Builds the wrapped body through its own sample overload. The Tag argument lets the compiler find
// that overload when the template is instantiated, even if it is declared further down. The 3 is
// the windowId in the expected texts.
template <class Body>
sub_windows::OnWindow<Body> sample(Tag<sub_windows::OnWindow<Body>>) {
  return {3, sample(Tag<Body>{})};
}
// 2 * 2 pixels of 4 bytes are 16 bytes, so the image is one the size check accepts.
custom_cursor::CursorImage sample(Tag<custom_cursor::CursorImage>) {
  return {QStringLiteral("k"), QByteArray(16, '\x7f'), 2, 2, 1.5, 0};
}
secure_storage::Entry sample(Tag<secure_storage::Entry>) {
  return {QStringLiteral("k"), QStringLiteral("secret")};
}
bool sample(Tag<bool>) {
  return true;
}
double sample(Tag<double>) {
  return 0.25;
}
// Larger than 32 bits can hold, so a codec that narrowed the number would change it.
qint64 sample(Tag<qint64>) {
  return 1LL << 40;
}
QString sample(Tag<QString>) {
  return QStringLiteral("text");
}
// The filled case. Answers without a value are checked in answersInTheirWireForms.
std::optional<QString> sample(Tag<std::optional<QString>>) {
  return QStringLiteral("orvanta://connection/new/1");
}
QVariantMap sample(Tag<QVariantMap>) {
  return {{QStringLiteral("a"), QStringLiteral("1")}};
}
QRect sample(Tag<QRect>) {
  return {-5, 6, 700, 500};
}
QRectF sample(Tag<QRectF>) {
  return {-1.5, 2, 700, 500.5};
}
std::optional<qint64> sample(Tag<std::optional<qint64>>) {
  return 4;
}
QList<qint64> sample(Tag<QList<qint64>>) {
  return {1, 2, 5};
}
// The visible part starts 32 below the top and is 1080 - 32 = 1048 high, so full size and visible
// size cannot be mistaken for each other.
plugins::Display sample(Tag<plugins::Display>) {
  return {QStringLiteral("DP-1"), QStringLiteral("DP-1"), QSizeF(1920, 1080),
          QPointF(0, 32),         QSizeF(1920, 1048),     1.25};
}
std::optional<plugins::Display> sample(Tag<std::optional<plugins::Display>>) {
  return sample(Tag<plugins::Display>{});
}
// The second display has its own id and name, so an entry repeated or put in the wrong order shows
// in the text.
QList<plugins::Display> sample(Tag<QList<plugins::Display>>) {
  plugins::Display second = sample(Tag<plugins::Display>{});
  second.id = second.name = QStringLiteral("HDMI-1");
  return {sample(Tag<plugins::Display>{}), second};
}
QPointF sample(Tag<QPointF>) {
  return {-3, 4.5};
}
QList<ScreenFrames> sample(Tag<QList<ScreenFrames>>) {
  return {{QRectF(0, 0, 1920, 1080), QRectF(0, 32, 1920, 1048), 2}};
}
WindowInfo sample(Tag<WindowInfo>) {
  return {QRectF(10, 20, 800, 600), 1.5, sample(Tag<plugins::Display>{})};
}

sub_window_events::Event sample(Tag<sub_window_events::Event>) {
  return {QStringLiteral("resized")};
}

// Holds codec texts instead of typed values, so calls with different request and answer types fit
// in one list.
struct RoundTrip {
  const char* call;
  QString request;  // the codec text of the encoded request
  QString answer;   // and of the answer ("-" for none)
  QString requestAgain;
  QString answerAgain;
};

// Encodes a sample, decodes it and encodes it again, keeping the text before and after. A wrong
// key used alike in both directions would still match here, which is why the expected wire texts
// are spelled out in a table below.
template <class Call>
RoundTrip roundTrip(const char* name) {
  const auto request = sample(Tag<typename Call::Request>{});
  const QVariant wire = Call::encodeRequest(request);
  RoundTrip out{name, codecText(wire), QStringLiteral("-"),
                codecText(Call::encodeRequest(Call::decodeRequest(wire))), QStringLiteral("-")};
  // For a call without an answer both answer texts stay "-" and compare equal.
  if constexpr (!std::is_void_v<typename Call::Answer>) {
    const QVariant answer = Call::encodeAnswer(sample(Tag<typename Call::Answer>{}));
    out.answer = codecText(answer);
    out.answerAgain = codecText(Call::encodeAnswer(Call::decodeAnswer(answer)));
  }
  return out;
}

QList<RoundTrip> allRoundTrips() {
  QList<RoundTrip> all;
// #Call turns the type's name into the text that the table rows look up, so a row must spell it
// just as ORVANTA_CHANNEL_CALLS does. The two OnEvent calls are added by hand after the list.
#define ORVANTA_ROUND_TRIP(Call) all << roundTrip<Call>(#Call);
  ORVANTA_CHANNEL_CALLS(ORVANTA_ROUND_TRIP)
#undef ORVANTA_ROUND_TRIP
  all << roundTrip<window_manager::OnEvent>("window_manager::OnEvent")
      << roundTrip<sub_window_events::OnEvent>("sub_window_events::OnEvent");
  return all;
}

}  // namespace

// The first tests work on the typed calls alone, without an engine. The last two register the
// plugins and send raw method names and arguments, so they also reach cases the typed calls cannot
// express.
class TestPluginCalls : public QObject {
  Q_OBJECT

 private slots:
  // Decoding what was encoded and encoding it again gives the same wire value, for every
  // method's request and answer.
  void everyCallRoundTrips() {
    for (const RoundTrip& r : allRoundTrips()) {
      // The call's name is put in front of both sides so that a failed comparison says which call
      // it was.
      QCOMPARE(QString(QLatin1String(r.call) + QLatin1Char(' ') + r.requestAgain),
               QString(QLatin1String(r.call) + QLatin1Char(' ') + r.request));
      QCOMPARE(QString(QLatin1String(r.call) + QLatin1Char(' ') + r.answerAgain),
               QString(QLatin1String(r.call) + QLatin1Char(' ') + r.answer));
    }
  }

  // The names and keys on the wire, as the plugins have always read them.
  void requestsCarryTheKeysThePluginsRead_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("wire");
    // The first word of wire is the method name, the rest is the codec text of the request built
    // from the samples above.
    const auto row = [](const char* call, const char* wire) {
      QTest::newRow(call) << QString::fromLatin1(call) << QString::fromUtf8(wire);
    };
    // Map keys are listed in alphabetical order, and doubles keep their fraction, so the sample's
    // 800 is written 800.0.
    row("window_manager::WaitUntilReadyToShow",
        "waitUntilReadyToShow {alwaysOnTop: false, backgroundColor: {a: 4, b: 3, g: 2, r: 1}, "
        "center: true, size: {height: 600.0, width: 800.0}, skipTaskbar: true, titleBarStyle: "
        "hidden}");
    row("window_manager::StartResizing", "startResizing {resizeEdge: v}");
    row("window_manager::SetFullScreen", "setFullScreen {isFullScreen: true}");
    row("window_manager::SetAlwaysOnTop", "setAlwaysOnTop {isAlwaysOnTop: true}");
    row("window_manager::SetSkipTaskbar", "setSkipTaskbar {isSkipTaskbar: true}");
    row("window_manager::SetPreventClose", "setPreventClose {isPreventClose: true}");
    row("window_manager::SetResizable", "setResizable {isResizable: true}");
    row("window_manager::SetTitleBarStyle", "setTitleBarStyle {titleBarStyle: v}");
    row("window_manager::SetOpacity", "setOpacity {opacity: 0.5}");
    row("window_manager::SetTitle", "setTitle {title: v}");
    row("window_manager::SetMinimumSize", "setMinimumSize {height: 480.0, width: 640.5}");
    row("window_manager::SetBounds", "setBounds {height: 200.0, width: 300.0, x: -10.0, y: 20.0}");
    row("sub_windows::CreateWindow", "createWindow {\"type\":1}");
    // This call sends the bare id, while getFrame in the next row puts the same id in a map under
    // windowId.
    row("sub_windows::Show", "show 3");
    row("sub_windows::GetFrame", "getFrame {windowId: 3}");
    row("sub_windows::SetFrame",
        "setFrame {height: 720.0, left: -1920.0, top: 0.0, width: 1280.5, windowId: 3}");
    row("sub_windows::SetTitle", "setTitle {title: Title, windowId: 3}");
    row("sub_windows::SetFullscreen", "setFullscreen {fullscreen: true, windowId: 3}");
    // The key repeats the method's name here, while the window manager's method of the same name
    // uses isPreventClose.
    row("sub_windows::SetPreventClose", "setPreventClose {setPreventClose: true, windowId: 3}");
    row("sub_windows::ShowTitleBar", "showTitleBar {show: true, windowId: 3}");
    row("sub_windows::SetInitBackgroundColor",
        "setInitBackgroundColor {a: 255, b: 3, g: 2, r: 1, windowId: 3}");
    row("sub_windows::StartResizing",
        "startResizing {bottom: false, left: true, resizeEdge: topLeft, right: false, top: true, "
        "windowId: 3}");
    row("window_size::SetWindowFrame",
        "setWindowFrame {height: 720.0, left: -1920.0, top: 0.0, width: 1280.5}");
    row("rgba_texture::CreateTexture", "createTexture {key: 7}");
    row("gpu_texture::Output", "output {id: 7}");
    row("custom_cursor::SetSystemCursor", "setSystemCursor {cursor: v}");
    row("secure_storage::Write", "write {key: k, value: secret}");
    row("secure_storage::Read", "read {key: v}");
    row("url_launcher::Launch", "launch {url: v}");
    row("window_manager::OnEvent", "onEvent {eventName: v}");
    // The event sits one level down under "arguments", unlike the window manager's onEvent, whose
    // eventName is at the top.
    row("sub_window_events::OnEvent", "onEvent {arguments: {eventName: resized}}");
  }
  void requestsCarryTheKeysThePluginsRead() {
    QFETCH(QString, call);
    QFETCH(QString, wire);
    // RoundTrip.request holds only the arguments, so the method name is taken from the expected
    // text and put in front of them.
    const QString name = wire.section(QLatin1Char(' '), 0, 0);
    for (const RoundTrip& r : allRoundTrips()) {
      // A row whose call is not in the list runs through to the QFAIL below, so renaming or
      // removing a call is noticed.
      if (QLatin1String(r.call) != call) continue;
      QCOMPARE(name + QLatin1Char(' ') + r.request, wire);
      return;
    }
    QFAIL("no such call");
  }

  // The answers the UI side reads, in the forms the plugins send.
  void answersInTheirWireForms() {
    // A QRect is sent as whole numbers, so there is no ".0" as in the frames made of doubles.
    QCOMPARE(codecText(window_manager::GetBounds::encodeAnswer(QRect(-5, 6, 700, 500))),
             QStringLiteral("{height: 500, width: 700, x: -5, y: 6}"));
    // No display is sent as an empty map, and the decoder turns an empty map back into no value.
    QCOMPARE(codecText(screen_retriever::GetPrimaryDisplay::encodeAnswer(std::nullopt)),
             QStringLiteral("{}"));
    // The text "true" is not taken for a bool; the decoder falls back to false without an error.
    QCOMPARE(window_manager::IsVisible::decodeAnswer(QStringLiteral("true")), false);
    QVERIFY(!secure_storage::Read::decodeAnswer(QVariant()));
    QVERIFY(!screen_retriever::GetPrimaryDisplay::decodeAnswer(QVariantMap()));
    // Entries that are not integers are left out and the rest kept: the text "2" goes, 1 and 3
    // stay.
    QCOMPARE(sub_windows::GetAllSubWindowIds::decodeAnswer(
                 QVariantList{1, QStringLiteral("2"), qint64(3)}),
             (QList<qint64>{1, 3}));
    // A frame whose numbers are not numbers is an error, not a frame at 0.
    const QVariantMap textX{{"x", "1"}, {"y", 2}, {"width", 3}, {"height", 4}};
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, sub_windows::GetFrame::decodeAnswer(textX));
  }

  // Unknown methods and unusable arguments through the registered plugins: the same error (or
  // lenient answer) as the plugins always gave.
  void unknownMethodsAndBadArguments_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QVariant>("arguments");
    QTest::addColumn<QString>("outcome");  // "missing", "error <code> <message>" or the answer
    const auto row = [](const char* name, const char* channel, const char* method,
                        const QVariant& arguments, const char* outcome) {
      QTest::newRow(name) << QString::fromLatin1(channel) << QString::fromLatin1(method)
                          << arguments << QString::fromUtf8(outcome);
    };
    // One method none of these plugins has, sent to nine channels; the channel's name doubles as
    // the row's name.
    for (const char* channel : {kWindowManagerChannel, kScreenRetrieverChannel, kWindowSizeChannel,
                                kRgbaTextureChannel, kGpuTextureChannel, kCustomCursorChannel,
                                kSecureStorageChannel, kUrlLauncherChannel, kUniLinksChannel})
      row(channel, channel, "setVibrancy", QVariant(), "missing");
    // Together with the next two rows this fixes the order of the checks: first the id, then the
    // window, then the method. Without an id the answer is bad_arguments, with 99
    // window_not_found, and only for 0, the main window, is the method reported missing.
    row("sub-window: unknown, no id", kSubWindowChannel, "frob", QVariant(),
        "error bad_arguments frob needs a window id.");
    row("sub-window: unknown, no window", kSubWindowChannel, "frob", 99,
        "error window_not_found There is no window with id 99.");
    row("sub-window: unknown, main window", kSubWindowChannel, "frob", 0, "missing");
    row("sub-window: text id", kSubWindowChannel, "show", QStringLiteral("3"),
        "error bad_arguments show needs a window id.");
    row("sub-window: map without id", kSubWindowChannel, "setTitle", QVariantMap{{"title", "t"}},
        "error bad_arguments setTitle needs a window id.");
    row("sub-window: arguments not a text", kSubWindowChannel, "createWindow", 5,
        "error bad_arguments createWindow takes the argument text.");
    // One pixel needs 4 bytes and "abcd" has 4 characters, so it is the type that is refused here
    // and not the length.
    row("cursor: buffer not bytes", kCustomCursorChannel, "createCursor",
        QVariantMap{{"key", "k"}, {"width", 1}, {"height", 1}, {"buffer", "abcd"}},
        "error bad_cursor Invalid cursor image.");
    // 2 * 2 * 4 = 16 bytes are needed, so 15 is one short.
    row("cursor: buffer too short", kCustomCursorChannel, "createCursor",
        QVariantMap{{"key", "k"}, {"width", 2}, {"height", 2}, {"buffer", QByteArray(15, 0)}},
        "error bad_cursor Invalid cursor image.");
    // From here on most rows show the lenient side: an argument of the wrong type gives an empty
    // answer (false, null or 0) and no error. The write without a key is the exception, as it has
    // nothing to store under.
    row("cursor: key not a text", kCustomCursorChannel, "setCursor", QVariantMap{{"key", 5}},
        "false");
    row("store: write without key", kSecureStorageChannel, "write", QVariantMap{{"value", "v"}},
        "error bad_arguments A key is needed.");
    row("store: read of a map", kSecureStorageChannel, "read", QVariantList{1}, "null");
    row("url: not a text", kUrlLauncherChannel, "canLaunch", QVariantMap{{"url", 5}}, "false");
    row("texture: key not an integer", kRgbaTextureChannel, "getTexturePtr",
        QVariantMap{{"key", "1"}}, "0");
    row("window manager: size texts", kWindowManagerChannel, "setSize",
        QVariantMap{{"width", "1"}, {"height", "2"}}, "null");
  }
  void unknownMethodsAndBadArguments() {
    QFETCH(QString, channel);
    QFETCH(QString, method);
    QFETCH(QVariant, arguments);
    QFETCH(QString, outcome);
    QWidget window;
    Engine engine;
    engine.setWindow(&window);
    registerNativePlugins(engine);
    // Comes after registration, which creates the plugin, and before the call, so the storage rows
    // work on memory and not on the system's secret store.
    SecureStoragePlugin::of(engine)->setBackend(makeMemoryBackend());
    QString seen;
    // Answer, missing method and error are all turned into one text, so a single column can hold
    // the expected outcome of each row.
    try {
      seen = codecText(
          testing::waitTask(MethodChannel(engine, channel).invokeMethod(method, arguments)));
    } catch (const MissingPluginError&) {
      seen = QStringLiteral("missing");
    } catch (const MethodCallError& e) {
      seen = QStringLiteral("error ") + e.code() + QLatin1Char(' ') + e.message();
    }
    QCOMPARE(seen, outcome);
  }

  // A window that went: every question about it, known or not, is answered "no_window".
  void goneWindowComesBeforeTheMethod() {
    // On the heap so that it can be deleted while the engine and its plugins are still alive.
    auto* window = new QWidget;
    Engine engine;
    engine.setWindow(window);
    registerNativePlugins(engine);
    delete window;
    // Each channel gets a method it has and one it lacks. "frob" must give no_window too and not a
    // missing method, which shows that the window is checked before the method is looked up.
    for (const auto& [channel, method] :
         {std::pair{kWindowManagerChannel, "show"}, std::pair{kWindowManagerChannel, "frob"},
          std::pair{kWindowSizeChannel, "getWindowInfo"}, std::pair{kWindowSizeChannel, "frob"}}) {
      try {
        testing::call(engine, channel, method);
        QFAIL(method);
      } catch (const MethodCallError& e) {
        QCOMPARE(e.code(), QStringLiteral("no_window"));
      }
    }
    // The screens are no question about the window.
    QCOMPARE(testing::call(engine, kWindowSizeChannel, "getScreenList").metaType().id(),
             QMetaType::QVariantList);
  }
};

QTEST_MAIN(TestPluginCalls)
#include "test_plugin_calls.moc"
