// A value debouncer: a value equal to the last one is ignored; a different one is kept and
// restarts a wait of the given length on the window's clock, after which the callback gets the
// last value. Only the value at which the user paused for the whole wait comes through.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "base/clock.h"

namespace orvanta {

template <class T>
class ValueDebouncer {
 public:
  using Callback = std::function<void(const T&)>;

  // clock: the clock of the owner's window at the time of the change (none: nothing is timed).
  using ClockSource = std::function<Clock*()>;
  ValueDebouncer(ClockSource clock, std::chrono::milliseconds duration, T initial,
                 Callback onChanged = {})
      : clock_(std::move(clock)),
        duration_(duration),
        value_(std::move(initial)),
        onChanged_(std::move(onChanged)) {}

  const T& value() const { return value_; }
  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    Clock* clock = clock_ ? clock_() : nullptr;
    if (clock == nullptr) {
      timer_.cancel();
      return;
    }
    timer_ = clock->singleShot(duration_, [this] {
      if (onChanged_) onChanged_(value_);
    });
  }
  bool pending() const { return timer_.isActive(); }

 private:
  ClockSource clock_;
  std::chrono::milliseconds duration_;
  T value_;
  Callback onChanged_;
  ClockTimer timer_;
};

}  // namespace orvanta
