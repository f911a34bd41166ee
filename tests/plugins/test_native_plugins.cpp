// Registration of the native plugins on the main and sub-window engines, and the small plugins
// through their channels as the UI side calls them.
#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <QWidget>

#include "channel_call.h"
#include "codec.h"
#include "custom_cursor_plugin.h"
#include "engine.h"
#include "engine_host.h"
#include "native_plugins.h"
#include "plugin_channels.h"
#include "task_wait.h"
#include "uni_links_plugin.h"

using namespace orvanta;
using namespace orvanta::plugins;
using orvanta::testing::call;
using orvanta::testing::waitUntil;

namespace {

// The order here is the order in which platformChannels reports, so the tests compare which
// channels have a handler and not when each was registered. The desktop drop channel is not
// listed.
const QStringList kAllChannels{kWindowManagerChannel, kScreenRetrieverChannel, kWindowSizeChannel,
                               kRgbaTextureChannel,   kGpuTextureChannel,      kCustomCursorChannel,
                               kSecureStorageChannel, kUrlLauncherChannel,     kUniLinksChannel};

// Asks the messenger about each name in kAllChannels. A handler on a channel outside that list
// does not show up in the result, which is why the sub-window test asks for its host channel
// separately.
QStringList platformChannels(Engine& engine) {
  QStringList out;
  for (const QString& c : kAllChannels)
    if (engine.messenger().hasHandler(c, ChannelSide::Platform)) out << c;
  return out;
}

// Records what a plugin sends to the UI side of a channel.
QStringList* recordUi(Engine& engine, const char* channel) {
  // The caller owns the list and wraps it in a unique_ptr. The handler holds only the bare
  // pointer, so no call may arrive once the list is gone.
  auto* seen = new QStringList;
  // The MethodChannel is a temporary that ends with this statement, yet the handler stays set on
  // the engine and goes on receiving calls.
  MethodChannel(engine, QString::fromLatin1(channel))
      .setMethodCallHandler([seen](MethodCall c) -> QCoro::Task<QVariant> {
        seen->append(c.method + QLatin1Char(' ') + codecText(c.arguments));
        co_return {};
      });
  return seen;
}

class UrlSink : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  // setUrlHandler finds this slot by the text "open" at run time, so renaming it means changing
  // that text too; the compiler does not notice a mismatch.
  void open(const QUrl& url) { opened << url; }
};

}  // namespace

// Each test builds its own Engine, so plugins and handlers do not carry over. The hooks that take
// no engine (the sub-window host entry, the sub-window callback, the URL handlers) outlive a
// test's locals and are reset at the end of the test that sets them.
class TestNativePlugins : public QObject {
  Q_OBJECT

 private slots:
  void mainEngineGetsAllInOrder() {
    // Declared before the engine so that it is destroyed after it: locals go in reverse order.
    QWidget window;
    Engine engine;
    engine.setWindow(&window);
    setNativePluginEntry(kSubWindowHostPlugin, [](const PluginRegistrar& r) {
      r.addPlugin(new QObject);  // stands for the sub-window host's own entry
    });
    registerNativePlugins(engine);
    // The comparison is by position, so a change in the registration order fails here as well as a
    // missing plugin. Of the eleven names, desktop_drop and sub_window_host have no channel in
    // kAllChannels, which leaves the nine checked next.
    QCOMPARE(
        PluginRegistrar::registeredPlugins(engine),
        (QStringList{"desktop_drop", "sub_window_host", "custom_cursor", "gpu_texture_renderer",
                     "secure_storage", "screen_retriever", "texture_rgba_renderer", "uni_links",
                     "url_launcher", "window_manager", "window_size"}));
    QCOMPARE(platformChannels(engine), kAllChannels);
    // Registering again adds nothing.
    registerNativePlugins(engine);
    QCOMPARE(PluginRegistrar::registeredPlugins(engine).size(), 11);
    setNativePluginEntry(kSubWindowHostPlugin, nullptr);
  }

  // A sub-window's engine gets the textures and the mouse cursors of its own window (the remote
  // view sets the pointer's shape there), no host channel and nothing else.
  void subWindowEnginesGetTexturesAndCursors() {
    // notifySubWindowEngineCreated runs this callback, so it must be set before that call.
    EngineHost::setSubWindowEngineCreated([](Engine& e) { registerSubWindowPlugins(e); });
    QWidget window;
    Engine engine;
    engine.setWindow(&window);
    EngineHost::notifySubWindowEngineCreated(engine);
    // The order differs from the main engine's: textures come first here and the cursor last.
    QCOMPARE(PluginRegistrar::registeredPlugins(engine),
             (QStringList{"texture_rgba_renderer", "gpu_texture_renderer", "custom_cursor"}));
    QCOMPARE(platformChannels(engine),
             (QStringList{kRgbaTextureChannel, kGpuTextureChannel, kCustomCursorChannel}));
    // Asked directly because this channel is not in kAllChannels and platformChannels would not
    // show it.
    QVERIFY(!engine.messenger().hasHandler("org.pendrell.pendrell/host", ChannelSide::Platform));
    call(engine, kCustomCursorChannel, "setSystemCursor", QVariantMap{{"cursor", "none"}});
    QCOMPARE(window.cursor().shape(), Qt::BlankCursor);
    EngineHost::setSubWindowEngineCreated(nullptr);
  }

