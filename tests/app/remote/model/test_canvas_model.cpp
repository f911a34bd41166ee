// The canvas of a session's view: scales and offsets per view style and device pixel ratio, the
// scroll-auto movement, scroll fractions, edge scroll with the main window's cursor bump and the
// fallback ticker on a fake clock, and the records windows exchange and the core stores.
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <limits>

#include "base/delay.h"
#include "remote/model/canvas_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell_fixtures/shell_window.h"
#include "shell_fixtures/window_fixtures.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

// The answers of the view operations that a test sets.
struct CanvasCore : FakeCore {
  // An empty optional stands for a core that has no stored value. The adaptive default lets a test
  // that is not about view styles get a fitted image without setting one.
  std::optional<QString> viewStyle = QStringLiteral("adaptive");
  std::optional<QString> scrollStyle;
  std::optional<int> edgeThickness;
  // Each write as "key=value", in call order, so a test can compare the exact text handed to the
  // core.
  QStringList uiOptionsSet;
};

// Answers the canvas's view questions from the CanvasCore that the test holds by reference, so a
// field changed after init() shows up in the next call. The core must outlive the bridge.
class CanvasBridge : public FakeBridge {
 public:
  CanvasBridge(CanvasCore& core, Engine& engine) : FakeBridge(core, engine), core_(core) {}
  QCoro::Task<std::optional<QString>> sessionGetViewStyle(const QUuid&) override {
    // The answer is copied before the wait: a test that changes the field while the call is
    // suspended does not alter an answer already under way.
    const auto v = core_.viewStyle;
    co_await delay(std::chrono::milliseconds(0));
    co_return v;
  }
  QCoro::Task<std::optional<QString>> sessionGetScrollStyle(const QUuid&) override {
    const auto v = core_.scrollStyle;
    co_await delay(std::chrono::milliseconds(0));
    co_return v;
  }
  QCoro::Task<std::optional<int>> sessionGetEdgeScrollEdgeThickness(const QUuid&) override {
    const auto v = core_.edgeThickness;
    co_await delay(std::chrono::milliseconds(0));
    co_return v;
  }
  QCoro::Task<void> sessionSetUiOption(const QUuid&, const QString& key,
                                       const QString& value) override {
    // Recorded ahead of the wait, so the entry is in place even before the returned task has
    // finished.
    core_.uiOptionsSet << key + QLatin1Char('=') + value;
    co_await delay(std::chrono::milliseconds(0));
  }

 private:
  CanvasCore& core_;
};

// One axis of a scroll view.
struct FakeScroll : ScrollPosition {
  FakeScroll(double pixels, double max, double viewport)
      : pixels_(pixels), max_(max), viewport_(viewport) {}
  double pixels() const override { return pixels_; }
  double maxScrollExtent() const override { return max_; }
  double viewportDimension() const override { return viewport_; }
  // Stores the position as given, with no clamping to 0 … max_. A test that then reads exactly 0
  // or max_ therefore proves that the code under test did the limiting.
  void jumpTo(double p) override { pixels_ = p; }
  double pixels_, max_, viewport_;
};

}  // namespace

// Drives a real CanvasModel against a faked core, host window and view size. Each test sets the
// sources and the core's answers, runs an update to its end with waitTask(), then reads the
// model's state. The steps matter: the model works from the size and style of its last update, so
// changing a source alone moves nothing. init() and cleanup() run around each test and each data
// row, which keeps the rows independent.
class TestCanvasModel : public QObject {
  Q_OBJECT

  CanvasCore core_;
  // The host is built on the window's engine and the FFI on its context, so the window is declared
  // first and destroyed last.
  std::unique_ptr<ShellWindow> window_;
  std::unique_ptr<RecordingHost> host_;
  std::unique_ptr<FFI> ffi_;

