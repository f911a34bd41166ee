// The arena in which gesture recognizers compete for the pointers of a touch sequence. Every
// recognizer that wants a pointer joins its arena at the press; the arena closes once the press
// has been handed to all of them. A recognizer may accept (it wins, the others are rejected) or
// reject (it leaves); the last one left in a closed arena wins; at the release the arena is swept
// and its first member wins, unless a member holds the arena open for a decision it takes later
// (a double tap waits for its second tap). A member that leaves the arena no longer holds it.
#pragma once

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>

namespace orvanta {

enum class PointerDeviceKind { touch, mouse, stylus, invertedStylus, trackpad, unknown };

// One pointer event as the recognizers see it: positions global (window) and local (region).
struct GesturePointerEvent {
  enum Type { down, move, up, cancel };
  Type type = down;
  int pointer = 0;
  QPointF position;
  QPointF localPosition;
  // Since the previous event of this pointer.
  QPointF delta;
  PointerDeviceKind kind = PointerDeviceKind::touch;
  // Buttons held (the primary button is 1; a finger on the screen holds it).
  int buttons = 1;
};

class GestureArenaMember {
 public:
  virtual ~GestureArenaMember() = default;
  virtual void acceptGesture(int pointer) = 0;
  virtual void rejectGesture(int pointer) = 0;
};

class GestureArena {
 public:
  void add(int pointer, GestureArenaMember* member);
  // After the press has reached every recognizer.
  void close(int pointer);
  // After the release has reached every recognizer.
  void sweep(int pointer);
  void hold(int pointer, GestureArenaMember* member);
  void release(int pointer, GestureArenaMember* member);
  void resolve(int pointer, GestureArenaMember* member, bool accepted);
  // A recognizer that goes leaves every arena.
  void forget(GestureArenaMember* member);
  bool has(int pointer) const { return arenas_.contains(pointer); }

 private:
  struct Entry {
    QList<GestureArenaMember*> members;
    bool open = true;
    QList<GestureArenaMember*> holders;
    bool pendingSweep = false;
    GestureArenaMember* eager = nullptr;
  };
  void tryResolve(int pointer);
  void resolveInFavorOf(int pointer, GestureArenaMember* member);

  QHash<int, Entry> arenas_;
};

}  // namespace orvanta
