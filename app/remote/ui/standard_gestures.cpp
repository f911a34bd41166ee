/*
 * Turns pointer events into taps, long presses and double taps that compete in the binding's
 * gesture arena. A press joins the arena and gets a route; handleEvent() then follows its moves,
 * lift or cancel, while the arena reports its verdict through acceptGesture() or rejectGesture().
 * Tap and long press share a base that keeps one primary pointer, a deadline timer and the slop
 * test, whereas double tap keeps a tracker per pointer and remembers the first tap until the
 * second one comes. Since a verdict can arrive before or after the lift, the recognizers store
 * what they have seen and report it once both halves are there.
 */
#include "remote/ui/standard_gestures.h"

#include <QLineF>

namespace orvanta {

// --- PrimaryPointerGestureRecognizer -------------------------------------------------------

PrimaryPointerGestureRecognizer::PrimaryPointerGestureRecognizer(
    GestureBinding& binding, std::optional<std::chrono::milliseconds> deadline,
    std::optional<double> postAcceptSlop)
    : GestureRecognizer(binding), deadline_(deadline), postAcceptSlop_(postAcceptSlop) {}

// Only the timer is stopped here. The derived destructors call dispose() themselves, while their
// own override of resolve() can still be reached.
PrimaryPointerGestureRecognizer::~PrimaryPointerGestureRecognizer() {
  timer_.cancel();
}

void PrimaryPointerGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  tracked_.insert(event.pointer);
  entries_.insert(event.pointer);
  binding().addRoute(event.pointer, this);
  binding().arena().add(event.pointer, this);
  // Later fingers are tracked and entered in the arena, but leave the primary pointer, its start
  // position and its deadline as they are.
  if (state_ != State::ready) return;
  state_ = State::possible;
  primary_ = event.pointer;
  initialPosition_ = event.position;
  accepted_ = false;
  if (deadline_) {
    timer_ = binding().clock().singleShot(*deadline_, [this] {
      if (state_ == State::possible) didExceedDeadline();
    });
  }
}

void PrimaryPointerGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  // A defunct primary is ignored here, yet its lift still reaches stopTrackingPointer() below,
  // which is what makes the recognizer ready again.
  if (state_ == State::possible && primary_ == event.pointer) {
    const double distance = QLineF(event.position, initialPosition_).length();
    // Before the win the limit is kTouchSlop. After it the limit is postAcceptSlop_, and without a
    // value there the finger may move freely, as in a long press.
    const bool slipped =
        accepted_ ? postAcceptSlop_ && distance > *postAcceptSlop_ : distance > kTouchSlop;
    if (event.type == GesturePointerEvent::move && slipped) {
      resolve(false);
      stopTrackingPointer(event.pointer);
    } else {
      handlePrimaryPointer(event);
    }
  }
  // Done after the handler, which still needs the state of the press. If the pointer has already
  // been dropped above, the second call does nothing.
  if (event.type == GesturePointerEvent::up || event.type == GesturePointerEvent::cancel)
    stopTrackingPointer(event.pointer);
}

void PrimaryPointerGestureRecognizer::resolve(bool accepted) {
  const QList<int> pointers = entries_.values();
  // Emptied before the loop, so that a verdict delivered during it changes entries_ but not the
  // copied list, and a nested resolve() finds nothing to do.
  entries_.clear();
  for (int p : pointers) binding().arena().resolve(p, this, accepted);
}

void PrimaryPointerGestureRecognizer::stopTrackingPointer(int pointer) {
  if (!tracked_.remove(pointer)) return;
  binding().removeRoute(pointer, this);
  // The state returns to ready only when the last finger is gone: with pointers 1 and 2 down,
  // lifting 1 does not let a third press become primary while 2 stays down.
  if (!tracked_.isEmpty()) return;
  stopTimer();
  state_ = State::ready;
  accepted_ = false;
}

void PrimaryPointerGestureRecognizer::acceptGesture(int pointer) {
  entries_.remove(pointer);
  if (pointer != primary_) return;
  stopTimer();
  accepted_ = true;
}