  // Valid only between init() and cleanup(), since it goes through ffi_.
  CanvasModel& canvas() { return ffi_->model<CanvasModel>(); }
  // A view of w x h: the window holds the tab bar above it.
  void setView(CanvasModel& c, double w, double h, double dpr = 1.0) {
    // 28 is the height of the tab bar, which the model takes off again: a view of 600 is a window
    // of 628. The lambdas capture by value because the model keeps them after this call returns.
    // The model takes the new size at the next updateViewStyle() or updateSize().
    c.windowSizeSource = [w, h] { return QSizeF(w, h + 28); };
    c.devicePixelRatioSource = [dpr] { return dpr; };
  }
  void setDisplay(double w, double h) {
    ffi_->ffiModel().currentDisplaysRect = EdgeRect{0, 0, w, h};
  }

 private slots:
  void init() {
    // Qt Test uses one object for all tests, so the core is put back to its defaults here;
    // otherwise a style or stored percent would leak into the next row.
    core_ = CanvasCore();
    ShellWindowOptions options;
    options.desktopType = DesktopType::remote;
    options.bootWindowId = 1;
    // The window must not initialise its FFI by itself: the bridge factory has to be in place
    // first, and init() is then called by hand below.
    options.init = false;
    window_ = makeShellWindow(core_, options);
    CanvasCore* core = &core_;
    window_->ffi().setBridgeFactory(
        [core](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
          return std::make_unique<CanvasBridge>(*core, engine);
        });
    waitTask(window_->ffi().init(QStringLiteral("remote")));
    host_ = std::make_unique<RecordingHost>(*window_->engine, 1);
    ffi_ = std::make_unique<FFI>(window_->ctx());
    // The tests of the local cursor register their shared state under this same ID, which is how
    // the model finds it.
    canvas().setId(QStringLiteral("peer-canvas"));
  }
  // Users go before what they use: first the models, then the host, last the window with its
  // engine and context.
  void cleanup() {
    ffi_.reset();
    host_.reset();
    window_.reset();
  }

  void viewStyles_data() {
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("customPercent");  // 0: none stored
    QTest::addColumn<double>("dpr");
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<QSizeF>("display");
    QTest::addColumn<double>("scale");
    // Expected offsets centre the scaled image: (view - display * scale) / 2 on each axis,
    // negative when the image is larger than the view.
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<bool>("overflow");

    // The smaller ratio wins: 960 / 1920 = 0.5 against 600 / 1080 = 0.56. The image is then 540
    // high, which leaves (600 - 540) / 2 = 30 above it.
    QTest::newRow("adaptive fits the width")
        << "adaptive" << 0 << 1.0 << QSizeF(960, 600) << QSizeF(1920, 1080) << 0.5 << QPointF(0, 30)
        << false;
    // Here 540 / 1080 = 0.5 is below 1000 / 1920 = 0.52, and 960 px of width leave 20 at each
    // side. The pixel ratio of 2 plays no part in an adaptive scale.
    QTest::newRow("adaptive fits the height")
        << "adaptive" << 0 << 2.0 << QSizeF(1000, 540) << QSizeF(1920, 1080) << 0.5
        << QPointF(20, 0) << false;
    // A zero display would mean a division by zero. The scale stays 1 and the offset is the middle
    // of the view.
    QTest::newRow("adaptive with an empty display keeps 1")
        << "adaptive" << 0 << 1.0 << QSizeF(800, 600) << QSizeF(0, 0) << 1.0 << QPointF(400, 300)
        << false;
    // The scale is 1 / 1.5, so 1800 x 1350 becomes exactly 1200 x 900. Filling the view to the
    // edge does not count as overflow.
    QTest::newRow("original on 1.5 maps one remote pixel on one physical pixel")
        << "original" << 0 << 1.5 << QSizeF(1200, 900) << QSizeF(1800, 1350) << 1.0 / 1.5
        << QPointF(0, 0) << false;
    // (800 - 1920) / 2 = -560 and (600 - 1080) / 2 = -240.
    QTest::newRow("original larger than the view overflows")
        << "original" << 0 << 1.0 << QSizeF(800, 600) << QSizeF(1920, 1080) << 1.0
        << QPointF(-560, -240) << true;
    // The percent counts physical pixels: 1.5 / 1.5 = 1.
    QTest::newRow("custom 150 % on 1.5") << "custom" << 150 << 1.5 << QSizeF(1000, 800)
                                         << QSizeF(1000, 800) << 1.0 << QPointF(0, 0) << false;
    // The same percent without the division gives 1500 x 1200 in a view of 1000 x 800, hence -250
    // and -200.
    QTest::newRow("custom 150 % on 1") << "custom" << 150 << 1.0 << QSizeF(1000, 800)
                                       << QSizeF(1000, 800) << 1.5 << QPointF(-250, -200) << true;
    // 5000 becomes 1000 %, which is 10 / 2 = 5 on this pixel ratio; 10 px grow to 50 and leave 25
    // at each side.
    QTest::newRow("custom out of range is clamped to 1000 %")
        << "custom" << 5000 << 2.0 << QSizeF(100, 100) << QSizeF(10, 10) << 5.0 << QPointF(25, 25)
        << false;
    QTest::newRow("custom without a stored percent is 100 %")
        << "custom" << 0 << 1.0 << QSizeF(100, 100) << QSizeF(50, 50) << 1.0 << QPointF(25, 25)
        << false;
  }

