// The gesture recognizers on the fake clock: pointer sequences through the arena to the
// callbacks each recognizer fires, with the distances and times at their boundaries.
#include <QTest>

#include "base/clock.h"
#include "remote/ui/gestures.h"

using namespace orvanta;
using namespace std::chrono_literals;

namespace {

// One region's recognizers and the pointers on it.
struct Driver {
  ManualClock clock;
  GestureBinding binding{clock};
  QList<GestureRecognizer*> recognizers;
  QHash<int, QPointF> at;

  void send(GesturePointerEvent::Type type, int pointer, QPointF p) {
    GesturePointerEvent e;
    e.type = type;
    e.pointer = pointer;
    e.position = p;
    e.localPosition = p - QPointF(10, 10);
    e.delta = at.contains(pointer) ? p - at.value(pointer) : QPointF();
    e.buttons = type == GesturePointerEvent::up ? 0 : 1;
    at.insert(pointer, p);
    if (type == GesturePointerEvent::up) at.remove(pointer);
    binding.dispatch(e, recognizers);
  }
  void down(int pointer, QPointF p) { send(GesturePointerEvent::down, pointer, p); }
  void move(int pointer, QPointF p) { send(GesturePointerEvent::move, pointer, p); }
  void up(int pointer) { send(GesturePointerEvent::up, pointer, at.value(pointer)); }
  void wait(std::chrono::milliseconds ms) { clock.advance(ms); }
};

}  // namespace

class TestGestures : public QObject {
  Q_OBJECT

  struct HoldTap {
    Driver d;
    HoldTapMoveGestureRecognizer r{d.binding};
    QStringList log;
    HoldTap() {
      d.recognizers = {&r};
      r.onHoldDragStart = [this](const DragStartDetails&) { log << QStringLiteral("start"); };
      r.onHoldDragUpdate = [this](const DragUpdateDetails& u) {
        log << QStringLiteral("update %1,%2").arg(u.delta.x()).arg(u.delta.y());
      };
      r.onHoldDragEnd = [this](const DragEndDetails&) { log << QStringLiteral("end"); };
    }
    // A tap at p: press, 50 ms, release.
    void tap(int pointer, QPointF p) {
      d.down(pointer, p);
      d.wait(50ms);
      d.up(pointer);
    }
  };

 private slots:
  // The second press within 100 px of the first is taken, farther is ignored.
  void holdTapSecondPressDistance_data() {
    QTest::addColumn<double>("distance");
    QTest::addColumn<bool>("taken");
    QTest::newRow("100 px") << 100.0 << true;
    QTest::newRow("101 px") << 101.0 << false;
  }
  void holdTapSecondPressDistance() {
    QFETCH(double, distance);
    QFETCH(bool, taken);
    HoldTap h;
    h.tap(1, QPointF(200, 200));
    h.d.wait(100ms);
    h.d.down(2, QPointF(200 + distance, 200));
    h.d.wait(300ms);
    QCOMPARE(h.log, taken ? QStringList{QStringLiteral("start")} : QStringList());
    if (taken) {
      h.d.up(2);
      QCOMPARE(h.log, (QStringList{QStringLiteral("start"), QStringLiteral("end")}));
      QVERIFY(!h.r.isDragging());
    }
  }

  // Held still 300 ms: the drag starts without a move; 19 px before that: at once, with it.
  void holdTapHoldOrMove() {
    HoldTap h;
    h.tap(1, QPointF(200, 200));
    h.d.wait(100ms);
    h.d.down(2, QPointF(205, 200));
    h.d.wait(299ms);
    QCOMPARE(h.log, QStringList());
    h.d.wait(1ms);
    QCOMPARE(h.log, QStringList{QStringLiteral("start")});
    h.d.up(2);

    HoldTap m;
    m.tap(1, QPointF(200, 200));
    m.d.wait(100ms);
    m.d.down(2, QPointF(200, 200));
    m.d.wait(100ms);
    m.d.move(2, QPointF(200, 218));  // within the slop: nothing
    QCOMPARE(m.log, QStringList());
    m.d.move(2, QPointF(200, 219));
    QCOMPARE(m.log, (QStringList{QStringLiteral("start"), QStringLiteral("update 0,1")}));
    m.d.wait(300ms);  // the hold timer was cancelled: no second start
    QCOMPARE(m.log.size(), 2);
  }

