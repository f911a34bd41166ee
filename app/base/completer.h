// A one-shot result that one side completes (or fails) and another awaits: the keyed waiters of
// the file transfer pair an answer event with the request that asked for it. Completing twice,
// or after a failure, does nothing; a waiting task that is dropped lets go of its wait.
//
// The Completer objects are the answering side: once the last of them goes unanswered (its
// owner went, its window closed), the wait fails with WaitEnded, so that no waiting task is left
// suspended for ever. A waiting task that holds a Completer of its own (a keyed waiter it has
// just registered) awaits std::move(waiter).future(), which hands that hold over.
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

#include "base/wait_ended.h"

namespace orvanta {

// The failure a completer is failed with.
class CompleterError : public std::runtime_error {
 public:
  explicit CompleterError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

template <class T>
class Completer {
 public:
  Completer() : state_(std::make_shared<State>()) { state_->answerers = 1; }
  Completer(const Completer& other) : state_(other.state_) {
    if (state_) ++state_->answerers;
  }
  Completer(Completer&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  Completer& operator=(const Completer& other) {
    if (this != &other) {
      Completer copy(other);
      std::swap(state_, copy.state_);
    }
    return *this;
  }
  Completer& operator=(Completer&& other) noexcept {
    if (this != &other) {
      Completer taken(std::move(other));
      std::swap(state_, taken.state_);
    }
    return *this;
  }
  ~Completer() { letGo(); }

  // A completer whose hold was handed over (moved from, or its future taken by move) is
  // empty: it completes nothing and counts as completed.
  bool isCompleted() const { return !state_ || state_->done; }
  bool sameAs(const Completer& other) const { return state_ == other.state_; }

  void complete(T value) {
    if (isCompleted()) return;
    state_->value = std::move(value);
    finish(state_);
  }
  void fail(const QString& text) {
    if (isCompleted()) return;
    state_->error = std::make_exception_ptr(CompleterError(text));
    finish(state_);
  }

  // The result; fails with CompleterError when the completer was failed, and with WaitEnded
  // when every completer went unanswered.
  QCoro::Task<T> future() const& { return awaitState(state_); }
  // The same, letting go of this completer's hold: the wait ends with WaitEnded once the other
  // completers have gone unanswered, although this one lives on in the waiting frame.
  QCoro::Task<T> future() && {
    std::shared_ptr<State> state = state_;
    letGo();
    return awaitState(std::move(state));
  }

 private:
  struct State {
    bool done = false;
    int answerers = 0;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
  };

  static QCoro::Task<T> awaitState(std::shared_ptr<State> state) {
    if (!state) throw CompleterError(QStringLiteral("the completer was handed over"));
    // A named local, destroyed once: when the waiting frame goes before the answer, nobody is
    // left to be resumed.
    const WaitGuard guard{state.get()};
    co_await Awaiter{state.get()};
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(*state->value);
  }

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

  static void finish(const std::shared_ptr<State>& state) {
    state->done = true;
    // The resumed task may drop the last hold of the state: it is kept for the call.
    const std::shared_ptr<State> keep = state;
    if (auto h = std::exchange(keep->waiter, {})) h.resume();
  }

  // Drops this completer's hold; the last hold to go unanswered fails the wait.
  void letGo() {
    std::shared_ptr<State> state = std::exchange(state_, nullptr);
    if (!state || --state->answerers > 0 || state->done) return;
    state->error = std::make_exception_ptr(
        WaitEnded(QStringLiteral("the wait ended: nobody is left to answer it")));
    finish(state);
  }

  std::shared_ptr<State> state_;
};

}  // namespace orvanta
