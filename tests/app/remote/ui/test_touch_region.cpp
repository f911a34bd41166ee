// Fingers on a session's image: synthetic touch sequences through the touch gesture region reach
// the stand-in core as the exact mouse, touch and wheel messages of each gesture, read back from
// the session's record. The gesture times (tap-down deadline, double-tap window, long press,
// two-finger tap) and distances (touch slop, double-tap distance) run on the window's fake
// clock and are checked at their boundaries. Also the cursor model's touch pan.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>
#include <QVBoxLayout>

#include "base/clock.h"
#include "bridge/core_library.h"
#include "pendrell_test_sessions.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/input_model.h"
#include "remote/ui/raw_touch_gesture_region.h"
#include "remote/ui/remote_input.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell_fixtures/session_start.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

struct Control {
  explicit Control(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(pendrell_test_sessions_configure_peer);
    RESOLVE(pendrell_test_sessions_reset);
    RESOLVE(pendrell_test_session_record);
    RESOLVE(pendrell_test_sessions_free);
#undef RESOLVE
  }
  QJsonArray record(const QUuid& id) const {
    const QByteArray text = id.toString(QUuid::WithoutBraces).toUtf8();
    char* raw = pendrell_test_session_record(text.constData());
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(raw));
    pendrell_test_sessions_free(raw);
    return doc.array();
  }
  decltype(&::pendrell_test_sessions_configure_peer) pendrell_test_sessions_configure_peer;
  decltype(&::pendrell_test_sessions_reset) pendrell_test_sessions_reset;
  decltype(&::pendrell_test_session_record) pendrell_test_session_record;
  decltype(&::pendrell_test_sessions_free) pendrell_test_sessions_free;
};

// The mouse and pointer messages of a record, as their texts.
QStringList inputOf(const QJsonArray& record) {
  QStringList out;
  for (const QJsonValue& v : record) {
    const QJsonObject e = v.toObject();
    const QString op = e[QStringLiteral("op")].toString();
    if (op == QLatin1String("session_send_mouse") || op == QLatin1String("session_send_pointer"))
      out << e[QStringLiteral("msg")].toString();
  }
  return out;
}

QPointingDevice* touchScreen() {
  static QPointingDevice* device = QTest::createTouchDevice();
  return device;
}

QString pos(int x, int y) {
  return QStringLiteral(R"({"x":"%1","y":"%2"})").arg(x).arg(y);
}
const QString kLeftDown = QStringLiteral(R"({"type":"down","buttons":"left"})");
const QString kLeftUp = QStringLiteral(R"({"type":"up","buttons":"left"})");
const QString kRightDown = QStringLiteral(R"({"type":"down","buttons":"right"})");
const QString kRightUp = QStringLiteral(R"({"type":"up","buttons":"right"})");
QString pinchStep(int v) {
  return QStringLiteral(R"({"k":"touch","v":{"t":"scale","v":%1}})").arg(v);
}

}  // namespace