  // The first tap may be held for any time; the second press must come within 300 ms of its
  // release; one 30 ms after the first press restarts with itself as the first tap.
  void holdTapTimes() {
    HoldTap h;
    h.d.down(1, QPointF(200, 200));
    h.d.wait(5000ms);
    h.d.up(1);
    h.d.wait(299ms);
    h.d.down(2, QPointF(200, 200));
    h.d.wait(300ms);
    QCOMPARE(h.log, QStringList{QStringLiteral("start")});

    HoldTap late;
    late.tap(1, QPointF(200, 200));
    late.d.wait(300ms);
    late.d.down(2, QPointF(200, 200));
    late.d.wait(400ms);
    QCOMPARE(late.log, QStringList());

    HoldTap quick;
    quick.d.down(1, QPointF(200, 200));
    quick.d.wait(10ms);
    quick.d.up(1);
    quick.d.wait(20ms);  // 30 ms after the first press: too soon for a second tap
    quick.d.down(2, QPointF(200, 200));
    quick.d.wait(400ms);
    QCOMPARE(quick.log, QStringList());
    quick.d.up(2);  // it counts as a first tap now
    quick.d.wait(100ms);
    quick.d.down(3, QPointF(200, 200));
    quick.d.wait(300ms);
    QCOMPARE(quick.log, QStringList{QStringLiteral("start")});
  }

  // Two fingers down and up within 300 ms of the first: the tap fires at the 300 ms mark; three
  // fingers, or a finger that slides 19 px, fire nothing.
  void doubleFingerTap_data() {
    QTest::addColumn<int>("fingers");
    QTest::addColumn<double>("slide");
    QTest::addColumn<bool>("fires");
    QTest::newRow("two fingers") << 2 << 0.0 << true;
    QTest::newRow("two fingers, one slides 18 px") << 2 << 18.0 << true;
    QTest::newRow("two fingers, one slides 19 px") << 2 << 19.0 << false;
    QTest::newRow("three fingers") << 3 << 0.0 << false;
    QTest::newRow("one finger") << 1 << 0.0 << false;
  }
  void doubleFingerTap() {
    QFETCH(int, fingers);
    QFETCH(double, slide);
    QFETCH(bool, fires);
    Driver d;
    DoubleFinerTapGestureRecognizer r(d.binding);
    d.recognizers = {&r};
    QStringList log;
    r.onDoubleFinerTapDown = [&](const TapDownDetails& t) {
      log << QStringLiteral("down %1,%2").arg(t.localPosition.x()).arg(t.localPosition.y());
    };
    r.onDoubleFinerTap = [&](const TapDownDetails&) { log << QStringLiteral("tap"); };
    for (int f = 1; f <= fingers; ++f) d.down(f, QPointF(100 * f, 100));
    d.wait(50ms);
    d.move(fingers, QPointF(100 * fingers + slide, 100));
    for (int f = 1; f <= fingers; ++f) d.up(f);
    QVERIFY(!log.contains(QStringLiteral("tap")));
    d.wait(250ms);
    QCOMPARE(log.contains(QStringLiteral("tap")), fires);
    if (fingers >= 2) QCOMPARE(log.first(), QStringLiteral("down 190,90"));
  }

