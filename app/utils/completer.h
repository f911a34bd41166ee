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
    co_await Awaiter{state};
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
  struct Awaiter {
    std::shared_ptr<State> state;
    std::coroutine_handle<> self;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept {
      self = h;
      state->waiter = h;
    }
    void await_resume() noexcept { self = {}; }
    ~Awaiter() {
      // The waiting frame went before the answer: nobody is to be resumed.
      if (self && state->waiter == self) state->waiter = {};
    }
  };

  void finish() {
    state_->done = true;
    if (auto h = std::exchange(state_->waiter, {})) h.resume();
  }

  std::shared_ptr<State> state_;
};

}  // namespace orvanta