class TestTouchRegion : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<Control> control_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;

  struct View {
    std::unique_ptr<FFI> ffi;
    QPointer<RawTouchGestureDetectorRegion> region;
    // What the session sent before the first gesture.
    qsizetype before = 0;
    ~View() { delete region; }
  };

  // A connected session to peer (settings as JSON) whose first image has set the canvas up,
  // shown in a touch region that fills the window.
  std::unique_ptr<View> openView(const QString& peer, const QByteArray& settings = "{}",
                                 bool camera = false) {
    control_->pendrell_test_sessions_configure_peer(peer.toUtf8().constData(),
                                                    R"({"cursor_gesture_period_ms":0})");
    control_->pendrell_test_sessions_configure_peer(peer.toUtf8().constData(),
                                                    settings.constData());
    // The image at its own size (a new peer is shown adaptive): a window point less the edges
    // and the centring offset is the remote point.
    waitTask(
        core(window_->ctx())
            .mainSetPeerOption(peer, QStringLiteral("view_style"), QStringLiteral("original")));
    initSharedStates(window_->ctx().locator(), peer);
    auto view = std::make_unique<View>();
    view->ffi = std::make_unique<FFI>(window_->ctx());
    waitTask(QCoro::Task<void>(view->ffi->start(peer, {})));
    // The session's start-up is over: its first image has set the canvas up and moved the peer's
    // mouse to the display's origin, which is no gesture's.
    const QUuid session = view->ffi->sessionId();
    if (!waitSessionStarted(*view->ffi, [&] { return control_->record(session); })) return nullptr;
    InputModel& model = view->ffi->model<InputModel>();
    auto* pointer = new RawPointerMouseRegion(model, new QLabel(QStringLiteral("image")), {});
    view->region = new RawTouchGestureDetectorRegion(pointer, *view->ffi, camera);
    QWidget* host = window_->window.get();
    delete host->layout();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view->region);
    host->show();
    layout->activate();
    view->before = sent(*view).size();
    return view;
  }

  void finish(std::unique_ptr<View> view) {
    const QString peer = view->ffi->id();
    delete view->region;
    waitTask(QCoro::Task<void>(view->ffi->close()));
    removeSharedStates(window_->ctx().locator(), peer);
  }

  // The region point over the remote point (x, y).
  QPoint at(const View& v, int x, int y) const {
    const CanvasModel& c = v.ffi->model<CanvasModel>();
    return QPointF(c.x() + x * c.scale(), c.y() + y * c.scale()).toPoint();
  }

  // Everything the gestures so far have sent: the region's handlers have all run.
  QStringList sent(const View& v) const {
    waitUntil([&] { return !v.region->busy(); });
    QTest::qWait(20);
    return inputOf(control_->record(v.ffi->sessionId())).mid(v.before);
  }

  // Moves the fake time on, after checking that a timer is armed for the moment it must reach.
  bool advanceTo(qint64 start, std::chrono::milliseconds due, std::chrono::milliseconds by) {
    if (!clock_->hasTimerDueAt(start + due.count())) return false;
    clock_->advance(by);
    return true;
  }

  QTest::QTouchEventWidgetSequence touch(const View& v) const {
    return QTest::touchEvent(v.region.data(), touchScreen());
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<Control>(core_.library());
    window_ = makeCoreRemoteWindow(core_, QSize(2000, 1200));
  }

  void init() {
    control_->pendrell_test_sessions_reset();
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    window_->ctx().setClock(std::move(clock));
  }

  void cleanup() { window_->ctx().setClock(std::make_unique<SystemClock>()); }

  // A tap inside clicks where the finger was, once the double-tap window after the release has
  // passed; a finger that slides up to the touch slop still taps, one pixel more taps nothing; a
  // tap on the letterbox around the image sends nothing.
  void tap_data() {
    QTest::addColumn<QPoint>("remote");
    QTest::addColumn<int>("slide");
    QTest::addColumn<bool>("clicks");
    QTest::newRow("inside") << QPoint(100, 200) << 0 << true;
    QTest::newRow("slides 18 px") << QPoint(100, 200) << 18 << true;
    QTest::newRow("slides 19 px") << QPoint(100, 200) << 19 << false;
    QTest::newRow("outside the image") << QPoint(-30, 200) << 0 << false;
  }
  void tap() {
    QFETCH(QPoint, remote);
    QFETCH(int, slide);
    QFETCH(bool, clicks);
    auto v = openView(QStringLiteral("touch-tap"));
    QVERIFY(v);
    const QPoint p = at(*v, remote.x(), remote.y());
    const qint64 start = clock_->nowMs();
    touch(*v).press(0, p);
    // The tap's down waits for its deadline (or the win).
    QVERIFY(clock_->hasTimerDueAt(start + 100));
    if (slide != 0) touch(*v).move(0, p + QPoint(slide, 0));
    clock_->advance(50ms);
    touch(*v).release(0, p + QPoint(slide, 0));
    const qint64 up = clock_->nowMs();
    if (clicks) {
      // The arena waits for a second tap: nothing before 300 ms after the release.
      QVERIFY(advanceTo(up, 300ms, 299ms));
      QCOMPARE(sent(*v).join(QLatin1Char(' ')), QString());
      clock_->advance(1ms);
      QCOMPARE(sent(*v), (QStringList{pos(remote.x() + slide, remote.y()), kLeftDown, kLeftUp}));
    } else {
      clock_->advance(1000ms);
      QCOMPARE(sent(*v).join(QLatin1Char(' ')), QString());
    }
    finish(std::move(v));
  }

  // A pen taps like a finger.
  void penTap() {
    auto v = openView(QStringLiteral("touch-pen"));
    QVERIFY(v);
    QPointingDevice pen(QStringLiteral("pen"), 4242, QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1,
                        3);
    const QPointF p = at(*v, 300, 400);
    const auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QTabletEvent e(type, &pen, p, v->region->mapToGlobal(p), 0.5, 0, 0, 0, 0, 0, Qt::NoModifier,
                     button, buttons);
      QApplication::sendEvent(v->region.data(), &e);
    };
    send(QEvent::TabletPress, Qt::LeftButton, Qt::LeftButton);
    clock_->advance(30ms);
    send(QEvent::TabletRelease, Qt::LeftButton, Qt::NoButton);
    clock_->advance(400ms);
    QCOMPARE(sent(*v), (QStringList{pos(300, 400), kLeftDown, kLeftUp}));
    QVERIFY(!v->region->isNotTouchBasedDevice());
    finish(std::move(v));
  }

  // A second tap within 100 px and 300 ms of the first release double-clicks at the second
  // press at once; 101 px away it is a tap of its own (the first, left undecided, is dropped).
  void doubleTap_data() {
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("100 px") << 100 << true;
    QTest::newRow("101 px") << 101 << false;
  }
  void doubleTap() {
    QFETCH(int, distance);
    QFETCH(bool, doubleClick);
    auto v = openView(QStringLiteral("touch-double"));
    QVERIFY(v);
    const QPoint first = at(*v, 500, 500);
    const QPoint second = first + QPoint(distance, 0);
    touch(*v).press(0, first);
    clock_->advance(40ms);
    touch(*v).release(0, first);
    // The two-finger tap's window (300 ms from the first press) passes before the second press.
    clock_->advance(270ms);
    touch(*v).press(1, second);
    clock_->advance(20ms);
    touch(*v).release(1, second);
    if (doubleClick) {
      QCOMPARE(sent(*v),
               (QStringList{pos(500 + distance, 500), kLeftDown, kLeftUp, kLeftDown, kLeftUp}));
      clock_->advance(1000ms);
      QCOMPARE(sent(*v).size(), 5);
    } else {
      QCOMPARE(sent(*v).join(QLatin1Char(' ')), QString());
      clock_->advance(1000ms);
      QCOMPARE(sent(*v), (QStringList{pos(500 + distance, 500), kLeftDown, kLeftUp}));
    }
    finish(std::move(v));
  }

  // A long press right-clicks at the pressed point after 500 ms on a Windows peer (the release
  // lets the left button go as on every peer); on an Android peer the left button goes down at
  // once, the finger drags it and the release lets it go.
  void longPressWindows() {
    auto v = openView(QStringLiteral("touch-long"), R"({"platform":"Windows"})");
    QVERIFY(v);
    const QPoint p = at(*v, 640, 360);
    const qint64 start = clock_->nowMs();
    touch(*v).press(0, p);
    QVERIFY(advanceTo(start, 500ms, 499ms));
    QCOMPARE(sent(*v).join(QLatin1Char(' ')), QString());
    clock_->advance(1ms);
    QCOMPARE(sent(*v), (QStringList{pos(640, 360), kRightDown, kRightUp}));
    touch(*v).release(0, p);
    clock_->advance(1000ms);
    QCOMPARE(sent(*v), (QStringList{pos(640, 360), kRightDown, kRightUp, kLeftUp}));
    finish(std::move(v));
  }

  void longPressAndroid() {
    auto v = openView(QStringLiteral("touch-long-android"), R"({"platform":"Android"})");
    QVERIFY(v);
    QVERIFY(!v->region->hasThreeFingerScroll());
    const QPoint p = at(*v, 200, 300);
    const qint64 start = clock_->nowMs();
    touch(*v).press(0, p);
    QCOMPARE(sent(*v), (QStringList{pos(200, 300), kLeftDown}));
    QVERIFY(advanceTo(start, 500ms, 500ms));
    touch(*v).move(0, p + QPoint(40, 10));
    touch(*v).release(0, p + QPoint(40, 10));
    clock_->advance(1000ms);
    QCOMPARE(sent(*v), (QStringList{pos(200, 300), kLeftDown, pos(240, 310), kLeftUp}));
    finish(std::move(v));
  }

  // Two fingers tapped together right-click 300 ms after the first landed, not at the release.
  void twoFingerTap() {
    auto v = openView(QStringLiteral("touch-two"));
    QVERIFY(v);
    const QPoint a = at(*v, 400, 400);
    const QPoint b = at(*v, 460, 400);
    const qint64 start = clock_->nowMs();
    touch(*v).press(0, a);
    clock_->advance(10ms);
    touch(*v).stationary(0).press(1, b);
    clock_->advance(40ms);
    touch(*v).release(0, a).release(1, b);
    QVERIFY(advanceTo(start, 300ms, 249ms));
    QCOMPARE(sent(*v).join(QLatin1Char(' ')), QString());
    clock_->advance(1ms);
    QCOMPARE(sent(*v), (QStringList{kRightDown, kRightUp}));
    clock_->advance(1000ms);
    QCOMPARE(sent(*v), (QStringList{kRightDown, kRightUp}));
    finish(std::move(v));
  }

  // A one-finger drag holds the left button from the press point (the long-press-down of the
  // same touch) and the remote cursor follows the finger; the lift lets the button go.
  void drag() {
    auto v = openView(QStringLiteral("touch-drag"));
    QVERIFY(v);
    const QPoint p = at(*v, 300, 300);
    touch(*v).press(0, p);
    clock_->advance(20ms);
    touch(*v).move(0, p + QPoint(30, 0));  // past the slop: the drag wins the arena
    touch(*v).move(0, p + QPoint(40, 0));  // the pan starts here
    touch(*v).move(0, p + QPoint(50, 5));
    touch(*v).release(0, p + QPoint(50, 5));
    clock_->advance(1000ms);
    // The pan start places the cursor under the finger, then each update moves it by the
    // finger's movement.
    QCOMPARE(sent(*v), (QStringList{pos(300, 300), kLeftDown, pos(340, 300), pos(350, 300),
                                    pos(360, 305), kLeftUp}));
    finish(std::move(v));
  }

  // A pinch sends the change of scale in thousandths; the end sends 0 and a left release; a
  // second pinch is measured from 1.0 again. A camera view sends nothing.
  void pinch_data() {
    QTest::addColumn<bool>("camera");
    QTest::newRow("remote") << false;
    QTest::newRow("camera") << true;
  }
  void pinch() {
    QFETCH(bool, camera);
    auto v = openView(QStringLiteral("touch-pinch"), "{}", camera);
    QVERIFY(v);
    const QPoint a = at(*v, 500, 400);
    const auto twoFingers = [&](int toB) {
      touch(*v).press(0, a);
      touch(*v).stationary(0).press(1, a + QPoint(100, 0));
      // Past the slop: the scale gesture takes both fingers.
      touch(*v).stationary(0).move(1, a + QPoint(140, 0));
      touch(*v).stationary(0).move(1, a + QPoint(toB, 0));
      touch(*v).release(0, a).release(1, a + QPoint(toB, 0));
      clock_->advance(1000ms);
    };
    twoFingers(125);  // span 50 -> 62.5: scale 1.25
    const QStringList first{pinchStep(250), pinchStep(0), kLeftUp};
    QCOMPARE(sent(*v), camera ? QStringList() : first);
    twoFingers(110);  // scale 1.1
    const QStringList both = first + QStringList{pinchStep(100), pinchStep(0), kLeftUp};
    QCOMPARE(sent(*v), camera ? QStringList() : both);
    finish(std::move(v));
  }

  // Three fingers dragged down scroll one wheel step each time more than 4 px of movement have
  // gathered; up scrolls the other way; an Android peer gets nothing.
  void threeFingerScroll_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("direction");
    QTest::addColumn<int>("steps");
    QTest::newRow("down") << "Windows" << 1 << 2;
    QTest::newRow("up") << "Windows" << -1 << 2;
    QTest::newRow("Android peer") << "Android" << 1 << 0;
  }
  void threeFingerScroll() {
    QFETCH(QString, platform);
    QFETCH(int, direction);
    QFETCH(int, steps);
    const QString peer = QStringLiteral("touch-scroll-") + platform.toLower();
    auto v = openView(peer, QStringLiteral(R"({"platform":"%1"})").arg(platform).toUtf8());
    QVERIFY(v);
    QList<QPoint> f{at(*v, 400, 500), at(*v, 450, 500), at(*v, 500, 500)};
    touch(*v).press(0, f[0]).press(1, f[1]).press(2, f[2]);
    const auto moveAll = [&](int dy) {
      for (QPoint& p : f) p.ry() += dy;
      touch(*v).move(0, f[0]).move(1, f[1]).move(2, f[2]);
    };
    moveAll(20 * direction);  // past the slop; the gesture starts
    // 12 px in 1 px steps of all three fingers (each finger's move is an update of a third).
    for (int i = 0; i < 12; ++i) moveAll(direction);
    touch(*v).release(0, f[0]).release(1, f[1]).release(2, f[2]);
    clock_->advance(1000ms);
    const QString wheel =
        QStringLiteral(R"({"id":"%1","type":"wheel","y":"%2"})").arg(peer).arg(direction);
    QStringList expected;
    for (int i = 0; i < steps; ++i) expected << wheel;
    // (An Android peer's finger holds the left button from the press: only the wheel counts.)
    QCOMPARE(sent(*v).filter(QStringLiteral("wheel")), expected);
    finish(std::move(v));
  }

  // The cursor model's touch pan: the cursor moves by the finger's movement; a target left of
  // the displays is clamped onto their left edge; outside on both axes nothing moves.
  void touchPanClamp() {
    auto v = openView(QStringLiteral("touch-pan"));
    QVERIFY(v);
    CursorModel& cursor = v->ffi->model<CursorModel>();
    const QPoint p = at(*v, 100, 100);
    QVERIFY(waitTask(cursor.move(p.x(), p.y())));
    const QPointF start = cursor.offset();
    QVERIFY(qAbs(start.x() - 100) < 1 && qAbs(start.y() - 100) < 1);
    const auto pan = [&](QPointF delta) {
      waitTask(cursor.updatePan(delta, QPointF(p), true));
      return cursor.offset();
    };
    QCOMPARE(pan(QPointF(10.5, -20)), start + QPointF(10.5, -20));
    const QPointF here = cursor.offset();
    QCOMPARE(pan(QPointF(-1000, 30)), QPointF(0, here.y() + 30));
    QCOMPARE(pan(QPointF(-1000, -1000)), QPointF(0, here.y() + 30));
    finish(std::move(v));
  }
};

QTEST_MAIN(TestTouchRegion)
#include "test_touch_region.moc"
