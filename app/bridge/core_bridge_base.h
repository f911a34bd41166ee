// The call runner shared by every operation: asynchronous calls answered on a one-shot port,
// synchronous calls whose result is released exactly once, and streams of items on a port.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "bridge/core_errors.h"
#include "bridge/decoders.h"
#include "pendrell_abi.h"
#include "receive_port.h"

namespace orvanta {

// Names one operation and its arguments in native order; for naming and diagnostics only.
struct CoreOperationInfo {
  const char* name;
  const char* argNames[12];
  int argCount;
};

template <class T>
using CoreDecoder = T (*)(const QVariant&);

// How a stream's posted items are read off the UI thread: a session's events have their
// JSON read there; other items are copied as they are.
template <class T>
constexpr PortDispatcher::Reader corePostReader() {
  if constexpr (std::is_same_v<T, EventToUI>) {
    return &wire2api::readPostedEvent;
  } else {
    return nullptr;
  }
}

// One asynchronous or streaming call: the call function gets the reply port's number.
template <class T>
struct CoreTask {
  const CoreOperationInfo& info;
  std::function<void(int64_t port)> callFn;
  CoreDecoder<T> decoder;
};

// One synchronous call: the call function returns the core's WireSyncReturn.
template <class T, class CallFn>
struct CoreSyncTask {
  const CoreOperationInfo& info;
  CallFn callFn;
  CoreDecoder<T> decoder;
};

// The two symbols that the runner itself calls; every wire class provides them.
class CoreWireBase {
 public:
  virtual ~CoreWireBase() = default;
  virtual void store_post_cobject(PostCObjectFn post) = 0;
  virtual void free_WireSyncReturn(WireSyncReturn result) = 0;
};

// The payload of a reply: returns the value of [0, value]; raises CoreCallError for
// [1, code, message, details], the end-of-stream error for [2] and CoreProtocolError for any
// other action.
QVariant coreReplyValue(const QVariant& message);

// Raised by coreReplyValue for [2]: a stream's normal end, and an error on any other port.
class CoreStreamEnd : public CoreBridgeError {
 public:
  CoreStreamEnd() : CoreBridgeError(QStringLiteral("stream ended on an asynchronous call")) {}
};

// What a listener gets back: cancel() closes the stream's port; no callback runs afterwards.
class CoreSubscription {
 public:
  struct State {
    virtual ~State() = default;
    virtual void cancel() = 0;
    virtual bool active() const = 0;
  };
  CoreSubscription() = default;
  explicit CoreSubscription(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void cancel() {
    if (state_) state_->cancel();
  }
  bool isActive() const { return state_ && state_->active(); }

 private:
  std::shared_ptr<State> state_;
};

// A single-listener stream of core items, delivered on the GUI thread in posting order. The call
// runs when the stream is first listened to. An error ends the stream: onError, then onDone.
template <class T>
class CoreStream {
 public:
  using DataFn = std::function<void(const T& item)>;
  using ErrorFn = std::function<void(std::exception_ptr error)>;
  using DoneFn = std::function<void()>;

  CoreStream(PortDispatcher& ports, CoreTask<T> task)
      : state_(std::make_shared<State>(&ports, std::move(task))) {}

  // Throws std::logic_error when the stream already has its listener.
  CoreSubscription listen(DataFn onData, ErrorFn onError = {}, DoneFn onDone = {}) {
    if (state_->listened) throw std::logic_error("Stream has already been listened to.");
    state_->listened = true;
    state_->onData = std::move(onData);
    state_->onError = std::move(onError);
    state_->onDone = std::move(onDone);
    State::start(state_);
    return CoreSubscription(state_);
  }

  const CoreOperationInfo& info() const { return state_->task.info; }

 private:
  struct State : CoreSubscription::State {
    State(PortDispatcher* p, CoreTask<T> t) : ports(p), task(std::move(t)) {}

    static void start(const std::shared_ptr<State>& self) {
      std::weak_ptr<State> weak = self;
      // When the engine goes first, the stream is dropped without callbacks: its listener
      // belongs to that engine and goes with it.
      self->port = self->ports->open(
          [weak](const QVariant& message) {
            if (auto s = weak.lock()) s->handle(message);
          },
          [weak] {
            if (auto s = weak.lock()) {
              s->open = false;
              s->keepAlive.reset();
            }
          },
          corePostReader<T>());
      self->open = true;
      try {
        self->task.callFn(self->port);
      } catch (...) {
        // A call that cannot be made is the stream's error, delivered on the next turn.
        self->closePort();
        QTimer::singleShot(0, self->ports,
                           [self, error = std::current_exception()] { self->finish(error); });
      }
      // The port's handler holds the state only weakly; the open port keeps it alive.
      self->keepAlive = self;
    }

    void handle(const QVariant& message) {
      std::optional<T> item;
      try {
        item = task.decoder(coreReplyValue(message));
      } catch (const CoreStreamEnd&) {
        closePort();
        finish(nullptr);
        return;
      } catch (...) {
        closePort();
        finish(std::current_exception());
        return;
      }
      if (onData) onData(*item);
    }