void PrimaryPointerGestureRecognizer::rejectGesture(int pointer) {
  entries_.remove(pointer);
  // A rejected primary turns defunct rather than ready, because its finger may still be down and
  // must not count as a new press.
  if (pointer != primary_ || state_ != State::possible) return;
  stopTimer();
  state_ = State::defunct;
}

void PrimaryPointerGestureRecognizer::dispose() {
  resolve(false);
  const QList<int> pointers = tracked_.values();
  for (int p : pointers) stopTrackingPointer(p);
}

// --- TapGestureRecognizer ------------------------------------------------------------------

TapGestureRecognizer::TapGestureRecognizer(GestureBinding& binding,
                                           std::chrono::milliseconds deadline)
    : PrimaryPointerGestureRecognizer(binding, deadline, kTouchSlop) {}

TapGestureRecognizer::~TapGestureRecognizer() {
  dispose();
}

bool TapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  if (!onTapDown && !onTapUp && !onTap) return false;
  return GestureRecognizer::isPointerAllowed(event);
}

// down_ has to be recorded before the base call, which moves the state on from ready.
void TapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  if (state() == State::ready) {
    // A tap whose arena never decided is forgotten when the next one starts.
    if (down_ && up_) reset();
    down_ = event;
  }
  // Without a press of its own (it was rejected while a finger is still down) it takes no more.
  if (down_) PrimaryPointerGestureRecognizer::addAllowedPointer(event);
}

void TapGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent& event) {
  switch (event.type) {
    case GesturePointerEvent::up:
      // The lift is only stored. checkUp() reports it now if the arena is already won; otherwise
      // acceptGesture() does so later.
      up_ = event;
      checkUp();
      return;
    case GesturePointerEvent::cancel:
      resolve(false);
      reset();
      return;
    case GesturePointerEvent::down:
    case GesturePointerEvent::move:
      // A change of buttons during the press makes it something other than the tap that began, so
      // it leaves the arena.
      if (down_ && event.buttons != down_->buttons) {
        resolve(false);
        if (const auto p = primaryPointer()) stopTrackingPointer(*p);
      }
      return;
  }
}

void TapGestureRecognizer::resolve(bool accepted) {
  // A tap that had won and then slid too far is over.
  if (wonArena_ && !accepted) reset();
  PrimaryPointerGestureRecognizer::resolve(accepted);
}

void TapGestureRecognizer::acceptGesture(int pointer) {
  PrimaryPointerGestureRecognizer::acceptGesture(pointer);
  if (pointer != primaryPointer()) return;
  // The down is reported before the up. A finger lifted after 40 ms, ahead of the 100 ms deadline,
  // has had no onTapDown yet; on winning, both callbacks run here one after the other.
  checkDown();
  wonArena_ = true;
  checkUp();
}

void TapGestureRecognizer::rejectGesture(int pointer) {
  PrimaryPointerGestureRecognizer::rejectGesture(pointer);
  if (pointer == primaryPointer()) reset();
}

void TapGestureRecognizer::checkDown() {
  // Both the deadline and the win come here; the flag keeps onTapDown to one call per press.
  if (sentTapDown_ || !down_) return;
  sentTapDown_ = true;
  if (onTapDown) onTapDown(TapDownDetails{down_->position, down_->localPosition, down_->kind});
}

void TapGestureRecognizer::checkUp() {
  if (!wonArena_ || !up_ || !down_) return;
  // Copied first because reset() clears both events, and reset before the callbacks so that they
  // find the recognizer finished with this tap.
  const TapUpDetails details{up_->position, up_->localPosition, down_->kind};
  reset();
  if (onTapUp) onTapUp(details);
  if (onTap) onTap();
}

void TapGestureRecognizer::reset() {
  sentTapDown_ = false;
  wonArena_ = false;
  up_.reset();
  down_.reset();
}

// --- LongPressGestureRecognizer ------------------------------------------------------------