  // canLaunch and launch have to agree on every address: web addresses with a host and mail
  // addresses pass, the rest are answered with false and not with an error.
  void urlLauncherOpensOnlyWebAndMail() {
    Engine engine;
    PluginRegistrar registrar(engine, kUrlLauncherPlugin);
    // Calls the one entry directly, so the engine has the URL launcher and none of the other
    // plugins.
    nativePluginEntry(kUrlLauncherPlugin)(registrar);
    UrlSink sink;
    // The schemes that must be refused get a handler too, so a launch let through by mistake would
    // land in the sink and be counted instead of starting a program.
    for (const char* scheme : {"https", "http", "mailto", "file", "javascript", "orvanta", "smb"})
      QDesktopServices::setUrlHandler(scheme, &sink, "open");
    const QList<QPair<QString, bool>> cases{{"https://example.com/a?b=1", true},
                                            {"HTTP://example.com", true},
                                            {"mailto:help@example.com", true},
                                            {"file:///etc/passwd", false},
                                            {"javascript:alert(1)", false},
                                            {"orvanta://connect/1", false},
                                            {"smb://host/share", false},
                                            {"https://", false},
                                            {"not a url", false}};
    for (const auto& [url, ok] : cases) {
      QCOMPARE(call(engine, kUrlLauncherChannel, "canLaunch", QVariantMap{{"url", url}}),
               QVariant(ok));
      QCOMPARE(call(engine, kUrlLauncherChannel, "launch", QVariantMap{{"url", url}}),
               QVariant(ok));
    }
    // One opening for each of the three accepted addresses. canLaunch was called on them as well,
    // so a canLaunch that opened anything would raise the count.
    QCOMPARE(sink.opened.size(), 3);
    // The handlers are global to the process and point at the local sink, so they have to go
    // before it does.
    for (const char* scheme : {"https", "http", "mailto", "file", "javascript", "orvanta", "smb"})
      QDesktopServices::unsetUrlHandler(scheme);
  }

