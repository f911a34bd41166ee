// The time of a window: "now", single-shot and periodic timers, and waits. Every timer rule of
// the session code (a 1500 ms fallback, a 5 s reconnect, a 100 ms pause) takes its time from the
// window's clock, so that a test drives it with ManualClock and checks a rule of seconds at once.
#pragma once

#include <qcoro/qcorotask.h>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace orvanta {

namespace detail {
struct ClockEntry;
struct SleepWait;
}  // namespace detail

// A running timer. Move-only; cancelling it, or letting it go, stops it: its action never runs
// afterwards. A default-made timer is inactive.
class ClockTimer {
 public:
  ClockTimer() = default;
  explicit ClockTimer(std::shared_ptr<detail::ClockEntry> entry) : entry_(std::move(entry)) {}
  ClockTimer(ClockTimer&&) noexcept = default;
  ClockTimer& operator=(ClockTimer&& other) noexcept;
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;
  ~ClockTimer();

  void cancel();
  // A single-shot timer is active until it has fired or is cancelled.
  bool isActive() const;

 private:
  std::shared_ptr<detail::ClockEntry> entry_;
};

class Clock {
 public:
  virtual ~Clock();

  // Milliseconds since the epoch.
  virtual qint64 nowMs() const = 0;

  // Runs action once after delay, on the GUI thread.
  ClockTimer singleShot(std::chrono::milliseconds delay, std::function<void()> action);
  // Runs action every interval (at least 1 ms) until the timer is cancelled.
  ClockTimer periodic(std::chrono::milliseconds interval, std::function<void()> action);
  // Completes after delay. Dropping the waiting task cancels the wait. Fails with WaitEnded
  // when the clock's waits are ended first.
  QCoro::Task<void> sleep(std::chrono::milliseconds delay);

  // Ends the clock's use: every sleep still pending fails with WaitEnded at once (its task runs
  // on from there, now, while whoever ends the clock still holds what those tasks may use), a
  // later sleep fails at once, and no timer made afterwards runs. Whoever owns the clock calls
  // it first thing when it goes (the window's context does), so that no task is left suspended
  // for ever on a clock that is gone. A clock replaced on a living window does not end its
  // sleeps (a system clock's keep their own timers and still end on time).
  void endWaits();
  bool waitsEnded() const { return ended_; }
  // The sleeps still pending.
  int pendingSleeps() const;

 protected:
  virtual void arm(const std::shared_ptr<detail::ClockEntry>& entry) = 0;

 private:
  bool ended_ = false;
  std::vector<std::weak_ptr<detail::SleepWait>> sleeps_;
};

// Real time: Qt's timers.
class SystemClock : public Clock {
 public:
  ~SystemClock() override;
  qint64 nowMs() const override;

 protected:
  void arm(const std::shared_ptr<detail::ClockEntry>& entry) override;
};

// Time that moves only when a test advances it; the due timers fire in the order of their
// deadlines, each at its own moment of the fake time.
class ManualClock : public Clock {
 public:
  explicit ManualClock(qint64 startMs = 1'700'000'000'000);
  ~ManualClock() override;

  qint64 nowMs() const override { return now_; }
  void setNow(qint64 ms) { now_ = ms; }
  // Moves the time on by delta, firing every timer that falls due on the way.
  void advance(std::chrono::milliseconds delta);
  // The timers still waiting (a pending sleep is one too).
  int pendingTimers() const;
  // Whether a waiting timer falls due at exactly this moment of the fake time: lets a test see
  // that an asynchronous step has started its wait before moving the time on.
  bool hasTimerDueAt(qint64 ms) const;

 protected:
  void arm(const std::shared_ptr<detail::ClockEntry>& entry) override;

 private:
  qint64 now_;
  std::vector<std::weak_ptr<detail::ClockEntry>> entries_;
};

}  // namespace orvanta