  void viewStyles() {
    QFETCH(QString, style);
    QFETCH(int, customPercent);
    QFETCH(double, dpr);
    QFETCH(QSizeF, view);
    QFETCH(QSizeF, display);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(bool, overflow);
    core_.viewStyle = style;
    // For 0 the key is left out altogether, so the row tests an absent option and not a stored
    // "0".
    if (customPercent > 0)
      core_.sessionUiOptions.insert(ffi_->sessionId().toString(QUuid::WithoutBraces) +
                                        QStringLiteral("/custom_scale_percent"),
                                    QString::number(customPercent));
    setView(canvas(), view.width(), view.height(), dpr);
    setDisplay(display.width(), display.height());
    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    QSignalSpy refresh(&canvas(), &CanvasModel::refreshMousePosRequested);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(canvas().size(), view);
    // Compared with a tolerance because scales such as 1 / 1.5 have no exact binary value.
    QVERIFY2(std::abs(canvas().scale() - scale) < 1e-9,
             qPrintable(QString::number(canvas().scale())));
    QVERIFY(std::abs(canvas().x() - offset.x()) < 1e-9);
    QVERIFY(std::abs(canvas().y() - offset.y()) < 1e-9);
    QCOMPARE(canvas().imageOverflow.value(), overflow);
    QCOMPARE(canvas().devicePixelRatio(), dpr);
    // One update gives one signal of each kind, although size, scale, offset and overflow may all
    // change in it.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(refresh.count(), 1);
  }

  // By default the view is the window's: its size and pixel ratio as the window has them, and
  // none once the window is gone.
  void defaultSourcesReadTheWindow() {
    window_->window->resize(640, 452);
    QCOMPARE(canvas().windowSizeSource(), QSizeF(640, 452));
    QCOMPARE(canvas().devicePixelRatioSource(), window_->window->devicePixelRatioF());
    QCOMPARE(canvas().getSize(), QSizeF(640, 424));
    // The sources are called after the window is destroyed, so they must notice that it is gone
    // and fall back to an empty size and a ratio of 1.
    window_->window.reset();
    QCOMPARE(canvas().windowSizeSource(), QSizeF(0, 0));
    QCOMPARE(canvas().devicePixelRatioSource(), 1.0);
  }

  // The view edges: the tab bar above the view, none in full screen.
  void edgesFollowFullScreen() {
    canvas().windowSizeSource = [] { return QSizeF(800, 628); };
    QCOMPARE(canvas().getSize(), QSizeF(800, 600));
    // No update runs between this and the checks: the edges and the size follow the full-screen
    // flag at the moment they are read.
    window_->ctx().stateGlobal().setFullscreen(true, /*procWnd=*/false);
    QCOMPARE(canvas().topToEdge(), 0.0);
    QCOMPARE(canvas().getSize(), QSizeF(800, 628));
    // The window is lower than its tab bar: 10 - 28 would be negative, and the height stops at 0.
    canvas().windowSizeSource = [] { return QSizeF(10, 10); };
    window_->ctx().stateGlobal().setFullscreen(false, /*procWnd=*/false);
    QCOMPARE(canvas().getSize(), QSizeF(10, 0));
  }

