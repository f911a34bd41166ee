// The touch gesture region over a session's image: fingers (or a pen) on the image become mouse,
// touch and wheel messages to the peer. A tap clicks, a double tap double-clicks, a long press
// right-clicks (on an Android peer it is a held left button that the finger drags), a one-finger
// drag drags with the left button (in relative mouse mode it moves the mouse relatively), two
// fingers pinch (scale steps) or, tapped together, right-click, and three fingers scroll.
// Mouse and trackpad input pass through to the pointer region inside.
#pragma once

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "base/tied_task.h"
#include "remote/ui/gestures.h"
#include "remote/ui/standard_gestures.h"

namespace orvanta {

class CursorModel;
class FFI;
class FfiModel;
class InputModel;

class RawTouchGestureDetectorRegion : public QWidget {
  Q_OBJECT
 public:
  // onPointerDown runs at every touch press, as a mouse press on the pointer region does.
  RawTouchGestureDetectorRegion(QWidget* child, FFI& ffi, bool isCamera,
                                std::function<void()> onPointerDown = nullptr,
                                QWidget* parent = nullptr);
  ~RawTouchGestureDetectorRegion() override;

  bool isCamera() const { return isCamera_; }
  // True unless the last gesture came from a finger or a pen.
  bool isNotTouchBasedDevice() const;
  // Whether the three-finger scroll is on (not for Android peers).
  bool hasThreeFingerScroll() const;
  // Handlers of earlier gestures are still running or waiting.
  bool busy() const { return draining_ || !queue_.isEmpty(); }

 protected:
  bool event(QEvent* event) override;

 private:
  void makeGestures();
  void dispatch(GesturePointerEvent event);
  bool handleTouch(QEvent* event);
  bool handleTablet(QEvent* event);
  void forwardToInputModel(const GesturePointerEvent& event);
  // Runs the gesture handlers one after another, in the order of the gestures: a drag's press
  // always reaches the peer before its moves.
  void enqueue(std::function<TiedTask<void>()> step);
  void runNext();
  TiedTask<void> runStep(std::function<TiedTask<void>()> step);

  void recordKind(std::optional<PointerDeviceKind> kind);
  bool isAndroid() const;
  bool inside(QPointF p) const;
  qint64 nowMs() const;

  TiedTask<void> handleTapDown(TapDownDetails d);
  TiedTask<void> handleTapUp(TapUpDetails u);
  TiedTask<void> handleDoubleTapDown(TapDownDetails d);
  TiedTask<void> handleDoubleTap();
  TiedTask<void> handleLongPressDown(LongPressDownDetails d);
  TiedTask<void> handleLongPress();
  TiedTask<void> handleLongPressMoveUpdate(LongPressMoveUpdateDetails m);
  TiedTask<void> handleLongPressUp();
  TiedTask<void> handleHoldDragStart(std::optional<PointerDeviceKind> kind);
  TiedTask<void> handleDoubleFinerTapDown(TapDownDetails d);
  TiedTask<void> handleDoubleFinerTap(TapDownDetails d);
  TiedTask<void> handleOneFingerPanStart(DragStartDetails d);
  TiedTask<void> handleOneFingerPanUpdate(DragUpdateDetails u);
  TiedTask<void> handleOneFingerPanEnd();
  TiedTask<void> handleOneFingerPanCancel();
  TiedTask<void> handleTwoFingerScaleStart();
  TiedTask<void> handleTwoFingerScaleUpdate(ScaleUpdateDetails u);
  TiedTask<void> handleTwoFingerScaleEnd();
  TiedTask<void> handleThreeFingerVerticalDragUpdate(DragUpdateDetails u);

  TiedTask<void> tapUpWith(Tied<FFI> ffi, TapUpDetails u);
  TiedTask<void> doubleTapWith(Tied<FFI> ffi);
  TiedTask<void> longPressDownWith(Tied<FFI> ffi);
  TiedTask<void> longPressWith(Tied<FFI> ffi);
  TiedTask<void> panStartWith(Tied<FFI> ffi, DragStartDetails d);
  TiedTask<void> scaleEndWith(Tied<FFI> ffi);

  QPointer<FFI> ffi_;
  bool isCamera_;
  std::function<void()> onPointerDown_;

  // The gesture state.
  QPointF longPressPosition_;
  qint64 longPressDownTime_ = 0;
  double threeFingerScrollSum_ = 0;
  double lastPinchScale_ = 1.0;
  std::optional<TapDownDetails> lastTapDownDetails_;
  std::optional<PointerDeviceKind> lastDeviceKind_;
  QPointF lastPosition_;
  bool panStarted_ = false;
  QPointF doubleFinerTapPosition_;

  // The recognizers in the order they join a pointer's arena.
  std::unique_ptr<GestureBinding> binding_;
  std::unique_ptr<TapGestureRecognizer> tap_;
  std::unique_ptr<DoubleTapGestureRecognizer> doubleTap_;
  std::unique_ptr<LongPressGestureRecognizer> longPress_;
  std::unique_ptr<HoldTapMoveGestureRecognizer> holdTapMove_;
  std::unique_ptr<DoubleFinerTapGestureRecognizer> doubleFinerTap_;
  std::unique_ptr<CustomTouchGestureRecognizer> customTouch_;
  QList<GestureRecognizer*> recognizers_;

  // The toolkit's touch point ids are reused from one touch to the next; each press gets a
  // pointer number of its own so that an arena still held for a double tap is not mixed up.
  QHash<int, int> pointerOfTouch_;
  QHash<int, QPointF> lastLocal_;
  int nextPointer_ = 1;
  std::optional<int> penPointer_;

  QList<std::function<TiedTask<void>()>> queue_;
  bool draining_ = false;
};

}  // namespace orvanta
