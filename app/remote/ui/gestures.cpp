/*
 * Turns the pointer events of a touch region into hold-drags, two-finger taps, pans and scales.
 * GestureBinding::dispatch offers a press to the recognizers, which join the pointer's arena and
 * add a route; the routed events then drive each recognizer's own state until it claims or gives
 * up its pointers. A recognizer that must decide after a release holds the arena, so the sweep at
 * the end of dispatch waits for its timer. The custom touch recognizer sits on the update and end
 * callbacks of the scale recognizer and picks its state by finger count.
 */
#include "remote/ui/gestures.h"

#include <QLineF>
#include <exception>

#include "base/debug_print.h"
#include "base/spawn.h"

namespace orvanta {

// --- GestureBinding ------------------------------------------------------------------------

void GestureBinding::addRoute(int pointer, GestureRecognizer* recognizer) {
  QList<GestureRecognizer*>& list = routes_[pointer];
  if (!list.contains(recognizer)) list.append(recognizer);
}

void GestureBinding::removeRoute(int pointer, GestureRecognizer* recognizer) {
  auto it = routes_.find(pointer);
  if (it == routes_.end()) return;
  it->removeAll(recognizer);
  if (it->isEmpty()) routes_.erase(it);
}

void GestureBinding::forget(GestureRecognizer* recognizer) {
  for (auto it = routes_.begin(); it != routes_.end();) {
    it->removeAll(recognizer);
    it = it->isEmpty() ? routes_.erase(it) : std::next(it);
  }
  arena_.forget(recognizer);
}

void GestureBinding::dispatch(const GesturePointerEvent& event,
                              const QList<GestureRecognizer*>& recognizers) {
  if (event.type == GesturePointerEvent::down) {
    for (GestureRecognizer* r : recognizers)
      if (r->isPointerAllowed(event)) r->addAllowedPointer(event);
  }
  // A route added or removed while the event travels takes effect with the next event.
  const QList<GestureRecognizer*> routed = routes_.value(event.pointer);
  // The list was copied after the press was offered, so a recognizer that began tracking in this
  // very call gets the down event too. The lookup before each call skips one whose route an
  // earlier handler removed, which also covers a recognizer destroyed meanwhile, as its destructor
  // goes through forget.
  for (GestureRecognizer* r : routed)
    if (routes_.value(event.pointer).contains(r)) r->handleEvent(event);
  if (event.type == GesturePointerEvent::down) {
    arena_.close(event.pointer);
  } else if (event.type == GesturePointerEvent::up || event.type == GesturePointerEvent::cancel) {
    arena_.sweep(event.pointer);
  }
}

// --- GestureRecognizer ---------------------------------------------------------------------

GestureRecognizer::~GestureRecognizer() {
  // The binding must outlive its recognizers: this call clears the routes and arena places that
  // would otherwise keep a dangling pointer.
  binding_->forget(this);
}

bool GestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  return event.buttons == 1;
}

// --- TapTracker ----------------------------------------------------------------------------

TapTracker::TapTracker(GestureBinding& binding, const GesturePointerEvent& press)
    : binding_(&binding),
      pointer_(press.pointer),
      initialPosition_(press.position),
      initialButtons_(press.buttons),
      minTimeElapsed_(std::make_shared<bool>(false)) {
  // The timer holds only a weak reference to the flag, so if it fires after the tracker is gone it
  // does nothing.
  std::weak_ptr<bool> flag = minTimeElapsed_;
  countdown_ = binding.clock().singleShot(kDoubleTapMinTime, [flag] {
    if (auto f = flag.lock()) *f = true;
  });
}

bool TapTracker::isWithinGlobalTolerance(const GesturePointerEvent& event, double tolerance) const {
  return QLineF(event.position, initialPosition_).length() <= tolerance;
}

