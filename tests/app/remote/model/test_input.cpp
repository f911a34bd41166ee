// Input from the session view to the peer: synthetic toolkit events through the capture widgets
// reach the stand-in core as the exact texts of the input operations (read back from the
// session's record); the mapping from view to remote coordinates; modifier bookkeeping with both
// keys of a modifier held; the release of held keys when the view loses the focus; the wheel,
// trackpad and fling steps on the window's fake clock; the gates that keep input from the core;
// and the table of physical keys.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QPointingDevice>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <vector>

#include "base/platform/key_codes.h"
#include "context/state_global.h"
#include "pendrell_test_sessions.h"
#include "remote/model/canvas_model.h"
#include "remote/model/input_model.h"
#include "remote/model/pointer_mapping.h"
#include "remote/ui/input_adapter.h"
#include "remote/ui/remote_input.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "session_control.h"
#include "shell/frame/global_key.h"
#include "shell_fixtures/session_start.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"

using namespace orvanta;
using namespace orvanta::testing;

namespace {

using SessionControl = testing::CoreSessionControl;

// The input entries of a record, one text each: a mouse or pointer message as its text, a key
// event as "key <character>|<usage hex>|<lock modes>|<down|up>", the rest by their op; from the
// entry at index from on.
QStringList inputOf(const QJsonArray& record, qsizetype from = 0) {
  QStringList out;
  for (qsizetype i = from; i < record.size(); ++i) {
    const QJsonObject e = record[i].toObject();
    const QString op = e[QStringLiteral("op")].toString();
    if (op == QLatin1String("session_send_mouse") || op == QLatin1String("session_send_pointer")) {
      out << e[QStringLiteral("msg")].toString();
    } else if (op == QLatin1String("session_handle_ui_key_event")) {
      out << QStringLiteral("key %1|%2|%3|%4")
                 .arg(e[QStringLiteral("character")].toString())
                 .arg(e[QStringLiteral("usb_hid")].toInt(), 0, 16)
                 .arg(e[QStringLiteral("lock_modes")].toInt())
                 .arg(e[QStringLiteral("down_or_up")].toBool() ? QStringLiteral("down")
                                                               : QStringLiteral("up"));
    } else if (op == QLatin1String("session_enter_or_leave")) {
      out << QStringLiteral("enter_or_leave %1").arg(e[QStringLiteral("enter")].toBool());
    }
  }
  return out;
}

const QPointingDevice* mouseDevice() {
  return QPointingDevice::primaryPointingDevice();
}

void sendMouse(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, pos, w->mapTo(w->window(), pos), w->mapToGlobal(pos), button, buttons, mods,
                mouseDevice());
  QApplication::sendEvent(w, &e);
}

void sendWheel(QWidget* w, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase,
               QPoint pixels = {}) {
  QWheelEvent e(QPointF(10, 10), QPointF(10, 10), pixels, angle, Qt::NoButton, Qt::NoModifier,
                phase, false);
  QApplication::sendEvent(w, &e);
}

// A key with its X key code (evdev + 8), as the toolkit delivers it on Linux.
void sendKey(QWidget* w, QEvent::Type type, int key, quint32 evdev, const QString& text,
             bool autoRepeat = false) {
  QKeyEvent e(type, key, Qt::NoModifier, evdev + 8, 0, 0, text, autoRepeat);
  QApplication::sendEvent(w, &e);
}

// A widget that counts the pointer moves the toolkit hands it.
class MoveCounter : public QWidget {
 public:
  explicit MoveCounter(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }
  int moves = 0;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    ++moves;
    event->accept();
  }
};

// Counts the pointer moves that reach a widget through the toolkit (its filters see them).
class MoveTap : public QObject {
 public:
  explicit MoveTap(QWidget* target) : QObject(target) { target->installEventFilter(this); }
  int moves = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) ++moves;
    return false;
  }
};

}  // namespace

class TestInput : public QObject {
  Q_OBJECT

  StandInCore core_;
  std::unique_ptr<SessionControl> control_;
  std::unique_ptr<ShellWindow> window_;

  struct View {
    std::unique_ptr<FFI> ffi;
    QWidget* host = nullptr;
    RawKeyFocusScope* keys = nullptr;
    RawPointerMouseRegion* pointer = nullptr;
    QStringList focusChanges;
    // The record's length once the session had started: what the test's actions sent follows.
    qsizetype before = 0;
    InputModel& model() const { return ffi->model<InputModel>(); }
    // The input entries that the test's actions sent.
    QStringList sent(const SessionControl& c) const {
      return inputOf(c.record(ffi->sessionId()), before);
    }
  };

