// A task tied to an owner (a window's context, a page, any QObject): it ends at its next wait
// once the owner is gone, so its body never checks by hand whether the owner still lives.
//
//   TiedTask<void> showCm(Tied<WindowContext> ctx, bool isStartup) {
//     co_await MainWindowControl::show(*ctx);  // ends here if the window went meanwhile
//     core(*ctx).mainHideDock();
//   }
//
//   TiedTask<bool> SomePage::refresh() { ... }  // a QObject's member: tied to this object
//
// The owners are the coroutine's Tied<X> parameters, and the object of a member coroutine of a
// QObject class: a task that uses more than one owner (a page's member that also uses the page's
// window context, which may go first) names each, and counts as ownerless once any of them is
// gone. A task whose owner is already gone when it starts runs nothing. When an owner goes, the
// task ends at the next co_await: its locals are destroyed as on a return, and
// whoever awaits it gets T{} (void tasks simply finish). Other failures reach the awaiting task
// as with QCoro::Task. A catch (...) inside a tied task must rethrow OwnerGone.
//
// The owner counts as gone from the moment its destruction starts, not only once it is freed:
// a widget deletes its children while a guarded pointer to it still reads as alive, and a child
// that ends a wait as it goes (an engine dropping its ports, a completer cancelled) resumes the
// owner's tasks in the middle of that, with the owner's own members already destroyed.
//
// Parameters are taken by value (Tied<X> is a guarded pointer, cheap to copy): a reference
// parameter may dangle across a wait; the lint (scripts/lint) refuses them.
//
// An owner whose end resumes waits (ending its clock, cancelling a subscription, dropping the
// completers its tasks await) calls markOwnerGoing(*this) first thing in its destructor: from
// then on the tasks tied to it, or to an object below it, count it as gone, so that a task
// resumed while it goes ends at once instead of running on into an object half destroyed.
//
// A TiedTask is awaited like a QCoro::Task, converts to one (for virtual functions and
// handlers typed with QCoro::Task), and is started without awaiting through spawn().
#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/spawn.h"

namespace orvanta {

// Thrown inside a tied task at the wait where its owner is found gone; the task catches it.
struct OwnerGone {};

// Marks owner as going until its QObject part goes: a task tied to it, or to one of its
// descendants, then counts its owner as gone.
void markOwnerGoing(QObject& owner);

namespace detail {

// Whether owner, or an object above it, is marked going.
bool ownerGoing(const QObject* owner);

// One per owner, shared by the owner's tasks: set as the owner's destruction starts (its
// destroyed() signal, which a widget sends before it deletes its children) or when it is marked
// going; it stays set, unlike the going mark.
struct OwnerLife {
  bool gone = false;
};

inline constexpr char kOwnerLifeProperty[] = "orvanta_tied_owner_life";

inline std::shared_ptr<OwnerLife> ownerLifeOf(QObject* owner) {
  if (owner == nullptr) return std::make_shared<OwnerLife>(OwnerLife{true});
  const QVariant held = owner->property(kOwnerLifeProperty);
  if (held.isValid()) return held.value<std::shared_ptr<OwnerLife>>();
  auto life = std::make_shared<OwnerLife>();
  QObject::connect(owner, &QObject::destroyed, [life] { life->gone = true; });
  owner->setProperty(kOwnerLifeProperty, QVariant::fromValue(life));
  return life;
}

}  // namespace detail

// The owner a task is tied to, passed by value as a coroutine parameter; reads like a pointer.
template <class X>
class Tied {
 public:
  Tied(X& owner) : owner_(&owner) {}                 // NOLINT(google-explicit-constructor)
  Tied(X* owner) : owner_(owner) {}                  // NOLINT(google-explicit-constructor)
  Tied(const QPointer<X>& owner) : owner_(owner) {}  // NOLINT(google-explicit-constructor)

  X* get() const { return owner_.data(); }
  X* operator->() const { return owner_.data(); }
  X& operator*() const { return *owner_; }
  QPointer<X> pointer() const { return owner_; }

