// The remote feature's part of every session object: the models of a remote (or camera) view,
// the screen the session object drives through them, and the session events they take.
#include <QPointF>

#include "base/spawn.h"
#include "context/window_context.h"
#include "context/window_kinds.h"
#include "remote/model/canvas_model.h"
#include "remote/model/cursor_model.h"
#include "remote/model/elevation_model.h"
#include "remote/model/image_model.h"
#include "remote/model/input_model.h"
#include "remote/model/quality_monitor_model.h"
#include "remote/model/recording_model.h"
#include "remote/model/texture_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_parts.h"

namespace orvanta {

// The ranks give the order a session object makes its models in, the other features' between.
const int ImageModel::sessionSlot = registerSessionModel<ImageModel>(10);
const int CursorModel::sessionSlot = registerSessionModel<CursorModel>(20);
const int CanvasModel::sessionSlot = registerSessionModel<CanvasModel>(30);
const int QualityMonitorModel::sessionSlot = registerSessionModel<QualityMonitorModel>(110);
const int RecordingModel::sessionSlot = registerSessionModel<RecordingModel>(120);
const int InputModel::sessionSlot = registerSessionModel<InputModel>(130);
const int ElevationModel::sessionSlot = registerSessionModel<ElevationModel>(140);
const int TextureModel::sessionSlot = registerSessionModel<TextureModel>(160);

namespace {

// A free coroutine, so the tied input model travels in its own frame. With relative mouse mode off
// it finishes without touching the lock centre.
TiedTask<void> pointerLockAfterResize(Tied<InputModel> input) {
  if (input->relativeMouseMode.value()) co_await input->updatePointerLockCenter();
}

// Keeps no state beyond the reference to the session object: each call looks its model up again.
// The SessionPart side follows the session's life from start to close, and the SessionScreen side
// passes frames, textures, cursor data and view changes on to the model concerned.
class RemoteSessionPart final : public SessionPart, public SessionScreen {
 public:
  explicit RemoteSessionPart(FFI& ffi) : ffi_(ffi) {}

  // Any other kind returns at once, so a camera view gets no peer ID for its canvas and cursor
  // here.
  void sessionStarting(const QString& peerId, ConnType kind) override {
    // A remote desktop: the canvas and the cursor take the peer ID.
    if (kind != ConnType::defaultConn) return;
    ffi_.model<CanvasModel>().setId(peerId);
    ffi_.model<CursorModel>().peerId = peerId;
  }

  void sessionAdded(ConnType kind, std::optional<int> display) override {
    // A missing display counts as 0. The value -1 makes the texture model create textures for the
    // displays being shown, while any other number creates that display's textures and removes
    // those of the others.
    if (kind == ConnType::defaultConn || kind == ConnType::viewCamera)
      ffi_.model<TextureModel>().updateCurrentDisplay(display.value_or(0));
    // Started without waiting, so the next line cannot count on the trackpad speed being updated
    // already.
    spawn(ffi_.model<InputModel>().updateTrackpadSpeed(), QStringLiteral("trackpad speed"));
    ffi_.model<ImageModel>().updateUserTextureRender();
  }

  // The view's position is taken first, because the steps after it dispose the image and clear the
  // cursor from which it is read. Without an image there is no position worth keeping and nothing
  // is stored. The canvas keeps its state until sessionClosed.
  void sessionClosing() override {
    ImageModel& image = ffi_.model<ImageModel>();
    CursorModel& cursor = ffi_.model<CursorModel>();
    if (image.hasImage()) {
      // Where the view stood: the cursor relative to its display's origin, and the canvas.
      const CanvasModel& canvas = ffi_.model<CanvasModel>();
      // The cursor's position shares one coordinate space with the display origins, so the origin
      // is subtracted before storing. With a display starting at x = 1920 and the cursor at x =
      // 2000, the stored value is 80.
      const QPointF origin = cursor.displayOrigin();
      spawn(setCanvasConfig(ffi_.context(), ffi_.sessionId(), ffi_.ffiModel().pi().currentDisplay,
                            cursor.x() - origin.x(), cursor.y() - origin.y(), canvas.x(),
                            canvas.y(), canvas.scale()),
            QStringLiteral("setCanvasConfig"));
    }
    // Emptied before the image goes, so that a late firstImageShown finds no callback to run for a
    // closing session.
    image.callbacksOnFirstImage.clear();
    image.disposeImage();
    InputModel& input = ffi_.model<InputModel>();
    input.resetModifiers();
    input.disposeRelativeMouseMode();
    input.disposeSideButtonTracking();
    cursor.clear();
  }

  void sessionClosed() override { ffi_.model<CanvasModel>().clear(); }

  void displaysDescribed(const PeerInfo& peer) override {
    ffi_.model<ElevationModel>().onPeerInfo(peer);
  }

