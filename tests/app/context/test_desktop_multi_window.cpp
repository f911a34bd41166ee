// The UI side of the sub-window host: every window-channel message with its argument map, the
// answers as callers read them, the inter-window handler and event delivery, the resize edges,
// and the redaction of secrets in log lines.
#include <QMouseEvent>
#include <QTest>

#include "base/redact.h"
#include "context/desktop_multi_window.h"
#include "context/main_window_control.h"
#include "context/window_controller.h"
#include "shell/frame/sub_window_drag_to_resize_area.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// Records the events it hears; may run an action on close.
class Recorder : public MultiWindowListener {
 public:
  explicit Recorder(QStringList* log, QString name) : log_(log), name_(std::move(name)) {}
  std::function<void()> onClose;
  void onWindowClose() override {
    *log_ << name_ + QStringLiteral(":close");
    if (onClose) onClose();
  }
  void onWindowFocus() override { *log_ << name_ + QStringLiteral(":focus"); }
  void onWindowBlur() override { *log_ << name_ + QStringLiteral(":blur"); }
  void onWindowMaximize() override { *log_ << name_ + QStringLiteral(":maximize"); }
  void onWindowUnmaximize() override { *log_ << name_ + QStringLiteral(":unmaximize"); }
  void onWindowMinimize() override { *log_ << name_ + QStringLiteral(":minimize"); }
  void onWindowRestore() override { *log_ << name_ + QStringLiteral(":restore"); }
  void onWindowResize() override { *log_ << name_ + QStringLiteral(":resize"); }
  void onWindowResized() override { *log_ << name_ + QStringLiteral(":resized"); }
  void onWindowMove() override { *log_ << name_ + QStringLiteral(":move"); }
  void onWindowMoved() override { *log_ << name_ + QStringLiteral(":moved"); }
  void onWindowEnterFullScreen() override { *log_ << name_ + QStringLiteral(":enter"); }
  void onWindowLeaveFullScreen() override { *log_ << name_ + QStringLiteral(":leave"); }

 private:
  QStringList* log_;
  QString name_;
};

QCoro::Task<QVariant> echoHandler(MethodCall call, int from) {
  co_return QVariantMap{{"method", call.method}, {"arguments", call.arguments}, {"from", from}};
}

}  // namespace

class TestDesktopMultiWindow : public QObject {
  Q_OBJECT

  WindowFakeCore core_;
  std::unique_ptr<ShellWindow> window_;
  std::unique_ptr<RecordingHost> host_;

  WindowContext& ctx() { return window_->ctx(); }
  WindowController controller(int id = 3) { return WindowController::fromWindowId(ctx(), id); }

 private slots:
  void init() {
    core_ = WindowFakeCore();
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.bootWindowId = 3;
    options.init = false;
    window_ = makeWindow(core_, options);
    host_ = std::make_unique<RecordingHost>(*window_->engine, 3);
  }
  void cleanup() {
    window_.reset();
    host_.reset();
  }

