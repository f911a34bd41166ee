/*
 * Turns touch-screen and pen input over the remote image into mouse actions on the peer.
 * handleTouch and handleTablet give each contact a pointer number and build a common event, which
 * dispatch passes first to the input model and then to the gesture recognizers. The recognizers'
 * callbacks do not act themselves: they queue coroutine handlers that run one at a time, so a move
 * that is still being awaited cannot be overtaken by a later press or release. The handlers share
 * the pending tap, the long-press position and time and the pan flag, so what one gesture sends
 * can depend on the one before it.
 */
#include "remote/ui/raw_touch_gesture_region.h"

#include <QPointingDevice>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "remote/model/cursor_model.h"
#include "remote/model/input_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"

namespace orvanta {

namespace {

// Compared with a strict less-than: after a long-press down at 1000 ms, a pan starting at 1499 ms
// goes back to the pressed point, and one starting at 1500 ms does not.
constexpr qint64 kLongPressPanWindowMs = 500;

bool isTouchBased(PointerDeviceKind kind) {
  return kind == PointerDeviceKind::touch || kind == PointerDeviceKind::stylus ||
         kind == PointerDeviceKind::invertedStylus;
}

PointerKind inputKindOf(PointerDeviceKind kind) {
  return kind == PointerDeviceKind::touch ? PointerKind::touch : PointerKind::stylus;
}

}  // namespace

RawTouchGestureDetectorRegion::RawTouchGestureDetectorRegion(QWidget* child, FFI& ffi,
                                                             bool isCamera,
                                                             std::function<void()> onPointerDown,
                                                             QWidget* parent)
    : QWidget(parent), ffi_(&ffi), isCamera_(isCamera), onPointerDown_(std::move(onPointerDown)) {
  setObjectName(QStringLiteral("RawTouchGestureDetectorRegion"));
  // Without this attribute Qt does not deliver touch events to the widget.
  setAttribute(Qt::WA_AcceptTouchEvents);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child != nullptr) layout->addWidget(child);
  // Has to exist before makeGestures, which hands it to each recognizer.
  binding_ = std::make_unique<GestureBinding>(ffi.context().clock());
  makeGestures();
}

RawTouchGestureDetectorRegion::~RawTouchGestureDetectorRegion() = default;

// False while there is no session or the peer's platform is not yet known, so such a peer gets the
// desktop handling.
bool RawTouchGestureDetectorRegion::isAndroid() const {
  return ffi_ && ffi_->ffiModel().pi().platform == QLatin1String("Android");
}

bool RawTouchGestureDetectorRegion::hasThreeFingerScroll() const {
  return customTouch_ && static_cast<bool>(customTouch_->onThreeFingerVerticalDragUpdate);
}