 private:
  QPointer<X> owner_;
};

template <class T = void>
class TiedTask;

namespace detail {

template <class A>
struct IsTied : std::false_type {};
template <class X>
struct IsTied<Tied<X>> : std::true_type {};

// The awaiter behind an awaited expression, as the compiler would find it.
template <class A>
decltype(auto) awaiterOf(A&& a) {
  if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
    return std::forward<A>(a).operator co_await();
  } else if constexpr (requires { operator co_await(std::forward<A>(a)); }) {
    return operator co_await(std::forward<A>(a));
  } else if constexpr (requires { a.await_ready(); }) {
    return std::forward<A>(a);
  } else {
    // What QCoro makes awaitable (timers, replies, …).
    return QCoro::detail::awaiter_type_t<std::remove_cvref_t<A>>{a};
  }
}

// The end of a tied task's frame: resumes whoever awaits it; then, when the task object was
// dropped (or is dropped while the awaiting task runs), the frame is ours to end. Otherwise the
// task object ends it.
struct TiedFinal {
  bool await_ready() const noexcept { return false; }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> self) const noexcept {
    Promise& promise = self.promise();
    if (std::coroutine_handle<> awaiting = promise.takeAwaiting()) awaiting.resume();
    if (promise.letGo()) self.destroy();
  }
  void await_resume() const noexcept {}
};

class TiedPromiseBase {
 public:
  template <class First, class... Rest>
  explicit TiedPromiseBase(First& first, Rest&... rest) {
    constexpr bool firstIsObject = std::derived_from<std::remove_cv_t<First>, QObject> &&
                                   !IsTied<std::remove_cv_t<First>>::value;
    static_assert(firstIsObject || IsTied<std::remove_cv_t<First>>::value ||
                      (IsTied<std::remove_cv_t<Rest>>::value || ...),
                  "a TiedTask needs a Tied<X> parameter, or must be a member of a QObject");
    if constexpr (firstIsObject) addOwner(const_cast<std::remove_cv_t<First>*>(&first));
    addTied(first);
    (addTied(rest), ...);
  }

  bool ownerGone() const {
    for (const Owner& owner : owners_) {
      if (owner.object.isNull() || owner.life->gone || detail::ownerGoing(owner.object.data()))
        return true;
    }
    return false;
  }

  // Runs the body at once, unless the owner is already gone: then the task is finished as it
  // is.
  auto initial_suspend() noexcept {
    struct Start {
      TiedPromiseBase& promise;
      bool await_ready() const noexcept { return !promise.ownerGone(); }
      void await_suspend(std::coroutine_handle<>) const noexcept {
        promise.finishedEarly_ = true;
        promise.frameLetGo_ = true;
      }
      void await_resume() const noexcept {}
    };
    return Start{*this};
  }

  TiedFinal final_suspend() noexcept { return {}; }

  void unhandled_exception() {
    try {
      throw;
    } catch (const OwnerGone&) {
      // The owner went: the task ends as if it had returned.
    } catch (...) {
      error_ = std::current_exception();
    }
  }

  // Every wait of the body: when it resumes (or would start) with the owner gone, the body
  // ends there.
  template <class A>
  auto await_transform(A&& a) {
    using Inner = decltype(awaiterOf(std::forward<A>(a)));
    struct Checked {
      std::conditional_t<std::is_reference_v<Inner>, std::remove_reference_t<Inner>&, Inner> inner;
      TiedPromiseBase& promise;
      bool await_ready() { return promise.ownerGone() || inner.await_ready(); }
      auto await_suspend(std::coroutine_handle<> h) { return inner.await_suspend(h); }
      decltype(auto) await_resume() {
        if (promise.ownerGone()) throw OwnerGone{};
        return inner.await_resume();
      }
    };
    return Checked{awaiterOf(std::forward<A>(a)), *this};
  }

  bool finished(std::coroutine_handle<> self) const { return finishedEarly_ || self.done(); }
  void setAwaiting(std::coroutine_handle<> awaiting) { awaiting_ = awaiting; }
  std::coroutine_handle<> takeAwaiting() { return std::exchange(awaiting_, {}); }
  void rethrowError() const {
    if (error_) std::rethrow_exception(error_);
  }
  // Called by both the task object and the frame's end; true for the second caller, who
  // destroys the frame.
  bool letGo() { return std::exchange(frameLetGo_, true); }

