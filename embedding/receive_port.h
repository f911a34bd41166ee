// Receive ports: numbered mailboxes on an engine's event loop. The core posts to them through the
// post entry from any thread; each message is copied at once and handled later on the loop that
// owns the port, in the order in which it was posted to that port.
#pragma once

#include <QObject>
#include <QVariant>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "embedding_export.h"
#include "pendrell_abi.h"

namespace orvanta {

class EMBEDDING_EXPORT PortDispatcher : public QObject {
  Q_OBJECT
 public:
  using Handler = std::function<void(const QVariant& message)>;
  // Runs when the dispatcher goes while the port is still open, so that whoever waits on the
  // port can end instead of waiting for ever. It may open or close other ports.
  using DroppedFn = std::function<void()>;
  // Turns the copy of a posted object into the port's message, off the loop's thread: heavy
  // reading (parsing a text) is not done on the loop. Readers run on one thread of their own,
  // in posting order, so that the poster does not wait for them either (a poster waits only
  // while a few messages are queued for reading). A reader may run while its port closes: it
  // must touch nothing but the message.
  using Reader = QVariant (*)(QVariant message);

  explicit PortDispatcher(QObject* parent = nullptr);
  ~PortDispatcher() override;

  // Opens a port whose messages go to handler; the number is unique in the process. Posted
  // objects are copied with copyPosted and, when a reader is given, read with it.
  int64_t open(Handler handler, DroppedFn onDropped = {}, Reader reader = nullptr);
  // Opens a port that closes itself when its first message arrives.
  int64_t openOneShot(Handler handler, DroppedFn onDropped = {});
  // Messages that are still queued for a closed port are dropped.
  void close(int64_t port);
  bool isOpen(int64_t port) const { return handlers_.contains(port); }
  size_t openCount() const { return handlers_.size(); }

  struct Inbox;

 protected:
  bool event(QEvent* event) override;

 private:
  void drain();

  std::shared_ptr<Inbox> inbox_;
  struct Entry {
    std::shared_ptr<Handler> handler;
    DroppedFn onDropped;
    bool oneShot;
  };
  std::unordered_map<int64_t, Entry> handlers_;
};

// The post entry handed to the core: copies object, queues it to its port's loop and says
// whether the port took it. Never runs UI code inline.
EMBEDDING_EXPORT bool postCObject(int64_t port, PostedObject* object);

// The codec value of a posted object (texts, lists and typed data copied; external typed data
// kept and released when dropped).
EMBEDDING_EXPORT QVariant copyPosted(const PostedObject* object);

}  // namespace orvanta