  // What leaves the canvas alone: a change below a hundredth of a pixel, no style from the core.
  // "custom" is applied again each time.
  void unchangedStylesNotifyNobody() {
    setDisplay(1920, 1080);
    setView(canvas(), 800.001, 600);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    // Created after the first update, so that only changes from this settled state are counted.
    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    setView(canvas(), 800.004, 600);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(canvas().size().width(), 800.004);  // the size is still taken

    // Without a style the update ends before it takes the size: the width stays 800.004 though the
    // source now says 400.
    core_.viewStyle.reset();
    setView(canvas(), 400, 300);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(changed.count(), 0);
    QCOMPARE(canvas().size().width(), 800.004);

    // The first of the two updates brings a new text and size, the second brings nothing new. A
    // count of 2 shows that the second was not skipped.
    core_.viewStyle = QStringLiteral("custom");
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(changed.count(), 2);

    // Equal styles hash alike.
    const ViewStyle a{"adaptive", 800.001, 600, 1920, 1080};
    const ViewStyle b{"adaptive", 800.004, 600, 1920, 1080};
    QVERIFY(a == b);
    QCOMPARE(qHash(a), qHash(b));
    // 800.006 is only about 0.005 from the first width and still differs. That fits rounding to
    // hundredths: 800.001 and 800.004 give 800.00, 800.006 gives 800.01.
    QVERIFY(!(a == ViewStyle{"adaptive", 800.006, 600, 1920, 1080}));
  }

  // A new style text resets the scroll; "original" under the scroll-bar style starts at 0.
  void styleChangeResetsTheScroll() {
    setDisplay(1920, 1080);
    setView(canvas(), 800, 600);
    canvas().setScrollPercent(0.3, 0.4);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(canvas().scrollX(), 0.0);
    // Set again because the first update reset it. The next update changes only the width, and
    // with the style text unchanged the fraction survives.
    canvas().setScrollPercent(0.3, 0.4);
    setView(canvas(), 801, 600);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    QCOMPARE(canvas().scrollX(), 0.3);
  }

  void scrollFractions() {
    // At 100 of 300 with a viewport of 100 the content is 300 + 100 = 400 long, so the fraction is
    // 100 / 400 = 0.25. At the far end it is 300 / 400 = 0.75, not 1. An axis with no scroll view
    // attached reads 0.
    FakeScroll h(100, 300, 100);
    canvas().horizontalScrollController.attach(&h);
    canvas().updateScrollPercent();
    QCOMPARE(canvas().scrollX(), 0.25);
    QCOMPARE(canvas().scrollY(), 0.0);
    // Fractions that are not finite are stored as 0, so they cannot spread into later positions.
    canvas().setScrollPercent(std::nan(""), -std::numeric_limits<double>::infinity());
    QCOMPARE(canvas().scrollX(), 0.0);
    QCOMPARE(canvas().scrollY(), 0.0);
    // 100 + 500 is cut to the maximum of 300, and the fraction is refreshed by the same call. The
    // vertical 10 has no scroll view to move and is ignored. Below, 300 - 1000 is cut to 0.
    canvas().performEdgeScroll(QPointF(500, 10));
    QCOMPARE(h.pixels_, 300.0);
    QCOMPARE(canvas().scrollX(), 0.75);
    canvas().performEdgeScroll(QPointF(-1000, 0));
    QCOMPARE(h.pixels_, 0.0);
    canvas().horizontalScrollController.detach(&h);
    QVERIFY(!canvas().horizontalScrollController.hasClients());
  }

