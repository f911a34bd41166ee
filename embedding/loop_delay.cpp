#include "loop_delay.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <coroutine>
#include <memory>
#include <type_traits>
#include <vector>

namespace orvanta {

namespace {

// One pending delay: the object its timer's call is tied to (deleting it cancels the call) and
// the task that waits.
struct DelayWait {
  std::coroutine_handle<> waiter;
  QObject* guard = nullptr;
};

// The delays pending on this thread. Once the application has gone its loop never runs again:
// the delays still pending then complete at once (a delay holds nothing of its caller, so its
// task simply goes on and ends), and later delays do not wait, so that no task is left
// suspended for ever at the end of the program.
//
// The table goes with its thread's other locals, before the program's statics; a static window
// closed after that can still start a delay. A plain flag (nothing to destroy, so it outlives
// the table) says the table is gone, and such a delay does not wait either.
thread_local bool pendingDelaysGone = false;

struct PendingDelays {
  std::vector<std::shared_ptr<DelayWait>> waits;
  bool loopEnded = false;
  PendingDelays() = default;
  PendingDelays(const PendingDelays&) = delete;
  PendingDelays& operator=(const PendingDelays&) = delete;
  ~PendingDelays() { pendingDelaysGone = true; }
};

PendingDelays& pending() {
  thread_local PendingDelays delays;
  return delays;
}

// True once no delay on this thread can wait any more.
bool delaysEnded() {
  return pendingDelaysGone || pending().loopEnded;
}

std::shared_ptr<DelayWait> take(DelayWait* wait) {
  if (pendingDelaysGone) return nullptr;
  auto& waits = pending().waits;
  const auto it =
      std::find_if(waits.begin(), waits.end(), [wait](const auto& w) { return w.get() == wait; });
  if (it == waits.end()) return nullptr;
  std::shared_ptr<DelayWait> taken = std::move(*it);
  waits.erase(it);
  return taken;
}

// Runs while the application object goes, on its thread.
void endPendingDelays() {
  if (pendingDelaysGone) return;
  PendingDelays& delays = pending();
  delays.loopEnded = true;
  // A task that goes on may start other delays, which complete at once; the list is taken in
  // rounds until none is left.
  while (!delays.waits.empty()) {
    std::vector<std::shared_ptr<DelayWait>> taken;
    taken.swap(delays.waits);
    for (const auto& wait : taken) {
      delete std::exchange(wait->guard, nullptr);
      wait->waiter.resume();
    }
  }
}

void watchApplicationEnd() {
  static bool added = false;
  const QCoreApplication* app = QCoreApplication::instance();
  if (added || app == nullptr || app->thread() != QThread::currentThread()) return;
  added = true;
  qAddPostRoutine(&endPendingDelays);
}

// Owns nothing, so that a temporary copy destroyed twice (as g++ 12 does) is harmless.
struct DelayAwaiter {
  std::chrono::milliseconds duration;
  bool await_ready() const noexcept { return delaysEnded(); }
  void await_suspend(std::coroutine_handle<> waiter) const {
    watchApplicationEnd();
    auto wait = std::make_shared<DelayWait>();
    wait->waiter = waiter;
    wait->guard = new QObject;
    DelayWait* key = wait.get();
    // Qt's single-shot call, as before: a zero delay runs in the order of the posted events.
    QTimer::singleShot(duration, wait->guard, [key] {
      std::shared_ptr<DelayWait> mine = take(key);
      if (!mine) return;
      // Inside its own call: gone on the next turn.
      std::exchange(mine->guard, nullptr)->deleteLater();
      mine->waiter.resume();
    });
    pending().waits.push_back(std::move(wait));
  }
  void await_resume() const noexcept {}
};
static_assert(std::is_trivially_destructible_v<DelayAwaiter>);

}  // namespace

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
  co_await DelayAwaiter{duration};
}

}  // namespace orvanta