// The details are captured by value because a handler may start long after its callback has
// returned, when earlier steps have ended.
void RawTouchGestureDetectorRegion::makeGestures() {
  // Each callback queues its handler; the handlers run in gesture order.
  GestureBinding& b = *binding_;
  tap_ = std::make_unique<TapGestureRecognizer>(b, kPressTimeout);
  tap_->onTapDown = [this](const TapDownDetails& d) {
    enqueue([this, d] { return handleTapDown(d); });
  };
  tap_->onTapUp = [this](const TapUpDetails& u) { enqueue([this, u] { return handleTapUp(u); }); };
  // A tap's click is sent at its release (onTapUp); nothing more here.
  tap_->onTap = [] {};

  doubleTap_ = std::make_unique<DoubleTapGestureRecognizer>(b);
  doubleTap_->onDoubleTapDown = [this](const TapDownDetails& d) {
    enqueue([this, d] { return handleDoubleTapDown(d); });
  };
  doubleTap_->onDoubleTap = [this] { enqueue([this] { return handleDoubleTap(); }); };

  longPress_ = std::make_unique<LongPressGestureRecognizer>(b, kLongPressTimeout);
  longPress_->onLongPressDown = [this](const LongPressDownDetails& d) {
    enqueue([this, d] { return handleLongPressDown(d); });
  };
  longPress_->onLongPress = [this] { enqueue([this] { return handleLongPress(); }); };
  longPress_->onLongPressMoveUpdate = [this](const LongPressMoveUpdateDetails& m) {
    enqueue([this, m] { return handleLongPressMoveUpdate(m); });
  };
  longPress_->onLongPressUp = [this] { enqueue([this] { return handleLongPressUp(); }); };

  holdTapMove_ = std::make_unique<HoldTapMoveGestureRecognizer>(b);
  holdTapMove_->onHoldDragStart = [this](const DragStartDetails& d) {
    enqueue([this, kind = d.kind] { return handleHoldDragStart(kind); });
  };
  // A hold drag does nothing more on the desktop.
  holdTapMove_->onHoldDragUpdate = [](const DragUpdateDetails&) {};
  holdTapMove_->onHoldDragEnd = [](const DragEndDetails&) {};

  doubleFinerTap_ = std::make_unique<DoubleFinerTapGestureRecognizer>(b);
  doubleFinerTap_->onDoubleFinerTapDown = [this](const TapDownDetails& d) {
    enqueue([this, d] { return handleDoubleFinerTapDown(d); });
  };
  doubleFinerTap_->onDoubleFinerTap = [this](const TapDownDetails& d) {
    enqueue([this, d] { return handleDoubleFinerTap(d); });
  };

  customTouch_ = std::make_unique<CustomTouchGestureRecognizer>(b);
  customTouch_->onOneFingerPanStart = [this](const DragStartDetails& d) {
    enqueue([this, d] { return handleOneFingerPanStart(d); });
  };
  customTouch_->onOneFingerPanUpdate = [this](const DragUpdateDetails& u) {
    enqueue([this, u] { return handleOneFingerPanUpdate(u); });
  };
  customTouch_->onOneFingerPanEnd = [this](const DragEndDetails&) {
    enqueue([this] { return handleOneFingerPanEnd(); });
  };
  customTouch_->onOneFingerPanCancel = [this] {
    enqueue([this] { return handleOneFingerPanCancel(); });
  };
  customTouch_->onTwoFingerScaleStart = [this](const ScaleStartDetails&) {
    enqueue([this] { return handleTwoFingerScaleStart(); });
  };
  customTouch_->onTwoFingerScaleUpdate = [this](const ScaleUpdateDetails& u) {
    enqueue([this, u] { return handleTwoFingerScaleUpdate(u); });
  };
  customTouch_->onTwoFingerScaleEnd = [this](const ScaleEndDetails&) {
    enqueue([this] { return handleTwoFingerScaleEnd(); });
  };
  // An Android peer scrolls with one finger; three fingers do nothing there.
  if (!isAndroid()) {
    // This choice is made once, at construction, while the handlers ask isAndroid() again on each
    // call. hasThreeFingerScroll reports whether the callback was set here.
    customTouch_->onThreeFingerVerticalDragUpdate = [this](const DragUpdateDetails& u) {
      enqueue([this, u] { return handleThreeFingerVerticalDragUpdate(u); });
    };
  }

  // Plain pointers to the recognizers owned by the unique_ptrs above; dispatch passes the whole
  // list to the binding with each event.
  recognizers_ = {tap_.get(),         doubleTap_.get(),      longPress_.get(),
                  holdTapMove_.get(), doubleFinerTap_.get(), customTouch_.get()};
}

// --- Events --------------------------------------------------------------------------------

bool RawTouchGestureDetectorRegion::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return handleTouch(event);
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
      return handleTablet(event);
    default:
      return QWidget::event(event);
  }
}

