// Relative mouse mode against the stand-in core: the exact texts of the markers, moves and
// buttons in the session's record, the pointer's recentring and confinement in the core's record
// of cursor calls, the 16 ms batch on the window's fake clock, the exit shortcut and the core's
// exit request, the support gate, and that nothing stays confined once the session goes.
#include <qcoro/qcorotimer.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointingDevice>
#include <QTest>
#include <QVBoxLayout>

#include "bridge/core_library.h"
#include "context/state_global.h"
#include "pendrell_test_control.h"
#include "pendrell_test_sessions.h"
#include "remote/model/input_model.h"
#include "remote/model/relative_mouse_model.h"
#include "remote/model/relative_mouse_platform.h"
#include "remote/ui/remote_input.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell/dialogs/toast.h"
#include "shell_fixtures/session_start.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;
using namespace std::chrono_literals;

namespace {

// A window at (100, 50), 1000 x 700 pixels on the screen, whose drawing surface is 1000 x 670
// at ratio 1: no side border, a 30-pixel title bar.
class FakePlatform : public RelativeMousePlatform {
 public:
  // Answers on a later turn of the loop, as the sub-window host does.
  TiedTask<std::optional<QRectF>> windowFrame(Tied<WindowContext>, int) override {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_return frame;
  }
  std::optional<RenderView> renderView(WindowContext&) override { return view; }
  bool confinesCursor() const override { return confines; }
  void cursorPositioned(QPoint point) override { warped << point; }

  std::optional<QRectF> frame = QRectF(100, 50, 1000, 700);
  std::optional<RenderView> view = RenderView{1.0, QSize(1000, 670)};
  bool confines = true;
  QList<QPoint> warped;
};

struct Control {
  explicit Control(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(pendrell_test_sessions_configure_peer);
    RESOLVE(pendrell_test_sessions_reset);
    RESOLVE(pendrell_test_session_record);
    RESOLVE(pendrell_test_session_post_event);
    RESOLVE(pendrell_test_sessions_free);
    RESOLVE(pendrell_test_ui_actions);
    RESOLVE(pendrell_test_clear_ui_actions);
    RESOLVE(pendrell_test_free);
    RESOLVE(pendrell_test_refuse_cursor_control);
#undef RESOLVE
  }
  QJsonArray record(const QUuid& id) const {
    const QByteArray text = id.toString(QUuid::WithoutBraces).toUtf8();
    char* raw = pendrell_test_session_record(text.constData());
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(raw));
    pendrell_test_sessions_free(raw);
    return doc.array();
  }
  // The cursor calls: "clip l t r b" / "unclip" / "pos x y".
  QStringList cursorCalls() const {
    char* raw = pendrell_test_ui_actions();
    const QJsonArray list = QJsonDocument::fromJson(QByteArray(raw)).array();
    pendrell_test_free(raw);
    QStringList out;
    for (const QJsonValue& v : list) {
      const QJsonObject e = v.toObject();
      const QString op = e[QStringLiteral("op")].toString();
      const auto n = [&](const char* k) { return QString::number(e[QLatin1String(k)].toInt()); };
      if (op == QLatin1String("main_clip_cursor")) {
        out << (e[QStringLiteral("enable")].toBool()
                    ? QStringLiteral("clip %1 %2 %3 %4")
                          .arg(n("left"), n("top"), n("right"), n("bottom"))
                    : QStringLiteral("unclip"));
      } else if (op == QLatin1String("main_set_cursor_position")) {
        out << QStringLiteral("pos %1 %2").arg(n("x"), n("y"));
      }
    }
    return out;
  }
  void post(const QUuid& id, const QByteArray& json) const {
    const QByteArray text = id.toString(QUuid::WithoutBraces).toUtf8();
    pendrell_test_session_post_event(text.constData(), json.constData());
  }
  decltype(&::pendrell_test_sessions_configure_peer) pendrell_test_sessions_configure_peer;
  decltype(&::pendrell_test_sessions_reset) pendrell_test_sessions_reset;
  decltype(&::pendrell_test_session_record) pendrell_test_session_record;
  decltype(&::pendrell_test_session_post_event) pendrell_test_session_post_event;
  decltype(&::pendrell_test_sessions_free) pendrell_test_sessions_free;
  decltype(&::pendrell_test_ui_actions) pendrell_test_ui_actions;
  decltype(&::pendrell_test_clear_ui_actions) pendrell_test_clear_ui_actions;
  decltype(&::pendrell_test_free) pendrell_test_free;
  decltype(&::pendrell_test_refuse_cursor_control) pendrell_test_refuse_cursor_control;
};

