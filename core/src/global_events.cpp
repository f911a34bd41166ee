/*
 * Keeps a list of open event streams, each with its window's kind, and posts events to them as
 * JSON text. The registered stream call adds to the list through open; sendTo and broadcast differ
 * only in the predicate they hand to send. One mutex guards the list.
 */
#include "global_events.h"

namespace pendrell::core {

GlobalEvents& GlobalEvents::instance() {
  // Never destroyed: the core's worker threads may send events while the process exits.
  static GlobalEvents& events = *new GlobalEvents;
  return events;
}

void GlobalEvents::open(const std::string& appType, Stream stream) {
  std::lock_guard lock(mutex_);
  std::erase_if(streams_, [](const Open& o) { return o.stream.ended(); });
  streams_.push_back(Open{appType, std::move(stream)});
}

template <class Pred>
void GlobalEvents::send(Pred pred, const Json& event) {
  // Dumped once for all streams and before locking, so other callers wait only for the posting.
  const std::string text = event.dump();
  // Posting under the lock keeps each stream's events in the order they were sent.
  std::lock_guard lock(mutex_);
  for (const Open& o : streams_) {
    if (pred(o.appType)) o.stream.add(text);
  }
  std::erase_if(streams_, [](const Open& o) { return o.stream.ended(); });
}

void GlobalEvents::sendTo(std::string_view appType, const Json& event) {
  send(
      [appType](const std::string& kind) {
        // The comma check keeps longer names out: "remote" matches "remote,3" but not "remotes".
        return kind == appType ||
               (kind.size() > appType.size() && kind.compare(0, appType.size(), appType) == 0 &&
                kind[appType.size()] == ',');
      },
      event);
}

void GlobalEvents::broadcast(const Json& event) {
  send([](const std::string&) { return true; }, event);
}

std::vector<std::string> GlobalEvents::openKinds() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> kinds;
  for (const Open& o : streams_) {
    // An ended stream stays listed until the next open or send removes it, so it is skipped here.
    if (!o.stream.ended()) kinds.push_back(o.appType);
  }
  return kinds;
}

void registerGlobalEvents(Registry& registry) {
  registry.onStream(Op::start_global_event_stream, [](const Args& args, Stream stream) {
    GlobalEvents::instance().open(args.text(0), std::move(stream));
  });
}

}  // namespace pendrell::core