  void everyOperationSendsItsMessage_data() {
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("operation");
    const QStringList expected{
        "show 3",
        "hide 3",
        "close 3",
        "focus 3",
        "center 3",
        "minimize 3",
        "maximize 3",
        "unmaximize 3",
        "startDragging 3",
        "isMaximized 3",
        "isMinimized 3",
        "isHidden 3",
        "setFrame {height: 200.0, left: 10.0, top: 20.5, width: 300.0, windowId: 3}",
        "getFrame {windowId: 3}",
        "setTitle {title: File Transfer - Orvanta, windowId: 3}",
        "setFullscreen {fullscreen: true, windowId: 3}",
        "setPreventClose {setPreventClose: true, windowId: 3}",
        "showTitleBar {show: false, windowId: 3}",
        "setInitBackgroundColor {a: 4, b: 3, g: 2, r: 1, windowId: 3}",
        "startResizing {bottom: false, left: true, resizeEdge: topLeft, right: false, top: true, "
        "windowId: 3}",
        "startResizing {bottom: true, left: false, resizeEdge: bottomRight, right: true, top: "
        "false, windowId: 3}",
        "startResizing {bottom: false, left: false, resizeEdge: top, right: false, top: true, "
        "windowId: 3}",
    };
    for (int i = 0; i < expected.size(); ++i)
      QTest::newRow(expected[i].section(' ', 0, 0).toUtf8() + QByteArray::number(i))
          << expected[i] << i;
  }
  void everyOperationSendsItsMessage() {
    QFETCH(QString, expected);
    QFETCH(int, operation);
    const WindowController c = controller();
    const std::vector<std::function<QCoro::Task<void>()>> ops{
        [&] { return c.show(); },
        [&] { return c.hide(); },
        [&] { return c.close(); },
        [&] { return c.focus(); },
        [&] { return c.center(); },
        [&] { return c.minimize(); },
        [&] { return c.maximize(); },
        [&] { return c.unmaximize(); },
        [&] { return c.startDragging(); },
        [&]() -> QCoro::Task<void> { co_await c.isMaximized(); },
        [&]() -> QCoro::Task<void> { co_await c.isMinimized(); },
        [&]() -> QCoro::Task<void> { co_await c.isHidden(); },
        [&] { return c.setFrame(QRectF(10, 20.5, 300, 200)); },
        [&]() -> QCoro::Task<void> { co_await c.getFrame(); },
        [&] { return c.setTitle(QStringLiteral("File Transfer - Orvanta")); },
        [&] { return c.setFullscreen(true); },
        [&] { return c.setPreventClose(true); },
        [&] { return c.showTitleBar(false); },
        [&] { return c.setInitBackgroundColor(QColor(1, 2, 3, 4)); },
        [&]() -> QCoro::Task<void> { co_await c.startResizing(SubWindowResizeEdge::topLeft); },
        [&]() -> QCoro::Task<void> { co_await c.startResizing(SubWindowResizeEdge::bottomRight); },
        [&]() -> QCoro::Task<void> { co_await c.startResizing(SubWindowResizeEdge::top); },
    };
    waitTask(ops[operation]());
    QCOMPARE(host_->windowTexts(), QStringList{expected});
    // The plain operations carry the id itself, not a map.
    if (!expected.contains('{'))
      QCOMPARE(host_->windowCalls.first().arguments.metaType().id(), QMetaType::Int);
  }

  void answersAsCallersReadThem() {
    host_->windowOverride = [](const MethodCall& call) -> std::optional<QVariant> {
      if (call.method == QLatin1String("isHidden")) return QVariant();  // nothing answered
      if (call.method == QLatin1String("getFrame"))
        return QVariantMap{{"x", 100}, {"y", 50.0}, {"width", 800.0}, {"height", 600}};
      if (call.method == QLatin1String("getAllSubWindowIds"))
        return QVariantList{qint64(0), qint64(4), 2};
      if (call.method == QLatin1String("createWindow")) return QStringLiteral("seven");
      return std::nullopt;
    };
    QCOMPARE(waitTask(controller().isHidden()), false);
    QCOMPARE(waitTask(controller().getFrame()), QRectF(QPointF(100, 50), QPointF(900, 650)));
    QCOMPARE(waitTask(DesktopMultiWindow::getAllSubWindowIds(ctx())), (QList<int>{4, 2}));
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             waitTask(DesktopMultiWindow::createWindow(ctx(), "{}")));

