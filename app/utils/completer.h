// A one-shot result that one side completes (or fails) and another awaits: the keyed waiters of
// the file transfer pair an answer event with the request that asked for it. Completing twice,
// or after a failure, does nothing; a waiting task that is dropped lets go of its wait.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace orvanta {

// The failure a completer is failed with.
class CompleterError : public std::runtime_error {
 public:
  explicit CompleterError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<State>()) {}

  bool isCompleted() const { return state_->done; }
  bool sameAs(const Completer& other) const { return state_ == other.state_; }

  void complete(T value) {
    if (state_->done) return;
    state_->value = std::move(value);
    finish();
  }
  void fail(const QString& text) {
    if (state_->done) return;
    state_->error = std::make_exception_ptr(CompleterError(text));
    finish();
  }

  // The result; fails with CompleterError when the completer was failed.
  QCoro::Task<T> future() const {
    std::shared_ptr<State> state = state_;
    // A named local, destroyed once: when the waiting frame goes before the answer, nobody is
    // left to be resumed.
    const WaitGuard guard{state.get()};
    co_await Awaiter{state.get()};
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
  }

 private:
  struct State {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
  };
  // Trivially destructible on purpose: g++ 12 may destroy a temporary awaiter twice, so the
  // awaiter owns nothing; the waiting frame owns the state.
  struct Awaiter {
    State* state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
  };
  static_assert(std::is_trivially_destructible_v<Awaiter>);
  struct WaitGuard {
    State* state;
    ~WaitGuard() { state->waiter = {}; }
  };

  void finish() {
    state_->done = true;
    if (auto h = std::exchange(state_->waiter, {})) h.resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace orvanta
