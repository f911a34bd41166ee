/*
 * Holds one process-wide registry of session parts and event rows, and gives the part hooks their
 * do-nothing defaults. Features fill it through add and addEvents; entries, makeOrder and events
 * return references into it. Sorting waits until makeOrder is called after an add, and refused
 * event names wait until events is called.
 */
#include "session/session_parts.h"

#include <algorithm>
#include <cstring>

#include "base/debug_print.h"

namespace orvanta {

SessionPart::~SessionPart() = default;
void SessionPart::sessionStarting(const QString&, ConnType) {}
void SessionPart::sessionAdded(ConnType, std::optional<int>) {}
void SessionPart::sessionClosing() {}
void SessionPart::sessionClosed() {}
void SessionPart::peerDescribing() {}
void SessionPart::displaysDescribed(const PeerInfo&) {}
void SessionPart::peerDescribed(ConnType) {}
void SessionPart::peerInfoHandled(ConnType) {}
void SessionPart::keyboardModeChanged() {}
bool SessionPart::keyboardRefused() {
  return false;
}

SessionScreen::~SessionScreen() = default;

namespace session_parts {

namespace {

// Filled while the module loads (each feature's static registration), read-only after.
struct Registry {
  std::vector<Entry> entries;
  std::vector<int> order;
  bool ordered = false;
  std::vector<SessionEventRow> events;
  QStringList refused;
};

Registry& registry() {
  // Built on the first call, so static registrations in other source files find it ready whatever
  // order they run in.
  static Registry r;
  return r;
}

}  // namespace

// The result is the entry's position in entries(), the same index that makeOrder lists.
int add(Entry entry) {
  Registry& r = registry();
  r.entries.push_back(entry);
  r.ordered = false;
  return int(r.entries.size()) - 1;
}

const std::vector<Entry>& entries() {
  return registry().entries;
}

// Ranks 5, 1, 5 give the order 1, 0, 2.
const std::vector<int>& makeOrder() {
  Registry& r = registry();
  if (!r.ordered) {
    r.order.resize(r.entries.size());
    for (size_t i = 0; i < r.order.size(); ++i) r.order[i] = int(i);
    // Equal ranks keep the order they registered in.
    std::stable_sort(r.order.begin(), r.order.end(),
                     [&r](int a, int b) { return r.entries[a].rank < r.entries[b].rank; });
    r.ordered = true;
  }
  return r.order;
}

// False means at least one row was refused; the other rows are still stored. Each accepted row is
// stored at once, so a repeated name within one call is caught too.
bool addEvents(std::vector<SessionEventRow> rows) {
  Registry& r = registry();
  bool all = true;
  for (SessionEventRow& row : rows) {
    const bool taken = std::any_of(r.events.begin(), r.events.end(), [&row](const auto& other) {
      return std::strcmp(other.name, row.name) == 0;
    });
    if (taken) {
      r.refused << QString::fromLatin1(row.name);
      all = false;
      continue;
    }
    r.events.push_back(std::move(row));
  }
  return all;
}

const std::vector<SessionEventRow>& events() {
  Registry& r = registry();
  if (!r.refused.isEmpty()) {
    debugPrint(QStringLiteral("Session events registered twice (the first row stays): ") +
               r.refused.join(QStringLiteral(", ")));
    // Cleared after printing, so a refusal is logged once and not on each call.
    r.refused.clear();
  }
  return r.events;
}

}  // namespace session_parts

}  // namespace orvanta