bool RawTouchGestureDetectorRegion::handleTouch(QEvent* event) {
  auto* touch = static_cast<QTouchEvent*>(event);
  // A touch pad's fingers are the pointer region's trackpad gestures.
  const QPointingDevice* device = touch->pointingDevice();
  // Ignoring the event lets it go on to another handler. An event without a device is treated as
  // coming from a touch screen.
  if (device != nullptr && device->type() != QInputDevice::DeviceType::TouchScreen) {
    event->ignore();
    return false;
  }
  // Qt sends a touch's updates and its end only where its begin was accepted.
  event->accept();
  if (event->type() == QEvent::TouchCancel) {
    // The ids are copied first because the loop removes entries from the map. A cancel ends every
    // touch at once, so each known finger gets its own cancel event.
    const QList<int> ids = pointerOfTouch_.keys();
    for (int id : ids) {
      GesturePointerEvent e;
      e.type = GesturePointerEvent::cancel;
      e.pointer = pointerOfTouch_.take(id);
      // The last known place stands in for a position. Since take() also removes the entry,
      // dispatch finds no earlier position and the delta comes out as zero.
      e.localPosition = lastLocal_.take(e.pointer);
      e.position = mapTo(window(), e.localPosition);
      e.buttons = 0;
      dispatch(e);
    }
    return true;
  }
  for (const QEventPoint& point : touch->points()) {
    GesturePointerEvent e;
    e.kind = PointerDeviceKind::touch;
    e.localPosition = point.position();
    e.position = point.scenePosition();
    switch (point.state()) {
      case QEventPoint::Pressed: {
        e.type = GesturePointerEvent::down;
        // Qt may reuse a point id for a later finger, while this counter only goes up. The pen
        // draws from the same counter, so a pen and a finger do not share a number.
        e.pointer = nextPointer_++;
        pointerOfTouch_.insert(point.id(), e.pointer);
        e.buttons = 1;
        break;
      }
      case QEventPoint::Updated: {
        const auto it = pointerOfTouch_.constFind(point.id());
        // A finger whose press was not recorded, or which was cancelled meanwhile, has no entry
        // here, and its moves are dropped. The release below follows the same rule.
        if (it == pointerOfTouch_.constEnd()) continue;
        e.type = GesturePointerEvent::move;
        e.pointer = *it;
        e.buttons = 1;
        break;
      }
      case QEventPoint::Released: {
        const auto it = pointerOfTouch_.constFind(point.id());
        if (it == pointerOfTouch_.constEnd()) continue;
        e.type = GesturePointerEvent::up;
        e.pointer = *it;
        e.buttons = 0;
        pointerOfTouch_.remove(point.id());
        break;
      }
      // A stationary finger has nothing new to report. Qt lists it because another finger in the
      // same event changed.
      default:
        continue;
    }
    // One call for each changed finger, so two fingers that move in one Qt event reach the
    // recognizers as two events in the order of the points.
    dispatch(e);
  }
  return true;
}

bool RawTouchGestureDetectorRegion::handleTablet(QEvent* event) {
  auto* tablet = static_cast<QTabletEvent*>(event);
  // Qt makes a mouse event out of a tablet event that nobody accepts, so accepting it keeps the
  // pen from also arriving as a mouse.
  event->accept();
  GesturePointerEvent e;
  const QPointingDevice* device = tablet->pointingDevice();
  e.kind = device != nullptr && device->pointerType() == QPointingDevice::PointerType::Eraser
               ? PointerDeviceKind::invertedStylus
               : PointerDeviceKind::stylus;
  e.localPosition = tablet->position();
  e.position = tablet->scenePosition();
  switch (event->type()) {
    case QEvent::TabletPress:
      // One pen contact is followed at a time: a second press before the release is swallowed and
      // keeps the first pointer number.
      if (penPointer_) return true;
      e.type = GesturePointerEvent::down;
      e.pointer = nextPointer_++;
      penPointer_ = e.pointer;
      e.buttons = 1;
      break;
    case QEvent::TabletMove:
      // A pen hovering above the screen is no gesture.
      if (!penPointer_) return true;
      e.type = GesturePointerEvent::move;
      e.pointer = *penPointer_;
      e.buttons = 1;
      break;
    // Only TabletRelease gets here, as event() sends no other type to this method.
    default:
      if (!penPointer_) return true;
      e.type = GesturePointerEvent::up;
      e.pointer = *penPointer_;
      e.buttons = 0;
      penPointer_.reset();
      break;
  }
  dispatch(e);
  return true;
}

// Works out the movement since the same pointer's last event: from (100, 50) to (104, 47) the
// delta is (4, -3). A down has a zero delta and starts the record; an up or a cancel still gets
// its delta and then ends the record.
void RawTouchGestureDetectorRegion::dispatch(GesturePointerEvent event) {
  const QPointF last = lastLocal_.value(event.pointer, event.localPosition);
  event.delta = event.type == GesturePointerEvent::down ? QPointF() : event.localPosition - last;
  if (event.type == GesturePointerEvent::up || event.type == GesturePointerEvent::cancel) {
    lastLocal_.remove(event.pointer);
  } else {
    lastLocal_.insert(event.pointer, event.localPosition);
  }
  if (event.type == GesturePointerEvent::down && onPointerDown_) onPointerDown_();
  // The model is called directly, before the recognizers see the event, so it knows of the press
  // before any gesture handler that the event sets off.
  forwardToInputModel(event);
  binding_->dispatch(event, recognizers_);
}