  void keyboardModeChanged() override {
    spawn(ffi_.model<InputModel>().updateKeyboardMode(), QStringLiteral("keyboard mode"));
  }

  // True tells the caller that relative mouse mode was on and has been told to stop. False means
  // the mode was off and nothing was done here.
  bool keyboardRefused() override {
    InputModel& input = ffi_.model<InputModel>();
    if (!input.relativeMouseMode.value()) return false;
    input.setRelativeMouseMode(false);
    return true;
  }

  bool hasImage() const override { return ffi_.model<ImageModel>().hasImage(); }
  bool holdFrame(int display) override { return ffi_.model<ImageModel>().holdFrame(display); }
  void dropHeldFrames() override { ffi_.model<ImageModel>().dropHeldFrames(); }
  TiedTask<void> onRgba(int display, QString peerId) override {
    return ffi_.model<ImageModel>().onRgba(display, std::move(peerId));
  }
  void setTextureType(int display, bool isGpuTexture) override {
    ffi_.model<TextureModel>().setTextureType(display, isGpuTexture);
  }
  void setUseTextureRender(bool value) override {
    ffi_.model<ImageModel>().setUseTextureRender(value);
  }
  void firstImageShown(const QString& peerId) override {
    // A copy, so a callback may add to or clear the model's list without disturbing this loop. An
    // entry that an earlier callback removes still runs in this round. The list itself is not
    // emptied here.
    const auto callbacks = ffi_.model<ImageModel>().callbacksOnFirstImage;
    for (const auto& callback : callbacks) {
      if (callback) callback(peerId);
    }
  }
  void disposeImage() override { ffi_.model<ImageModel>().disposeImage(); }

  void displayOriginChanged(double left, double top, bool updateCursorPos) override {
    ffi_.model<CursorModel>().updateDisplayOrigin(left, top, updateCursorPos);
  }
  TiedTask<void> updateViewStyle(bool updateCursorPos) override {
    return ffi_.model<CanvasModel>().updateViewStyle(updateCursorPos);
  }
  // The lock centre is computed from the geometry of the image, so it must be worked out again
  // once display sizes change, or the pointer would be held at the old place.
  TiedTask<void> displaysResized() override {
    return pointerLockAfterResize(&ffi_.model<InputModel>());
  }

  void setLastCursorId(const QString& id) override { ffi_.model<CursorModel>().cursorId = id; }
  void updateCursorId() override { ffi_.model<CursorModel>().updateCursorId(); }
  TiedTask<void> updateCursorData(EventMap event) override {
    return ffi_.model<CursorModel>().updateCursorData(std::move(event));
  }

 private:
  FFI& ffi_;
};

// The constant exists for its initialiser, which registers the part while the program's static
// objects are set up.
[[maybe_unused]] const int kPart = registerSessionPart<RemoteSessionPart>(1010);

using M = FfiModel;
using Bound = SessionEventBinding;
// Also registered during static initialisation. The handlers capture nothing and reach the models
// through the event's own FfiModel, so one table serves every session. Each checks parentFFI
// first, since it may be null, and then drops the event.
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    {"cursor_position",
     [](M& m, const EventMap& e, const Bound& b) {
       if (FFI* ffi = m.parentFFI()) ffi->model<CursorModel>().updateCursorPosition(e, b.peerId);
     },
     nullptr, true},
    {"update_quality_status",
     [](M& m, const EventMap& e, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<QualityMonitorModel>().updateQualityStatus(e);
     }},
    {"portable_service_running",
     [](M& m, const EventMap& e, const Bound&) {
       // Only the exact text "true" counts as running; any other text, such as "1" or "True", sets
       // it to false.
       if (FFI* ffi = m.parentFFI())
         ffi->model<ElevationModel>().running = eventText(e, "running") == QStringLiteral("true");
     }},
    {"record_status",
     [](M& m, const EventMap& e, const Bound&) {
       // Only the windows that show a screen record.
       WindowContext* ctx = m.windowContext();
       FFI* ffi = m.parentFFI();
       if (ctx == nullptr || ffi == nullptr) return;
       const WindowKind* kind = windowKindOfRole(ctx->currentDesktopType());
       // A role without a known window kind is treated like a window that shows no screen, and the
       // recording state stays as it was.
       if (kind == nullptr || !kind->showsScreen) return;
       ffi->model<RecordingModel>().updateStatus(eventText(e, "start") == QStringLiteral("true"));
     }},
    // The input model's relative mouse mode.
    {"exit_relative_mouse_mode",
     [](M& m, const EventMap&, const Bound&) {
       if (FFI* ffi = m.parentFFI()) ffi->model<InputModel>().exitRelativeMouseModeWithKeyRelease();
     }},
});

}  // namespace

}  // namespace orvanta
