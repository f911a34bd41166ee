/*
 * Gives timers and awaitable sleeps over two sources of time: Qt timers on the system clock, or a
 * time that moves only through advance(). Starting a timer builds a shared entry, passes it to the
 * clock's arm() and returns a handle that owns it. The clocks keep only weak references, so
 * dropping the handle cancels the timer.
 */
#include "clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "utils/time_limit.h"

namespace orvanta {

namespace detail {

struct ClockEntry {
  std::function<void()> action;
  qint64 interval = 0;  // 0: single shot
  qint64 deadline = 0;  // ManualClock's
  bool active = true;
  std::unique_ptr<QTimer> timer;  // SystemClock's

  void fire() {
    if (!active) return;
    // Cleared before the action runs, so a single shot already counts as inactive inside it.
    if (interval == 0) active = false;
    // The action may cancel or drop this very timer: keep what it runs alive.
    const std::function<void()> run = action;
    if (run) run();
  }
  void stop() {
    active = false;
    if (timer) {
      timer->stop();
      // Maybe inside its own timeout.
      timer.release()->deleteLater();
    }
  }
};

}  // namespace detail

ClockTimer& ClockTimer::operator=(ClockTimer&& other) noexcept {
  if (this != &other) {
    // Assigning over a running timer cancels that timer first.
    cancel();
    entry_ = std::move(other.entry_);
  }
  return *this;
}

ClockTimer::~ClockTimer() {
  cancel();
}

void ClockTimer::cancel() {
  if (entry_) std::exchange(entry_, nullptr)->stop();
}

bool ClockTimer::isActive() const {
  return entry_ && entry_->active;
}

Clock::~Clock() = default;

ClockTimer Clock::singleShot(std::chrono::milliseconds delay, std::function<void()> action) {
  auto entry = std::make_shared<detail::ClockEntry>();
  entry->action = std::move(action);
  entry->deadline = nowMs() + std::max<qint64>(0, delay.count());
  arm(entry);
  return ClockTimer(entry);
}

ClockTimer Clock::periodic(std::chrono::milliseconds interval, std::function<void()> action) {
  auto entry = std::make_shared<detail::ClockEntry>();
  entry->action = std::move(action);
  // At least 1, because an interval of 0 marks a single shot.
  entry->interval = std::max<qint64>(1, interval.count());
  entry->deadline = nowMs() + entry->interval;
  arm(entry);
  return ClockTimer(entry);
}

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay) {
  auto slot = std::make_shared<SettleSlot>();
  // The handle lives in the coroutine's frame: dropping it here would cancel the wait at once, and
  // destroying the suspended coroutine cancels the timer too.
  ClockTimer timer = singleShot(delay, [slot] { slot->settle(); });
  co_await SettleAwaiter{slot.get()};
}

qint64 SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

void SystemClock::arm(const std::shared_ptr<detail::ClockEntry>& entry) {
  entry->timer = std::make_unique<QTimer>();
  entry->timer->setSingleShot(entry->interval == 0);
  std::weak_ptr<detail::ClockEntry> weak = entry;
  // A strong reference would form a cycle, entry to timer to callback to entry, and keep the entry
  // alive.
  QObject::connect(entry->timer.get(), &QTimer::timeout, [weak] {
    if (auto e = weak.lock()) e->fire();
  });
  const qint64 delay = entry->interval == 0 ? entry->deadline - nowMs() : entry->interval;
  entry->timer->start(std::chrono::milliseconds(std::max<qint64>(0, delay)));
}

ManualClock::ManualClock(qint64 startMs) : now_(startMs) {}

void ManualClock::arm(const std::shared_ptr<detail::ClockEntry>& entry) {
  entries_.push_back(entry);
}

int ManualClock::pendingTimers() const {
  int n = 0;
  for (const auto& weak : entries_) {
    if (auto e = weak.lock(); e && e->active) ++n;
  }
  return n;
}

bool ManualClock::hasTimerDueAt(qint64 ms) const {
  for (const auto& weak : entries_) {
    if (auto e = weak.lock(); e && e->active && e->deadline == ms) return true;
  }
  return false;
}

void ManualClock::advance(std::chrono::milliseconds delta) {
  const qint64 target = now_ + std::max<qint64>(0, delta.count());
  for (;;) {
    // Repeated each round, since an action may cancel or add timers. It also guarantees that the
    // locks below succeed.
    std::erase_if(entries_, [](const auto& weak) {
      auto e = weak.lock();
      return !e || !e->active;
    });
    std::shared_ptr<detail::ClockEntry> due;
    for (const auto& weak : entries_) {
      auto e = weak.lock();
      // The earliest deadline wins; among equal ones the strict comparison keeps the one armed
      // first.
      if (e->deadline <= target && (!due || e->deadline < due->deadline)) due = e;
    }
    if (!due) break;
    now_ = std::max(now_, due->deadline);
    // Moved on before the action runs, so one advance can fire a timer repeatedly: an interval of
    // 10 armed at 0 and advanced by 25 fires at 10 and 20, and the time ends at 25.
    if (due->interval > 0) due->deadline += due->interval;
    due->fire();
  }
  now_ = target;
}

}  // namespace orvanta
