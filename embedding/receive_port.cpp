#include "receive_port.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QVariantList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

#include "codec.h"

namespace orvanta {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// How long one turn of the loop hands messages to their handlers.
constexpr qint64 kDrainTurnMs = 8;

std::atomic<int64_t> g_nextPort{1};

// The toolkit's event queue hands a posted event from the posting thread to the loop under a
// lock of its own, which ThreadSanitizer does not see in the uninstrumented toolkit; these two
// marks tell it about that hand-over.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void handedOver(QEvent* event) {
  __tsan_release(event);
}
void takenOver(QEvent* event) {
  __tsan_acquire(event);
}
#else
void handedOver(QEvent*) {}
void takenOver(QEvent*) {}
#endif

}  // namespace

struct PortDispatcher::Inbox {
  PortDispatcher* owner = nullptr;  // guarded by the hub's mutex
  std::mutex mutex;
  std::deque<std::pair<int64_t, QVariant>> messages;
  bool wakePending = false;
};

namespace {

// Port number -> inbox of the owning dispatcher. Process-wide, since one post entry serves every
// engine; deliberately never destroyed so that a core thread posting during exit stays safe.
struct Hub {
  struct Port {
    std::shared_ptr<PortDispatcher::Inbox> inbox;
    PortDispatcher::Reader reader = nullptr;
  };
  std::mutex mutex;
  std::unordered_map<int64_t, Port> ports;
};

Hub& hub() {
  static Hub* instance = new Hub;
  return *instance;
}

}  // namespace

PortDispatcher::PortDispatcher(QObject* parent)
    : QObject(parent), inbox_(std::make_shared<Inbox>()) {
  inbox_->owner = this;
}

PortDispatcher::~PortDispatcher() {
  // A port's dropped callback may open or close ports (a task that ends may start another
  // call), so ports are taken out in rounds until none is left.
  while (!handlers_.empty()) {
    std::unordered_map<int64_t, Entry> taken;
    taken.swap(handlers_);
    {
      std::lock_guard lock(hub().mutex);
      for (const auto& [port, entry] : taken) hub().ports.erase(port);
    }
    for (auto& [port, entry] : taken) {
      if (entry.onDropped) entry.onDropped();
    }
  }
  {
    std::lock_guard lock(hub().mutex);
    inbox_->owner = nullptr;
  }
  std::deque<std::pair<int64_t, QVariant>> dropped;
  {
    std::lock_guard lock(inbox_->mutex);
    dropped.swap(inbox_->messages);
  }
}

int64_t PortDispatcher::open(Handler handler, DroppedFn onDropped, Reader reader) {
  const int64_t port = g_nextPort.fetch_add(1);
  handlers_.emplace(
      port, Entry{std::make_shared<Handler>(std::move(handler)), std::move(onDropped), false});
  std::lock_guard lock(hub().mutex);
  hub().ports.emplace(port, Hub::Port{inbox_, reader});
  return port;
}

int64_t PortDispatcher::openOneShot(Handler handler, DroppedFn onDropped) {
  const int64_t port = open(std::move(handler), std::move(onDropped));
  handlers_[port].oneShot = true;
  return port;
}

void PortDispatcher::close(int64_t port) {
  auto it = handlers_.find(port);
  if (it == handlers_.end()) return;
  // The entry dies after the map is consistent again: its handler's captures may own anything.
  Entry closed = std::move(it->second);
  handlers_.erase(it);
  std::lock_guard lock(hub().mutex);
  hub().ports.erase(port);
}

bool PortDispatcher::event(QEvent* event) {
  takenOver(event);
  if (event->type() == kDrainEvent) {
    drain();
    return true;
  }
  return QObject::event(event);
}

void PortDispatcher::drain() {
  // A flood of messages must not hold the loop: after a few milliseconds the rest waits for the
  // next turn, behind the paints, timers and input that came meanwhile.
  QElapsedTimer spent;
  spent.start();
  for (;;) {
    std::pair<int64_t, QVariant> next;
    {
      std::lock_guard lock(inbox_->mutex);
      if (inbox_->messages.empty()) {
        inbox_->wakePending = false;
        return;
      }
      if (spent.elapsed() >= kDrainTurnMs) {
        auto* drainEvent = new QEvent(kDrainEvent);
        handedOver(drainEvent);
        QCoreApplication::postEvent(this, drainEvent);
        return;
      }
      next = std::move(inbox_->messages.front());
      inbox_->messages.pop_front();
    }
    auto it = handlers_.find(next.first);
    if (it == handlers_.end()) continue;  // closed meanwhile
    const std::shared_ptr<Handler> handler = it->second.handler;
    if (it->second.oneShot) close(next.first);
    try {
      (*handler)(next.second);
    } catch (const std::exception& e) {
      qCritical("uncaught error in a port handler: %s", e.what());
    }
  }
}

