// Racing a task against a time limit: the caller gets the task's result, or a failure once the
// limit has passed. The task itself is not stopped; it runs to its end on its own and its result
// is then dropped, so it must hold what it uses (by value, or through a guarded pointer).
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvanta {

// A task that ran past its time limit.
class TimeLimitError : public std::runtime_error {
 public:
  explicit TimeLimitError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A one-shot signal that one coroutine awaits: settle() resumes the waiter, once.
struct SettleSlot {
  bool settled = false;
  std::coroutine_handle<> waiter;

  void settle() {
    if (settled) return;
    settled = true;
    if (waiter) std::exchange(waiter, {}).resume();
  }
};

// Owns nothing (g++ 12 destroys a temporary awaiter twice); the slot lives in shared state.
struct SettleAwaiter {
  SettleSlot* slot;
  bool await_ready() const noexcept { return slot->settled; }
  void await_suspend(std::coroutine_handle<> h) const noexcept { slot->waiter = h; }
  void await_resume() const noexcept {}
};
static_assert(std::is_trivially_destructible_v<SettleAwaiter>);

namespace detail {

template <class T>
struct RaceState {
  SettleSlot slot;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
  std::exception_ptr error;
  bool finished = false;
  bool limitReached = false;
};

template <class T>
QCoro::Task<void> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      state->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    state->error = std::current_exception();
  }
  state->finished = true;
  state->slot.settle();
}

}  // namespace detail

// The result of task, or TimeLimitError(message) when it has not finished within limit.
template <class T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> task, std::chrono::milliseconds limit,
                             QString message) {
  auto state = std::make_shared<detail::RaceState<T>>();
  // Not awaited: it keeps running past the limit and settles a slot nobody waits on any more.
  detail::runInto<T>(std::move(task), state);
  QTimer* timer = nullptr;
  if (!state->finished) {
    std::weak_ptr<detail::RaceState<T>> weak = state;
    timer = new QTimer;
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, [weak] {
      if (auto s = weak.lock()) {
        s->limitReached = true;
        s->slot.settle();
      }
    });
    timer->start(limit);
  }
  co_await SettleAwaiter{&state->slot};
  if (timer != nullptr) {
    if (state->limitReached) {
      // Inside its own timeout: gone on the next turn.
      timer->stop();
      timer->deleteLater();
    } else {
      // At once: a timer left for a later turn is never freed once the loop has stopped.
      delete timer;
    }
  }
  if (!state->finished) throw TimeLimitError(message);
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) co_return std::move(*state->value);
}

}  // namespace orvanta