    void finish(std::exception_ptr error) {
      auto self = keepAlive;  // may be the last reference
      keepAlive.reset();
      if (cancelled) return;
      if (error && onError) onError(error);
      if (onDone) onDone();
    }

    void closePort() {
      if (!open) return;
      open = false;
      if (ports) ports->close(port);
    }

    void cancel() override {
      cancelled = true;
      closePort();
      keepAlive.reset();
    }
    bool active() const override { return open && !cancelled; }

    QPointer<PortDispatcher> ports;
    CoreTask<T> task;
    int64_t port = 0;
    bool listened = false;
    bool open = false;
    bool cancelled = false;
    DataFn onData;
    ErrorFn onError;
    DoneFn onDone;
    std::shared_ptr<State> keepAlive;
  };
  std::shared_ptr<State> state_;
};

// Raised in a task whose reply port went with its engine before the core answered.
class CoreReplyDropped : public CoreBridgeError {
 public:
  CoreReplyDropped()
      : CoreBridgeError(QStringLiteral("the engine closed before the core replied")) {}
};

class CoreBridgeBase {
 public:
  CoreBridgeBase(PortDispatcher& ports, CoreWireBase& wire) : ports_(ports), wire_(wire) {}
  virtual ~CoreBridgeBase() = default;

  // Opens a one-shot port, calls the operation with its number at once (a failure to call is
  // raised here, by the caller's call) and returns a task that completes with the first reply.
  template <class T>
  QCoro::Task<T> callAsync(CoreTask<T> task) {
    auto slot = std::make_shared<ReplySlot>();
    const int64_t port = ports_.openOneShot(
        [slot](const QVariant& message) {
          slot->message = message;
          if (slot->waiter) std::exchange(slot->waiter, nullptr).resume();
        },
        // The engine went before the reply: the waiting task ends with an error rather than
        // waiting for ever (and keeping its frame).
        [slot] {
          slot->dropped = true;
          if (slot->waiter) std::exchange(slot->waiter, nullptr).resume();
        });
    try {
      task.callFn(port);
    } catch (...) {
      ports_.close(port);
      throw;
    }
    return awaitReply<T>(std::move(slot), task.decoder);
  }

  // Runs the call and decodes [value, success]; the result is released exactly once.
  template <class T, class CallFn>
  T callSync(const CoreSyncTask<T, CallFn>& task) {
    WireSyncReturn result = nullptr;
    try {
      result = task.callFn();
    } catch (const std::exception& e) {
      throw CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(e.what()),
                          QVariant(currentStackTrace()));
    }
    QVariant value;
    try {
      value = readSyncReturn(result);
    } catch (...) {
      release(result);
      throw;
    }
    if constexpr (std::is_void_v<T>) {
      decodeSync<T>(value, task.decoder);
      release(result);
    } else {
      std::optional<T> decoded;
      try {
        decoded.emplace(decodeSync<T>(value, task.decoder));
      } catch (...) {
        release(result);
        throw;
      }
      release(result);
      return std::move(*decoded);
    }
  }

  template <class T>
  CoreStream<T> callStream(CoreTask<T> task) {
    return CoreStream<T>(ports_, std::move(task));
  }

  PortDispatcher& ports() { return ports_; }

 private:
  struct ReplySlot {
    std::optional<QVariant> message;
    bool dropped = false;
    std::coroutine_handle<> waiter;
  };
  // Trivially destructible on purpose: g++ 12 destroys a temporary awaiter twice, so an awaiter
  // must own nothing. The coroutine's frame owns the slot.
  struct ReplyAwaiter {
    ReplySlot* slot;
    bool await_ready() const noexcept { return slot->message.has_value() || slot->dropped; }
    void await_suspend(std::coroutine_handle<> h) noexcept { slot->waiter = h; }
    QVariant await_resume() {
      if (!slot->message) throw CoreReplyDropped();
      return std::move(*slot->message);
    }
  };
  static_assert(std::is_trivially_destructible_v<ReplyAwaiter>);

  template <class T>
  static QCoro::Task<T> awaitReply(std::shared_ptr<ReplySlot> slot, CoreDecoder<T> decoder) {
    const QVariant message = co_await ReplyAwaiter{slot.get()};
    if constexpr (std::is_void_v<T>) {
      decoder(coreReplyValue(message));
      co_return;
    } else {
      co_return decoder(coreReplyValue(message));
    }
  }

  // Reads [value, success]; success false raises "EXECUTE_SYNC"; anything unreadable raises
  // "EXECUTE_SYNC_ABORT". Does not release.
  static QVariant readSyncReturn(WireSyncReturn result);

  template <class T>
  static T decodeSync(const QVariant& value, CoreDecoder<T> decoder) {
    try {
      return decoder(value);
    } catch (const std::exception& e) {
      throw CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"), QString::fromUtf8(e.what()),
                          QVariant(currentStackTrace()));
    }
  }

  void release(WireSyncReturn result);

  PortDispatcher& ports_;
  CoreWireBase& wire_;
};

}  // namespace orvanta