namespace {

// Queues message to its port's inbox; false when the port is gone.
bool deliver(int64_t port, QVariant message) {
  std::lock_guard lock(hub().mutex);
  auto it = hub().ports.find(port);
  if (it == hub().ports.end() || it->second.inbox->owner == nullptr) return false;
  PortDispatcher::Inbox& inbox = *it->second.inbox;
  bool wake = false;
  {
    std::lock_guard inboxLock(inbox.mutex);
    inbox.messages.emplace_back(port, std::move(message));
    wake = !std::exchange(inbox.wakePending, true);
  }
  // Still under the hub's lock: the owner cannot be destroyed before the event is queued, and
  // messages of one port keep the order in which they reached this point.
  if (wake) {
    auto* drainEvent = new QEvent(kDrainEvent);
    handedOver(drainEvent);
    QCoreApplication::postEvent(inbox.owner, drainEvent);
  }
  return true;
}

// The messages waiting for their reader, oldest first, and the one thread that reads them. A
// poster waits while kMaxWaitingReads are queued: the reading paces the poster, as reading on
// the poster's own thread would, but the two overlap. Deliberately never destroyed, like the hub.
constexpr size_t kMaxWaitingReads = 4;

struct Reading {
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable taken;
  std::deque<std::tuple<int64_t, PortDispatcher::Reader, QVariant>> waiting;
  bool started = false;
};

Reading& reading() {
  static Reading* instance = new Reading;
  return *instance;
}

[[noreturn]] void readLoop() {
  Reading& r = reading();
  for (;;) {
    std::tuple<int64_t, PortDispatcher::Reader, QVariant> next;
    {
      std::unique_lock lock(r.mutex);
      r.queued.wait(lock, [&] { return !r.waiting.empty(); });
      next = std::move(r.waiting.front());
      r.waiting.pop_front();
    }
    r.taken.notify_all();
    auto& [port, reader, message] = next;
    QVariant read;
    try {
      read = reader(message);
    } catch (...) {
      read = message;  // out of memory: the copy goes as it is
    }
    // Nothing of the message stays on this thread once it is handed over: the read value may
    // share texts and lists with it, and their last release (and their free) then belongs to
    // the port's loop alone, ordered after everything done with them here.
    message = QVariant();
    deliver(port, std::move(read));
  }
}

}  // namespace

bool postCObject(int64_t port, PostedObject* object) {
  // Copied also for a port that is gone: the copy is what takes over external data, which is
  // then released with it.
  QVariant message = copyPosted(object);
  PortDispatcher::Reader reader = nullptr;
  {
    std::lock_guard lock(hub().mutex);
    auto it = hub().ports.find(port);
    if (it == hub().ports.end() || it->second.inbox->owner == nullptr) return false;
    reader = it->second.reader;
  }
  if (reader == nullptr) return deliver(port, std::move(message));
  Reading& r = reading();
  {
    std::unique_lock lock(r.mutex);
    if (!std::exchange(r.started, true)) std::thread(readLoop).detach();
    r.taken.wait(lock, [&] { return r.waiting.size() < kMaxWaitingReads; });
    r.waiting.emplace_back(port, reader, std::move(message));
  }
  r.queued.notify_one();
  return true;
}

QVariant copyPosted(const PostedObject* object) {
  if (object == nullptr) return {};
  switch (object->kind) {
    case kPostedNull:
      return {};
    case kPostedBool:
      return QVariant(object->value.as_bool != 0);
    case kPostedInt32:
      return QVariant(static_cast<qint64>(object->value.as_int32));
    case kPostedInt64:
      return QVariant(static_cast<qint64>(object->value.as_int64));
    case kPostedDouble:
      return QVariant(object->value.as_double);
    case kPostedString:
      if (object->value.as_string == nullptr) return {};
      return QVariant(QString::fromUtf8(object->value.as_string));
    case kPostedArray: {
      QVariantList list;
      const intptr_t n = object->value.as_array.length;
      list.reserve(n);
      for (intptr_t i = 0; i < n; ++i) list.append(copyPosted(object->value.as_array.values[i]));
      return list;
    }
    case kPostedTypedData: {
      const auto& typed = object->value.as_typed_data;
      const qsizetype bytes = typed.length * typedElementSize(typed.type);
      return QVariant::fromValue(
          TypedData{typed.type, QByteArray(reinterpret_cast<const char*>(typed.values), bytes)});
    }
    case kPostedExternalTypedData: {
      const auto& ext = object->value.as_external_typed_data;
      return QVariant::fromValue(
          ExternalTypedData(ext.type, ext.data, ext.length, ext.peer, ext.callback));
    }
    default:
      return QVariant::fromValue(UnknownPosted{object->kind});
  }
}

}  // namespace orvanta
