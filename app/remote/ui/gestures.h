// The program's own gesture recognizers, beside the tap, double-tap, long-press and scale
// recognizers of the touch region, all competing in one gesture arena:
// HoldTapMoveGestureRecognizer (a tap, then within 300 ms a second press held or dragged),
// DoubleFinerTapGestureRecognizer (a tap with two fingers, decided 300 ms after the first lands)
// and CustomTouchGestureRecognizer (one-finger pan, two-finger scale and three-finger vertical
// drag on top of the scale recognizer, with a 200 ms debounce between its states). Time comes
// from the window's clock.
#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "remote/ui/gesture_arena.h"

namespace orvanta {

struct DragStartDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<PointerDeviceKind> kind;
};
struct DragUpdateDetails {
  QPointF delta;
  QPointF globalPosition;
  QPointF localPosition;
};
struct DragEndDetails {
  QPointF velocity;
};
struct ScaleStartDetails {
  QPointF focalPoint;
};
struct ScaleUpdateDetails {
  QPointF focalPoint;
  QPointF localFocalPoint;
  QPointF focalPointDelta;
  double scale = 1.0;
  int pointerCount = 0;
};
struct ScaleEndDetails {
  QPointF velocity;
};
struct TapDownDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<PointerDeviceKind> kind;
};

class GestureRecognizer;

// What the recognizers of one region share: the arena, the routes of tracked pointers, the clock.
class GestureBinding {
 public:
  explicit GestureBinding(Clock& clock) : clock_(&clock) {}

  Clock& clock() const { return *clock_; }
  GestureArena& arena() { return arena_; }
  void addRoute(int pointer, GestureRecognizer* recognizer);
  void removeRoute(int pointer, GestureRecognizer* recognizer);
  void forget(GestureRecognizer* recognizer);

  // One event through the recognizers: a press is offered to each (in the order given), every
  // event goes to the routes of its pointer, the arena closes after a press and is swept after
  // a release or cancel.
  void dispatch(const GesturePointerEvent& event, const QList<GestureRecognizer*>& recognizers);

 private:
  Clock* clock_;
  GestureArena arena_;
  QHash<int, QList<GestureRecognizer*>> routes_;
};

class GestureRecognizer : public GestureArenaMember {
 public:
  explicit GestureRecognizer(GestureBinding& binding) : binding_(&binding) {}
  ~GestureRecognizer() override;

  // The toolkit's checks: the primary button alone.
  virtual bool isPointerAllowed(const GesturePointerEvent& event) const;
  virtual void addAllowedPointer(const GesturePointerEvent& event) = 0;
  // A routed event of a tracked pointer.
  virtual void handleEvent(const GesturePointerEvent& event) = 0;
  void acceptGesture(int) override {}
  void rejectGesture(int) override {}
  virtual void dispose() {}

 protected:
  GestureBinding& binding() const { return *binding_; }

 private:
  GestureBinding* binding_;
};

// One pointer tracked by a tap recognizer.
class TapTracker {
 public:
  TapTracker(GestureBinding& binding, const GesturePointerEvent& press);
  int pointer() const { return pointer_; }
  QPointF initialPosition() const { return initialPosition_; }
  bool isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const;
  bool hasElapsedMinTime() const { return *minTimeElapsed_; }
  bool hasSameButton(const GesturePointerEvent& event) const {
    return event.buttons == initialButtons_;
  }
  void startTrackingPointer(GestureRecognizer* handler);
  void stopTrackingPointer(GestureRecognizer* handler);

 private:
  GestureBinding* binding_;
  int pointer_;
  QPointF initialPosition_;
  int initialButtons_;
  std::shared_ptr<bool> minTimeElapsed_;
  ClockTimer countdown_;
  bool routing_ = false;
};

inline constexpr std::chrono::milliseconds kDoubleTapMinTime{40};
inline constexpr std::chrono::milliseconds kFirstTapUpWindow{300};
inline constexpr std::chrono::milliseconds kSecondTapHold{300};
inline constexpr double kSecondTapMaxDistance = 100;
inline constexpr double kTouchSlop = 18;
inline constexpr std::chrono::milliseconds kTwoFingerWindow{300};
inline constexpr std::chrono::milliseconds kStateDebounce{200};

class HoldTapMoveGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~HoldTapMoveGestureRecognizer() override;

  std::function<void(const DragStartDetails&)> onHoldDragStart;
  std::function<void(const DragUpdateDetails&)> onHoldDragUpdate;
  std::function<void(const DragEndDetails&)> onHoldDragEnd;

  bool isPointerAllowed(const GesturePointerEvent& event) const override;
  void addAllowedPointer(const GesturePointerEvent& event) override;
  void handleEvent(const GesturePointerEvent& event) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

  bool isDragging() const { return isDragging_; }

 private:
  void trackTap(const GesturePointerEvent& press);
  void registerFirstTap(std::shared_ptr<TapTracker> tracker);
  void registerSecondTap(std::shared_ptr<TapTracker> tracker);
  void resolve();
  void reject(std::shared_ptr<TapTracker> tracker);
  void reset();

  bool isDragging_ = false;
  ClockTimer firstTapUpTimer_;
  ClockTimer secondTapDownTimer_;
  std::shared_ptr<TapTracker> firstTap_;
  std::shared_ptr<TapTracker> secondTap_;
  std::optional<GesturePointerEvent> lastPointerDownEvent_;
  QHash<int, std::shared_ptr<TapTracker>> trackers_;
};

class DoubleFinerTapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~DoubleFinerTapGestureRecognizer() override;

  std::function<void(const TapDownDetails&)> onDoubleFinerTapDown;
  std::function<void(const TapDownDetails&)> onDoubleFinerTap;

  bool isPointerAllowed(const GesturePointerEvent& event) const override;
  void addAllowedPointer(const GesturePointerEvent& event) override;
  void handleEvent(const GesturePointerEvent& event) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 private:
  void timeoutCheck();
  void resolve();
  void reset();
  void reject(int pointer);

  ClockTimer firstTapDownTimer_;
  std::optional<GesturePointerEvent> lastPointerDownEvent_;
  bool isFirstTapDown_ = false;
  QSet<int> liftedPointers_;
  QHash<int, std::shared_ptr<TapTracker>> trackers_;
};

// The toolkit's scale recognizer as the touch region needs it: it follows every pointer it is
// given, reports updates (focal point, its change, scale against the spans at the gesture's
// start, pointer count) once it has won the arena, and ends and restarts its gesture whenever a
// finger is added or lifted.
class ScaleGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~ScaleGestureRecognizer() override;

  std::function<void(const ScaleStartDetails&)> onStart;
  std::function<void(const ScaleUpdateDetails&)> onUpdate;
  std::function<void(const ScaleEndDetails&)> onEnd;

  void addAllowedPointer(const GesturePointerEvent& event) override;
  void handleEvent(const GesturePointerEvent& event) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 private:
  enum class State { ready, possible, accepted, started };
  struct Tracked {
    QPointF global;
    QPointF local;
  };
  QPointF focal() const;
  QPointF localFocal() const;
  double span() const;
  // The gesture begins again from the pointers now down.
  void reconfigure();
  void startIfAccepted();
  void update();

  State state_ = State::ready;
  QHash<int, Tracked> pointers_;
  QList<int> order_;
  QPointF initialFocal_;
  QPointF lastFocal_;
  double initialSpan_ = 0;
};

enum class GestureState { none, oneFingerPan, twoFingerScale, threeFingerVerticalDrag };
QString gestureStateText(GestureState state);

class CustomTouchGestureRecognizer : public ScaleGestureRecognizer {
 public:
  explicit CustomTouchGestureRecognizer(GestureBinding& binding);
  ~CustomTouchGestureRecognizer() override;

  std::function<void(const DragStartDetails&)> onOneFingerPanStart;
  std::function<void(const DragUpdateDetails&)> onOneFingerPanUpdate;
  std::function<void(const DragEndDetails&)> onOneFingerPanEnd;
  std::function<void()> onOneFingerPanCancel;
  std::function<void(const ScaleStartDetails&)> onTwoFingerScaleStart;
  std::function<void(const ScaleUpdateDetails&)> onTwoFingerScaleUpdate;
  std::function<void(const ScaleEndDetails&)> onTwoFingerScaleEnd;
  std::function<void(const DragUpdateDetails&)> onThreeFingerVerticalDragUpdate;

  void rejectGesture(int pointer) override;
  GestureState currentState() const { return currentState_; }

 private:
  void onUpdateGesture(const ScaleUpdateDetails& u);
  void onEndGesture(const ScaleEndDetails& e);
  void onOneFingerStartDebounce(const ScaleUpdateDetails& u);
  void onTwoFingerStartDebounce(const ScaleUpdateDetails& u);

  GestureState currentState_ = GestureState::none;
  ClockTimer debounceTimer_;
};

}  // namespace orvanta