  void uniLinksQueueUntilListening() {
    Engine engine;
    nativePluginEntry(kUniLinksPlugin)(PluginRegistrar(engine, kUniLinksPlugin));
    UniLinksPlugin* links = UniLinksPlugin::of(engine);
    QVERIFY(links);
    QCOMPARE(call(engine, kUniLinksChannel, "getInitialLink"), QVariant());
    // A link in first place is the initial link, and the argument after it does not matter. With
    // "--connect" in front, as in the next call, the same link no longer counts, and the earlier
    // one is not kept.
    links->setInitialArguments({"orvanta://connect/5?password=x", "--relay"});
    QCOMPARE(call(engine, kUniLinksChannel, "getInitialLink"),
             QVariant("orvanta://connect/5?password=x"));
    links->setInitialArguments({"--connect", "orvanta://connect/5"});
    QCOMPARE(call(engine, kUniLinksChannel, "getInitialLink"), QVariant());

    std::unique_ptr<QStringList> seen(recordUi(engine, kUniLinksChannel));
    // A lone link becomes onLink. Other argument lists go out whole as onArguments, so
    // "--connect", "8" arrives as one call with both texts.
    links->receiveHandOver({"orvanta://file-transfer/7"});
    links->receiveHandOver({"--connect", "8"});
    // Runs the event loop for a moment, so that a call sent too early would have time to reach the
    // recorder.
    QTest::qWait(20);
    QVERIFY(seen->isEmpty());  // nobody listens yet
    call(engine, kUniLinksChannel, "listen");
    QVERIFY(waitUntil([&] { return seen->size() == 2; }));
    // An empty hand-over is still reported, as onArguments with an empty list, and goes out at
    // once now that the UI listens.
    links->receiveHandOver({});
    QVERIFY(waitUntil([&] { return seen->size() == 3; }));
    QCOMPARE(*seen, (QStringList{"onLink {link: orvanta://file-transfer/7}",
                                 "onArguments {arguments: [--connect, 8]}",
                                 "onArguments {arguments: []}"}));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, call(engine, kUniLinksChannel, "getLatestLink"));
  }

  void customCursors() {
    QWidget window;
    Engine engine;
    engine.setWindow(&window);
    nativePluginEntry(kCustomCursorPlugin)(PluginRegistrar(engine, kCustomCursorPlugin));
    // The image is sent as a list with one number per byte: 2 * 2 pixels of 4 bytes make 16
    // entries.
    QVariantList pixels;
    for (int i = 0; i < 2 * 2; ++i) pixels << 255 << 0 << 0 << 255;  // BGRA blue
    // hotY is 9 in an image 2 high, so it is brought down to the last row, 1, while hotX 1 already
    // fits.
    const QVariantMap cursor{{"key", "peer-7"}, {"buffer", pixels}, {"width", 2},
                             {"height", 2},     {"hotX", 1},        {"hotY", 9}};
    QCOMPARE(call(engine, kCustomCursorChannel, "createCursor", cursor), QVariant("peer-7"));
    QCOMPARE(call(engine, kCustomCursorChannel, "setCursor", QVariantMap{{"key", "peer-7"}}),
             QVariant(true));
    QCOMPARE(window.cursor().pixmap().toImage().pixelColor(0, 0), QColor(0, 0, 255));
    QCOMPARE(window.cursor().hotSpot(), QPoint(1, 1));  // kept inside the image
    // A key that was not created is answered with false, not with an error.
    QCOMPARE(call(engine, kCustomCursorChannel, "setCursor", QVariantMap{{"key", "other"}}),
             QVariant(false));
    call(engine, kCustomCursorChannel, "setSystemCursor", QVariantMap{{"cursor", "none"}});
    QCOMPARE(window.cursor().shape(), Qt::BlankCursor);
    QCOMPARE(call(engine, kCustomCursorChannel, "deleteCursor", QVariantMap{{"key", "peer-7"}}),
             QVariant(true));
    QCOMPARE(CustomCursorPlugin::of(engine)->cursorCount(), 0);
    // Too few bytes for the size is an error, not a read past the buffer.
    QVariantMap shortBuffer = cursor;
    // 64 * 2 pixels of 4 bytes need 512 bytes, and the buffer still has 16.
    shortBuffer["width"] = 64;
    QVERIFY_THROWS_EXCEPTION(MethodCallError,
                             call(engine, kCustomCursorChannel, "createCursor", shortBuffer));
  }

  void droppedFilesReachTheUi() {
    QWidget window;
    Engine engine;
    engine.setWindow(&window);
    nativePluginEntry(kDesktopDropPlugin)(PluginRegistrar(engine, kDesktopDropPlugin));
    std::unique_ptr<QStringList> seen(recordUi(engine, kDesktopDropChannel));
    QMimeData files;
    // The web address in the middle has no local path, so the paths sent to the UI are just the
    // two files, in their order.
    files.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x"),
                   QUrl::fromLocalFile("/tmp/c")});
    // sendEvent delivers at once, so the accepted state can be read straight after it. The message
    // to the UI side travels through the event loop, which is why the recorded calls need
    // waitUntil.
    QDragEnterEvent enter(QPoint(5, 6), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(7, 8), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    QVERIFY(waitUntil([&] { return seen->size() == 2; }));
    QCOMPARE(*seen,
             (QStringList{"entered {x: 5.0, y: 6.0}",
                          "performOperation {paths: [/tmp/a b.txt, /tmp/c], x: 7.0, y: 8.0}"}));
    // Text without files is not taken.
    QMimeData text;
    text.setText("hello");
    QDragEnterEvent textEnter(QPoint(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starts from a refused event, so an accepted state afterwards could only come from the
    // plugin.
    textEnter.ignore();
    QApplication::sendEvent(&window, &textEnter);
    QVERIFY(!textEnter.isAccepted());
  }

  void screensAndCursor() {
    QWidget window;
    window.setGeometry(40, 50, 320, 200);
    Engine engine;
    engine.setWindow(&window);
    nativePluginEntry(kScreenRetrieverPlugin)(PluginRegistrar(engine, kScreenRetrieverPlugin));
    nativePluginEntry(kWindowSizePlugin)(PluginRegistrar(engine, kWindowSizePlugin));
    const QVariantMap primary = call(engine, kScreenRetrieverChannel, "getPrimaryDisplay").toMap();
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(primary.value("size").toMap().value("width").toDouble(), double(geometry.width()));
    // Checked for presence only, as the values depend on the machine's screens.
    QVERIFY(primary.contains("visiblePosition") && primary.contains("scaleFactor"));
    QCOMPARE(call(engine, kScreenRetrieverChannel, "getAllDisplays")
                 .toMap()
                 .value("displays")
                 .toList()
                 .size(),
             QGuiApplication::screens().size());
    QCursor::setPos(12, 34);
    QCOMPARE(call(engine, kScreenRetrieverChannel, "getCursorScreenPoint"),
             QVariant(QVariantMap{{"dx", 12.0}, {"dy", 34.0}}));
    // Whole numbers are accepted as arguments, while the frame is read back as doubles. Only the
    // size is compared, not the position.
    call(engine, kWindowSizeChannel, "setWindowFrame",
         QVariantMap{{"left", 60}, {"top", 70}, {"width", 300}, {"height", 180}});
    const QVariantMap frame =
        call(engine, kWindowSizeChannel, "getWindowInfo").toMap().value("frame").toMap();
    QCOMPARE(frame.value("width").toDouble(), 300.0);
    QCOMPARE(frame.value("height").toDouble(), 180.0);
    QCOMPARE(call(engine, kWindowSizeChannel, "getScreenList").toList().size(),
             QGuiApplication::screens().size());
  }
};

QTEST_MAIN(TestNativePlugins)
#include "test_native_plugins.moc"