void TapTracker::startTrackingPointer(GestureRecognizer* handler) {
  // The flag makes repeated starts and stops harmless, which the recognizers rely on when several
  // paths give up the same tracker.
  if (routing_) return;
  routing_ = true;
  binding_->addRoute(pointer_, handler);
}

void TapTracker::stopTrackingPointer(GestureRecognizer* handler) {
  if (!routing_) return;
  routing_ = false;
  binding_->removeRoute(pointer_, handler);
}

// --- HoldTapMoveGestureRecognizer ----------------------------------------------------------

HoldTapMoveGestureRecognizer::~HoldTapMoveGestureRecognizer() {
  // Cleanup has to run here: once the base destructor runs, this class's timers and trackers are
  // gone and its dispose can no longer be reached.
  dispose();
}

bool HoldTapMoveGestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  // The callbacks are checked only for a first press; with a first tap pending, the button test of
  // the base class is all that remains.
  if (!firstTap_) {
    if (event.buttons != 1) return false;
    if (!onHoldDragStart && !onHoldDragUpdate && !onHoldDragEnd) return false;
  }
  return GestureRecognizer::isPointerAllowed(event);
}

void HoldTapMoveGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  if (firstTap_) {
    // A press more than 100 away from the first tap is not tracked, and that tap goes on waiting.
    // A near one that comes before the 40 ms since the first press are over drops the old tap and
    // is then tracked as a new first one.
    if (!firstTap_->isWithinGlobalTolerance(event, kSecondTapMaxDistance)) return;
    if (!firstTap_->hasElapsedMinTime() || !firstTap_->hasSameButton(event)) reset();
  }
  trackTap(event);
}

void HoldTapMoveGestureRecognizer::trackTap(const GesturePointerEvent& press) {
  // A new press stops the 300 ms wait that would otherwise reset the recognizer while this finger
  // is down.
  firstTapUpTimer_.cancel();
  secondTapDownTimer_.cancel();
  binding().arena().add(press.pointer, this);
  auto tracker = std::make_shared<TapTracker>(binding(), press);
  trackers_.insert(press.pointer, tracker);
  lastPointerDownEvent_ = press;
  tracker->startTrackingPointer(this);
}

void HoldTapMoveGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  const std::shared_ptr<TapTracker> tracker = trackers_.value(event.pointer);
  if (!tracker) return;
  switch (event.type) {
    case GesturePointerEvent::up:
      if (!firstTap_ && !secondTap_) {
        registerFirstTap(tracker);
      } else if (firstTap_ && !secondTap_) {
        reject(tracker);
      } else if (secondTap_ && secondTap_->pointer() == event.pointer && onHoldDragEnd) {
        onHoldDragEnd(DragEndDetails{});
        secondTap_.reset();
        isDragging_ = false;
      }
      break;
    case GesturePointerEvent::down:
      // The second press arrives here within the same dispatch that tracked it, because trackTap
      // has just added its route.
      if (firstTap_ && !secondTap_) registerSecondTap(tracker);
      break;
    case GesturePointerEvent::move:
      // The distance is taken from the press point at every move, so a dragging finger that comes
      // back within 18 of it sends no updates while it is there.
      if (tracker->isWithinGlobalTolerance(event, kTouchSlop)) break;
      if (firstTap_ && firstTap_->pointer() == event.pointer) {
        reject(tracker);
      } else if (secondTap_ && secondTap_->pointer() == event.pointer) {
        // Moving beyond the slop starts the drag at once, without waiting for the 300 ms hold to
        // pass.
        if (!isDragging_) resolve();
        if (onHoldDragUpdate)
          onHoldDragUpdate(DragUpdateDetails{event.delta, event.position, event.localPosition});
      }
      break;
    case GesturePointerEvent::cancel:
      reject(tracker);
      break;
  }
}

void HoldTapMoveGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker) {
  if (!firstTapUpTimer_.isActive())
    firstTapUpTimer_ = binding().clock().singleShot(kFirstTapUpWindow, [this] { reset(); });
  // The hold must be placed before dispatch sweeps the arena for this same release; otherwise the
  // first member would win before a second tap could come. If no second press follows within 300
  // ms, reset gives the pointer up and the postponed sweep goes ahead among the members left.
  binding().arena().hold(tracker->pointer(), this);
  tracker->stopTrackingPointer(this);
  trackers_.remove(tracker->pointer());
  // From here on the tap lives only in firstTap_, no longer in trackers_, so lookups by pointer
  // must check both.
  firstTap_ = tracker;
}

void HoldTapMoveGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker) {
  firstTapUpTimer_.cancel();
  if (firstTap_) firstTap_->stopTrackingPointer(this);
  firstTap_.reset();
  // A second press that stays still becomes a drag after 300 ms, when this timer calls resolve.
  if (!secondTapDownTimer_.isActive())
    secondTapDownTimer_ = binding().clock().singleShot(kSecondTapHold, [this] { resolve(); });
  binding().arena().hold(tracker->pointer(), this);
  secondTap_ = tracker;
}

void HoldTapMoveGestureRecognizer::resolve() {
  secondTapDownTimer_.cancel();
  if (firstTap_) binding().arena().resolve(firstTap_->pointer(), this, true);
  if (secondTap_) binding().arena().resolve(secondTap_->pointer(), this, true);
  isDragging_ = true;
  if (onHoldDragStart) {
    // Only the device kind is filled in, from the latest press; both positions stay at the origin,
    // so a handler must not read them as the finger's place.
    DragStartDetails details;
    if (lastPointerDownEvent_) details.kind = lastPointerDownEvent_->kind;
    onHoldDragStart(details);
  }
}

// The tracker is passed by value so that it survives its removal from trackers_ and the reset
// below. It has to leave trackers_ before the arena is told, because the arena answers with
// rejectGesture, which would find it and come back here.
void HoldTapMoveGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker) {
  try {
    isDragging_ = false;
    trackers_.remove(tracker->pointer());
    binding().arena().resolve(tracker->pointer(), this, false);
    tracker->stopTrackingPointer(this);
    reset();
  } catch (...) {
    // This path is also run by the destructor, where an escaping exception would terminate the
    // program.
    debugPrint(QStringLiteral("Failed to _reject:") + exceptionText(std::current_exception()));
  }
}

void HoldTapMoveGestureRecognizer::reset() {
  isDragging_ = false;
  firstTapUpTimer_.cancel();
  secondTapDownTimer_.cancel();
  if (firstTap_) {
    // The tap is moved out of the member first, since reject calls reset again and that nested
    // call must find it empty or the two would never stop calling each other.
    const std::shared_ptr<TapTracker> t = std::move(firstTap_);
    firstTap_.reset();
    reject(t);
    binding().arena().release(t->pointer(), this);
  }
  if (secondTap_) {
    const std::shared_ptr<TapTracker> t = std::move(secondTap_);
    secondTap_.reset();
    reject(t);
    binding().arena().release(t->pointer(), this);
  }
  // The loop runs over a copy because each reject removes entries, and its nested reset may have
  // emptied the table already. Rejecting a tracker a second time finds neither an arena place nor
  // a route to give up.
  const QList<std::shared_ptr<TapTracker>> left = trackers_.values();
  for (const auto& t : left) reject(t);
}

void HoldTapMoveGestureRecognizer::rejectGesture(int pointer) {
  std::shared_ptr<TapTracker> tracker = trackers_.value(pointer);
  if (!tracker && firstTap_ && firstTap_->pointer() == pointer) tracker = firstTap_;
  if (tracker) reject(tracker);
}

void HoldTapMoveGestureRecognizer::dispose() {
  reset();
}

// --- DoubleFinerTapGestureRecognizer -------------------------------------------------------

DoubleFinerTapGestureRecognizer::~DoubleFinerTapGestureRecognizer() {
  dispose();
}