  // One finger: the pan starts at once; after the end the state returns to none 200 ms later.
  void customOneFinger() {
    Driver d;
    CustomTouchGestureRecognizer r(d.binding);
    d.recognizers = {&r};
    QStringList log;
    r.onOneFingerPanStart = [&](const DragStartDetails& s) {
      log << QStringLiteral("pan start %1").arg(s.localPosition.x());
    };
    r.onOneFingerPanUpdate = [&](const DragUpdateDetails& u) {
      log << QStringLiteral("pan %1").arg(u.delta.x());
    };
    r.onOneFingerPanEnd = [&](const DragEndDetails&) { log << QStringLiteral("pan end"); };
    d.down(1, QPointF(100, 100));
    d.move(1, QPointF(105, 100));
    d.move(1, QPointF(112, 100));
    d.up(1);
    QCOMPARE(log, (QStringList{"pan start 95", "pan 5", "pan 7", "pan end"}));
    QCOMPARE(r.currentState(), GestureState::oneFingerPan);
    d.wait(199ms);
    QCOMPARE(r.currentState(), GestureState::oneFingerPan);
    d.wait(1ms);
    QCOMPARE(r.currentState(), GestureState::none);
    QCOMPARE(gestureStateText(r.currentState()), QStringLiteral("GestureState.none"));
  }

  // Three fingers, then a fourth: vertical-drag updates go on. Two fingers reduced to one: scale
  // updates until 200 ms pass without an update, then the pan starts.
  void customFingerChanges() {
    Driver d;
    CustomTouchGestureRecognizer r(d.binding);
    d.recognizers = {&r};
    QStringList log;
    r.onThreeFingerVerticalDragUpdate = [&](const DragUpdateDetails&) { log << "vertical"; };
    r.onTwoFingerScaleStart = [&](const ScaleStartDetails&) { log << "scale start"; };
    r.onTwoFingerScaleUpdate = [&](const ScaleUpdateDetails& u) {
      log << QStringLiteral("scale %1").arg(u.pointerCount);
    };
    r.onTwoFingerScaleEnd = [&](const ScaleEndDetails&) { log << "scale end"; };
    r.onOneFingerPanStart = [&](const DragStartDetails&) { log << "pan start"; };
    r.onOneFingerPanUpdate = [&](const DragUpdateDetails&) { log << "pan"; };
    for (int f = 1; f <= 3; ++f) d.down(f, QPointF(100 * f, 100));
    d.move(1, QPointF(100, 110));
    d.down(4, QPointF(400, 100));
    d.move(1, QPointF(100, 120));
    QCOMPARE(log, (QStringList{"vertical", "vertical"}));
    QCOMPARE(r.currentState(), GestureState::threeFingerVerticalDrag);
    for (int f = 1; f <= 4; ++f) d.up(f);
    d.wait(300ms);
    log.clear();

    d.down(1, QPointF(100, 100));
    d.down(2, QPointF(200, 100));
    d.move(2, QPointF(220, 100));
    QCOMPARE(log, (QStringList{"scale start", "scale 2"}));
    d.up(2);
    QCOMPARE(log.last(), QStringLiteral("scale end"));
    log.clear();
    d.move(1, QPointF(110, 100));
    d.wait(150ms);
    d.move(1, QPointF(120, 100));
    d.wait(199ms);
    QCOMPARE(log, (QStringList{"scale 1", "scale 1"}));
    d.wait(1ms);
    d.move(1, QPointF(130, 100));
    QCOMPARE(log, (QStringList{"scale 1", "scale 1", "pan start", "pan"}));
  }

  // In one arena with the hold-tap recognizer, a plain one-finger drag goes to the pan.
  void arenaGivesDragToPan() {
    Driver d;
    HoldTapMoveGestureRecognizer hold(d.binding);
    CustomTouchGestureRecognizer pan(d.binding);
    d.recognizers = {&hold, &pan};
    QStringList log;
    hold.onHoldDragStart = [&](const DragStartDetails&) { log << "hold"; };
    pan.onOneFingerPanStart = [&](const DragStartDetails&) { log << "pan start"; };
    pan.onOneFingerPanUpdate = [&](const DragUpdateDetails&) { log << "pan"; };
    d.down(1, QPointF(100, 100));
    d.move(1, QPointF(110, 100));
    QCOMPARE(log, QStringList());  // within the slop: undecided
    d.move(1, QPointF(130, 100));
    d.move(1, QPointF(140, 100));
    QCOMPARE(log, (QStringList{"pan start", "pan"}));
    d.up(1);
    QVERIFY(!d.binding.arena().has(1));
  }
};

QTEST_MAIN(TestGestures)
#include "test_gestures.moc"