LongPressGestureRecognizer::LongPressGestureRecognizer(GestureBinding& binding,
                                                       std::chrono::milliseconds duration)
    : PrimaryPointerGestureRecognizer(binding, duration, std::nullopt) {}

LongPressGestureRecognizer::~LongPressGestureRecognizer() {
  dispose();
}

bool LongPressGestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  if (!onLongPressDown && !onLongPress && !onLongPressMoveUpdate && !onLongPressUp) return false;
  return GestureRecognizer::isPointerAllowed(event);
}

void LongPressGestureRecognizer::handlePrimaryPointer(const GesturePointerEvent& event) {
  switch (event.type) {
    case GesturePointerEvent::up:
      // This is the class's own accepted_, set by the deadline; the base has a private flag of the
      // same name for its slop test.
      if (accepted_) {
        accepted_ = false;
        if (onLongPressUp) onLongPressUp();
      } else {
        // Lifted before the press duration.
        resolve(false);
      }
      return;
    case GesturePointerEvent::cancel:
      accepted_ = false;
      return;
    case GesturePointerEvent::down:
      // Kept for offsetFromOrigin: a press at (10, 10) moved to (30, 15) reports (20, 5).
      origin_ = event.position;
      initialButtons_ = event.buttons;
      if (onLongPressDown)
        onLongPressDown(LongPressDownDetails{event.position, event.localPosition, event.kind});
      return;
    case GesturePointerEvent::move:
      // Buttons count only until the press is recognized; after that moves are reported whatever
      // the buttons are.
      if (event.buttons != initialButtons_ && !accepted_) {
        resolve(false);
        if (const auto p = primaryPointer()) stopTrackingPointer(*p);
      } else if (accepted_ && onLongPressMoveUpdate) {
        onLongPressMoveUpdate(LongPressMoveUpdateDetails{event.position, event.localPosition,
                                                         event.position - origin_});
      }
      return;
  }
}

void LongPressGestureRecognizer::didExceedDeadline() {
  resolve(true);
  accepted_ = true;
  // The override of acceptGesture() ignores the arena, so the base version is called by name. It
  // marks the press as won, which lifts the touch slop limit from later moves.
  if (const auto p = primaryPointer()) PrimaryPointerGestureRecognizer::acceptGesture(*p);
  if (onLongPress) onLongPress();
}

// --- DoubleTapGestureRecognizer ------------------------------------------------------------

DoubleTapGestureRecognizer::~DoubleTapGestureRecognizer() {
  dispose();
}

bool DoubleTapGestureRecognizer::isPointerAllowed(const GesturePointerEvent& event) const {
  // Callbacks and button are tested for a first press only. The second is compared with the first
  // tap in addAllowedPointer().
  if (!firstTap_ && (event.buttons != 1 || (!onDoubleTapDown && !onDoubleTap))) return false;
  return GestureRecognizer::isPointerAllowed(event);
}

void DoubleTapGestureRecognizer::addAllowedPointer(const GesturePointerEvent& event) {
  if (firstTap_) {
    // A second press too far away is not this gesture's.
    if (!firstTap_->isWithinGlobalTolerance(event, kDoubleTapSlop)) return;
    if (!firstTap_->hasElapsedMinTime() || !firstTap_->hasSameButton(event)) {
      // Too soon after the first (a touch screen's bounce) or another button: start again.
      reset();
      // With firstTap_ cleared, this press counts as the first tap of a new pair.
      trackTap(event);
      return;
    }
    // Reported on the second press, not its lift, so onDoubleTap need not follow if that finger
    // slides away or is cancelled.
    if (onDoubleTapDown)
      onDoubleTapDown(TapDownDetails{event.position, event.localPosition, event.kind});
  }
  trackTap(event);
}

