/*
 * Passes application events through one QObject filter to the registered handlers.
 * watchApplicationEvents adds a Watcher to a process-wide list, and the handle it returns holds
 * just the id by which endWatch finds that entry again. The filter tests a bit set of watched
 * kinds before it looks at the list, so recount must follow each change of the list. No lock
 * guards this state.
 */
#include "base/application_events.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QVarLengthArray>
#include <algorithm>
#include <bitset>
#include <memory>
#include <utility>
#include <vector>

namespace orvanta {

namespace {

// QEvent::MaxUser is 65535, which makes 65536 bits, or 8 KiB, one for each type value.
constexpr size_t kTypeCount = size_t(QEvent::MaxUser) + 1;

struct Watcher {
  quint64 id = 0;
  std::vector<QEvent::Type> types;
  ApplicationEventHandler handler;
  bool ended = false;
};

class Hub;

struct Watchers {
  std::vector<std::shared_ptr<Watcher>> list;  // oldest first
  std::bitset<kTypeCount> watched;             // the kinds someone watches
  // The hub is the application's child, so this turns null when the application goes, and
  // ensureHub can then install another.
  QPointer<Hub> hub;
  quint64 lastId = 0;

  // Rebuilt from the whole list because watchers may share a kind: clearing the bits of one that
  // ended would silence the others.
  void recount() {
    watched.reset();
    for (const auto& w : list)
      for (QEvent::Type type : w->types) watched.set(size_t(type));
  }
};

Watchers& watchers() {
  // Never destroyed: a watch may end during the process's exit, after the statics went.
  static Watchers& all = *new Watchers;
  return all;
}

class Hub : public QObject {
 public:
  explicit Hub(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("orvanta-application-events"));
  }

 protected:
  bool eventFilter(QObject* receiver, QEvent* event) override {
    const size_t type = size_t(event->type());
    Watchers& all = watchers();
    if (type >= kTypeCount || !all.watched.test(type)) return false;
    // A watcher may start or end watches, its own too: the round goes over those of now.
    QVarLengthArray<std::shared_ptr<Watcher>, 8> round;
    for (auto it = all.list.rbegin(); it != all.list.rend(); ++it)
      if (std::find((*it)->types.begin(), (*it)->types.end(), event->type()) != (*it)->types.end())
        round.append(*it);
    // The shared pointers keep a handler alive while it runs, even if it ends its own watch; ended
    // is read right before each call, so one dropped earlier in the round is skipped.
    for (const auto& w : round)
      if (!w->ended && w->handler(receiver, event)) return true;
    return false;
  }
};

void ensureHub(Watchers& all) {
  QCoreApplication* app = QCoreApplication::instance();
  if (all.hub || app == nullptr) return;
  all.hub = new Hub(app);
  app->installEventFilter(all.hub);
}

// Marks the watcher before erasing it, as a running round may still hold it. An unknown id is
// ignored.
void endWatch(quint64 id) {
  Watchers& all = watchers();
  const auto it =
      std::find_if(all.list.begin(), all.list.end(), [id](const auto& w) { return w->id == id; });
  if (it == all.list.end()) return;
  (*it)->ended = true;
  all.list.erase(it);
  all.recount();
}

}  // namespace

// The source is left with id 0, so its destructor ends nothing. Real ids start at 1.
ApplicationEventWatch::ApplicationEventWatch(ApplicationEventWatch&& other) noexcept
    : id_(std::exchange(other.id_, 0)) {}

ApplicationEventWatch& ApplicationEventWatch::operator=(ApplicationEventWatch&& other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ApplicationEventWatch::~ApplicationEventWatch() {
  reset();
}

void ApplicationEventWatch::reset() {
  if (const quint64 id = std::exchange(id_, 0)) endWatch(id);
}

ApplicationEventWatch watchApplicationEvents(std::initializer_list<QEvent::Type> types,
                                             ApplicationEventHandler handler) {
  Watchers& all = watchers();
  auto w = std::make_shared<Watcher>();
  w->id = ++all.lastId;
  // Types outside the bit set are dropped here, since recount's set() would throw on them.
  for (QEvent::Type type : types)
    if (size_t(type) < kTypeCount) w->types.push_back(type);
  w->handler = std::move(handler);
  all.list.push_back(w);
  all.recount();
  ensureHub(all);
  return ApplicationEventWatch(w->id);
}

}  // namespace orvanta