bool DoubleFinerTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  if (event.buttons != 1 || (!onDoubleFinerTapDown && !onDoubleFinerTap)) return false;
  return GestureRecognizer::isPointerAllowed(event);
}

void DoubleFinerTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  debugPrint(QStringLiteral("addAllowedPointer"));
  // The first finger opens the 300 ms window and is the one remembered for its device kind. Each
  // further finger landing within the window reports onDoubleFinerTapDown immediately, before it
  // is known whether the gesture will succeed.
  if (!isFirstTapDown_) {
    isFirstTapDown_ = true;
    lastPointerDownEvent_ = event;
    if (!firstTapDownTimer_.isActive())
      firstTapDownTimer_ =
          binding().clock().singleShot(kTwoFingerWindow, [this] { timeoutCheck(); });
  } else if (onDoubleFinerTapDown) {
    onDoubleFinerTapDown(TapDownDetails{event.position, event.localPosition, event.kind});
  }
  binding().arena().add(event.pointer, this);
  auto tracker = std::make_shared<TapTracker>(binding(), event);
  trackers_.insert(event.pointer, tracker);
  tracker->startTrackingPointer(this);
  // The hold must follow add, as the arena ignores a hold for a pointer it does not know. It keeps
  // the arena undecided past the release until the window ends.
  binding().arena().hold(event.pointer, this);
}

void DoubleFinerTapGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  const std::shared_ptr<TapTracker> tracker = trackers_.value(event.pointer);
  if (!tracker) return;
  switch (event.type) {
    case GesturePointerEvent::up:
      debugPrint(QStringLiteral("PointerUpEvent"));
      // A lift is only noted here. A finger that moved more than 18 has already lost its tracker,
      // so its lift never gets this far and is not counted.
      liftedPointers_.insert(event.pointer);
      break;
    case GesturePointerEvent::move:
      if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) reject(event.pointer);
      break;
    case GesturePointerEvent::cancel:
      reject(event.pointer);
      break;
    case GesturePointerEvent::down:
      break;
  }
}

void DoubleFinerTapGestureRecognizer::timeoutCheck() {
  isFirstTapDown_ = false;
  // Exactly two lifts must have been noted when the window ends. With fingers down at 0 and 50 ms
  // and up at 150 and 180 ms, the set holds two at 300 ms and the tap counts; with one finger
  // still down it holds one and the gesture is dropped.
  if (liftedPointers_.size() == 2) {
    resolve();
  } else {
    reset();
  }
  liftedPointers_.clear();
}

void DoubleFinerTapGestureRecognizer::resolve() {
  if (onDoubleFinerTap) {
    TapDownDetails details;
    if (lastPointerDownEvent_) details.kind = lastPointerDownEvent_->kind;
    onDoubleFinerTap(details);
  }
  // The arenas are won before reset runs, so the rejects inside it find no arena left and merely
  // drop trackers and routes.
  const QList<int> pointers = trackers_.keys();
  for (int p : pointers) binding().arena().resolve(p, this, true);
  reset();
}

void DoubleFinerTapGestureRecognizer::reset() {
  firstTapDownTimer_.cancel();
  const QList<int> pointers = trackers_.keys();
  for (int p : pointers) reject(p);
}

void DoubleFinerTapGestureRecognizer::reject(int pointer) {
  // Taking the tracker out first ends the recursion: the arena's answer, rejectGesture, comes back
  // here and finds nothing. Leaving the arena also removes the hold and lets a postponed sweep run
  // for the others.
  const std::shared_ptr<TapTracker> tracker = trackers_.take(pointer);
  if (!tracker) return;
  binding().arena().resolve(pointer, this, false);
  tracker->stopTrackingPointer(this);
}

void DoubleFinerTapGestureRecognizer::rejectGesture(int pointer) {
  reject(pointer);
}