void DoubleTapGestureRecognizer::trackTap(const GesturePointerEvent& press) {
  // The 300 ms run from the first lift to the second press. A second press at 250 ms is not timed
  // out here, even if it lifts at 600 ms.
  doubleTapTimer_.cancel();
  binding().arena().add(press.pointer, this);
  auto tracker = std::make_shared<TapTracker>(binding(), press);
  trackers_.insert(press.pointer, tracker);
  tracker->startTrackingPointer(this);
}

void DoubleTapGestureRecognizer::handleEvent(const GesturePointerEvent& event) {
  const std::shared_ptr<TapTracker> tracker = trackers_.value(event.pointer);
  if (!tracker) return;
  switch (event.type) {
    case GesturePointerEvent::up:
      if (!firstTap_) {
        registerFirstTap(tracker);
      } else {
        registerSecondTap(tracker);
      }
      break;
    case GesturePointerEvent::move:
      // The small slop applies within one tap; kDoubleTapSlop is for the distance between the two.
      if (!tracker->isWithinGlobalTolerance(event, kTouchSlop)) reject(tracker);
      break;
    case GesturePointerEvent::cancel:
      reject(tracker);
      break;
    case GesturePointerEvent::down:
      break;
  }
}

void DoubleTapGestureRecognizer::registerFirstTap(std::shared_ptr<TapTracker> tracker) {
  if (!doubleTapTimer_.isActive())
    doubleTapTimer_ = binding().clock().singleShot(kDoubleTapTimeout, [this] { reset(); });
  // The first tap's arena is held open while the second is awaited; reset() releases it.
  binding().arena().hold(tracker->pointer(), this);
  tracker->stopTrackingPointer(this);
  trackers_.remove(tracker->pointer());
  clearTrackers();
  // Set last: with firstTap_ present, reject() would reset the whole gesture as soon as
  // clearTrackers() had removed the last tracker.
  firstTap_ = tracker;
}

void DoubleTapGestureRecognizer::registerSecondTap(std::shared_ptr<TapTracker> tracker) {
  const std::shared_ptr<TapTracker> first = firstTap_;
  // Each tap is a separate pointer with its own arena, so both must be claimed.
  binding().arena().resolve(first->pointer(), this, true);
  binding().arena().resolve(tracker->pointer(), this, true);
  tracker->stopTrackingPointer(this);
  trackers_.remove(tracker->pointer());
  if (onDoubleTap) onDoubleTap();
  reset();
}

void DoubleTapGestureRecognizer::reject(std::shared_ptr<TapTracker> tracker) {
  // Removed before the arena is told, so that a rejectGesture() call coming back does not find the
  // tracker again.
  trackers_.remove(tracker->pointer());
  binding().arena().resolve(tracker->pointer(), this, false);
  tracker->stopTrackingPointer(this);
  if (!firstTap_) return;
  // Losing the first tap, or the last finger that could complete the pair, ends the attempt.
  if (tracker == firstTap_ || trackers_.isEmpty()) reset();
}

void DoubleTapGestureRecognizer::clearTrackers() {
  // A copy, because reject() removes entries from trackers_.
  const QList<std::shared_ptr<TapTracker>> left = trackers_.values();
  for (const auto& t : left) reject(t);
}

void DoubleTapGestureRecognizer::reset() {
  doubleTapTimer_.cancel();
  if (firstTap_) {
    const std::shared_ptr<TapTracker> t = std::move(firstTap_);
    // Must be empty before reject(), which would otherwise see the first tap and call reset()
    // again without end. The hold is released only after this recognizer has withdrawn.
    firstTap_.reset();
    reject(t);
    binding().arena().release(t->pointer(), this);
  }
  clearTrackers();
}

void DoubleTapGestureRecognizer::rejectGesture(int pointer) {
  std::shared_ptr<TapTracker> tracker = trackers_.value(pointer);
  // After its lift the first tap is no longer in trackers_, though its held arena can still reject
  // it.
  if (!tracker && firstTap_ && firstTap_->pointer() == pointer) tracker = firstTap_;
  if (tracker) reject(tracker);
}

void DoubleTapGestureRecognizer::dispose() {
  reset();
}

}  // namespace orvanta
