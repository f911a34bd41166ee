#include "base/clock.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>

#include "base/time_limit.h"
#include "base/wait_ended.h"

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
    if (interval == 0) active = false;
    // The action may cancel or drop this very timer: keep what it runs alive.
    const std::function<void()> run = action;
    if (run) run();
  }
  void stop() {
    active = false;
    if (timer) {
      timer->stop();
      if (firing) {
        // Inside its own timeout: gone on the next turn of the loop.
        timer.release()->deleteLater();
      } else {
        // At once: a timer left for a later turn is never freed once the loop has stopped.
        timer.reset();
      }
    }
  }
  bool firing = false;  // SystemClock's: inside its timer's timeout
};

// One pending sleep: settled when its time is up, or ended with its clock.
struct SleepWait {
  SettleSlot slot;
  bool ended = false;
};

}  // namespace detail

ClockTimer& ClockTimer::operator=(ClockTimer&& other) noexcept {
  if (this != &other) {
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
  // A clock whose use has ended runs nothing more (and may be half gone).
  if (ended_) return {};
  auto entry = std::make_shared<detail::ClockEntry>();
  entry->action = std::move(action);
  entry->deadline = nowMs() + std::max<qint64>(0, delay.count());
  arm(entry);
  return ClockTimer(entry);
}

ClockTimer Clock::periodic(std::chrono::milliseconds interval, std::function<void()> action) {
  if (ended_) return {};
  auto entry = std::make_shared<detail::ClockEntry>();
  entry->action = std::move(action);
  entry->interval = std::max<qint64>(1, interval.count());
  entry->deadline = nowMs() + entry->interval;
  arm(entry);
  return ClockTimer(entry);
}

static WaitEnded clockGone() {
  return WaitEnded(QStringLiteral("the wait ended: its clock went"));
}

QCoro::Task<void> Clock::sleep(std::chrono::milliseconds delay) {
  if (ended_) throw clockGone();
  auto wait = std::make_shared<detail::SleepWait>();
  std::erase_if(sleeps_, [](const auto& weak) { return weak.expired(); });
  sleeps_.push_back(wait);
  ClockTimer timer = singleShot(delay, [wait] { wait->slot.settle(); });
  // Nothing of the clock is touched after the wait: it may be gone by then.
  co_await SettleAwaiter{&wait->slot};
  if (wait->ended) throw clockGone();
}

void Clock::endWaits() {
  ended_ = true;
  // A resumed task may start other waits, which fail at once; the list is taken first.
  std::vector<std::weak_ptr<detail::SleepWait>> pending;
  pending.swap(sleeps_);
  for (const auto& weak : pending) {
    // The sleep's frame owns its wait: a wait that is gone has nobody left to resume.
    if (auto wait = weak.lock(); wait && !wait->slot.settled) {
      wait->ended = true;
      wait->slot.settle();
    }
  }
}

int Clock::pendingSleeps() const {
  int n = 0;
  for (const auto& weak : sleeps_) {
    if (auto wait = weak.lock(); wait && !wait->slot.settled) ++n;
  }
  return n;
}

// Its sleeps run on their own timers, which need nothing of the clock: a sleep still pending
// when the clock is replaced (a test's clock set on the window) ends on time. The window's end
// ends them first.
SystemClock::~SystemClock() = default;

qint64 SystemClock::nowMs() const {
  return QDateTime::currentMSecsSinceEpoch();
}

void SystemClock::arm(const std::shared_ptr<detail::ClockEntry>& entry) {
  entry->timer = std::make_unique<QTimer>();
  entry->timer->setSingleShot(entry->interval == 0);
  std::weak_ptr<detail::ClockEntry> weak = entry;
  QObject::connect(entry->timer.get(), &QTimer::timeout, [weak] {
    if (auto e = weak.lock()) {
      e->firing = true;
      e->fire();
      e->firing = false;
    }
  });
  const qint64 delay = entry->interval == 0 ? entry->deadline - nowMs() : entry->interval;
  entry->timer->start(std::chrono::milliseconds(std::max<qint64>(0, delay)));
}

ManualClock::ManualClock(qint64 startMs) : now_(startMs) {}

// A sleep still pending when a test replaces its manual clock stays as it was before: the test
// owns that wait. The window's end ends the sleeps of whatever clock it has then.
ManualClock::~ManualClock() = default;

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
    std::erase_if(entries_, [](const auto& weak) {
      auto e = weak.lock();
      return !e || !e->active;
    });
    std::shared_ptr<detail::ClockEntry> due;
    for (const auto& weak : entries_) {
      auto e = weak.lock();
      if (e->deadline <= target && (!due || e->deadline < due->deadline)) due = e;
    }
    if (!due) break;
    now_ = std::max(now_, due->deadline);
    if (due->interval > 0) due->deadline += due->interval;
    due->fire();
  }
  now_ = target;
}

}  // namespace orvanta