  void scrollStyleFromTheCore() {
    QCOMPARE(canvas().scrollStyle(), ScrollStyle::scrollauto);
    core_.scrollStyle = QStringLiteral("scrollbar");
    canvas().setScrollPercent(0.5, 0.5);
    waitTask(QCoro::Task<void>(canvas().updateScrollStyle()));
    QCOMPARE(canvas().scrollStyle(), ScrollStyle::scrollbar);
    QCOMPARE(canvas().scrollX(), 0.0);
    // An unknown text makes the awaited update throw, and the style that was set before stays in
    // force.
    core_.scrollStyle = QStringLiteral("sideways");
    try {
      waitTask(QCoro::Task<void>(canvas().updateScrollStyle()));
      QFAIL("an unknown scroll style was taken");
    } catch (const std::invalid_argument& e) {
      QCOMPARE(QString::fromUtf8(e.what()),
               QStringLiteral("Unknown ScrollStyle string value: 'sideways'"));
    }
    QCOMPARE(canvas().scrollStyle(), ScrollStyle::scrollbar);
    // No stored style means scrollauto, not the last style known.
    core_.scrollStyle.reset();
    waitTask(QCoro::Task<void>(canvas().updateScrollStyle()));
    QCOMPARE(canvas().scrollStyle(), ScrollStyle::scrollauto);
  }