void DoubleFinerTapGestureRecognizer::dispose() {
  reset();
}

// --- ScaleGestureRecognizer ----------------------------------------------------------------

ScaleGestureRecognizer::~ScaleGestureRecognizer() {
  dispose();
}

QPointF ScaleGestureRecognizer::focal() const {
  QPointF sum;
  for (const Tracked& t : pointers_) sum += t.global;
  return pointers_.isEmpty() ? QPointF() : sum / double(pointers_.size());
}

QPointF ScaleGestureRecognizer::localFocal() const {
  QPointF sum;
  for (const Tracked& t : pointers_) sum += t.local;
  return pointers_.isEmpty() ? QPointF() : sum / double(pointers_.size());
}

double ScaleGestureRecognizer::span() const {
  // The span is the mean distance of the fingers from their focal point, so one finger has none.
  // Fingers at (0,0) and (100,0) have the focal point (50,0) and a span of 50.
  if (pointers_.size() < 2) return 0;
  const QPointF f = focal();
  double sum = 0;
  for (const Tracked& t : pointers_) sum += QLineF(f, t.global).length();
  return sum / double(pointers_.size());
}

void ScaleGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  binding().arena().add(event.pointer, this);
  binding().addRoute(event.pointer, this);
  pointers_.insert(event.pointer, Tracked{event.position, event.localPosition});
  order_.append(event.pointer);
  if (state_ == State::ready) state_ = State::possible;
  reconfigure();
}

void ScaleGestureRecognizer::reconfigure() {
  // A change of fingers ends the running gesture but keeps the arena's verdict: accepted lets the
  // next move start a new one without competing again. Taking new baselines keeps the jump of the
  // focal point from being reported as movement.
  if (state_ == State::started) {
    if (onEnd) onEnd(ScaleEndDetails{});
    state_ = State::accepted;
  }
  initialFocal_ = lastFocal_ = focal();
  initialSpan_ = span();
}

void ScaleGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  auto it = pointers_.find(event.pointer);
  if (it == pointers_.end()) return;
  switch (event.type) {
    case GesturePointerEvent::down:
      return;
    case GesturePointerEvent::move:
      it->global = event.position;
      it->local = event.localPosition;
      if (state_ == State::possible) {
        // With fingers at x 0 and 100, moving the second to 130 shifts both focal point and span
        // by 15, which is not enough; at 140 both have changed by 20 and the gesture is claimed.
        const bool panned = QLineF(focal(), initialFocal_).length() > kTouchSlop;
        const bool scaled = std::abs(span() - initialSpan_) > kTouchSlop;
        // The gesture claims every finger it follows, not only the one that moved: a finger
        // held still under a pinch must not turn into a long press or a tap.
        if (panned || scaled) {
          // A copy is used because winning or losing an arena calls back into this object, and
          // rejectGesture changes order_.
          const QList<int> pointers = order_;
          for (int p : pointers) binding().arena().resolve(p, this, true);
        }
        return;
      }
      // After a finger was added or lifted the state is accepted, and this move starts the gesture
      // anew. startIfAccepted sets lastFocal_ to the current focal point, so the update that
      // follows carries a zero delta.
      startIfAccepted();
      update();
      return;
    case GesturePointerEvent::up:
    case GesturePointerEvent::cancel:
      pointers_.erase(it);
      order_.removeAll(event.pointer);
      binding().removeRoute(event.pointer, this);
      // This must come before the state goes back to ready, or onEnd would not be called for the
      // last finger.
      reconfigure();
      if (pointers_.isEmpty()) state_ = State::ready;
      return;
  }
}

void ScaleGestureRecognizer::startIfAccepted() {
  if (state_ != State::accepted) return;
  state_ = State::started;
  lastFocal_ = focal();
  if (onStart) onStart(ScaleStartDetails{lastFocal_});
}