    host_->windowOverride = [](const MethodCall& call) -> std::optional<QVariant> {
      if (call.method == QLatin1String("getAllSubWindowIds"))
        throw MethodCallError(QStringLiteral("boom"), QStringLiteral("no list"));
      if (call.method == QLatin1String("getFrame")) return QVariantMap{{"x", "1"}};
      return std::nullopt;
    };
    LogCapture log;
    QCOMPARE(waitTask(DesktopMultiWindow::getAllSubWindowIds(ctx())), QList<int>{});
    QCOMPARE(log.count("Unreachable, plugin exception, func getAllSubWindowIds(), "), 1);
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(controller().getFrame()));
    host_->subWindowIdsAnswer = QVariant();
    host_->windowOverride = nullptr;
    QCOMPARE(waitTask(DesktopMultiWindow::getAllSubWindowIds(ctx())), QList<int>{});

    const WindowController created = waitTask(DesktopMultiWindow::createWindow(ctx(), "{\"a\":1}"));
    QCOMPARE(created.windowId(), 1);
    QCOMPARE(host_->windowCalls.last().arguments, QVariant("{\"a\":1}"));
  }

  // The window goes before the host has answered: the caller gets a failure, not a controller
  // of no window.
  void createWindowOfAWindowThatGoesFails() {
    QCoro::Task<WindowController> created = DesktopMultiWindow::createWindow(ctx(), "{}");
    window_.reset();
    QVERIFY_THROWS_EXCEPTION(std::exception, waitTask(std::move(created)));
  }

  void callsBetweenWindows() {
    host_->answer = [](int target, const QString& method, const QVariant& args) -> QVariant {
      return QStringLiteral("%1/%2/%3").arg(target).arg(method, codecText(args));
    };
    QCOMPARE(waitTask(DesktopMultiWindow::invokeMethod(ctx(), 0, "get_screen_list", QString())),
             QVariant("0/get_screen_list/"));
    QCOMPARE(host_->interWindow, QStringList{"0 get_screen_list "});
    // A call to oneself reaches the installed handler with the caller's id.
    DesktopMultiWindow::setMethodHandler(ctx(), &echoHandler);
    const QVariantMap echoed =
        waitTask(DesktopMultiWindow::invokeMethod(ctx(), 3, "get_remote_list")).toMap();
    QCOMPARE(echoed.value("method"), QVariant("get_remote_list"));
    QCOMPARE(echoed.value("from").toInt(), 3);
    QVERIFY(echoed.value("arguments").isNull());
    // Without a handler the channel has no answer at all.
    DesktopMultiWindow::setMethodHandler(ctx(), nullptr);
    QVERIFY_THROWS_EXCEPTION(MissingPluginError,
                             waitTask(DesktopMultiWindow::invokeMethod(ctx(), 3, "x")));
  }

  void eventsReachTheListenersInOrder() {
    QStringList log;
    Recorder a(&log, "a");
    auto b = std::make_unique<Recorder>(&log, "b");
    Recorder c(&log, "c");
    DesktopMultiWindow::setMethodHandler(ctx(), &echoHandler);
    DesktopMultiWindow::addListener(ctx(), &a);
    DesktopMultiWindow::addListener(ctx(), b.get());
    DesktopMultiWindow::addListener(ctx(), &c);
    for (const char* name :
         {"focus", "blur", "maximize", "unmaximize", "minimize", "restore", "resize", "resized",
          "move", "moved", "enter-full-screen", "leave-full-screen", "no-such-event"})
      sendWindowEvent(*window_->engine, QString::fromLatin1(name));
    QCOMPARE(log.size(), 12 * 3);
    QCOMPARE(log.mid(0, 3), (QStringList{"a:focus", "b:focus", "c:focus"}));
    QCOMPARE(log.mid(33, 3), (QStringList{"a:leave", "b:leave", "c:leave"}));
    // A listener that removes a later one ends the delivery of that event.
    log.clear();
    a.onClose = [&] { DesktopMultiWindow::removeListener(ctx(), b.get()); };
    sendWindowEvent(*window_->engine, "close");
    QCOMPARE(log, QStringList{"a:close"});
    // A listener that is gone has left the list.
    log.clear();
    a.onClose = nullptr;
    DesktopMultiWindow::addListener(ctx(), b.get());
    b.reset();
    sendWindowEvent(*window_->engine, "close");
    QCOMPARE(log, (QStringList{"a:close", "c:close"}));
    QCOMPARE(DesktopMultiWindow::listeners(ctx()).size(), 2);
  }

  void mainWindowEventsReachItsListeners() {
    QStringList log;
    Recorder a(&log, "main");
    MainWindowControl::addListener(ctx(), &a);
    waitTask(window_->engine->messenger().send(
        QString::fromLatin1(plugins::kWindowManagerChannel), ChannelSide::Platform,
        MethodCall{"onEvent", QVariantMap{{"eventName", "close"}}}));
    QCOMPARE(log, QStringList{"main:close"});
  }

  // Every side and corner of a window without a system frame resizes it (only Windows resizes
  // such a window by itself, and there only the top strip is drawn): each edge lies along the
  // border, shows its cursor and starts the system resize in its direction.
  void resizeEdgesStartTheSystemResize() {
    auto* child = new QWidget;
    SubWindowDragToResizeArea area(ctx(), 3, child, 5.0);
    area.resize(400, 300);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QCOMPARE(child->geometry(), QRect(0, 0, 400, 300));
    using E = SubWindowResizeEdge;
    const struct {
      E edge;
      QRect geometry;
      Qt::CursorShape cursor;
      const char* sides;  // bottom, left, right, top
    } rows[] = {
        {E::topLeft, {0, 0, 5, 5}, Qt::SizeFDiagCursor, "bottom: false, left: true, "},
        {E::top, {5, 0, 390, 5}, Qt::SizeVerCursor, "bottom: false, left: false, "},
        {E::topRight, {395, 0, 5, 5}, Qt::SizeBDiagCursor, "bottom: false, left: false, "},
        {E::left, {0, 5, 5, 290}, Qt::SizeHorCursor, "bottom: false, left: true, "},
        {E::right, {395, 5, 5, 290}, Qt::SizeHorCursor, "bottom: false, left: false, "},
        {E::bottomLeft, {0, 295, 5, 5}, Qt::SizeBDiagCursor, "bottom: true, left: true, "},
        {E::bottom, {5, 295, 390, 5}, Qt::SizeVerCursor, "bottom: true, left: false, "},
        {E::bottomRight, {395, 295, 5, 5}, Qt::SizeFDiagCursor, "bottom: true, left: false, "},
    };
    for (const auto& row : rows) {
      const QString name = subWindowResizeEdgeName(row.edge);
      DragToResizeEdge* e = area.edge(row.edge);
      QVERIFY2(e != nullptr, qPrintable(name));
      QCOMPARE(e->geometry(), row.geometry);
      QCOMPARE(e->currentCursor(), std::optional(row.cursor));
      host_->clear();
      QTest::mousePress(e, Qt::LeftButton, {}, QPoint(2, 2));
      QVERIFY(waitUntil([&] { return !host_->windowCalls.isEmpty(); }));
      const bool right = name.endsWith(QLatin1String("ight"));
      const bool top = name.startsWith(QLatin1String("top"));
      QCOMPARE(host_->windowTexts().first(),
               QStringLiteral("startResizing {%1resizeEdge: %2, right: %3, top: %4, windowId: 3}")
                   .arg(QLatin1String(row.sides), name,
                        right ? QStringLiteral("true") : QStringLiteral("false"),
                        top ? QStringLiteral("true") : QStringLiteral("false")));
      QTest::mouseRelease(e, Qt::LeftButton, {}, QPoint(2, 2));
    }
    DragToResizeEdge* top = area.edge(SubWindowResizeEdge::top);
    DragToResizeEdge* topLeft = area.edge(SubWindowResizeEdge::topLeft);
    // A double tap maximizes from the top edge only.
    host_->clear();
    QTest::mouseDClick(topLeft, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseDClick(top, Qt::LeftButton, {}, QPoint(20, 2));
    QVERIFY(waitUntil([&] { return host_->windowMethods().contains("maximize"); }));
    QCOMPARE(host_->windowMethods().count("maximize"), 1);
    // Full screen or maximized: no edges.
    area.setResizeEdgeSize(0);
    QVERIFY(!top->isVisible());
  }

  void secretsAreRedacted_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("json text keeps its order")
        << QVariant(
               "{\"type\":1,\"id\":\"123\",\"password\":\"hunter2\",\"forceRelay\":false,"
               "\"connToken\":\"tok\",\"isSharedPassword\":true}")
        << "{\"type\":1,\"id\":\"123\",\"password\":\"<redacted>\",\"forceRelay\":false,"
           "\"connToken\":\"<redacted>\",\"isSharedPassword\":true}";
    QTest::newRow("null secrets stay null") << QVariant("{\"password\":null,\"connToken\":null}")
                                            << "{\"password\":null,\"connToken\":null}";
    QTest::newRow("map") << QVariant(
                                QVariantMap{{"id", "1"}, {"password", "pw"}, {"connToken", "t"}})
                         << "{connToken: <redacted>, id: 1, password: <redacted>}";
    QTest::newRow("nested") << QVariant(QVariantList{
                                   QVariantMap{{"inner", QVariantMap{{"token", "x"}}}}})
                            << "[{inner: {token: <redacted>}}]";
    QTest::newRow("plain text") << QVariant("password") << "password";
    QTest::newRow("not json") << QVariant("{password: x") << "{password: x";
    QTest::newRow("number") << QVariant(5) << "5";
  }
  void secretsAreRedacted() {
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    QCOMPARE(redactedText(value), expected);
  }

  void launchArgumentsAreRedacted() {
    QCOMPARE(redactArguments({"--connect", "123", "--password", "pw", "multi_window", "1",
                              "{\"password\":\"pw\"}"}),
             (QStringList{"--connect", "123", "--password", "<redacted>", "multi_window", "1",
                          "{\"password\":\"<redacted>\"}"}));
  }
};

QTEST_MAIN(TestDesktopMultiWindow)
#include "test_desktop_multi_window.moc"
