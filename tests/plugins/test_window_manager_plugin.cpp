// Main-window control on the offscreen platform: states, frame, opacity, prevent-close and the
// window events that reach the UI side.
#include <QApplication>
#include <QTest>
#include <QWidget>

#include "codec.h"
#include "engine.h"
#include "native_plugins.h"
#include "plugin_channels.h"
#include "task_wait.h"
#include "window_manager_plugin.h"

using namespace orvanta;
using namespace orvanta::plugins;
using orvanta::testing::waitTask;
using orvanta::testing::waitUntil;

// Drives the plugin as the UI does, through the channel, and checks the result on the widget, in
// later answers or in the recorded events. Each test has its own window and engine, and the
// handler set in init() plays the UI side.
class TestWindowManagerPlugin : public QObject {
  Q_OBJECT

  QVariant call(const char* method, const QVariant& args = {}) {
    return waitTask(MethodChannel(*engine_, QString::fromLatin1(kWindowManagerChannel))
                        .invokeMethod(method, args));
  }

  // Declared before the engine, which is given a raw pointer to it, so that the engine is
  // destroyed first; cleanup() keeps the same order.
  std::unique_ptr<QWidget> window_;
  std::unique_ptr<Engine> engine_;
  // Names of the window events in order of arrival. Cleared by init(), and by a test that must see
  // the same event a second time.
  QStringList events_;

 private slots:
  void init() {
    window_ = std::make_unique<QWidget>();
    window_->setGeometry(100, 100, 640, 480);
    engine_ = std::make_unique<Engine>();
    engine_->setWindow(window_.get());
    nativePluginEntry(kWindowManagerPlugin)(PluginRegistrar(*engine_, kWindowManagerPlugin));
    events_.clear();
    // The channel object is a temporary, but the handler stays in place after it is gone. Calls
    // other than onEvent are answered with a null value.
    MethodChannel(*engine_, QString::fromLatin1(kWindowManagerChannel))
        .setMethodCallHandler([this](MethodCall c) -> QCoro::Task<QVariant> {
          if (c.method == QLatin1String("onEvent"))
            events_ << c.arguments.toMap().value("eventName").toString();
          co_return {};
        });
  }
  void cleanup() {
    engine_.reset();
    window_.reset();
  }

  void showHideAndStates() {
    QCOMPARE(call("isVisible"), QVariant(false));
    // The options must take effect on the still hidden window, so both checks come ahead of show.
    call("waitUntilReadyToShow", QVariantMap{{"size", QVariantMap{{"width", 500}, {"height", 400}}},
                                             {"alwaysOnTop", true}});
    QCOMPARE(window_->size(), QSize(500, 400));
    QCOMPARE(call("isAlwaysOnTop"), QVariant(true));
    call("show");
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QCOMPARE(call("isVisible"), QVariant(true));
    call("maximize");
    QVERIFY(waitUntil([&] { return call("isMaximized").toBool(); }));
    QVERIFY(waitUntil([&] { return events_.contains("maximize"); }));
    call("unmaximize");
    QVERIFY(waitUntil([&] { return events_.contains("unmaximize"); }));
    call("setFullScreen", QVariantMap{{"isFullScreen", true}});
    QVERIFY(waitUntil([&] { return events_.contains("enter-full-screen"); }));
    // Asked only after the event has arrived, as a window's state may change later than the call
    // is answered.
    QCOMPARE(call("isFullScreen"), QVariant(true));
    call("setFullScreen", QVariantMap{{"isFullScreen", false}});
    QVERIFY(waitUntil([&] { return events_.contains("leave-full-screen"); }));
    call("hide");
    QCOMPARE(call("isVisible"), QVariant(false));
  }

