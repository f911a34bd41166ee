// Watchers of events of a few kinds anywhere in the process (a key press in any widget, every
// widget's polish, the application's palette change), through one filter on the application.
//
// Each filter installed on the application is called for every event of the UI thread, a pointer
// move at each widget it passes as much as a timer tick, even by a filter that looks at three
// kinds of events only. Here the application holds a single filter, which lets an event of a kind
// nobody watches go after one test; the watchers of a kind are called newest first, as the
// application calls its own filters, and one that returns true takes the event from the others
// and from its receiver.
//
// Watches are made and dropped on the UI thread. A watch made before the application exists
// takes effect with the next watch made once it does.
#pragma once

#include <QEvent>
#include <QtGlobal>
#include <functional>
#include <initializer_list>

class QObject;

namespace orvanta {

// Handed a watched event before its receiver; true takes the event (the receiver never sees it).
using ApplicationEventHandler = std::function<bool(QObject* receiver, QEvent* event)>;

// A watch lasts as long as its handle: dropping or resetting the handle ends it, and a watcher
// that ends during an event's round is not called for that event any more.
class ApplicationEventWatch {
 public:
  ApplicationEventWatch() = default;
  ApplicationEventWatch(ApplicationEventWatch&& other) noexcept;
  ApplicationEventWatch& operator=(ApplicationEventWatch&& other) noexcept;
  ApplicationEventWatch(const ApplicationEventWatch&) = delete;
  ApplicationEventWatch& operator=(const ApplicationEventWatch&) = delete;
  ~ApplicationEventWatch();

  void reset();
  bool active() const { return id_ != 0; }

 private:
  friend ApplicationEventWatch watchApplicationEvents(std::initializer_list<QEvent::Type>,
                                                      ApplicationEventHandler);
  explicit ApplicationEventWatch(quint64 id) : id_(id) {}
  quint64 id_ = 0;
};

// Calls handler with every event of one of types sent to an object of the UI thread.
[[nodiscard]] ApplicationEventWatch watchApplicationEvents(
    std::initializer_list<QEvent::Type> types, ApplicationEventHandler handler);

}  // namespace orvanta
