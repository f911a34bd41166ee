// The features' parts of a session object. The session knows no feature: each feature's model
// target registers, when the module loads, the per-session models a session object must own and
// the session events they handle. Every session object then makes one of each registered part in
// rank order (and destroys them in reverse), hands a model out by its type (FFI::model<T>()), and
// tells the parts of the steps of its life through the hooks below; the event model's dispatcher
// takes the registered events beside its own.
#pragma once

#include <QString>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/tied_task.h"
#include "session/event_json.h"
#include "session/ffi.h"

namespace orvanta {

class FfiModel;
class PeerInfo;

// One per registered part and session object. The hooks do nothing unless a part takes them;
// they are called on every part, in rank order.
class SessionPart {
 public:
  virtual ~SessionPart();

  // The session starts (again), before it is registered with the core.
  virtual void sessionStarting(const QString& peerId, ConnType kind);
  // The core took the session (display: the one it opens on); its stream is not yet open.
  virtual void sessionAdded(ConnType kind, std::optional<int> display);
  // The session closes: what the part keeps of the peer goes, before the event model forgets it.
  virtual void sessionClosing();
  // After the event model forgot the peer.
  virtual void sessionClosed();
  // A peer description arrived and is about to be read.
  virtual void peerDescribing();
  // A video session's peer described its displays (the description is read, not yet set).
  virtual void displaysDescribed(const PeerInfo& peer);
  // The peer's description is set (the session's panes may start).
  virtual void peerDescribed(ConnType kind);
  // The peer's description was handled whole.
  virtual void peerInfoHandled(ConnType kind);
  // The keyboard mode may have changed.
  virtual void keyboardModeChanged();
  // The peer refused the keyboard; true when something the part ran ended with it (the user is
  // then told).
  virtual bool keyboardRefused();
};

// What the session object drives of the models that show the peer's screen (the remote feature
// registers one): frames, the view's place and the remote cursor. A session object has at most
// one; without it frames are acknowledged and dropped.
class SessionScreen {
 public:
  virtual ~SessionScreen();

  virtual bool hasImage() const = 0;
  // Whether a frame of display is held back while the page is in the background.
  virtual bool holdFrame(int display) = 0;
  virtual void dropHeldFrames() = 0;
  // Takes (and acknowledges) a frame notice of display.
  virtual TiedTask<void> onRgba(int display, QString peerId) = 0;
  virtual void setTextureType(int display, bool isGpuTexture) = 0;
  virtual void setUseTextureRender(bool value) = 0;
  // Runs the callbacks that waited for the first image.
  virtual void firstImageShown(const QString& peerId) = 0;
  virtual void disposeImage() = 0;

  // The shown displays' origin moved.
  virtual void displayOriginChanged(double left, double top, bool updateCursorPos) = 0;
  // The shown displays' rectangle changed: the view fits itself to it.
  virtual TiedTask<void> updateViewStyle(bool updateCursorPos) = 0;
  // After the core was told the new sizes.
  virtual TiedTask<void> displaysResized() = 0;

  virtual void setLastCursorId(const QString& id) = 0;
  virtual void updateCursorId() = 0;
  virtual TiedTask<void> updateCursorData(EventMap event) = 0;
};

// One row of the session's event table: the event name and its handling. A row without a handler
// names an event that this platform takes and ignores.
struct SessionEventBinding {
  QUuid sessionId;
  QString peerId;
};
struct SessionEventRow {
  const char* name;
  // Held as function objects: a lambda through a plain function pointer is called on no object.
  std::function<void(FfiModel& model, const EventMap& event, const SessionEventBinding& bound)>
      handle;
  std::function<TiedTask<void>(Tied<FfiModel> model, EventMap event, SessionEventBinding bound)>
      handleAsync;
  // The dispatcher completes only after the handling.
  bool waits = false;
};

namespace session_parts {

struct Entry {
  // Lower ranks are made first (and destroyed last).
  int rank;
  std::unique_ptr<SessionPart> (*make)(FFI& ffi);
  // What FFI::model<T>() hands out for the part.
  void* (*object)(SessionPart& part);
};

// Registers a part; returns its slot (its index in entries()). Only while the module loads.
int add(Entry entry);
// Every registered part, by slot.
const std::vector<Entry>& entries();
// The slots in rank order.
const std::vector<int>& makeOrder();
// Adds the rows of a feature to the session's event table; a name taken already is refused (the
// first row stays, and the refusal is logged when the table is first used).
bool addEvents(std::vector<SessionEventRow> rows);
const std::vector<SessionEventRow>& events();

template <class T>
class ModelPart final : public SessionPart {
 public:
  explicit ModelPart(FFI& ffi) {
    if constexpr (std::is_constructible_v<T, FFI&>) {
      model_ = std::make_unique<T>(ffi);
    } else {
      model_ = std::make_unique<T>();
    }
  }
  T& model() { return *model_; }

 private:
  std::unique_ptr<T> model_;
};

}  // namespace session_parts

// A model every session object owns, made from the session object (or from nothing); returns the
// slot for T::sessionSlot.
template <class T>
int registerSessionModel(int rank) {
  return session_parts::add({rank,
                             [](FFI& ffi) -> std::unique_ptr<SessionPart> {
                               return std::make_unique<session_parts::ModelPart<T>>(ffi);
                             },
                             [](SessionPart& part) -> void* {
                               return &static_cast<session_parts::ModelPart<T>&>(part).model();
                             }});
}

// A part that takes hooks (T derives from SessionPart, and may be a SessionScreen).
template <class T>
int registerSessionPart(int rank) {
  return session_parts::add(
      {rank, [](FFI& ffi) -> std::unique_ptr<SessionPart> { return std::make_unique<T>(ffi); },
       [](SessionPart& part) -> void* { return static_cast<T*>(&part); }});
}

}  // namespace orvanta