void ScaleGestureRecognizer::update() {
  if (state_ != State::started) return;
  const QPointF f = focal();
  const double s = span();
  ScaleUpdateDetails u;
  u.focalPoint = f;
  u.localFocalPoint = localFocal();
  u.focalPointDelta = f - lastFocal_;
  // A zero span, as with a single finger, gives a scale of 1.0 instead of a division by zero. A
  // span grown from 50 to 75 gives 1.5.
  u.scale = initialSpan_ > 0 && s > 0 ? s / initialSpan_ : 1.0;
  u.pointerCount = int(pointers_.size());
  lastFocal_ = f;
  if (onUpdate) onUpdate(u);
}

void ScaleGestureRecognizer::acceptGesture(int) {
  // Every finger has its own arena, so several accepts can arrive for one gesture; only the first
  // one starts it. A sole member is accepted when the press closes the arena, so onStart may come
  // before any movement.
  if (state_ == State::possible) {
    state_ = State::accepted;
    startIfAccepted();
  }
}

void ScaleGestureRecognizer::rejectGesture(int pointer) {
  pointers_.remove(pointer);
  order_.removeAll(pointer);
  binding().removeRoute(pointer, this);
  if (pointers_.isEmpty()) state_ = State::ready;
}

void ScaleGestureRecognizer::dispose() {
  // No onEnd is sent from here, so a derived class that is already destroyed is not called back
  // through it.
  for (int p : order_) binding().removeRoute(p, this);
  pointers_.clear();
  order_.clear();
  state_ = State::ready;
}

// --- CustomTouchGestureRecognizer ----------------------------------------------------------

QString gestureStateText(GestureState state) {
  switch (state) {
    case GestureState::none:
      return QStringLiteral("GestureState.none");
    case GestureState::oneFingerPan:
      return QStringLiteral("GestureState.oneFingerPan");
    case GestureState::twoFingerScale:
      return QStringLiteral("GestureState.twoFingerScale");
    case GestureState::threeFingerVerticalDrag:
      break;
  }
  return QStringLiteral("GestureState.threeFingerVerticalDrag");
}

CustomTouchGestureRecognizer::CustomTouchGestureRecognizer(GestureBinding& binding)
    : ScaleGestureRecognizer(binding) {
  debugPrint(QStringLiteral("CustomTouchGestureRecognizer init"));
  // These two callbacks of the base class are taken for the state machine; assigning them from
  // outside would cut it off. Users set the callbacks per finger count instead.
  onUpdate = [this](const ScaleUpdateDetails& u) { onUpdateGesture(u); };
  onEnd = [this](const ScaleEndDetails& e) { onEndGesture(e); };
}

CustomTouchGestureRecognizer::~CustomTouchGestureRecognizer() {
  // The pending timer's callback captures this and must not fire once the object is gone.
  debounceTimer_.cancel();
}

void CustomTouchGestureRecognizer::onUpdateGesture(const ScaleUpdateDetails& u) {
  // Each update cancels both a waiting state change and the return to none set by onEndGesture. A
  // debounced start therefore happens only after 200 ms without a further update.
  debounceTimer_.cancel();
  if (u.pointerCount == 1 && currentState_ != GestureState::oneFingerPan) {
    onOneFingerStartDebounce(u);
  } else if (u.pointerCount == 2 && currentState_ != GestureState::twoFingerScale) {
    onTwoFingerStartDebounce(u);
  } else if (u.pointerCount == 3 && currentState_ != GestureState::threeFingerVerticalDrag) {
    // Three fingers take over immediately and have no start callback. With four or more, the state
    // stays as it was.
    currentState_ = GestureState::threeFingerVerticalDrag;
    debugPrint(QStringLiteral("start threeFingerScale"));
  }
  const DragUpdateDetails drag{u.focalPointDelta, u.focalPoint, u.localFocalPoint};
  // The state may have just changed above, in which case the same update goes to the new state's
  // callback. While a change is still waiting, updates keep going to the old one: one finger left
  // from a pinch reaches onTwoFingerScaleUpdate with a pointer count of 1 and a scale of 1.0.
  switch (currentState_) {
    case GestureState::none:
      break;
    case GestureState::oneFingerPan:
      if (onOneFingerPanUpdate) onOneFingerPanUpdate(drag);
      break;
    case GestureState::twoFingerScale:
      if (onTwoFingerScaleUpdate) onTwoFingerScaleUpdate(u);
      break;
    case GestureState::threeFingerVerticalDrag:
      if (onThreeFingerVerticalDragUpdate) onThreeFingerVerticalDragUpdate(drag);
      break;
  }
}