  // The scroll-auto movement: the point under the pointer keeps its relative place, in whole
  // pixels; an image that fits does not move.
  void moveDesktopMouse_data() {
    QTest::addColumn<QSizeF>("display");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("offset");
    // Along an axis that overflows, the offset is -pointer * (display - view) / view. With 1600 in
    // 800 that factor is 1, so pointer 0 gives 0 and pointer 800 gives -800.
    QTest::newRow("left edge shows the image's left edge")
        << QSizeF(1600, 1200) << QPointF(0, 0) << QPointF(0, 0);
    QTest::newRow("right edge shows the image's right edge")
        << QSizeF(1600, 1200) << QPointF(800, 600) << QPointF(-800, -600);
    // On x, -333 * 800 / 800 = -333. On y the image is as high as the view, so there is nothing to
    // move and the offset stays 0.
    QTest::newRow("whole pixels toward zero")
        << QSizeF(1600, 600) << QPointF(333, 300) << QPointF(-333, 0);
    // The image stays centred at (800 - 640) / 2 = 80 and (600 - 480) / 2 = 60, wherever the
    // pointer is.
    QTest::newRow("an image that fits stays")
        << QSizeF(640, 480) << QPointF(700, 500) << QPointF(80, 60);
  }
  void moveDesktopMouse() {
    QFETCH(QSizeF, display);
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, offset);
    core_.viewStyle = QStringLiteral("original");
    setDisplay(display.width(), display.height());
    setView(canvas(), 800, 600);
    // The movement starts from the size and scale this update sets. With "original" at a pixel
    // ratio of 1 the scale is 1, so the display sizes can be read as canvas pixels.
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    canvas().moveDesktopMouse(pointer.x(), pointer.y());
    QCOMPARE(QPointF(canvas().x(), canvas().y()), offset);
  }

  void moveDesktopMouseWithoutAViewOrFiniteValues() {
    QSignalSpy changed(&canvas(), &CanvasModel::changed);
    canvas().moveDesktopMouse(10, 10);  // no view yet
    QCOMPARE(changed.count(), 0);
    core_.viewStyle = QStringLiteral("original");
    setDisplay(1600, 1200);
    setView(canvas(), 800, 600);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    // Drops the signal of the update itself, so the count below belongs to the movement alone.
    changed.clear();
    LogCapture log;
    // An infinite coordinate is logged and dropped. The offset keeps its centred values, (800 -
    // 1600) / 2 = -400 and (600 - 1200) / 2 = -300.
    canvas().moveDesktopMouse(std::numeric_limits<double>::infinity(), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(canvas().x(), -400.0);
    QVERIFY(log.has(QStringLiteral("(x,y) (inf,0), (_x,_y) (-400,-300), _scale 1")));
  }

  void localCursorNeedsKeyboardPermission() {
    ServiceLocator& store = window_->ctx().locator();
    canvas().updateLocalCursor();  // no state: ignored
    RemoteCursorMovedState::init(store, QStringLiteral("peer-canvas"));
    RemoteCursorMovedState::find(store, QStringLiteral("peer-canvas")).setValue(true);
    ffi_->ffiModel().setPermissions({{QStringLiteral("keyboard"), false}});
    canvas().updateLocalCursor();
    QVERIFY(RemoteCursorMovedState::find(store, QStringLiteral("peer-canvas")).value());
    // Unlike updateLocalCursor(), this resets the state even though the keyboard permission is
    // denied.
    canvas().activateLocalCursor();
    QVERIFY(!RemoteCursorMovedState::find(store, QStringLiteral("peer-canvas")).value());
    RemoteCursorMovedState::remove(store, QStringLiteral("peer-canvas"));
  }

  // The pointer resets the state found in the store now, with the permission given now: a state
  // put anew (the peer's page opened again) is the one reset, a removed one is left alone, and a
  // keyboard permission given back lets the pointer reset it again.
  void localCursorFollowsTheStateAndThePermission() {
    ServiceLocator& store = window_->ctx().locator();
    const QString id = QStringLiteral("peer-canvas");
    // Looks the state up on each call, because the test removes it and puts in a new one; a kept
    // reference would point at the old state.
    const auto moved = [&] { return RemoteCursorMovedState::find(store, id).value(); };
    ffi_->ffiModel().setPermissions({});
    RemoteCursorMovedState::init(store, id);
    RemoteCursorMovedState::find(store, id).setValue(true);
    canvas().updateLocalCursor();
    QVERIFY(!moved());
    RemoteCursorMovedState::remove(store, id);
    canvas().updateLocalCursor();  // no state: ignored
    RemoteCursorMovedState::init(store, id);
    RemoteCursorMovedState::find(store, id).setValue(true);
    canvas().updateLocalCursor();
    QVERIFY(!moved());
    RemoteCursorMovedState::find(store, id).setValue(true);
    ffi_->ffiModel().setPermissions({{QStringLiteral("keyboard"), false}});
    canvas().updateLocalCursor();
    QVERIFY(moved());
    ffi_->ffiModel().setPermissions({{QStringLiteral("keyboard"), true}});
    canvas().updateLocalCursor();
    QVERIFY(!moved());
    RemoteCursorMovedState::find(store, id).setValue(true);
    // The empty map that follows replaces this denial instead of merging with it, so the
    // permission counts as granted again.
    ffi_->ffiModel().setPermissions({{QStringLiteral("keyboard"), false}});
    ffi_->ffiModel().setPermissions({});  // absent: granted
    canvas().updateLocalCursor();
    QVERIFY(!moved());
    RemoteCursorMovedState::remove(store, id);
  }

  // Edge scroll with the main window bumping the cursor: entering over the band does nothing;
  // after the inner area, 10 px into the right band with 300 px left asks for {dx: -11, dy: 0}
  // and scrolls 10 px; at the end of the range nothing is asked.
  void edgeScrollBumpsTheCursor() {
    setView(canvas(), 800, 600);
    // Takes the size without needing a view style; the edge bands are measured from it.
    canvas().updateSize();
    // 200 of 500 leaves 300 px to scroll to the right.
    FakeScroll h(200, 500, 800);
    canvas().horizontalScrollController.attach(&h);
    QStringList asked;
    host_->answer = [&](int target, const QString& method, const QVariant& args) -> QVariant {
      asked << QStringLiteral("%1 %2 %3").arg(target).arg(method).arg(codecText(args));
      return true;
    };
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(790, 300)));  // inactive
    // Edge scroll starts only from the armed state, and armed turns active once the pointer has
    // been in the inner area. This keeps a pointer that comes in across the band from scrolling at
    // once.
    canvas().rearmEdgeScroll();
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(790, 300)));  // in the band
    QCOMPARE(canvas().edgeScrollState(), EdgeScrollState::armed);
    QCOMPARE(h.pixels_, 200.0);
    // With bands 100 px thick the inner area runs from 100 to 700 across and 100 to 500 down.
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(400, 300)));
    QCOMPARE(canvas().edgeScrollState(), EdgeScrollState::active);
    // 710 is 10 past the inner edge at 700. The view scrolls by those 10, from 200 to 210, and the
    // bump is one more, -11, which brings the pointer to 699, back inside the inner area.
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(710, 300)));
    QCOMPARE(asked, QStringList{"0 bump_mouse {dx: -11, dy: 0}"});
    QCOMPARE(h.pixels_, 210.0);
    QVERIFY(canvas().bumpMouseAvailable());

    // At the end of the range no scroll is possible, so moving the cursor would be pointless and
    // the main window is not asked.
    h.pixels_ = 500;
    asked.clear();
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(790, 300)));
    QVERIFY(asked.isEmpty());
    QCOMPARE(h.pixels_, 500.0);

    // An answer that is no bool scrolls nothing and leaves the bump available.
    h.pixels_ = 100;
    host_->answer = [](int, const QString&, const QVariant&) -> QVariant { return 1; };
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(10, 300)));
    QCOMPARE(h.pixels_, 100.0);
    QVERIFY(canvas().bumpMouseAvailable());
    canvas().disableEdgeScroll();
    QCOMPARE(canvas().edgeScrollState(), EdgeScrollState::inactive);
  }

  // Once the main window refuses a bump, the ticker scrolls a tenth of the overshoot per
  // 16.67 ms; a move back into the inner area stops it, as does the end of the range.
  void edgeScrollFallsBackToTheTicker() {
    ManualClock clock;
    canvas().initializeEdgeScrollFallback(clock);
    setView(canvas(), 800, 600);
    canvas().updateSize();
    FakeScroll h(0, 1000, 800);
    // The vertical axis has no range, so only the horizontal one can move in this test.
    FakeScroll v(0, 0, 600);
    canvas().horizontalScrollController.attach(&h);
    canvas().verticalScrollController.attach(&v);
    int asked = 0;
    // A plain false is a refusal. It turns the bump off for later moves too, which is why the
    // count stays at 1 to the end.
    host_->answer = [&](int, const QString&, const QVariant&) -> QVariant {
      ++asked;
      return false;
    };
    canvas().rearmEdgeScroll();
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(400, 300)));
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(800, 300)));  // 100 px over
    QCOMPARE(asked, 1);
    QVERIFY(!canvas().bumpMouseAvailable());
    EdgeScrollFallbackState& fallback = *canvas().edgeScrollFallbackState();
    QVERIFY(fallback.isRunning());
    QCOMPARE(fallback.scrollVector, QPointF(100, 0));
    // The ticker scrolls by the time between two ticks, so the first tick has nothing to measure
    // from and moves nothing.
    clock.advance(std::chrono::milliseconds(16));  // first tick: only the time
    QCOMPARE(h.pixels_, 0.0);
    clock.advance(std::chrono::milliseconds(16));
    // A tenth of 100 is 10 px per 16.67 ms, so 16 ms give 9.6 px.
    QVERIFY(std::abs(h.pixels_ - 100 * 16 * 0.1 / 16.666666666666668) < 1e-9);
    const double before = h.pixels_;
    // Ten times the time gives ten times the way, 96 px: the distance depends on the time passed
    // and not on the number of ticks.
    clock.advance(std::chrono::milliseconds(160));
    QVERIFY(std::abs(h.pixels_ - before - 96.0) < 1e-9);

    // No further bump is asked; the ticker keeps running with the new vector.
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(750, 300)));
    QCOMPARE(asked, 1);
    QCOMPARE(fallback.scrollVector, QPointF(50, 0));
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(400, 300)));
    QVERIFY(!fallback.isRunning());
    const double stopped = h.pixels_;
    clock.advance(std::chrono::milliseconds(100));
    QCOMPARE(h.pixels_, stopped);

    // At the maximum of 1000 a move to the right leaves the ticker stopped, even with the pointer
    // 100 px over.
    h.pixels_ = 1000;
    waitTask(QCoro::Task<void>(canvas().edgeScrollMouse(800, 300)));
    QVERIFY(!fallback.isRunning());
  }

  void edgeThicknessFromTheCore() {
    // The core has no value yet, so the thickness is the default of 100.
    waitTask(QCoro::Task<void>(canvas().initializeEdgeScrollEdgeThickness()));
    QCOMPARE(canvas().edgeScrollEdgeThickness(), 100);
    core_.edgeThickness = 40;
    waitTask(QCoro::Task<void>(canvas().initializeEdgeScrollEdgeThickness()));
    QCOMPARE(canvas().edgeScrollEdgeThickness(), 40);
  }

  void canvasCoords() {
    CanvasCoords c;
    c.x = 1280;
    c.y = -2.5;
    c.scrollStyle = ScrollStyle::scrolledge;
    c.size = QSizeF(800, 600);
    const QString text = c.toJson();
    // Whole numbers are written with ".0" and the keys in a fixed order, so the text can be
    // compared exactly.
    QCOMPARE(text, QStringLiteral(R"({"x":1280.0,"y":-2.5,"scale":1.0,"scrollX":0.0,"scrollY":0.0,)"
                                  R"("scrollStyle":"scrolledge","size":{"w":800.0,"h":600.0}})"));
    const QJsonObject map = QJsonDocument::fromJson(text.toUtf8()).object();
    const auto back = CanvasCoords::fromJson(map);
    QVERIFY(back);
    QCOMPARE(back->toJson(), text);

    QJsonObject other = map;
    other.insert(QStringLiteral("scrollStyle"), QStringLiteral("sideways"));
    // A well-formed but unknown style falls back to scrollauto here, whereas the same text from
    // the core makes updateScrollStyle() throw.
    QCOMPARE(CanvasCoords::fromJson(other)->scrollStyle, ScrollStyle::scrollauto);
    QJsonObject missing = map;
    // One missing field refuses the whole record; no default is filled in for it.
    missing.remove(QStringLiteral("scrollY"));
    QVERIFY(!CanvasCoords::fromJson(missing));
    QJsonObject textScale = map;
    // No conversion takes place: a number sent as text is refused, as is a style that is no text
    // below.
    textScale.insert(QStringLiteral("scale"), QStringLiteral("1"));
    QVERIFY(!CanvasCoords::fromJson(textScale));
    QJsonObject noSize = map;
    noSize.insert(QStringLiteral("size"), QJsonObject{{"w", 1.0}});
    QVERIFY(!CanvasCoords::fromJson(noSize));
    QJsonObject noStyle = map;
    noStyle.insert(QStringLiteral("scrollStyle"), 3.0);
    QVERIFY(!CanvasCoords::fromJson(noStyle));
  }

  void storedCanvas() {
    // After the display index come the cursor's x and y, the canvas's x and y and the scale. The
    // index is written last in the JSON and as an integer, unlike the other numbers.
    waitTask(QCoro::Task<void>(
        setCanvasConfig(window_->ctx(), ffi_->sessionId(), 1, 10, 20.5, -3, 0, 0.5)));
    QCOMPARE(core_.uiOptionsSet,
             QStringList{R"(canvas={"xCursor":10.0,"yCursor":20.5,"xCanvas":-3.0,"yCanvas":0.0,)"
                         R"("scale":0.5,"currentDisplay":1})"});
  }

  void clearKeepsScrollState() {
    setDisplay(1920, 1080);
    setView(canvas(), 960, 600);
    waitTask(QCoro::Task<void>(canvas().updateViewStyle()));
    // Set after the update, because the change of style text in it would have reset the fractions.
    canvas().setScrollPercent(0.2, 0.1);
    // Scale, offset and style go back to their defaults, here from a scale of 0.5, while the
    // scroll fractions stay.
    canvas().clear();
    QCOMPARE(canvas().scale(), 1.0);
    QCOMPARE(canvas().x(), 0.0);
    QVERIFY(canvas().viewStyle() == ViewStyle::defaultViewStyle());
    QCOMPARE(canvas().scrollX(), 0.2);
  }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below; without it the slots would have no meta-object and Qt Test could not find them.
QTEST_MAIN(TestCanvasModel)
#include "test_canvas_model.moc"