// The mouse texts and named keys of a record, in order, from the entry at index from on.
QStringList inputOf(const QJsonArray& record, qsizetype from = 0) {
  QStringList out;
  for (qsizetype i = from; i < record.size(); ++i) {
    const QJsonObject e = record[i].toObject();
    const QString op = e[QStringLiteral("op")].toString();
    if (op == QLatin1String("session_send_mouse")) {
      out << e[QStringLiteral("msg")].toString();
    } else if (op == QLatin1String("session_input_key")) {
      out << QStringLiteral("key %1 %2")
                 .arg(e[QStringLiteral("name")].toString(), e[QStringLiteral("down")].toBool()
                                                                ? QStringLiteral("down")
                                                                : QStringLiteral("up"));
    } else if (op == QLatin1String("session_handle_ui_key_event")) {
      out << QStringLiteral("ui key %1 %2")
                 .arg(e[QStringLiteral("usb_hid")].toInt(), 0, 16)
                 .arg(e[QStringLiteral("down_or_up")].toBool() ? QStringLiteral("down")
                                                               : QStringLiteral("up"));
    }
  }
  return out;
}

void hover(QWidget* w, QPointF pos) {
  QMouseEvent e(QEvent::MouseMove, pos, w->mapTo(w->window(), pos), w->mapToGlobal(pos),
                Qt::NoButton, Qt::NoButton, Qt::NoModifier,
                QPointingDevice::primaryPointingDevice());
  QApplication::sendEvent(w, &e);
}

void sendKey(QWidget* w, QEvent::Type type, int key, quint32 evdev) {
  QKeyEvent e(type, key, Qt::NoModifier, evdev + 8, 0, 0, QString());
  QApplication::sendEvent(w, &e);
}

const QString kEnable =
    QStringLiteral(R"({"relative_mouse_mode":"1","type":"move_relative","x":"0","y":"0"})");
const QString kDisable = QStringLiteral(R"({"relative_mouse_mode":"0"})");

}  // namespace