  // A started session to peer (settings as JSON), connected, described and showing its first
  // image, shown in a view with the capture widgets; lock keys read as Caps and Num Lock on.
  std::unique_ptr<View> openView(const QString& peer, const QByteArray& settings = "{}") {
    // The peer's own user keeps off the mouse: no protection window opens on its own.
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
    if (!waitUntil([&] { return view->ffi->ffiModel().pi().isSet.value(); })) return nullptr;
    InputModel& model = view->model();
    model.lockKeysSource = [] { return LockKeys{true, true, false}; };
    auto* label = new QLabel(QStringLiteral("remote image"));
    View* raw = view.get();
    view->pointer = new RawPointerMouseRegion(
        model, label,
        {.onEnter = nullptr,
         .onExit = [raw](QPointF p) { raw->model().tryMoveEdgeOnExit(p); },
         .onPointerDown = nullptr});
    view->keys = new RawKeyFocusScope(model, view->pointer, [raw](bool focused) {
      raw->focusChanges << (focused ? QStringLiteral("in") : QStringLiteral("out"));
      raw->model().enterOrLeave(focused);
    });
    view->host = window_->window.get();
    delete view->host->layout();
    auto* layout = new QVBoxLayout(view->host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view->keys);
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

  // Waits until the record holds count input entries; the entries.
  QStringList waitSent(const View& view, qsizetype count) {
    QStringList sent;
    waitUntil([&] {
      sent = view.sent(*control_);
      return sent.size() >= count;
    });
    return sent;
  }

 private slots:
  void initTestCase() {
    QVERIFY(core_.load());
    control_ = std::make_unique<SessionControl>(core_.library());
    window_ = makeCoreRemoteWindow(core_, QSize(2000, 1200));
  }

  void init() { control_->pendrell_test_sessions_reset(); }

  // The message texts, byte for byte: members in their order, modifiers last.
  void messageTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    MouseMessage down;
    down.buttons = mouseButtonName(MouseButtons::left);
    down.type = QLatin1StringView("down");
    down.x = 0;
    down.y = 0;
    QTest::newRow("pointer down") << down.toJson()
                                  << R"({"buttons":"left","type":"down","x":"0","y":"0"})";
    MouseMessage move;
    move.buttons = QLatin1StringView("");
    move.type = QLatin1StringView("");
    move.x = truncateCoordinate(-3.9);
    move.y = truncateCoordinate(1079.99);
    move.ctrl = move.alt = true;
    QTest::newRow("move with ctrl and alt")
        << move.toJson()
        << R"({"buttons":"","type":"","x":"-3","y":"1079","ctrl":"true","alt":"true"})";
    MouseMessage action;
    action.typeFirst = true;
    action.type = QLatin1StringView("up");
    action.buttons = mouseButtonName(MouseButtons::back);
    action.shift = action.command = true;
    QTest::newRow("button action")
        << action.toJson() << R"({"type":"up","buttons":"back","shift":"true","command":"true"})";
    MouseMessage position;
    position.x = truncateCoordinate(1e12);
    position.y = truncateCoordinate(std::nan(""));
    QTest::newRow("position move, coordinates held in range")
        << position.toJson() << R"({"x":"2147483647","y":"0"})";
    QTest::newRow("wheel") << wheelMessage(QLatin1StringView("wheel"), 0, -1)
                           << R"({"type": "wheel", "x": "0", "y": "-1"})";
    QTest::newRow("trackpad") << wheelMessage(QLatin1StringView("trackpad"), -12, 7)
                              << R"({"type": "trackpad", "x": "-12", "y": "7"})";
  }
  void messageTexts() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
  }

  // The text written into a buffer (the pointer's road, no allocation) is toJson's, byte for
  // byte; a buffer too small or a name that is not ASCII gives no text at all, never a cut one.
  void writtenTexts_data() {
    QTest::addColumn<int>("room");
    QTest::addColumn<bool>("nonAscii");
    QTest::addColumn<bool>("written");
    QTest::newRow("room to spare") << 256 << false << true;
    QTest::newRow("exact room") << 0 << false << true;
    QTest::newRow("one byte short") << -1 << false << false;
    QTest::newRow("no room") << -1000 << false << false;
    QTest::newRow("name not ASCII") << 256 << true << false;
  }
  void writtenTexts() {
    QFETCH(int, room);
    QFETCH(bool, nonAscii);
    QFETCH(bool, written);
    MouseMessage m;
    m.buttons = mouseButtonName(MouseButtons::forward);
    m.type = nonAscii ? QLatin1StringView("d\xf6wn") : QLatin1StringView("down");
    m.x = truncateCoordinate(-2147483648.0);
    m.y = truncateCoordinate(1e12);
    m.ctrl = m.shift = m.alt = m.command = true;
    const QByteArray expected = m.toJson().toUtf8();
    // Room counts from the text's own size for the rows near it.
    const qsizetype size = room > 0 ? room : std::max<qsizetype>(0, expected.size() + room);
    QByteArray buffer(std::max<qsizetype>(size, 1) + 8, '#');
    const qsizetype n = m.writeJson(buffer.data(), size);
    QCOMPARE(n >= 0, written);
    if (written) QCOMPARE(buffer.left(n), expected);
    // Nothing past the room is touched.
    QVERIFY(buffer.mid(size).count('#') == buffer.size() - size);
  }

  void buttonMasks() {
    QCOMPARE(mouseButtonOfMask(1), std::optional(MouseButtons::left));
    QCOMPARE(mouseButtonOfMask(16), std::optional(MouseButtons::forward));
    QCOMPARE(mouseButtonOfMask(0), std::nullopt);
    QCOMPARE(mouseButtonOfMask(3), std::nullopt);
    QCOMPARE(mouseButtonName(MouseButtons::wheel), QLatin1StringView("wheel"));
  }

  // View to remote through the canvas: offsets, scales, scroll fractions, centring and display
  // origins.
  void viewToRemoteTable_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<int>("style");
    QTest::addColumn<QPointF>("scroll");
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<QRectF>("remote");
    QTest::addColumn<QPointF>("expected");
    const auto autoStyle = int(ScrollStyle::scrollauto);
    const auto bar = int(ScrollStyle::scrollbar);
    const QRectF one(0, 0, 1920, 1080);
    QTest::newRow("scale 1, no offset")
        << 100.0 << 200.0 << 1.0 << QPointF() << autoStyle << QPointF() << QSizeF(1920, 1080) << one
        << QPointF(100, 200);
    QTest::newRow("offset undone") << 150.0 << 80.0 << 1.0 << QPointF(50, 30) << autoStyle
                                   << QPointF() << QSizeF(1920, 1080) << one << QPointF(100, 50);
    QTest::newRow("scale 0.5") << 100.0 << 50.0 << 0.5 << QPointF() << autoStyle << QPointF()
                               << QSizeF(960, 540) << one << QPointF(200, 100);
    QTest::newRow("scale 0.5, 2 px from the right edge: one pixel further")
        << 958.0 << 100.0 << 0.5 << QPointF() << autoStyle << QPointF() << QSizeF(960, 540) << one
        << QPointF(1917, 200);
    QTest::newRow("scale 2, near the edge: no adjustment")
        << 958.0 << 100.0 << 2.0 << QPointF() << autoStyle << QPointF() << QSizeF(960, 540) << one
        << QPointF(479, 50);
    QTest::newRow("second display's origin added")
        << 10.0 << 20.0 << 1.0 << QPointF() << autoStyle << QPointF() << QSizeF(1920, 1080)
        << QRectF(1920, 0, 1280, 720) << QPointF(1930, 20);
    QTest::newRow("display left of the primary")
        << 10.0 << 20.0 << 1.0 << QPointF() << autoStyle << QPointF() << QSizeF(1920, 1080)
        << QRectF(-1280, -100, 1280, 720) << QPointF(-1270, -80);
    QTest::newRow("scroll bars: scrolled a quarter")
        << 0.0 << 0.0 << 1.0 << QPointF() << bar << QPointF(0.25, 0.5) << QSizeF(800, 600) << one
        << QPointF(480, 540);
    QTest::newRow("scroll bars: view wider than the image, centred")
        << 160.0 << 0.0 << 0.5 << QPointF() << bar << QPointF() << QSizeF(1280, 540) << one
        << QPointF(0, 0);
  }
  void viewToRemoteTable() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(int, style);
    QFETCH(QPointF, scroll);
    QFETCH(QSizeF, view);
    QFETCH(QRectF, remote);
    QFETCH(QPointF, expected);
    CanvasCoords canvas;
    canvas.x = offset.x();
    canvas.y = offset.y();
    canvas.scale = scale;
    canvas.scrollStyle = ScrollStyle(style);
    canvas.scrollX = scroll.x();
    canvas.scrollY = scroll.y();
    canvas.size = view;
    const EdgeRect rect{remote.left(), remote.top(), remote.right(), remote.bottom()};
    QCOMPARE(viewToRemote(canvas, rect, x, y), expected);
  }

  // Snapping within 5 pixels, the inclusive edges of Windows peers, drops and the left release.
  void pointInRemoteRect_data() {
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<QString>("expected");  // "x,y" or "none"
    const int mouse = int(PointerKind::mouse);
    const int touch = int(PointerKind::touch);
    QTest::newRow("windows: right edge inclusive")
        << true << "Windows" << mouse << "" << 0 << QPointF(1922, 10) << "1920,10";
    QTest::newRow("linux: right edge is one less")
        << true << "Linux" << mouse << "" << 0 << QPointF(1922, 10) << "1919,10";
    QTest::newRow("unknown platform as linux")
        << true << "" << mouse << "" << 0 << QPointF(10, 1082) << "10,1079";
    QTest::newRow("4 px left snaps")
        << true << "Windows" << mouse << "" << 0 << QPointF(-4, 10) << "0,10";
    QTest::newRow("6 px left dropped")
        << true << "Windows" << mouse << "" << 0 << QPointF(-6, 10) << "none";
    QTest::newRow("left release outside sent unclamped")
        << true << "Windows" << mouse << "up" << 1 << QPointF(-6, 10) << "-6,10";
    QTest::newRow("right release outside dropped")
        << true << "Windows" << mouse << "up" << 2 << QPointF(-6, 10) << "none";
    QTest::newRow("touch outside kept")
        << true << "Windows" << touch << "" << 0 << QPointF(-50, 10) << "-50,10";
    QTest::newRow("loose: clamped on one axis")
        << false << "Linux" << mouse << "" << 0 << QPointF(-50, 2000) << "none";
    QTest::newRow("loose: clamped into the rectangle")
        << false << "Linux" << mouse << "" << 0 << QPointF(-50, 500) << "0,500";
  }
  void pointInRemoteRect() {
    QFETCH(bool, strict);
    QFETCH(QString, platform);
    QFETCH(int, kind);
    QFETCH(QString, type);
    QFETCH(int, buttons);
    QFETCH(QPointF, point);
    QFETCH(QString, expected);
    const EdgeRect rect{0, 0, 1920, 1080};
    const auto p = getPointInRemoteRect(strict, platform, PointerKind(kind), type, rect, buttons,
                                        point.x(), point.y());
    QCOMPARE(p ? QStringLiteral("%1,%2").arg(p->x()).arg(p->y()) : QStringLiteral("none"),
             expected);
  }

  void nearestEdge() {
    const EdgeRect rect{0, 0, 1920, 1080};
    QCOMPARE(setNearestEdge(rect, 1950, 500), QPointF(1919, 500));
    QCOMPARE(setNearestEdge(rect, 3, 500), QPointF(0, 500));
    QCOMPARE(setNearestEdge(rect, 900, 1070), QPointF(900, 1079));
    // Equally far from the left and top edges: the point stays.
    QCOMPARE(setNearestEdge(rect, 4, 4), QPointF(4, 4));
  }

  // The physical key table, a few keys of each platform, and the adapter on a toolkit event.
  void keyCodes() {
    QCOMPARE(usbHidFromEvdev(30), 0x70004u);  // A
    QCOMPARE(usbHidFromEvdev(54), kHidShiftRight);
    QCOMPARE(usbHidFromEvdev(100), kHidAltRight);
    QCOMPARE(usbHidFromEvdev(125), kHidMetaLeft);
    QCOMPARE(usbHidFromEvdev(103), 0x70052u);  // Up
    QCOMPARE(usbHidFromEvdev(96), 0x70058u);   // keypad Enter
    QCOMPARE(usbHidFromEvdev(0), 0u);
    QCOMPARE(usbHidFromWindowsScanCode(0x1E), 0x70004u);
    QCOMPARE(usbHidFromWindowsScanCode(0xE01D), kHidControlRight);
    QCOMPARE(usbHidFromWindowsScanCode(0x1D), kHidControlLeft);
    QCOMPARE(usbHidFromWindowsScanCode(0xE05B), kHidMetaLeft);
    QCOMPARE(usbHidFromWindowsScanCode(0xE048), 0x70052u);
    QCOMPARE(usbHidFromWindowsScanCode(0x48), 0x70060u);  // keypad 8
    QCOMPARE(usbHidFromQtKey(Qt::Key_A), 0x70004u);
    QCOMPARE(usbHidFromQtKey(Qt::Key_8, true), 0x70060u);
    QCOMPARE(usbHidFromQtKey(Qt::Key_8), 0x70025u);

    QKeyEvent rightShift(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier, 54 + 8, 0, 0);
    const auto input = keyInputOf(rightShift);
    QVERIFY(input);
    QCOMPARE(input->logical, LogicalKey::shiftRight);
    QCOMPARE(input->physical, kHidShiftRight);
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a", true);
    QVERIFY(!keyInputOf(repeatUp));
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QCOMPARE(keyInputOf(up)->character, QString());
  }

  void lockModes() {
    QCOMPARE((LockKeys{true, true, false}.modes()), 6);
    QCOMPARE((LockKeys{true, true, true}.modes()), 14);
    QCOMPARE(LockKeys{}.modes(), 0);
  }

  // Pointer events through the region, as the peer receives them: the move before a first press,
  // the press, a drag, a second button pressed and released during the drag (a move with a new
  // mask), both buttons held, the release, a hover, and the pointer parked on the nearest edge
  // when it leaves the view.
  void pointerThroughTheRegion() {
    auto view = openView(QStringLiteral("input-pointer"));
    QVERIFY(view);
    CanvasModel& canvas = view->ffi->model<CanvasModel>();
    // The first image has set the canvas up: the whole remote screen fits the window at scale 1,
    // centred after the window's edges; a remote point is the window point less the edges and
    // the centring offset (which the pointer does not move).
    QCOMPARE(canvas.scale(), 1.0);
    const QPointF origin =
        QPointF(canvas.leftToEdge(), canvas.topToEdge()) + QPointF(canvas.x(), canvas.y());
    const auto at = [&](double x, double y) { return QPointF(x, y) + origin; };
    RawPointerMouseRegion* r = view->pointer;
    view->model().enterOrLeave(true);
    sendMouse(r, QEvent::MouseButtonPress, at(100, 200), Qt::LeftButton, Qt::LeftButton);
    sendMouse(r, QEvent::MouseMove, at(150, 250), Qt::NoButton, Qt::LeftButton);
    sendMouse(r, QEvent::MouseButtonPress, at(150, 250), Qt::RightButton,
              Qt::LeftButton | Qt::RightButton);
    sendMouse(r, QEvent::MouseMove, at(160, 260.7), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    sendMouse(r, QEvent::MouseButtonRelease, at(160, 260), Qt::RightButton, Qt::LeftButton);
    sendMouse(r, QEvent::MouseButtonRelease, at(160, 260), Qt::LeftButton, Qt::NoButton);
    sendMouse(r, QEvent::MouseMove, at(1919.5, 1000), Qt::NoButton, Qt::NoButton);
    sendMouse(r, QEvent::MouseMove, at(150, 250), Qt::NoButton, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(r, &leave);
    const QStringList sent = waitSent(*view, 10);
    QCOMPARE(sent, (QStringList{
                       R"({"buttons":"","type":"","x":"100","y":"200"})",
                       R"({"buttons":"left","type":"down","x":"0","y":"0"})",
                       R"({"buttons":"left","type":"","x":"150","y":"250"})",
                       R"({"buttons":"right","type":"down","x":"0","y":"0"})",
                       R"({"buttons":"","type":"","x":"160","y":"260"})",
                       R"({"buttons":"right","type":"up","x":"0","y":"0"})",
                       R"({"buttons":"left","type":"up","x":"0","y":"0"})",
                       R"({"buttons":"","type":"","x":"1919","y":"1000"})",
                       R"({"buttons":"","type":"","x":"150","y":"250"})",
                       R"({"buttons":"","type":"","x":"0","y":"250"})",
                   }));
    finish(std::move(view));
  }

  // Moves from the window system over the image reach the peer at their window points, also
  // those taken at the window once the toolkit has handed the region one; a widget above the
  // image takes the moves over it (one shown there, or one that stops letting the pointer
  // through), and the image takes them again when the pointer comes back.
  void windowSystemMovesOverTheImage() {
    auto view = openView(QStringLiteral("input-window-moves"));
    QVERIFY(view);
    QWidget* host = view->host;
    // The image lets the pointer through to the region, as the remote page's image does.
    view->pointer->findChild<QLabel*>()->setAttribute(Qt::WA_TransparentForMouseEvents);
    host->layout()->setContentsMargins(30, 20, 0, 0);
    const QSize size = host->size();
    host->resize(800, 600);
    host->show();
    std::vector<std::unique_ptr<MoveCounter>> above;
    // The next tests take the window as it was.
    const auto done = qScopeGuard([&] {
      above.clear();
      host->hide();
      host->resize(size);
      if (view) finish(std::move(view));
    });
    QVERIFY(QTest::qWaitForWindowExposed(host));
    auto* cover = above.emplace_back(std::make_unique<MoveCounter>(host)).get();
    cover->setGeometry(0, 0, 120, 120);
    cover->show();
    auto* glass = above.emplace_back(std::make_unique<MoveCounter>(host)).get();
    glass->setAttribute(Qt::WA_TransparentForMouseEvents);
    glass->setGeometry(400, 400, 100, 100);
    glass->show();
    auto* tap = new MoveTap(view->pointer);
    QWindow* window = host->windowHandle();
    view->model().enterOrLeave(true);
    const auto over = [&](QPoint p) { QTest::mouseMove(window, p); };
    over({200, 200});
    over({230, 260});
    over({231, 261});
    QCOMPARE(tap->moves, 1);  // the later two were taken at the window
    over({50, 60});           // onto the cover: the pointer leaves the image at its last point
    QCOMPARE(cover->moves, 1);
    over({300, 320});
    over({450, 450});  // through the glass
    QCOMPARE(glass->moves, 0);
    glass->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    over({460, 470});
    QCOMPARE(glass->moves, 1);
    auto* late = above.emplace_back(std::make_unique<MoveCounter>(host)).get();
    late->setGeometry(600, 100, 50, 50);
    over({350, 350});
    late->show();
    over({620, 120});
    QCOMPARE(late->moves, 1);
    over({360, 360});
    QCOMPARE(tap->moves, 4);
    // A window point less the image's origin (40, 74) is the remote point.
    const QStringList sent = waitSent(*view, 10);
    QCOMPARE(sent, (QStringList{
                       R"({"buttons":"","type":"","x":"160","y":"126"})",
                       R"({"buttons":"","type":"","x":"190","y":"186"})",
                       R"({"buttons":"","type":"","x":"191","y":"187"})",
                       R"({"buttons":"","type":"","x":"191","y":"0"})",
                       R"({"buttons":"","type":"","x":"260","y":"246"})",
                       R"({"buttons":"","type":"","x":"410","y":"376"})",
                       R"({"buttons":"","type":"","x":"410","y":"0"})",
                       R"({"buttons":"","type":"","x":"310","y":"276"})",
                       R"({"buttons":"","type":"","x":"310","y":"0"})",
                       R"({"buttons":"","type":"","x":"320","y":"286"})",
                   }));
  }

  // A touch press hands the pointer to touch: mouse moves send nothing until the mouse hovers
  // again. A press and release without a move never asks for the other windows' geometry.
  void touchThenMouse() {
    auto view = openView(QStringLiteral("input-touch"));
    QVERIFY(view);
    InputModel& model = view->model();
    PointerInput touch{PointerKind::touch, 1, QPointF(300, 300), QPointF()};
    model.onPointDownImage(touch);
    QVERIFY(!model.isPhysicalMouse.value());
    QVERIFY(model.queryOtherWindowCoords);
    touch.buttons = 0;
    model.onPointUpImage(touch);
    QVERIFY(!model.queryOtherWindowCoords);
    PointerInput mouse{PointerKind::mouse, 1, QPointF(400, 400), QPointF()};
    model.onPointMoveImage(mouse);
    QVERIFY(view->sent(*control_).isEmpty());
    mouse.buttons = 0;
    model.onPointHoverImage(mouse);
    QVERIFY(model.isPhysicalMouse.value());
    QCOMPARE(view->sent(*control_).size(), 1);
    finish(std::move(view));
  }

  // A camera view: a press runs only the page's callback, hovering sends nothing, and neither
  // the wheel nor the model's button actions reach the core.
  void cameraView() {
    const QString peer = QStringLiteral("input-camera");
    initSharedStates(window_->ctx().locator(), peer);
    FFI ffi(window_->ctx());
    FFI::StartOptions options;
    options.isViewCamera = true;
    waitTask(QCoro::Task<void>(ffi.start(peer, options)));
    int presses = 0;
    CameraRawPointerMouseRegion region(
        ffi.model<InputModel>(), new QLabel(QStringLiteral("camera")),
        {.onEnter = nullptr, .onExit = nullptr, .onPointerDown = [&](const PointerInput&) {
           ++presses;
         }});
    sendMouse(&region, QEvent::MouseMove, QPointF(50, 50), Qt::NoButton, Qt::NoButton);
    sendMouse(&region, QEvent::MouseButtonPress, QPointF(50, 50), Qt::LeftButton, Qt::LeftButton);
    sendMouse(&region, QEvent::MouseButtonRelease, QPointF(50, 50), Qt::LeftButton, Qt::NoButton);
    ffi.model<InputModel>().onPointerSignalImage(QPointF(0, 100));
    waitTask(QCoro::Task<void>(ffi.model<InputModel>().tap(MouseButtons::left)));
    QCOMPARE(presses, 1);
    QCOMPARE(inputOf(control_->record(ffi.sessionId())), QStringList());
    waitTask(QCoro::Task<void>(ffi.close()));
    removeSharedStates(window_->ctx().locator(), peer);
  }

  // Typing through the focus scope: characters with their usages and lock bits, repeats, the
  // empty character of key-ups, every key reported handled, Windows keys kept here.
  void typing() {
    auto view = openView(QStringLiteral("input-typing"));
    QVERIFY(view);
    RawKeyFocusScope* keys = view->keys;
    sendKey(keys, QEvent::KeyPress, Qt::Key_A, 30, QStringLiteral("a"));
    sendKey(keys, QEvent::KeyRelease, Qt::Key_A, 30, QStringLiteral("a"), true);
    sendKey(keys, QEvent::KeyPress, Qt::Key_A, 30, QStringLiteral("a"), true);
    sendKey(keys, QEvent::KeyRelease, Qt::Key_A, 30, QStringLiteral("a"));
    sendKey(keys, QEvent::KeyPress, Qt::Key_Meta, 125, QString());
    sendKey(keys, QEvent::KeyRelease, Qt::Key_Meta, 125, QString());
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier, 15 + 8, 0, 0, "\t");
    QApplication::sendEvent(keys, &tab);
    QVERIFY(tab.isAccepted());
    const QStringList sent = waitSent(*view, 4);
    QCOMPARE(sent,
             (QStringList{"key a|4|6|down", "key a|4|6|down", "key |4|6|up", "key \t|2b|6|down"}));
    finish(std::move(view));
  }

  // Both Shift keys held: releasing one keeps Shift on the next click; releasing the other ends
  // it.
  void modifiersHeldOnBothSides() {
    auto view = openView(QStringLiteral("input-modifiers"));
    QVERIFY(view);
    InputModel& model = view->model();
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Shift, 42, QString());
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_Shift, 54, QString());
    QVERIFY(model.shift);
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Shift, 42, QString());
    QVERIFY(model.shift);
    QVERIFY(spawnAndWait(model.tap(MouseButtons::left)));
    sendKey(view->keys, QEvent::KeyRelease, Qt::Key_Shift, 54, QString());
    QVERIFY(!model.shift);
    QVERIFY(spawnAndWait(model.tap(MouseButtons::left)));
    const QStringList sent = waitSent(*view, 8);
    QCOMPARE(sent.mid(3), (QStringList{R"({"type":"down","buttons":"left","shift":"true"})",
                                       R"({"type":"up","buttons":"left","shift":"true"})",
                                       "key |e5|6|up", R"({"type":"down","buttons":"left"})",
                                       R"({"type":"up","buttons":"left"})"}));
    finish(std::move(view));
  }

  // The view loses the focus with right Alt and "a" held: both are released once, Alt is off,
  // and the next focus change sends no second release.
  void focusLossReleasesHeldKeys() {
    auto view = openView(QStringLiteral("input-focus"));
    QVERIFY(view);
    InputModel& model = view->model();
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_AltGr, 100, QString());
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_A, 30, QStringLiteral("a"));
    QVERIFY(model.alt);
    model.enterOrLeave(false);
    QVERIFY(!model.alt);
    model.enterOrLeave(true);
    model.enterOrLeave(false);
    const QStringList sent = waitSent(*view, 4);
    QCOMPARE(sent,
             (QStringList{"key |e6|6|down", "key a|4|6|down", "key |e6|6|up", "key |4|6|up"}));
    finish(std::move(view));
  }

  // View-only, no keyboard permission, and an input source the core captures itself: no key,
  // pointer or wheel input reaches the core, and the focus scope still takes every key.
  void gates_data() {
    QTest::addColumn<QByteArray>("event");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("view-only") << QByteArray(
                                      R"({"name":"sync_peer_option","k":"view-only","v":true})")
                               << QStringList();
    QTest::newRow("keyboard refused")
        << QByteArray(R"({"name":"permission","keyboard":"false"})") << QStringList();
  }
  void gates() {
    QFETCH(QByteArray, event);
    QFETCH(QStringList, expected);
    auto view = openView(QStringLiteral("input-gates"));
    QVERIFY(view);
    control_->post(view->ffi->sessionId(), event);
    FfiModel& m = view->ffi->ffiModel();
    QVERIFY(waitUntil([&] { return m.viewOnly || !m.keyboard(); }));
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, 0, 0, "a");
    QApplication::sendEvent(view->keys, &key);
    QVERIFY(key.isAccepted());
    sendMouse(view->pointer, QEvent::MouseMove, QPointF(100, 100), Qt::NoButton, Qt::NoButton);
    sendMouse(view->pointer, QEvent::MouseButtonPress, QPointF(100, 100), Qt::LeftButton,
              Qt::LeftButton);
    sendWheel(view->pointer, QPoint(0, -120));
    QVERIFY(spawnAndWait(view->model().tap(MouseButtons::left)));
    QVERIFY(spawnAndWait(view->model().moveMouse(5, 5)));
    // The core records each call as it is made.
    QCOMPARE(view->sent(*control_), expected);
    finish(std::move(view));
  }

  // With an input source that the core captures itself, keys stay away from the view's path and
  // the view only reports when it gains and loses the keyboard.
  void inputSourceOfTheCore() {
    auto view = openView(QStringLiteral("input-source"));
    QVERIFY(view);
    Pendrell& core = orvanta::core(window_->ctx());
    waitTask(core.mainSetInputSource(view->ffi->sessionId(), QStringLiteral("Input source 1")));
    window_->ctx().stateGlobal().getInputSource(/*force=*/true);
    sendKey(view->keys, QEvent::KeyPress, Qt::Key_A, 30, QStringLiteral("a"));
    view->model().enterOrLeave(true);
    view->model().enterOrLeave(false);
    QCOMPARE(view->sent(*control_), (QStringList{"enter_or_leave 1", "enter_or_leave 0"}));
    waitTask(core.mainSetInputSource(view->ffi->sessionId(), QStringLiteral("Input source 2")));
    window_->ctx().stateGlobal().getInputSource(/*force=*/true);
    finish(std::move(view));
  }

  // The wheel's steps: sign, axis, and the acceleration of a Mac peer by the time between notches.
  void wheelSteps() {
    auto view = openView(QStringLiteral("input-wheel-mac"), R"({"platform":"Mac OS"})");
    QVERIFY(view);
    auto clock = std::make_unique<ManualClock>();
    ManualClock* c = clock.get();
    window_->ctx().setClock(std::move(clock));
    view->model().enterOrLeave(true);
    sendWheel(view->pointer, QPoint(0, -120));  // first notch down: 1 step
    c->advance(std::chrono::milliseconds(30));
    sendWheel(view->pointer, QPoint(0, -120));  // 30 ms: 3 steps
    c->advance(std::chrono::milliseconds(45));
    sendWheel(view->pointer, QPoint(0, 120));  // 45 ms, up: 2 steps
    c->advance(std::chrono::milliseconds(60));
    sendWheel(view->pointer, QPoint(0, 120));   // 60 ms: 1 step
    sendWheel(view->pointer, QPoint(-120, 0));  // right (no time passed: elapsed 0)
    sendWheel(view->pointer, QPoint(60, 60));   // a tie goes vertical
    const QStringList sent = waitSent(*view, 6);
    window_->ctx().setClock(std::make_unique<SystemClock>());
    QCOMPARE(sent, (QStringList{R"({"type": "wheel", "x": "0", "y": "-1"})",
                                R"({"type": "wheel", "x": "0", "y": "-3"})",
                                R"({"type": "wheel", "x": "0", "y": "2"})",
                                R"({"type": "wheel", "x": "0", "y": "1"})",
                                R"({"type": "wheel", "x": "-1", "y": "0"})",
                                R"({"type": "wheel", "x": "0", "y": "1"})"}));
    finish(std::move(view));
  }

  // Trackpad steps: the axis filter, the slow step, the pinch, and the fling after the gesture
  // (9, 9, 9, 8, ... for 75 steps) on the fake clock; a new gesture end stops a running fling at
  // once.
  void trackpadAndFling() {
    auto view = openView(QStringLiteral("input-trackpad"));
    QVERIFY(view);
    auto clock = std::make_unique<ManualClock>();
    ManualClock* c = clock.get();
    window_->ctx().setClock(std::move(clock));
    InputModel& model = view->model();
    model.onPointerPanZoomStart({});
    model.onPointerPanZoomUpdate({QPointF(), QPointF(3, 5), 1.0});
    model.onPointerPanZoomUpdate({QPointF(), QPointF(0.15, 0.1), 1.0});
    model.onPointerPanZoomUpdate({QPointF(), QPointF(0, 0), 1.25});
    model.onPointerPanZoomUpdate({QPointF(), QPointF(0, 10), 1.25});
    model.onPointerPanZoomEnd({});
    QVERIFY(model.fling);
    c->advance(std::chrono::milliseconds(30 * 100));
    QVERIFY(!model.fling);
    QStringList sent = waitSent(*view, 5 + 75);
    QCOMPARE(sent.mid(0, 8), (QStringList{R"({"type": "trackpad", "x": "0", "y": "5"})",
                                          R"({"type": "trackpad", "x": "1", "y": "0"})",
                                          R"({"k":"touch","v":{"t":"scale","v":250}})",
                                          R"({"type": "trackpad", "x": "0", "y": "10"})",
                                          R"({"k":"touch","v":{"t":"scale","v":0}})",
                                          R"({"type": "trackpad", "x": "0", "y": "9"})",
                                          R"({"type": "trackpad", "x": "0", "y": "9"})",
                                          R"({"type": "trackpad", "x": "0", "y": "9"})"}));
    QCOMPARE(sent.size(), 5 + 75);
    QCOMPARE(sent.last(), QStringLiteral(R"({"type": "trackpad", "x": "0", "y": "1"})"));

    // A second gesture's end while a fling runs: the old fling's timer is gone at once.
    model.onPointerPanZoomStart({});
    model.onPointerPanZoomUpdate({QPointF(), QPointF(0, 10), 1.0});
    model.onPointerPanZoomEnd({});
    c->advance(std::chrono::milliseconds(30));
    QVERIFY(model.fling);
    model.onPointerPanZoomStart({});
    model.onPointerPanZoomEnd({});
    QVERIFY(!model.fling);
    QCOMPARE(c->pendingTimers(), 0);
    window_->ctx().setClock(std::make_unique<SystemClock>());
    finish(std::move(view));
  }

 private:
  template <class T>
  bool spawnAndWait(TiedTask<T> task) {
    waitTask(QCoro::Task<T>(std::move(task)));
    return true;
  }
};

QTEST_MAIN(TestInput)
#include "test_input.moc"