void CustomTouchGestureRecognizer::onOneFingerStartDebounce(const ScaleUpdateDetails& u) {
  // The details are captured by value, since the timer may run this long after the caller's object
  // is gone.
  const auto start = [this, u](const QString& log) {
    currentState_ = GestureState::oneFingerPan;
    if (onOneFingerPanStart)
      onOneFingerPanStart(DragStartDetails{u.focalPoint, u.localFocalPoint, {}});
    debugPrint(log);
  };
  if (currentState_ == GestureState::none) {
    start(QStringLiteral("start oneFingerPan"));
  } else {
    debounceTimer_ = binding().clock().singleShot(
        kStateDebounce, [start] { start(QStringLiteral("debounce start oneFingerPan")); });
  }
}

void CustomTouchGestureRecognizer::onTwoFingerStartDebounce(const ScaleUpdateDetails& u) {
  const auto start = [this, u](const QString& log) {
    currentState_ = GestureState::twoFingerScale;
    if (onTwoFingerScaleStart) onTwoFingerScaleStart(ScaleStartDetails{u.focalPoint});
    debugPrint(log);
  };
  // Only the step down from three fingers waits, as a lifted finger may be the start of lifting
  // them all. From none or from a one-finger pan the scale starts at once.
  if (currentState_ == GestureState::threeFingerVerticalDrag) {
    debounceTimer_ = binding().clock().singleShot(
        kStateDebounce, [start] { start(QStringLiteral("debounce start twoFingerScale")); });
  } else {
    start(QStringLiteral("start twoFingerScale"));
  }
}

void CustomTouchGestureRecognizer::onEndGesture(const ScaleEndDetails& e) {
  debugPrint(QStringLiteral("ScaleGestureRecognizer onEnd"));
  debounceTimer_.cancel();
  switch (currentState_) {
    case GestureState::twoFingerScale:
      debugPrint(QStringLiteral("TwoFingerState.scale onEnd"));
      if (onTwoFingerScaleEnd) onTwoFingerScaleEnd(e);
      break;
    case GestureState::oneFingerPan:
      debugPrint(QStringLiteral("OneFingerState.pan onEnd"));
      if (onOneFingerPanEnd) onOneFingerPanEnd(DragEndDetails{e.velocity});
      break;
    case GestureState::threeFingerVerticalDrag:
      debugPrint(QStringLiteral("ThreeFingerState.vertical onEnd"));
      break;
    case GestureState::none:
      break;
  }
  // The state outlives the gesture by 200 ms. Fingers rarely lift together, so the one left behind
  // after a pinch still meets twoFingerScale and goes through the debounce instead of starting a
  // pan.
  debounceTimer_ =
      binding().clock().singleShot(kStateDebounce, [this] { currentState_ = GestureState::none; });
}

void CustomTouchGestureRecognizer::rejectGesture(int pointer) {
  ScaleGestureRecognizer::rejectGesture(pointer);
  // A lost arena is reported as a cancel only during a one-finger pan; in every case the state
  // returns to none at once, without the 200 ms wait.
  if (currentState_ == GestureState::oneFingerPan && onOneFingerPanCancel) onOneFingerPanCancel();
  currentState_ = GestureState::none;
}

}  // namespace orvanta