class TestRelativeMouse : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<Control> control_;
  std::unique_ptr<ShellWindow> window_;
  ManualClock* clock_ = nullptr;
  FakePlatform platform_;

  struct View {
    ~View() { delete keys; }
    std::unique_ptr<FFI> ffi;
    QPointer<RawKeyFocusScope> keys;
    RawPointerMouseRegion* pointer = nullptr;
    // The record's length once the session had started: what the test's actions sent follows.
    qsizetype before = 0;
    InputModel& model() const { return ffi->model<InputModel>(); }
    RelativeMouseModel& rel() const { return ffi->model<InputModel>().relativeMouse(); }
  };

  // A connected session to peer shown in the capture widgets, 10 px right and 20 px down in the
  // window; the image view is 800 x 600.
  std::unique_ptr<View> openView(const QString& peer, const QByteArray& settings = "{}") {
    control_->pendrell_test_sessions_configure_peer(peer.toUtf8().constData(),
                                                    R"({"cursor_gesture_period_ms":0})");
    control_->pendrell_test_sessions_configure_peer(peer.toUtf8().constData(),
                                                    settings.constData());
    initSharedStates(window_->ctx().locator(), peer);
    auto view = std::make_unique<View>();
    view->ffi = std::make_unique<FFI>(window_->ctx());
    waitTask(QCoro::Task<void>(view->ffi->start(peer, {})));
    if (!waitUntil([&] { return view->ffi->ffiModel().pi().isSet.value(); })) return nullptr;
    view->rel().setPlatform(platform_);
    View* raw = view.get();
    view->pointer =
        new RawPointerMouseRegion(view->model(), new QLabel(QStringLiteral("image")), {});
    view->keys = new RawKeyFocusScope(view->model(), view->pointer,
                                      [raw](bool focused) { raw->model().enterOrLeave(focused); });
    QWidget* host = window_->window.get();
    delete host->layout();
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(10, 20, 0, 0);
    layout->addWidget(view->keys);
    host->show();
    layout->activate();
    view->model().updateImageWidgetSize(QSizeF(800, 600));
    // The session's start-up is over before a test begins, or it would touch the pointer lock
    // or send the peer's pointer to the display's origin at some later turn of the loop: the
    // view is shown and holds the keyboard (its focus counts as the pointer entering), the
    // display's size has gone to the peer (after that the display step no longer recomputes the
    // lock's centre), and the first image is shown.
    if (!waitUntil([&] { return view->keys->hasFocus(); })) return nullptr;
    const QUuid session = view->ffi->sessionId();
    if (!waitSessionStarted(*view->ffi, [&] { return control_->record(session); })) return nullptr;
    view->before = control_->record(session).size();
    return view;
  }

  void finish(std::unique_ptr<View> view) {
    const QString peer = view->ffi->id();
    delete view->keys;
    waitTask(QCoro::Task<void>(view->ffi->close()));
    removeSharedStates(window_->ctx().locator(), peer);
  }

  // The input that the test's actions sent.
  QStringList sent(const View& v) const {
    return inputOf(control_->record(v.ffi->sessionId()), v.before);
  }
  QStringList waitSent(const View& v, qsizetype count) {
    QStringList s;
    waitUntil([&] {
      s = sent(v);
      return s.size() >= count;
    });
    return s;
  }
  // Turns the mode on and waits for the enable marker.
  bool turnOn(View& v) {
    if (!v.model().setRelativeMouseMode(true)) return false;
    return waitUntil([&] { return v.model().relativeMouseMode.value(); }) &&
           waitUntil([&] { return sent(v).contains(kEnable); }) && settled(v);
  }
  // What turning on sent is all in the record: it stays the same over a few turns of the loop.
  bool settled(const View& v) {
    qsizetype last = -1;
    for (int i = 0; i < 80; ++i) {
      const qsizetype now = sent(v).size();
      if (now == last) return true;
      last = now;
      QTest::qWait(25);
    }
    return false;
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<Control>(core_.library());
    window_ = makeCoreRemoteWindow(core_, QSize(1000, 670));
  }

  void init() {
    control_->pendrell_test_sessions_reset();
    control_->pendrell_test_clear_ui_actions();
    control_->pendrell_test_refuse_cursor_control(false);
    platform_ = FakePlatform();
    auto clock = std::make_unique<ManualClock>();
    clock_ = clock.get();
    window_->ctx().setClock(std::move(clock));
  }

  void cleanup() { window_->ctx().setClock(std::make_unique<SystemClock>()); }

  void accumulator_data() {
    QTest::addColumn<QList<QPointF>>("moves");
    QTest::addColumn<QList<QPoint>>("deltas");
    QTest::addColumn<QPointF>("rest");
    QTest::newRow("three fifths of a pixel")
        << QList<QPointF>{{0.4, 0}, {0.4, 0}, {0.4, 0}} << QList<QPoint>{{0, 0}, {0, 0}, {1, 0}}
        << QPointF(0.2, 0);
    QTest::newRow("negative toward zero") << QList<QPointF>{{-0.6, 0}, {-0.6, 0}}
                                          << QList<QPoint>{{0, 0}, {-1, 0}} << QPointF(-0.2, 0);
    QTest::newRow("clamped, the excess comes later")
        << QList<QPointF>{{15000, -15000}, {0, 0}} << QList<QPoint>{{10000, -10000}, {5000, -5000}}
        << QPointF(0, 0);
    QTest::newRow("not a number is dropped")
        << QList<QPointF>{{qQNaN(), 2.5}, {std::numeric_limits<double>::infinity(), 0}}
        << QList<QPoint>{{0, 2}, {0, 0}} << QPointF(0, 0.5);
  }
  void accumulator() {
    QFETCH(QList<QPointF>, moves);
    QFETCH(QList<QPoint>, deltas);
    QFETCH(QPointF, rest);
    RelativeMouseAccumulator a;
    for (qsizetype i = 0; i < moves.size(); ++i) {
      const auto d = a.add(moves[i].x(), moves[i].y());
      const QPoint got = d ? QPoint(d->dx, d->dy) : QPoint(0, 0);
      QCOMPARE(got, deltas[i]);
    }
    QVERIFY(qAbs(a.accumulatedX - rest.x()) < 1e-9);
    QVERIFY(qAbs(a.accumulatedY - rest.y()) < 1e-9);
  }

  void edgeThreshold() {
    QCOMPARE(RelativeMouseModel::calculateEdgeThreshold(QSizeF(150, 150)), 20.0);
    QCOMPARE(RelativeMouseModel::calculateEdgeThreshold(QSizeF(2000, 1200)), 100.0);
    QCOMPARE(RelativeMouseModel::calculateEdgeThreshold(QSizeF(800, 600)), 60.0);
  }

  // Platform x version: Linux never; others from 1.4.5; no version, no support (and a toast).
  void supportGate_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("supported");
    QTest::newRow("Windows 1.4.5") << "Windows"
                                   << "1.4.5" << true;
    QTest::newRow("Windows 1.4.4") << "Windows"
                                   << "1.4.4" << false;
    QTest::newRow("Windows 1.10.0") << "Windows"
                                    << "1.10.0" << true;
    QTest::newRow("Mac OS 2.0.0") << "Mac OS"
                                  << "2.0.0" << true;
    QTest::newRow("Android 1.4.5") << "Android"
                                   << "1.4.5" << true;
    QTest::newRow("Linux 9.9.9") << "Linux"
                                 << "9.9.9" << false;
    QTest::newRow("Windows, no version") << "Windows"
                                         << "" << false;
  }
  void supportGate() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(bool, supported);
    auto view = openView(QStringLiteral("rel-gate"));
    QVERIFY(view);
    view->ffi->ffiModel().pi().platform = platform;
    view->ffi->ffiModel().pi().version = version;
    QCOMPARE(view->model().isRelativeMouseModeSupported(), supported);
    QCOMPARE(view->model().setRelativeMouseMode(true), supported);
    if (!supported) {
      QVERIFY(!view->model().relativeMouseMode.value());
      const auto toasts = window_->window->findChildren<Toast*>();
      QVERIFY(!toasts.isEmpty());
    } else {
      QVERIFY(waitUntil([&] { return view->model().relativeMouseMode.value(); }));
    }
    finish(std::move(view));
  }

  // Refusals change nothing: no image size yet, no keyboard permission.
  void refusals() {
    auto view = openView(QStringLiteral("rel-refuse"));
    QVERIFY(view);
    view->model().relativeMouse().dispose();  // forgets the image size, as a closed session
    QVERIFY(!view->model().setRelativeMouseMode(true));
    finish(std::move(view));

    view = openView(QStringLiteral("rel-refuse-kb"));
    QVERIFY(view);
    control_->post(view->ffi->sessionId(), R"({"name":"permission","keyboard":"false"})");
    QVERIFY(waitUntil([&] { return !view->ffi->ffiModel().keyboard(); }));
    QVERIFY(!view->model().setRelativeMouseMode(true));
    QVERIFY(!view->model().relativeMouseMode.value());
    finish(std::move(view));
  }

  // On: the marker; the first move over the image confines and centres the pointer, the jump
  // sends nothing, moves within 16 ms make one message; a press and two buttons at once; Alt then
  // Ctrl turns the mode off without sending that Ctrl, releases the clip.
  void onMoveAndExitShortcut() {
    auto view = openView(QStringLiteral("rel-main"));
    QVERIFY(view);
    view->keys->setFocus();
    view->model().enterOrLeave(true);
    QVERIFY(turnOn(*view));
    QCOMPARE(window_->ctx().stateGlobal().relativeMouseModeState().value().value(
                 QStringLiteral("rel-main")),
             true);
    // Not yet over the image: no recentring, no clip.
    QCOMPARE(control_->cursorCalls(), QStringList());

    QCOMPARE(view->pointer->mapTo(window_->window.get(), QPointF(0, 0)), QPointF(10, 20));
    hover(view->pointer, QPointF(300, 200));
    // Region corner (10, 20) + lock centre (400, 300) on the client area (100, 80).
    QVERIFY(waitUntil([&] { return control_->cursorCalls().size() >= 2; }));
    QCOMPARE(control_->cursorCalls(),
             (QStringList{QStringLiteral("clip 110 100 910 700"), QStringLiteral("pos 510 400")}));
    QVERIFY(view->rel().skipNextMove());
    hover(view->pointer, QPointF(400, 300));  // the jump: only the new base
    hover(view->pointer, QPointF(403, 301));
    hover(view->pointer, QPointF(405, 299.5));
    hover(view->pointer, QPointF(410.5, 302));
    clock_->advance(16ms);
    QStringList s = waitSent(*view, 2);
    QCOMPARE(
        s.mid(s.indexOf(kEnable)),
        (QStringList{kEnable, QStringLiteral(R"({"type":"move_relative","x":"10","y":"2"})")}));

    // A press goes as a relative button; two buttons at once send nothing.
    spawn(view->rel().sendRelativeMouseButton({1, MouseEventKind::mousedown}));
    spawn(view->rel().sendRelativeMouseButton({3, MouseEventKind::mousedown}));
    spawn(view->rel().sendRelativeMouseButton({2, MouseEventKind::mousemove}));
    s = waitSent(*view, 3);
    QCOMPARE(s.last(), QStringLiteral(R"({"type":"down","buttons":"left"})"));

    control_->pendrell_test_clear_ui_actions();
    const qsizetype before = sent(*view).size();
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Alt, 56);
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Control, 29);
    QVERIFY(!view->model().relativeMouseMode.value());
    s = waitSent(*view, before + 2);
    QCOMPARE(s.mid(before),
             (QStringList{QStringLiteral("ui key e2 down"),
                          QStringLiteral(R"({"relative_mouse_mode":"0","alt":"true"})")}));
    QCOMPARE(control_->cursorCalls(), QStringList{QStringLiteral("unclip")});
    QVERIFY(!view->model().ctrl);
    QVERIFY(!view->rel().cursorClipActive());
    QCOMPARE(window_->ctx().stateGlobal().relativeMouseModeState().value().value(
                 QStringLiteral("rel-main")),
             false);
    // Ctrl alone or Alt+Shift do nothing once the mode is off; moves are absolute again.
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Control, 29);
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Alt, 56);
    finish(std::move(view));
  }

  // Ctrl alone, Alt+Shift: no exit.
  void shortcutNeedsBoth() {
    auto view = openView(QStringLiteral("rel-keys"));
    QVERIFY(view);
    view->keys->setFocus();
    QVERIFY(turnOn(*view));
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Control, 29);
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Control, 29);
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Alt, 56);
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Shift, 42);
    QVERIFY(view->model().relativeMouseMode.value());
    // Control held, then Alt: off, and that Alt is not the peer's.
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Shift, 42);
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Alt, 56);
    const qsizetype before = waitSent(*view, 1).size();
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Control, 29);
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Alt, 56);
    QVERIFY(!view->model().relativeMouseMode.value());
    const QStringList s = waitSent(*view, before + 2);
    QCOMPARE(s.mid(before),
             (QStringList{QStringLiteral("ui key e0 down"),
                          QStringLiteral(R"({"relative_mouse_mode":"0","ctrl":"true"})")}));
    finish(std::move(view));
  }

  // 1,000 moves within one second: at most 63 messages, whose sums are the moves.
  void batchOfOneThousandMoves() {
    auto view = openView(QStringLiteral("rel-batch"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    const qsizetype before = sent(*view).size();
    for (int i = 0; i < 1000; ++i) {
      view->rel().sendRelativeMouseMove(1.3, -0.7);
      clock_->advance(1ms);
    }
    clock_->advance(16ms);
    QTest::qWait(50);
    // Only the relative moves count: a pointer message of the page may come meanwhile.
    QList<QJsonObject> moves;
    for (const QString& text : sent(*view).mid(before)) {
      const QJsonObject o = QJsonDocument::fromJson(text.toUtf8()).object();
      if (o[QStringLiteral("type")].toString() == QLatin1String("move_relative")) moves << o;
    }
    QVERIFY2(moves.size() <= 63, qPrintable(QString::number(moves.size())));
    QVERIFY(moves.size() >= 60);
    qint64 dx = 0, dy = 0;
    for (const QJsonObject& o : moves) {
      dx += o[QStringLiteral("x")].toString().toLongLong();
      dy += o[QStringLiteral("y")].toString().toLongLong();
    }
    QVERIFY(qAbs(dx + view->rel().accumulator().accumulatedX - 1300.0) < 1e-6);
    QVERIFY(qAbs(dy + view->rel().accumulator().accumulatedY + 700.0) < 1e-6);
    finish(std::move(view));
  }

  // The core will not move the pointer: three tries 100 ms apart, then off with a toast.
  void recentringFails() {
    auto view = openView(QStringLiteral("rel-fail"));
    QVERIFY(view);
    platform_.confines = false;  // as on Linux: no clip calls at all
    QVERIFY(turnOn(*view));
    control_->pendrell_test_refuse_cursor_control(true);
    // Without a clip the lock engages without recentring; a move into the edge band (60 px of
    // 800 x 600) recentres once its batch is sent.
    hover(view->pointer, QPointF(300, 200));
    hover(view->pointer, QPointF(741, 200));
    QTest::qWait(20);
    QCOMPARE(control_->cursorCalls(), QStringList());
    clock_->advance(16ms);
    waitUntil([&] { return control_->cursorCalls().size() == 1; });
    // The centre was computed when the mode came on, before the region's corner was known: the
    // frame's centre.
    QCOMPARE(control_->cursorCalls(), QStringList{QStringLiteral("pos 600 400")});
    QVERIFY(view->model().relativeMouseMode.value());
    clock_->advance(100ms);
    QVERIFY(waitUntil([&] { return control_->cursorCalls().size() == 2; }));
    clock_->advance(99ms);
    QCOMPARE(control_->cursorCalls().size(), 2);
    clock_->advance(1ms);
    QVERIFY(waitUntil([&] { return !view->model().relativeMouseMode.value(); }));
    QCOMPARE(control_->cursorCalls(),
             (QStringList{QStringLiteral("pos 600 400"), QStringLiteral("pos 600 400"),
                          QStringLiteral("pos 600 400")}));
    QVERIFY(platform_.warped.isEmpty());
    QVERIFY(waitSent(*view, 1).contains(kDisable));
    finish(std::move(view));
  }

  // The core's "exit_relative_mouse_mode": eight key-ups, then off; outside the mode nothing.
  void coreExitRequest() {
    auto view = openView(QStringLiteral("rel-exit"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    const qsizetype before = sent(*view).size();
    control_->post(view->ffi->sessionId(), R"({"name":"exit_relative_mouse_mode"})");
    QVERIFY(waitUntil([&] { return !view->model().relativeMouseMode.value(); }));
    QStringList s = waitSent(*view, before + 9);
    const QStringList keyUpsThenOff{"key Control_L up", "key Control_R up", "key Alt_L up",
                                    "key Alt_R up",     "key Shift_L up",   "key Shift_R up",
                                    "key Meta_L up",    "key Meta_R up",    kDisable};
    QVERIFY2(s.mid(before, 9) == keyUpsThenOff,
             qPrintable(s.mid(before).join(QLatin1String(" | "))));
    control_->post(view->ffi->sessionId(), R"({"name":"exit_relative_mouse_mode"})");
    QTest::qWait(100);
    // Outside the mode the request sends no key and no second disable (a pointer message that
    // the first exit's clean-up sends late may come).
    for (const QString& late : sent(*view).mid(before + 9))
      QVERIFY2(!late.startsWith(QLatin1String("key ")) && late != kDisable, qPrintable(late));
    finish(std::move(view));
  }

  // The keyboard refused while on: off with the toast.
  void permissionLost() {
    auto view = openView(QStringLiteral("rel-perm"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    control_->post(view->ffi->sessionId(), R"({"name":"permission","keyboard":"false"})");
    QVERIFY(waitUntil([&] { return !view->model().relativeMouseMode.value(); }));
    QVERIFY(waitSent(*view, 1).contains(kDisable));
    finish(std::move(view));
  }

  // Turning off before the enable completed: the mode does not come on afterwards.
  void offVoidsPendingEnable() {
    auto view = openView(QStringLiteral("rel-void"));
    QVERIFY(view);
    QVERIFY(view->model().setRelativeMouseMode(true));
    QVERIFY(view->model().setRelativeMouseMode(false));
    QTest::qWait(100);
    QVERIFY(!view->model().relativeMouseMode.value());
    QVERIFY(!sent(*view).contains(kEnable));
    finish(std::move(view));
  }

  // Nothing stays confined: the session closing sends the marker and releases the clip; the
  // session object going without a close releases it too; the peer's entry of the window's
  // map goes.
  void nothingLeftConfined() {
    auto view = openView(QStringLiteral("rel-close"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    hover(view->pointer, QPointF(300, 200));
    QVERIFY(waitUntil([&] { return view->rel().cursorClipActive(); }));
    control_->pendrell_test_clear_ui_actions();
    const QUuid session = view->ffi->sessionId();
    finish(std::move(view));
    QCOMPARE(control_->cursorCalls(), QStringList{QStringLiteral("unclip")});
    QVERIFY(!window_->ctx().stateGlobal().relativeMouseModeState().value().contains(
        QStringLiteral("rel-close")));
    QVERIFY(inputOf(control_->record(session)).contains(kDisable));

    view = openView(QStringLiteral("rel-drop"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    hover(view->pointer, QPointF(300, 200));
    QVERIFY(waitUntil([&] { return view->rel().cursorClipActive(); }));
    control_->pendrell_test_clear_ui_actions();
    delete view->keys;
    view->ffi.reset();
    QCOMPARE(control_->cursorCalls(), QStringList{QStringLiteral("unclip")});
    removeSharedStates(window_->ctx().locator(), QStringLiteral("rel-drop"));
  }

  // Blur releases the clip; the next move over the image engages the lock again.
  void blurAndReengage() {
    auto view = openView(QStringLiteral("rel-blur"));
    QVERIFY(view);
    QVERIFY(turnOn(*view));
    hover(view->pointer, QPointF(300, 200));
    QVERIFY(waitUntil([&] { return view->rel().cursorClipActive(); }));
    control_->pendrell_test_clear_ui_actions();
    view->model().onWindowBlur();
    QCOMPARE(control_->cursorCalls(), QStringList{QStringLiteral("unclip")});
    QVERIFY(!view->model().pointerInsideImage);
    hover(view->pointer, QPointF(320, 210));
    QVERIFY(waitUntil([&] { return control_->cursorCalls().size() >= 3; }));
    QCOMPARE(control_->cursorCalls().mid(1),
             (QStringList{QStringLiteral("clip 110 100 910 700"), QStringLiteral("pos 510 400")}));
    finish(std::move(view));
  }
};

QTEST_MAIN(TestRelativeMouse)
#include "test_relative_mouse.moc"