void RawTouchGestureDetectorRegion::forwardToInputModel(const GesturePointerEvent& event) {
  // The pointer handlers of the image see a finger as the pointer region would: a touch press
  // hands the pointer to touch until the mouse comes back.
  if (!ffi_) return;
  InputModel& input = ffi_->model<InputModel>();
  const PointerInput p{inputKindOf(event.kind), event.buttons, event.position, event.localPosition};
  switch (event.type) {
    case GesturePointerEvent::down:
      input.onPointDownImage(p);
      break;
    case GesturePointerEvent::move:
      input.onPointMoveImage(p);
      break;
    // A cancel ends the press in the model just as a release does; otherwise the model would still
    // count the finger as down.
    case GesturePointerEvent::up:
    case GesturePointerEvent::cancel:
      input.onPointUpImage(p);
      break;
  }
}

// Takes a function and not a running task, so a handler's checks are made when its turn comes,
// against the state that earlier steps left. While a step runs, new ones only join the queue.
void RawTouchGestureDetectorRegion::enqueue(std::function<TiedTask<void>()> step) {
  queue_.append(std::move(step));
  if (!draining_) runNext();
}

void RawTouchGestureDetectorRegion::runNext() {
  if (queue_.isEmpty()) {
    draining_ = false;
    return;
  }
  // Set before the spawn, because a step that ends without waiting can call runNext again from
  // inside it. Set afterwards, the flag could stay true over an empty queue, and no later gesture
  // would run.
  draining_ = true;
  spawn(runStep(queue_.takeFirst()), QStringLiteral("touch gesture"));
}

// Any failure but OwnerGone is logged and the queue goes on; without that, one failed step would
// leave draining_ set and block the gestures after it. OwnerGone skips runNext, so nothing more is
// started.
TiedTask<void> RawTouchGestureDetectorRegion::runStep(std::function<TiedTask<void>()> step) {
  try {
    co_await step();
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    debugPrint(QStringLiteral("touch gesture: ") + exceptionText(std::current_exception()));
  }
  runNext();
}

// --- The handlers --------------------------------------------------------------------------

void RawTouchGestureDetectorRegion::recordKind(std::optional<PointerDeviceKind> kind) {
  // A gesture without a kind leaves the last one in place. Handlers whose details are not
  // recorded, such as the tap's release, are judged by that kind.
  if (kind) lastDeviceKind_ = kind;
}

// Also true before any kind has been recorded, so the handlers that ask this do nothing until a
// touch or a pen is known.
bool RawTouchGestureDetectorRegion::isNotTouchBasedDevice() const {
  return !lastDeviceKind_ || !isTouchBased(*lastDeviceKind_);
}

bool RawTouchGestureDetectorRegion::inside(QPointF p) const {
  return ffi_ && ffi_->model<CursorModel>().isInRemoteRect(p);
}

qint64 RawTouchGestureDetectorRegion::nowMs() const {
  return ffi_ ? ffi_->context().clock().nowMs() : 0;
}

// Sends nothing yet, because the contact may still turn into a drag. The details wait for
// tapUpWith or panStartWith, and whichever runs first uses them up.
TiedTask<void> RawTouchGestureDetectorRegion::handleTapDown(TapDownDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice()) co_return;
  lastPosition_ = d.localPosition;
  lastTapDownDetails_ = d;
}

TiedTask<void> RawTouchGestureDetectorRegion::handleTapUp(TapUpDetails u) {
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  co_await tapUpWith(ffi_, u);
}

