// The standard recognizers that compete with the program's own in a touch region's arena: tap
// (its down reported after a short deadline or once it wins), double tap (a second tap within
// 300 ms and 100 px of the first) and long press (a finger held still for the press duration).
// Each follows one primary pointer; a finger that slides past the touch slop before the
// recognizer has won takes it out of the arena.
#pragma once

#include <QSet>
#include <chrono>
#include <functional>
#include <optional>

#include "remote/ui/gestures.h"

namespace orvanta {

struct TapUpDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<PointerDeviceKind> kind;
};
struct LongPressDownDetails {
  QPointF globalPosition;
  QPointF localPosition;
  std::optional<PointerDeviceKind> kind;
};
struct LongPressMoveUpdateDetails {
  QPointF globalPosition;
  QPointF localPosition;
  QPointF offsetFromOrigin;
};

inline constexpr std::chrono::milliseconds kPressTimeout{100};
inline constexpr std::chrono::milliseconds kLongPressTimeout{500};
inline constexpr std::chrono::milliseconds kDoubleTapTimeout{300};
inline constexpr double kDoubleTapSlop = 100;

// A recognizer that follows the first pointer pressed on it (others it only holds in the arena):
// an optional deadline after the press, rejection when the pointer slides past the slop
// before (and, when set, after) the recognizer has won.
class PrimaryPointerGestureRecognizer : public GestureRecognizer {
 public:
  PrimaryPointerGestureRecognizer(GestureBinding& binding,
                                  std::optional<std::chrono::milliseconds> deadline,
                                  std::optional<double> postAcceptSlop);
  ~PrimaryPointerGestureRecognizer() override;

  void addAllowedPointer(const GesturePointerEvent& event) override;
  void handleEvent(const GesturePointerEvent& event) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 protected:
  // Resolves every arena this recognizer has joined and not yet left.
  virtual void resolve(bool accepted);
  enum class State { ready, possible, defunct };
  virtual void handlePrimaryPointer(const GesturePointerEvent& event) = 0;
  virtual void didExceedDeadline() {}
  virtual void didStopTrackingLastPointer() {}
  void stopTrackingPointer(int pointer);
  State state() const { return state_; }
  std::optional<int> primaryPointer() const { return primary_; }
  QPointF initialPosition() const { return initialPosition_; }

 private:
  void stopTimer() { timer_.cancel(); }

  std::optional<std::chrono::milliseconds> deadline_;
  std::optional<double> postAcceptSlop_;
  State state_ = State::ready;
  std::optional<int> primary_;
  QPointF initialPosition_;
  bool accepted_ = false;
  QSet<int> tracked_;
  QSet<int> entries_;
  ClockTimer timer_;
};

class TapGestureRecognizer : public PrimaryPointerGestureRecognizer {
 public:
  explicit TapGestureRecognizer(GestureBinding& binding,
                                std::chrono::milliseconds deadline = kPressTimeout);
  ~TapGestureRecognizer() override;

  std::function<void(const TapDownDetails&)> onTapDown;
  std::function<void(const TapUpDetails&)> onTapUp;
  std::function<void()> onTap;

  bool isPointerAllowed(const GesturePointerEvent& event) const override;
  void addAllowedPointer(const GesturePointerEvent& event) override;
  void acceptGesture(int pointer) override;
  void rejectGesture(int pointer) override;

 protected:
  void handlePrimaryPointer(const GesturePointerEvent& event) override;
  void didExceedDeadline() override { checkDown(); }
  void resolve(bool accepted) override;

 private:
  void checkDown();
  void checkUp();
  void reset();

  std::optional<GesturePointerEvent> down_;
  std::optional<GesturePointerEvent> up_;
  bool sentTapDown_ = false;
  bool wonArena_ = false;
};

class LongPressGestureRecognizer : public PrimaryPointerGestureRecognizer {
 public:
  explicit LongPressGestureRecognizer(GestureBinding& binding,
                                      std::chrono::milliseconds duration = kLongPressTimeout);
  ~LongPressGestureRecognizer() override;

  std::function<void(const LongPressDownDetails&)> onLongPressDown;
  std::function<void()> onLongPress;
  std::function<void(const LongPressMoveUpdateDetails&)> onLongPressMoveUpdate;
  std::function<void()> onLongPressUp;

  bool isPointerAllowed(const GesturePointerEvent& event) const override;
  // Only the press duration makes it win.
  void acceptGesture(int) override {}

 protected:
  void handlePrimaryPointer(const GesturePointerEvent& event) override;
  void didExceedDeadline() override;

 private:
  bool accepted_ = false;
  int initialButtons_ = 0;
  QPointF origin_;
};

class DoubleTapGestureRecognizer : public GestureRecognizer {
 public:
  using GestureRecognizer::GestureRecognizer;
  ~DoubleTapGestureRecognizer() override;

  std::function<void(const TapDownDetails&)> onDoubleTapDown;
  std::function<void()> onDoubleTap;

  bool isPointerAllowed(const GesturePointerEvent& event) const override;
  void addAllowedPointer(const GesturePointerEvent& event) override;
  void handleEvent(const GesturePointerEvent& event) override;
  void rejectGesture(int pointer) override;
  void dispose() override;

 private:
  void trackTap(const GesturePointerEvent& press);
  void registerFirstTap(std::shared_ptr<TapTracker> tracker);
  void registerSecondTap(std::shared_ptr<TapTracker> tracker);
  void reject(std::shared_ptr<TapTracker> tracker);
  void clearTrackers();
  void reset();

  ClockTimer doubleTapTimer_;
  std::shared_ptr<TapTracker> firstTap_;
  QHash<int, std::shared_ptr<TapTracker>> trackers_;
};

}  // namespace orvanta
