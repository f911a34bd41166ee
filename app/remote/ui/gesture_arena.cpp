/*
 * Decides, pointer by pointer, which of several competing members gets a touch. An arena starts
 * open, collects members, and is settled at the close, by a later accept or reject, or by the
 * sweep, which a hold can postpone. An arena is taken out of arenas_ before its winner is called,
 * so a callback that reaches back in for that pointer finds it gone.
 */
#include "remote/ui/gesture_arena.h"

namespace orvanta {

void GestureArena::add(int pointer, GestureArenaMember* member) {
  Entry& e = arenas_[pointer];
  if (!e.members.contains(member)) e.members.append(member);
}

void GestureArena::close(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->open = false;
  tryResolve(pointer);
}

void GestureArena::sweep(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end() || it->open) return;
  if (!it->holders.isEmpty()) {
    // The release came while a member still holds; the sweep runs once the last holder releases or
    // rejects.
    it->pendingSweep = true;
    return;
  }
  const QList<GestureArenaMember*> members = it->members;
  arenas_.erase(it);
  if (members.isEmpty()) return;
  members.first()->acceptGesture(pointer);
  for (qsizetype i = 1; i < members.size(); ++i) members[i]->rejectGesture(pointer);
}

void GestureArena::hold(int pointer, GestureArenaMember* member) {
  auto it = arenas_.find(pointer);
  if (it != arenas_.end() && !it->holders.contains(member)) it->holders.append(member);
}

void GestureArena::release(int pointer, GestureArenaMember* member) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  it->holders.removeAll(member);
  if (it->holders.isEmpty() && it->pendingSweep) sweep(pointer);
}

void GestureArena::resolve(int pointer, GestureArenaMember* member, bool accepted) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end() || !it->members.contains(member)) return;
  if (!accepted) {
    it->members.removeAll(member);
    it->holders.removeAll(member);
    if (it->eager == member) it->eager = nullptr;
    // Both flags are read before rejectGesture, since that callback may change arenas_ and
    // invalidate the iterator; sweep and tryResolve look the pointer up again.
    const bool open = it->open;
    const bool sweepNow = it->pendingSweep && it->holders.isEmpty();
    member->rejectGesture(pointer);
    if (sweepNow) {
      sweep(pointer);
    } else if (!open) {
      tryResolve(pointer);
    }
    return;
  }
  if (it->open) {
    // While the press is still being handed out, a claim is only remembered. The first one counts,
    // and tryResolve acts on it at the close.
    if (it->eager == nullptr) it->eager = member;
    return;
  }
  resolveInFavorOf(pointer, member);
}

void GestureArena::forget(GestureArenaMember* member) {
  const QList<int> pointers = arenas_.keys();
  for (int p : pointers) {
    auto it = arenas_.find(p);
    if (it == arenas_.end()) continue;
    it->members.removeAll(member);
    it->holders.removeAll(member);
    if (it->eager == member) it->eager = nullptr;
  }
}

void GestureArena::tryResolve(int pointer) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  if (it->members.size() == 1) {
    GestureArenaMember* only = it->members.first();
    arenas_.erase(it);
    only->acceptGesture(pointer);
  } else if (it->members.isEmpty()) {
    arenas_.erase(it);
  } else if (it->eager != nullptr) {
    resolveInFavorOf(pointer, it->eager);
  }
}

void GestureArena::resolveInFavorOf(int pointer, GestureArenaMember* member) {
  auto it = arenas_.find(pointer);
  if (it == arenas_.end()) return;
  const QList<GestureArenaMember*> members = it->members;
  arenas_.erase(it);
  // Losers are told first, so they have let go of the pointer before the winner's acceptGesture
  // runs.
  for (GestureArenaMember* m : members)
    if (m != member) m->rejectGesture(pointer);
  member->acceptGesture(pointer);
}

}  // namespace orvanta