 private:
  struct Owner {
    QPointer<QObject> object;
    std::shared_ptr<OwnerLife> life;
  };

  void addOwner(QObject* object) {
    owners_.push_back({QPointer<QObject>(object), ownerLifeOf(object)});
  }
  template <class A>
  void addTied(A& argument) {
    if constexpr (IsTied<std::remove_cv_t<A>>::value) addOwner(argument.get());
  }

  // Almost always one, seldom two.
  QVarLengthArray<Owner, 2> owners_;
  std::coroutine_handle<> awaiting_;
  std::exception_ptr error_;
  bool finishedEarly_ = false;
  bool frameLetGo_ = false;
};

template <class T>
class TiedPromise : public TiedPromiseBase {
 public:
  static_assert(std::is_default_constructible_v<T>,
                "a tied task's result must have a default: it is the result once the owner goes");
  using TiedPromiseBase::TiedPromiseBase;
  TiedTask<T> get_return_object() noexcept;
  template <class U>
  requires std::is_constructible_v<T, U&&>
  void return_value(U&& value) { value_.emplace(std::forward<U>(value)); }
  T result() {
    rethrowError();
    return value_ ? std::move(*value_) : T{};
  }

 private:
  std::optional<T> value_;
};

template <>
class TiedPromise<void> : public TiedPromiseBase {
 public:
  using TiedPromiseBase::TiedPromiseBase;
  TiedTask<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void result() { rethrowError(); }
};

}  // namespace detail

template <class T>
class [[nodiscard]] TiedTask {
 public:
  using promise_type = detail::TiedPromise<T>;
  using value_type = T;

  explicit TiedTask(std::coroutine_handle<promise_type> frame) : frame_(frame) {}
  TiedTask(TiedTask&& other) noexcept : frame_(std::exchange(other.frame_, {})) {}
  TiedTask& operator=(TiedTask&& other) noexcept {
    if (this != &other) {
      release();
      frame_ = std::exchange(other.frame_, {});
    }
    return *this;
  }
  TiedTask(const TiedTask&) = delete;
  TiedTask& operator=(const TiedTask&) = delete;
  // A dropped task runs on to its end (or its owner's).
  ~TiedTask() { release(); }

  bool isReady() const { return !frame_ || frame_.promise().finished(frame_); }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::coroutine_handle<promise_type> frame;
      bool await_ready() const noexcept { return !frame || frame.promise().finished(frame); }
      void await_suspend(std::coroutine_handle<> awaiting) const noexcept {
        frame.promise().setAwaiting(awaiting);
      }
      T await_resume() const { return frame.promise().result(); }
    };
    return Awaiter{frame_};
  }

  // The same task as a QCoro::Task, for what is typed with one.
  operator QCoro::Task<T>() && {  // NOLINT(google-explicit-constructor)
    return asTask(std::move(*this));
  }

 private:
  static QCoro::Task<T> asTask(TiedTask task) { co_return co_await std::move(task); }

  void release() {
    if (frame_ && frame_.promise().letGo()) frame_.destroy();
    frame_ = {};
  }

  std::coroutine_handle<promise_type> frame_;
};

namespace detail {

template <class T>
TiedTask<T> TiedPromise<T>::get_return_object() noexcept {
  return TiedTask<T>(std::coroutine_handle<TiedPromise<T>>::from_promise(*this));
}

inline TiedTask<void> TiedPromise<void>::get_return_object() noexcept {
  return TiedTask<void>(std::coroutine_handle<TiedPromise<void>>::from_promise(*this));
}

}  // namespace detail

// Starts a tied task without awaiting it (see spawn in utils/spawn.h).
template <class T>
void spawn(TiedTask<T> task, QString what = {}) {
  spawn(QCoro::Task<T>(std::move(task)), std::move(what));
}

}  // namespace orvanta