  void frameTitleOpacityAndSize() {
    call("setBounds", QVariantMap{{"x", 30}, {"y", 40}, {"width", 700}, {"height", 500}});
    const QVariantMap bounds = call("getBounds").toMap();
    QCOMPARE(bounds.value("width").toInt(), 700);
    QCOMPARE(bounds.value("height").toInt(), 500);
    call("setTitle", QVariantMap{{"title", "Orvanta"}});
    QCOMPARE(call("getTitle"), QVariant("Orvanta"));
    // Zero is a valid opacity and must not be taken for a missing value; it goes in as an integer
    // and is read back as a double.
    call("setOpacity", QVariantMap{{"opacity", 0}});
    QCOMPARE(call("getOpacity").toDouble(), 0.0);
    call("setMinimumSize", QVariantMap{{"width", 600}, {"height", 420}});
    QCOMPARE(window_->minimumSize(), QSize(600, 420));
    call("setResizable", QVariantMap{{"isResizable", false}});
    QCOMPARE(call("isResizable"), QVariant(false));
    call("setResizable", QVariantMap{{"isResizable", true}});
    QCOMPARE(call("isResizable"), QVariant(true));
    // Resizable again, the window keeps the least size it was given.
    QCOMPARE(window_->minimumSize(), QSize(600, 420));
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, call("setVibrancy"));
  }

  // Whatever least size, size or place the UI gives (a least size made for a larger screen, or
  // for a scale factor that makes the screen small), the window lies inside its screen's work
  // area, its title bar and buttons in reach; again once it is allowed to resize.
  void windowStaysInsideItsScreen_data() {
    // A row holds a list of methods and a list of arguments of the same length, called pairwise in
    // order. This lets a row make the same request before or after show; an empty entry means no
    // arguments.
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<QVariantList>("arguments");
    const QVariantMap huge{{"width", 2400}, {"height", 1440}};
    QTest::newRow("least size beyond the screen")
        << QStringList{"setMinimumSize", "show"} << QVariantList{huge, {}};
    QTest::newRow("least size beyond the screen, shown first")
        << QStringList{"show", "setMinimumSize"} << QVariantList{{}, huge};
    // The rectangle runs from -240 to 2160 across and from -180 to 1260 down, so both its place
    // and its size need correcting.
    QTest::newRow("bounds larger than the screen and off it")
        << QStringList{"setBounds", "show"}
        << QVariantList{QVariantMap{{"x", -240}, {"y", -180}, {"width", 2400}, {"height", 1440}},
                        {}};
    QTest::newRow("size larger than the screen")
        << QStringList{"show", "setSize"} << QVariantList{{}, huge};
    QTest::newRow("position off the screen")
        << QStringList{"show", "setPosition"}
        << QVariantList{{}, QVariantMap{{"x", -500}, {"y", 5000}}};
    QTest::newRow("ready to show, larger and centred")
        << QStringList{"waitUntilReadyToShow", "show"}
        << QVariantList{QVariantMap{{"size", huge}, {"center", true}}, {}};
    // The least size is remembered while resizing is off and comes back when it is on again, so it
    // has to be fitted to the screen at that point too.
    QTest::newRow("resizable again with a least size beyond the screen")
        << QStringList{"setMinimumSize", "setResizable", "setResizable", "show"}
        << QVariantList{
               huge, QVariantMap{{"isResizable", false}}, QVariantMap{{"isResizable", true}}, {}};
  }
  void windowStaysInsideItsScreen() {
    QFETCH(QStringList, methods);
    QFETCH(QVariantList, arguments);
    for (int i = 0; i < methods.size(); ++i) call(methods[i].toLatin1().constData(), arguments[i]);
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    // The work area leaves out space taken by panels, and the frame geometry includes the title
    // bar and borders, so the whole window is checked and not just its content.
    const QRect area = window_->screen()->availableGeometry();
    QVERIFY2(area.contains(window_->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                     .arg(window_->x())
                                                                     .arg(window_->y())
                                                                     .arg(window_->width())
                                                                     .arg(window_->height())));
    // The place alone is not enough: with a least size above the work area, the window could not
    // be kept inside it.
    QVERIFY(window_->minimumWidth() <= area.width());
    QVERIFY(window_->minimumHeight() <= area.height());
  }

  // While prevention is on, the close call and the widget's own close each end as one "close"
  // event and leave the window visible. Only destroy, of the ways tried here, still closes it.
  void preventCloseTurnsCloseIntoAnEvent() {
    call("show");
    call("setPreventClose", QVariantMap{{"isPreventClose", true}});
    QCOMPARE(call("isPreventClose"), QVariant(true));
    call("close");
    QVERIFY(waitUntil([&] { return events_.contains("close"); }));
    QVERIFY(window_->isVisible());  // still there: the UI decides
    window_->close();               // the user's close goes the same way
    QVERIFY(waitUntil([&] { return events_.count("close") == 2; }));
    QVERIFY(window_->isVisible());
    call("destroy");  // closes even while prevented
    QVERIFY(!window_->isVisible());
    // The widget outlives destroy, being owned by window_, so it can be shown again to try a close
    // without prevention.
    call("show");
    call("setPreventClose", QVariantMap{{"isPreventClose", false}});
    call("close");
    QVERIFY(!window_->isVisible());
  }

  // bringToFront() is called on the plugin object, as native code would, and has to undo the
  // minimizing without any request from the UI.
  void bringToFrontRestores() {
    call("show");
    call("minimize");
    QVERIFY(waitUntil([&] { return call("isMinimized").toBool(); }));
    WindowManagerPlugin::of(*engine_)->bringToFront();
    QVERIFY(waitUntil([&] { return !call("isMinimized").toBool(); }));
    QVERIFY(window_->isVisible());
  }

  // A window hidden while minimized (the connection manager starting with no client) is
  // withdrawn: minimizing it later is a change the UI hears of, so it knows to restore it, and
  // a plain show brings it back as a window, not as an icon.
  void aWindowHiddenWhileMinimizedComesBackAsAWindow() {
    // Minimized without having been shown before, which is how a window that starts with nothing
    // to show gets here.
    call("minimize");
    QVERIFY(waitUntil([&] { return events_.contains("minimize"); }));
    call("hide");
    QCOMPARE(call("isMinimized"), QVariant(false));
    // Emptied so that the wait below can only be met by a new event from the second minimize.
    events_.clear();
    call("minimize");
    QVERIFY(waitUntil([&] { return events_.contains("minimize"); }));
    call("restore");
    QVERIFY(waitUntil([&] { return !call("isMinimized").toBool(); }));
    QVERIFY(window_->isVisible());

    // The same from a visible window, brought back by show this time and not by restore.
    call("minimize");
    QVERIFY(waitUntil([&] { return call("isMinimized").toBool(); }));
    call("hide");
    call("show");
    QVERIFY(window_->isVisible());
    QCOMPARE(call("isMinimized"), QVariant(false));
  }

  void pluginGoesWithItsEngine() {
    // Turns null when the plugin is deleted, which shows that the plugin goes with the engine. It
    // has to be taken before the reset, since of() needs the engine.
    QPointer<WindowManagerPlugin> plugin = WindowManagerPlugin::of(*engine_);
    QVERIFY(plugin);
    engine_.reset();
    QVERIFY(!plugin);
    // Closing sends an event through whatever filters the window still has, so a filter left by
    // the deleted plugin would be met here.
    window_->close();  // no filter left behind
  }
};

QTEST_MAIN(TestWindowManagerPlugin)
#include "test_window_manager_plugin.moc"
