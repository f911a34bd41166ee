#include "loop_delay.h"

#include <QTimer>
#include <coroutine>
#include <type_traits>

namespace orvanta {

namespace {

// Owns nothing, so that a temporary copy destroyed twice (as g++ 12 does) is harmless.
struct DelayAwaiter {
  std::chrono::milliseconds duration;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiter) const {
    QTimer::singleShot(duration, [waiter] { waiter.resume(); });
  }
  void await_resume() const noexcept {}
};
static_assert(std::is_trivially_destructible_v<DelayAwaiter>);

}  // namespace

QCoro::Task<void> delay(std::chrono::milliseconds duration) {
  co_await DelayAwaiter{duration};
}

}  // namespace orvanta