// The handlers' waits on the session are tied to it as well as to this region.
TiedTask<void> RawTouchGestureDetectorRegion::tapUpWith(Tied<FFI> ffi, TapUpDetails u) {
  // Taken and cleared before the first wait, so one tap down leads to at most one press, even when
  // the cursor cannot be moved.
  const std::optional<TapDownDetails> pending = lastTapDownDetails_;
  lastTapDownDetails_.reset();
  const bool moved =
      co_await ffi->model<CursorModel>().move(u.localPosition.x(), u.localPosition.y());
  if (!moved) co_return;
  // A plain tap sends a move, a left press and a left release. The press is left out when another
  // gesture has used up the tap down or a pan is running, while the release is still sent.
  if (pending && !panStarted_) co_await ffi->model<InputModel>().tapDown(MouseButtons::left);
  co_await ffi->model<InputModel>().tapUp(MouseButtons::left);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleDoubleTapDown(TapDownDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  lastPosition_ = d.localPosition;
  co_await ffi_->model<CursorModel>().move(lastPosition_.x(), lastPosition_.y());
}

// The cursor is already in place: handleDoubleTapDown was queued earlier and has moved it to
// lastPosition_.
TiedTask<void> RawTouchGestureDetectorRegion::handleDoubleTap() {
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  if (ffi_->ffiModel().touchMode && ffi_->model<CursorModel>().lastIsBlocked) co_return;
  if (!inside(lastPosition_)) co_return;
  co_await doubleTapWith(ffi_);
}

TiedTask<void> RawTouchGestureDetectorRegion::doubleTapWith(Tied<FFI> ffi) {
  co_await ffi->model<InputModel>().tap(MouseButtons::left);
  co_await ffi->model<InputModel>().tap(MouseButtons::left);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleLongPressDown(LongPressDownDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  lastPosition_ = longPressPosition_ = d.localPosition;
  if (!inside(longPressPosition_)) co_return;
  // Reached only for a press inside the remote image. panStartWith measures from this time to
  // decide whether a drag goes back to longPressPosition_.
  longPressDownTime_ = nowMs();
  if (!isAndroid()) co_return;
  // On an Android peer the finger holds the left button from the start.
  co_await longPressDownWith(ffi_);
}

TiedTask<void> RawTouchGestureDetectorRegion::longPressDownWith(Tied<FFI> ffi) {
  co_await ffi->model<CursorModel>().move(longPressPosition_.x(), longPressPosition_.y());
  co_await ffi->model<InputModel>().tapDown(MouseButtons::left);
}

// On a peer other than Android a long press is a right click at the pressed point. On Android it
// is left out, because longPressDownWith is already holding the left button there.
TiedTask<void> RawTouchGestureDetectorRegion::handleLongPress() {
  if (isNotTouchBasedDevice() || !ffi_ || isAndroid()) co_return;
  co_await longPressWith(ffi_);
}

TiedTask<void> RawTouchGestureDetectorRegion::longPressWith(Tied<FFI> ffi) {
  const bool moved =
      co_await ffi->model<CursorModel>().move(longPressPosition_.x(), longPressPosition_.y());
  if (moved) co_await ffi->model<InputModel>().tap(MouseButtons::right);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleLongPressMoveUpdate(
    LongPressMoveUpdateDetails m) {
  // Only an Android peer has the button held during a long press, so moving the cursor drags
  // there. Positions outside the remote image are skipped, not clamped.
  if (isNotTouchBasedDevice() || !ffi_ || !isAndroid()) co_return;
  if (inside(m.localPosition))
    co_await ffi_->model<CursorModel>().move(m.localPosition.x(), m.localPosition.y());
}

// On an Android peer this is the release that belongs to the press from longPressDownWith.
TiedTask<void> RawTouchGestureDetectorRegion::handleLongPressUp() {
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  co_await ffi_->model<InputModel>().tapUp(MouseButtons::left);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleHoldDragStart(
    std::optional<PointerDeviceKind> kind) {
  recordKind(kind);
  co_return;
}

TiedTask<void> RawTouchGestureDetectorRegion::handleDoubleFinerTapDown(TapDownDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice()) co_return;
  doubleFinerTapPosition_ = d.localPosition;
}

// The position saved at the down only decides whether the tap counts. No move is sent, so the
// right click lands where the remote cursor already is.
TiedTask<void> RawTouchGestureDetectorRegion::handleDoubleFinerTap(TapDownDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  if (inside(doubleFinerTapPosition_)) co_await ffi_->model<InputModel>().tap(MouseButtons::right);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleOneFingerPanStart(DragStartDetails d) {
  recordKind(d.kind);
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  co_await panStartWith(ffi_, d);
}

TiedTask<void> RawTouchGestureDetectorRegion::panStartWith(Tied<FFI> ffi, DragStartDetails d) {
  // Using up the pending tap here keeps a later tapUpWith from sending a second press. The cursor
  // goes to the tapped point first, so the drag begins there and not where the pan was recognized.
  const std::optional<TapDownDetails> pending = lastTapDownDetails_;
  lastTapDownDetails_.reset();
  if (pending)
    co_await ffi->model<CursorModel>().move(pending->localPosition.x(), pending->localPosition.y());
  const QPointF p = d.localPosition;
  // Leaving here keeps panStarted_ false, so handleOneFingerPanUpdate ignores the rest of this
  // drag.
  if (ffi->model<CursorModel>().shouldBlock(p.x(), p.y()) || !inside(p)) co_return;
  panStarted_ = true;
  ffi->model<CursorModel>().trySetRemoteWindowCoords();
  // A drag right after a long-press-down starts where the finger first pressed.
  if (nowMs() - longPressDownTime_ < kLongPressPanWindowMs)
    co_await ffi->model<CursorModel>().move(longPressPosition_.x(), longPressPosition_.y());
  // The order makes the drag: the button goes down at the starting point, and only then does the
  // cursor move to the finger. In relative mouse mode a pan moves the pointer without holding a
  // button.
  if (!ffi->model<InputModel>().relativeMouseMode.value())
    co_await ffi->model<InputModel>().sendMouse(QStringLiteral("down"), MouseButtons::left);
  co_await ffi->model<CursorModel>().move(p.x(), p.y());
}

// Has no check of the device kind of its own: panStarted_ is set only after
// handleOneFingerPanStart has made that check.
TiedTask<void> RawTouchGestureDetectorRegion::handleOneFingerPanUpdate(DragUpdateDetails u) {
  if (!ffi_) co_return;
  if (ffi_->model<CursorModel>().shouldBlock(u.localPosition.x(), u.localPosition.y()) ||
      !panStarted_)
    co_return;
  // Relative mode needs only the movement since the last event, while the cursor model also gets
  // the finger's position.
  if (ffi_->model<InputModel>().relativeMouseMode.value()) {
    co_await ffi_->model<InputModel>().sendMobileRelativeMouseMove(u.delta.x(), u.delta.y());
  } else {
    co_await ffi_->model<CursorModel>().updatePan(u.delta, u.localPosition, true);
  }
}

TiedTask<void> RawTouchGestureDetectorRegion::handleOneFingerPanEnd() {
  // Cleared before the early return, so the flag cannot outlast the pan and suppress the press of
  // the next tap.
  panStarted_ = false;
  if (isNotTouchBasedDevice() || !ffi_) co_return;
  ffi_->model<CursorModel>().clearRemoteWindowCoords();
  if (!ffi_->model<InputModel>().relativeMouseMode.value())
    co_await ffi_->model<InputModel>().sendMouse(QStringLiteral("up"), MouseButtons::left);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleOneFingerPanCancel() {
  panStarted_ = false;
  co_return;
}

TiedTask<void> RawTouchGestureDetectorRegion::handleTwoFingerScaleStart() {
  // For any input.
  lastTapDownDetails_.reset();
  // The recognizer's scale is relative to the start of the pinch, so the first step is measured
  // from 1.0.
  lastPinchScale_ = 1.0;
  co_return;
}

TiedTask<void> RawTouchGestureDetectorRegion::handleTwoFingerScaleUpdate(ScaleUpdateDetails u) {
  // The step is the change in scale in thousandths, cut towards zero: from 1.0 to 1.05 gives 50,
  // and from 1.0 to 0.98 gives -20.
  const auto v = static_cast<qint64>(std::trunc((u.scale - lastPinchScale_) * 1000));
  lastPinchScale_ = u.scale;
  // A zero step must not be sent, because scaleEndWith uses 0 to mark the end of the pinch.
  if (v == 0 || isCamera_ || isNotTouchBasedDevice() || !ffi_) co_return;
  co_await ffi_->model<InputModel>().sendTouchScale(v);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleTwoFingerScaleEnd() {
  if (isCamera_ || isNotTouchBasedDevice() || !ffi_) co_return;
  co_await scaleEndWith(ffi_);
}

TiedTask<void> RawTouchGestureDetectorRegion::scaleEndWith(Tied<FFI> ffi) {
  co_await ffi->model<InputModel>().sendTouchScale(0);
  // Also lets go of a left button that a one-finger pan pressed and still holds, since
  // handleOneFingerPanCancel sends no release.
  co_await ffi->model<InputModel>().sendMouse(QStringLiteral("up"), MouseButtons::left);
}

TiedTask<void> RawTouchGestureDetectorRegion::handleThreeFingerVerticalDragUpdate(
    DragUpdateDetails u) {
  // Adds up a quarter of each movement until the sum passes 1 either way. Two updates of 3 pixels
  // give 0.75 and then 1.5, so the second scrolls by 1; a single one of 4 pixels gives exactly 1
  // and does not scroll yet.
  threeFingerScrollSum_ += u.delta.y() / 4;
  int step = 0;
  if (threeFingerScrollSum_ > 1) {
    step = 1;
  } else if (threeFingerScrollSum_ < -1) {
    step = -1;
  }
  if (step == 0) co_return;
  // Starts again from zero without carrying the remainder, so one update scrolls by one step at
  // most, however far the fingers moved.
  threeFingerScrollSum_ = 0;
  if (ffi_) co_await ffi_->model<InputModel>().scroll(step);
}

}  // namespace orvanta
